// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog 177: the wall type chooser (Walls page, wall type -1), and dialog 179
// "Customize wall size", the canvas size asked before a customized wall.
#pragma once

#include "uikit/dialog_template.h"

namespace jyt::ui {

inline const DialogTemplate kDialog177{
    177, "", 570, 360, true, "MS Shell Dlg", 8,
    {
        {2001, ControlKind::kButton, "Create\nnew wall", 100, 45, 100, 60},
        {2010, ControlKind::kButton, "Create\nmirror wall", 100, 125, 100, 60},
        {2017, ControlKind::kButton, "Create\ncustomize wall", 100, 205, 100, 60},
    }};

inline const DialogTemplate kDialog179{
    179, "Customize wall size", 277, 198, false, "MS Shell Dlg", 8,
    {
        {1084, ControlKind::kStatic, "Width (mm)", 20, 16, 100, 10, kCenter},
        {1086, ControlKind::kEdit, "", 20, 30, 100, 14, kCenter | kDigits | kBorder},
        {1085, ControlKind::kStatic, "Height (mm)", 157, 16, 100, 10, kCenter},
        {1087, ControlKind::kEdit, "", 157, 30, 100, 14, kCenter | kDigits | kBorder},
        {1089, ControlKind::kPicture, "", 59, 54, 158, 103},
        {5005, ControlKind::kButton, "OK", 70, 170, 60, 18},
        {5004, ControlKind::kButton, "Cancel", 147, 170, 60, 18},
    }};

}  // namespace jyt::ui
