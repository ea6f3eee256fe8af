// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog 101: the main dialog with its tab control.
#pragma once

#include "uikit/dialog_template.h"

namespace jyt::ui {

inline const DialogTemplate kDialog101{
    101, "HDMI over Gigabit Ethernet Extender Management", 585, 385, false, "MS Shell Dlg", 8,
    {
        {1000, ControlKind::kTab, "", 7, 20, 570, 360},
    }};

}  // namespace jyt::ui
