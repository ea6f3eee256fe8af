// Dialog 108 "Bezel correction": the bezel widths of the wall's monitors in
// millimetres or inches. Opened modally by the standard and mirror editors;
// its only effect is on the shared bezel widths (BezelWidthsRef).
#pragma once

#include "uikit/dialog.h"
#include "walls/bezel.h"

namespace jyt::ui {

// The bezel widths of the wall being edited, millimetres; the editors store
// them and the wall application sends them.
walls::BezelWidths& BezelWidthsRef();

class BezelDialog : public Dialog {
    Q_OBJECT
public:
    explicit BezelDialog(QWidget* owner);
    walls::BezelUnit Unit() const { return unit_; }
    // The radio buttons: converts the non-empty edits into the new unit.
    void SetUnit(walls::BezelUnit unit);
    // OK: the edits, in the unit shown, become the bezel widths.
    void Confirm();

private:
    void Filter(int id);
    walls::BezelUnit unit_ = walls::BezelUnit::Millimetres;
};

// Runs the dialog modally over owner; 1 after OK, 0 after Cancel or close.
int RunBezelDialog(QWidget* owner);

}  // namespace jyt::ui
