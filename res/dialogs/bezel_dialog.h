// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog 108 "Bezel correction": the four bezel widths around bitmap 149 and
// the unit. The two radio buttons 5002 and 5003 are made by the dialog itself.
#pragma once

#include "uikit/dialog_template.h"

namespace jyt::ui {

inline const DialogTemplate kDialog108{
    108, "Bezel correction", 327, 200, false, "MS Shell Dlg", 8,
    {
        {5000, ControlKind::kPicture, "", 61, 22, 205, 142},
        {5001, ControlKind::kStatic, "Unit : ", 10, 185, 30, 10},
        {5006, ControlKind::kEdit, "", 8, 86, 50, 13, kCenter | kBorder},
        {5007, ControlKind::kEdit, "", 139, 6, 50, 13, kCenter | kBorder},
        {5008, ControlKind::kEdit, "", 269, 86, 50, 13, kCenter | kBorder},
        {5009, ControlKind::kEdit, "", 139, 167, 50, 13, kCenter | kBorder},
        {5005, ControlKind::kButton, "OK", 205, 181, 55, 15},
        {5004, ControlKind::kButton, "Cancel", 264, 181, 55, 15},
    }};

// The radio buttons: id, text, x, y, w, h in dialog units.
inline const ControlTemplate kBezelUnitRadios[] = {
    {5002, ControlKind::kCheckBox, "mm", 42, 184, 40, 12},
    {5003, ControlKind::kCheckBox, "inchs", 86, 184, 40, 12},
};

}  // namespace jyt::ui
