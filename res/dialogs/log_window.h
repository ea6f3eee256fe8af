// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog 109: the log window.
#pragma once

#include "uikit/dialog_template.h"

namespace jyt::ui {

inline const DialogTemplate kDialog109{
    109, "JytQoax log", 400, 260, false, "MS Shell Dlg", 8,
    {
        // Two columns: the time of each line and the line.
        {10001, ControlKind::kReportList, "", 7, 7, 386, 208, kBorder},
        {10006, ControlKind::kStatic, "Filter:", 7, 222, 26, 10},
        {10004, ControlKind::kEdit, "", 34, 220, 200, 12},
        {10002, ControlKind::kButton, "PAUSE", 7, 239, 50, 14},
        {10003, ControlKind::kButton, "CLEAN", 62, 239, 50, 14},
        {10005, ControlKind::kButton, "Save to file...", 117, 239, 60, 14},
    }};

}  // namespace jyt::ui
