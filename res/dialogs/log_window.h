// Dialog 109: the log window.
#pragma once

#include "app/ui/dialog_template.h"

namespace jyt::ui {

inline const DialogTemplate kDialog109{
    109, "Dialog", 400, 260, false, "MS Shell Dlg", 8,
    {
        {10001, ControlKind::kListBox, "", 7, 7, 386, 226, kBorder},
        {10002, ControlKind::kButton, "PAUSE", 7, 239, 50, 14},
        {10003, ControlKind::kButton, "CLEAN", 62, 239, 50, 14},
    }};

}  // namespace jyt::ui
