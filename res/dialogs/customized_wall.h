// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog 180: the customized wall editor (Walls page, wall type 2): the
// receivers list, the canvas frame (resized to the canvas by the page), the
// selected monitor's position and size, the waste bin and the commands.
#pragma once

#include "uikit/dialog_template.h"

namespace jyt::ui {

// Lays out the wall editor in dialog units: the list on the left, the canvas frame in the middle
// and the numeric fields and commands on the right. Each number is an edit with an up-down
// touching its right edge (528 + 34 = 562), so the pair must be moved together; only the one for X
// wraps around. The pairs are 1099/1104, 1100/1105, 1106/1107 and 1109/1108, the last with the
// edit's id higher. Controls 2011 and 2015 are hidden 1 by 1 placeholders. Ids are unique only
// within a dialog: 1100 is an edit here but a label in dialog 102.
inline const DialogTemplate kDialog180{
    180, "", 591, 360, true, "MS Shell Dlg", 8,
    {
        {1083, ControlKind::kStatic, "Receivers", 10, 4, 99, 12},
        {2014, ControlKind::kListBox, "", 10, 18, 205, 262, kSorted | kOwnerDraw | kBorder},
        {2009, ControlKind::kButton, "Show all receivers ID", 10, 316, 90, 26},
        {2002, ControlKind::kStatic, "Wall name", 10, 296, 45, 10},
        {2005, ControlKind::kEdit, "", 56, 294, 110, 13, kBorder},
        {1095, ControlKind::kStatic, "", 218, 18, 267, 267, kCenter | kBorder},
        {1098, ControlKind::kStatic, "Wall width (mm)", 218, 300, 62, 10},
        {1093, ControlKind::kStatic, "", 282, 300, 40, 10, kCenter | kDisabled},
        {1097, ControlKind::kStatic, "Wall height (mm)", 330, 300, 62, 10},
        {1094, ControlKind::kStatic, "", 394, 300, 40, 10, kCenter | kDisabled},
        {1096, ControlKind::kStatic, "", 496, 18, 76, 12, kCenter},
        {1101, ControlKind::kStatic, "X", 496, 38, 30, 10},
        {1099, ControlKind::kEdit, "", 528, 36, 34, 13, kDigits | kBorder},
        {1104, ControlKind::kUpDown, "", 562, 36, 9, 13, kWrapAround},
        {1102, ControlKind::kStatic, "Y", 496, 56, 30, 10},
        {1100, ControlKind::kEdit, "", 528, 54, 34, 13, kDigits | kBorder},
        {1105, ControlKind::kUpDown, "", 562, 54, 9, 13},
        {1084, ControlKind::kStatic, "Width", 496, 74, 30, 10},
        {1106, ControlKind::kEdit, "", 528, 72, 34, 13, kDigits | kBorder},
        {1107, ControlKind::kUpDown, "", 562, 72, 9, 13},
        {1085, ControlKind::kStatic, "Height", 496, 92, 30, 10},
        {1109, ControlKind::kEdit, "", 528, 90, 34, 13, kDigits | kBorder},
        {1108, ControlKind::kUpDown, "", 562, 90, 9, 13},
        {2125, ControlKind::kOwnerButton, "", 514, 150, 58, 37},
        {1092, ControlKind::kButton, "Apply", 518, 250, 50, 20},
        {1091, ControlKind::kButton, "Save", 518, 276, 50, 20},
        {1090, ControlKind::kButton, "Cancel", 518, 302, 50, 20},
        {2011, ControlKind::kButton, "Border", 0, 0, 1, 1, kHidden},
        {2015, ControlKind::kStatic, "", 0, 0, 1, 1, kHidden | kCenter},
    }};

}  // namespace jyt::ui
