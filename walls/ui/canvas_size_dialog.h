// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog 179 "Customize wall size": the canvas of a new customized wall, in
// millimetres. It offers 2000 x 1500 every time it opens; OK needs a width and
// a height of at least 1 mm (the customized editor divides by both) and at most
// 100,000 mm (walls::kMaxCanvasSide); anything else is refused with a message
// that says which limit was missed, and the dialog stays open.
#pragma once

#include <optional>

#include "uikit/dialog.h"
#include "uikit/navigation.h"

namespace jyt::ui {

// What the dialog offers, and the canvas of a new customized wall that was
// asked for without it.
inline constexpr CanvasSize kDefaultCanvas{2000, 1500};

class CanvasSizeDialog : public Dialog {
    Q_OBJECT
public:
    explicit CanvasSizeDialog(QWidget* owner);
    // OK: takes both sizes and ends with 1, or tells the operator why not.
    void Confirm();
    // The size offered, after OK the confirmed one.
    CanvasSize Size() const { return size_; }

private:
    CanvasSize size_ = kDefaultCanvas;
};

// Runs dialog 179 modally over owner: the confirmed size, nullopt when the
// operator cancelled.
std::optional<CanvasSize> RunCanvasSizeDialog(QWidget* owner);

// The messages of a refused size: too small, too large (for tests).
QString CanvasSizeRefusal();
QString CanvasSizeTooLarge();

}  // namespace jyt::ui
