// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog 103: the standard wall editor (Walls page, wall type 0): the receivers
// list, the size selectors, the 25 cells framed by group box 3002, the waste
// bin, the wall name and the commands.
#pragma once

#include "uikit/dialog_template.h"

namespace jyt::ui {

// Lays out the whole editor page as one flat list of controls, in which a control's ID is what
// tells it apart. IDs 2100 to 2124 form an unbroken run, so an ID less 2100 gives an index from 0
// to 24, and 2125 follows directly with the bin. The 25 cells all start hidden at 0,0 with one
// size, so each must be placed and shown before it can be seen, whereas the bin has its final
// place here. The last three entries are hidden one-unit controls. IDs belong to one dialog only:
// 2001 and 2015 mean something else in dialog 176.
inline const DialogTemplate kDialog103{
    103, "", 570, 361, true, "MS Shell Dlg", 8,
    {
        {2000, ControlKind::kStatic, "Receivers", 10, 4, 99, 12},
        {2014, ControlKind::kListBox, "", 10, 18, 205, 282, kSorted | kOwnerDraw | kBorder},
        {2009, ControlKind::kButton, "Show all receivers ID", 10, 306, 90, 26},
        {3002, ControlKind::kGroupBox, "", 222, 14, 340, 272},
        {2006, ControlKind::kStatic, "Rows", 224, 26, 38, 10, kCenter},
        {2012, ControlKind::kDropDown, "", 264, 24, 30, 80},
        {2008, ControlKind::kStatic, "X", 298, 26, 10, 10, kCenter},
        {2007, ControlKind::kStatic, "Columns", 310, 26, 38, 10, kCenter},
        {2013, ControlKind::kDropDown, "", 350, 24, 30, 80},
        {2002, ControlKind::kStatic, "Wall name", 222, 296, 45, 10},
        {2005, ControlKind::kEdit, "", 268, 294, 110, 13, kBorder},
        {2100, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2101, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2102, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2103, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2104, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2105, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2106, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2107, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2108, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2109, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2110, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2111, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2112, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2113, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2114, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2115, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2116, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2117, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2118, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2119, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2120, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2121, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2122, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2123, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2124, ControlKind::kOwnerButton, "", 0, 0, 50, 30, kHidden},
        {2125, ControlKind::kOwnerButton, "", 500, 290, 58, 37},
        {2011, ControlKind::kButton, "Bezel\ncorrection", 222, 316, 60, 26},
        {2003, ControlKind::kButton, "Save", 290, 316, 50, 26},
        {2004, ControlKind::kButton, "Cancel", 346, 316, 50, 26},
        {2001, ControlKind::kButton, "Create\nnew wall", 0, 0, 1, 1, kHidden},
        {2015, ControlKind::kStatic, "", 0, 0, 1, 1, kHidden | kDisabled | kCenter},
        {2016, ControlKind::kStatic, "", 0, 0, 1, 1, kHidden | kCenter},
    }};

}  // namespace jyt::ui
