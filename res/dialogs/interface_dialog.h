// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog 175: choosing the network interface at start.
#pragma once

#include "uikit/dialog_template.h"

namespace jyt::ui {

inline const DialogTemplate kDialog175{
    175, "Select interface", 220, 110, false, "MS Shell Dlg", 8,
    {
        {1074, ControlKind::kStatic, "Please select interface", 10, 8, 200, 9},
        {1073, ControlKind::kListBox, "", 10, 20, 200, 64, kSorted | kBorder},
        {5005, ControlKind::kButton, "OK", 160, 89, 50, 14},
    }};

}  // namespace jyt::ui
