// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog 175: choosing the network interface at start. Each entry of the list
// is the interface's description over a line with its addresses, link and
// kind; the hint below says what the choice means or why none can be made.
#pragma once

#include "uikit/dialog_template.h"

namespace jyt::ui {

inline const DialogTemplate kDialog175{
    175, "Select interface", 300, 150, false, "MS Shell Dlg", 8,
    {
        {1074, ControlKind::kStatic, "Please select interface", 10, 8, 280, 9},
        {1073, ControlKind::kListBox, "", 10, 20, 280, 88, kSorted | kBorder},
        {1075, ControlKind::kStatic, "", 10, 111, 280, 18},
        {5006, ControlKind::kButton, "Cancel", 186, 131, 50, 14},
        {5005, ControlKind::kButton, "OK", 240, 131, 50, 14},
    }};

}  // namespace jyt::ui
