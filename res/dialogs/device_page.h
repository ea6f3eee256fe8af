// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog 102: the Device page (page 0): the receivers and transmitters lists,
// the two details panels with their editors and the command buttons.
#pragma once

#include "uikit/dialog_template.h"

namespace jyt::ui {

// Lays out both device lists and their details panels in dialog units. A value's id is its label's
// plus 50, so label 1103 goes with value 1153, and rows are 13 units apart: receiver rows run from
// 24 to 141, with 1104 and 1105 sharing row 76. Editors start hidden and overlap their values, as
// 1012 does 1150 and 1069 does 1252, so a row moves as a set of label, value and editor. Picture
// 1072 also overlaps 1105 and 1155, which start hidden too. Both group boxes have id -1, so an id
// cannot tell them apart.
inline const DialogTemplate kDialog102{
    102, "", 570, 361, true, "MS Shell Dlg", 8,
    {
        {1001, ControlKind::kStatic, "Receivers", 10, 4, 99, 12},
        {1002, ControlKind::kStatic, "Transmitters", 10, 176, 99, 12},
        {1003, ControlKind::kReportList, "", 10, 18, 330, 155, kBorder | kMultiSelect},
        {1004, ControlKind::kReportList, "", 10, 190, 330, 124, kBorder | kMultiSelect},
        {1005, ControlKind::kButton, "Reboot\nall", 235, 322, 50, 24},
        {1006, ControlKind::kButton, "Reset all\nto default", 290, 322, 50, 24},
        {-1, ControlKind::kGroupBox, "", 353, 14, 204, 142},  // one row more: IP address
        {-1, ControlKind::kGroupBox, "", 353, 185, 204, 113},
        // Receiver panel: labels, values and the editors that sit over some values.
        {1100, ControlKind::kStatic, "", 363, 24, 60, 10},
        {1101, ControlKind::kStatic, "", 363, 37, 60, 10},
        {1102, ControlKind::kStatic, "", 363, 50, 60, 10},
        {1103, ControlKind::kStatic, "", 363, 63, 60, 10},
        {1104, ControlKind::kStatic, "", 363, 76, 60, 10},
        {1105, ControlKind::kStatic, "", 467, 76, 60, 10, kHidden},
        {1106, ControlKind::kStatic, "", 363, 89, 60, 10},
        {1107, ControlKind::kStatic, "", 363, 102, 60, 10},
        {1108, ControlKind::kStatic, "", 363, 115, 60, 10},
        {1109, ControlKind::kStatic, "", 363, 128, 60, 10},
        {1110, ControlKind::kStatic, "", 363, 141, 60, 10},
        {1150, ControlKind::kStatic, "", 424, 24, 105, 10, kEndEllipsis},
        {1151, ControlKind::kStatic, "", 424, 37, 105, 10},
        {1152, ControlKind::kStatic, "", 424, 50, 60, 10, kHidden},
        {1153, ControlKind::kStatic, "", 424, 63, 60, 10},
        {1154, ControlKind::kStatic, "", 424, 76, 60, 10, kHidden},
        {1155, ControlKind::kStatic, "", 510, 76, 40, 10, kHidden},
        {1156, ControlKind::kStatic, "", 424, 89, 105, 10},
        {1157, ControlKind::kStatic, "", 424, 102, 105, 10},
        {1158, ControlKind::kStatic, "", 424, 115, 105, 10},
        {1159, ControlKind::kStatic, "", 424, 128, 105, 10},
        {1160, ControlKind::kStatic, "", 424, 141, 105, 10},
        {1012, ControlKind::kEdit, "", 424, 23, 105, 12, kHidden},
        {1010, ControlKind::kOwnerButton, "", 532, 24, 20, 14, kHidden},
        {1068, ControlKind::kDropDown, "", 424, 48, 58, 30, kHidden},
        {1070, ControlKind::kDropDown, "", 424, 74, 26, 30, kHidden},
        {1072, ControlKind::kPicture, "", 485, 46, 57, 38, kHidden},
        // Transmitter panel.
        {1200, ControlKind::kStatic, "", 363, 193, 60, 10},
        {1201, ControlKind::kStatic, "", 363, 206, 60, 10},
        {1202, ControlKind::kStatic, "", 363, 219, 60, 10},
        {1203, ControlKind::kStatic, "", 363, 232, 60, 10},
        {1204, ControlKind::kStatic, "", 363, 245, 60, 10},
        {1205, ControlKind::kStatic, "", 363, 258, 60, 10},
        {1206, ControlKind::kStatic, "", 363, 271, 60, 10},
        {1207, ControlKind::kStatic, "", 363, 284, 60, 10},
        {1250, ControlKind::kStatic, "", 424, 193, 105, 10, kEndEllipsis},
        {1251, ControlKind::kStatic, "", 424, 206, 105, 10},
        {1252, ControlKind::kStatic, "", 424, 219, 60, 10, kHidden},
        {1253, ControlKind::kStatic, "", 424, 232, 105, 10},
        {1254, ControlKind::kStatic, "", 424, 245, 105, 10},
        {1255, ControlKind::kStatic, "", 424, 258, 60, 10, kHidden},
        {1256, ControlKind::kStatic, "", 424, 271, 105, 10},
        {1257, ControlKind::kStatic, "", 424, 284, 105, 10},
        {1013, ControlKind::kEdit, "", 424, 192, 105, 12, kHidden},
        {1011, ControlKind::kOwnerButton, "", 532, 193, 20, 14, kHidden},
        {1069, ControlKind::kDropDown, "", 424, 217, 105, 30, kHidden},
        {1014, ControlKind::kDropDown, "", 424, 256, 90, 110, kHidden},
        // Commands.
        {1008, ControlKind::kButton, "Receivers\nupgrade FW", 353, 160, 60, 24},
        {1009, ControlKind::kButton, "Show all receivers ID", 419, 160, 60, 24},
        {1007, ControlKind::kButton, "Transmitters\nupgrade FW", 353, 302, 60, 24},
        {1071, ControlKind::kCheckBox, "Force upgrade", 355, 328, 58, 10, kHidden},
    }};

}  // namespace jyt::ui
