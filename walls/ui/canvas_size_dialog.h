// Dialog 179 "Customize wall size": the canvas of a new customized wall, in
// millimetres. It offers 2000 x 1500 every time it opens; OK needs a width and
// a height of at least 1 mm (the customized editor divides by both), anything
// else is refused with a message and the dialog stays open.
#pragma once

#include "uikit/dialog.h"

namespace jyt::ui {

// The canvas size the customized editor reads when it opens a new wall: set to
// 2000 and 1500 whenever dialog 179 opens, then the confirmed values.
extern int g_canvasWidth;
extern int g_canvasHeight;

class CanvasSizeDialog : public Dialog {
    Q_OBJECT
public:
    explicit CanvasSizeDialog(QWidget* owner);
    // OK: stores both sizes and ends with 1, or tells the operator why not.
    void Confirm();
};

// Runs dialog 179 modally over owner: 1 when confirmed, 0 otherwise.
int RunCanvasSizeDialog(QWidget* owner);

// The message of a refused size (for tests).
QString CanvasSizeRefusal();

}  // namespace jyt::ui
