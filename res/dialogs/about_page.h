// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog 105: the About page.
#pragma once

#include "uikit/dialog_template.h"

namespace jyt::ui {

inline const DialogTemplate kDialog105{
    105, "", 570, 361, true, "MS Shell Dlg", 8,
    {
        {4002, ControlKind::kPicture, "", 133, 100, 13, 11},
        {4003, ControlKind::kPicture, "", 308, 120, 13, 11, kHidden},
        // The documentation installed with the program; hidden without it.
        {4000, ControlKind::kLink, "<a href=\"file:///\">Documentation</a>", 142, 188, 121, 14, kHidden},
        {4001, ControlKind::kLink, "<a href=\"https://partner.example.org/\">partner.example.org</a>",
         327, 188, 116, 14, kHidden},
        // The project's web page (the build's JYT_HOMEPAGE); hidden while the
        // project has none.
        {4004, ControlKind::kLink, "<a href=\"file:///\">Project page</a>", 270, 188, 121, 14, kHidden},
        {1076, ControlKind::kStatic, "Version : 2019.04.09.01", 143, 210, 129, 8},
        // The program's own version and build, from the build system.
        {1077, ControlKind::kStatic, "", 143, 222, 260, 8},
        // The program's licence (LICENSE, /usr/share/doc/jytqoax/copyright).
        {1078, ControlKind::kStatic, "Licence: GNU GPL version 3 or later (GPL-3.0-or-later)", 143, 234, 260, 8},
    }};

}  // namespace jyt::ui
