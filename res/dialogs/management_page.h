// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog 104: the Management page (page 2): the transmitters and the stored
// walls side by side, and the wall commands.
#pragma once

#include "uikit/dialog_template.h"

namespace jyt::ui {

inline const DialogTemplate kDialog104{
    104, "", 570, 361, true, "MS Shell Dlg", 8,
    {
        {3000, ControlKind::kStatic, "Transmitters", 10, 4, 150, 12},
        {3001, ControlKind::kStatic, "Walls", 222, 4, 150, 12},
        // The lists take their widths from their entry bitmaps when measured.
        {3003, ControlKind::kListBox, "", 10, 18, 203, 300, kSorted | kOwnerDraw | kBorder},
        {3004, ControlKind::kListBox, "", 222, 18, 215, 300, kOwnerDraw | kBorder},
        {3010, ControlKind::kButton, "Set select wall", 452, 18, 100, 24},
        {3007, ControlKind::kButton, "Delete select wall", 452, 48, 100, 24},
        {3009, ControlKind::kButton, "Delete all walls", 452, 78, 100, 24},
        {3008, ControlKind::kButton, "Set all walls", 452, 108, 100, 24, kHidden},
        // The keyboard's way to what a transmitter dropped on a wall does.
        {3020, ControlKind::kButton, "Bind the selected transmitter", 452, 138, 100, 36},
        // Shown while a delete can be undone.
        {3021, ControlKind::kButton, "Undo delete", 452, 234, 100, 24, kHidden},
        {3005, ControlKind::kButton, "Export", 452, 264, 100, 24},
        {3006, ControlKind::kButton, "Import", 452, 294, 100, 24},
    }};

}  // namespace jyt::ui
