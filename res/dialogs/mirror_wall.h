// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog 176: the mirror wall editor (Walls page, wall type 1): the receivers
// list and the mirror list with the move buttons between them, the wall name
// and the commands.
#pragma once

#include "uikit/dialog_template.h"

namespace jyt::ui {

inline const DialogTemplate kDialog176{
    176, "", 570, 361, true, "MS Shell Dlg", 8,
    {
        {1083, ControlKind::kStatic, "Receivers", 10, 4, 99, 12},
        {2001, ControlKind::kStatic, "Mirror", 296, 4, 99, 12},
        {2014, ControlKind::kListBox, "", 10, 18, 205, 262, kSorted | kOwnerDraw | kBorder},
        {2015, ControlKind::kListBox, "", 296, 18, 205, 262, kSorted | kOwnerDraw | kBorder},
        {1077, ControlKind::kButton, ">>", 228, 90, 56, 18},
        {1078, ControlKind::kButton, "<<", 228, 114, 56, 18},
        {1079, ControlKind::kButton, "All >>", 228, 150, 56, 18},
        {1080, ControlKind::kButton, "All <<", 228, 174, 56, 18},
        {2002, ControlKind::kStatic, "Wall name", 10, 296, 45, 10},
        {2005, ControlKind::kEdit, "", 56, 294, 110, 13, kBorder},
        {2016, ControlKind::kStatic, "", 170, 296, 40, 10, kCenter},
        {2009, ControlKind::kButton, "Show all receivers ID", 10, 316, 90, 26},
        {2011, ControlKind::kButton, "Bezel\ncorrection", 296, 316, 60, 26},
        {1081, ControlKind::kButton, "Save", 384, 316, 50, 26},
        {1082, ControlKind::kButton, "Cancel", 440, 316, 50, 26},
    }};

}  // namespace jyt::ui
