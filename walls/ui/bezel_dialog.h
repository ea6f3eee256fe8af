// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog 108 "Bezel correction": the bezel widths of the wall's monitors in
// millimetres or inches. Opened modally by the standard and mirror editors
// with the bezel widths of the wall they edit; OK hands the edited widths
// back, Cancel the ones it was given.
#pragma once

#include "uikit/dialog.h"
#include "walls/bezel.h"

namespace jyt::ui {

class BezelDialog : public Dialog {
    Q_OBJECT
public:
    // bezels: the widths shown, millimetres.
    BezelDialog(QWidget* owner, const walls::BezelWidths& bezels);
    walls::BezelUnit Unit() const { return unit_; }
    // The widths given, or after OK the confirmed ones.
    const walls::BezelWidths& Bezels() const { return bezels_; }
    // The radio buttons: shows the non-empty edits in the new unit (what was
    // typed stays what the widths are made of).
    void SetUnit(walls::BezelUnit unit);
    // OK: what was typed in each edit, in the unit it was typed in, becomes
    // the bezel widths.
    void Confirm();

private:
    void Filter(int id);
    walls::BezelUnit unit_ = walls::BezelUnit::Millimetres;
    walls::BezelWidths bezels_;
    walls::BezelEntry entries_[4];  // left, top, right, bottom as typed
    bool converting_ = false;       // SetUnit is writing the edits
};

// Runs the dialog modally over owner with the editor's widths: the confirmed
// widths after OK, the given ones after Cancel or close.
walls::BezelWidths RunBezelDialog(QWidget* owner, const walls::BezelWidths& bezels);

}  // namespace jyt::ui
