// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog templates as plain data: a dialog's size, caption and font, and its
// controls with their numbers, kinds, texts, positions and sizes in dialog units.
// The templates themselves live in res/dialogs/; the builder (dialog.h) makes
// widgets from them.
#pragma once

#include <cstdint>
#include <vector>

namespace jyt::ui {

enum class ControlKind {
    kStatic,       // text label (left aligned, wrapping; kCenter centres it)
    kPicture,      // empty anchor that the dialog paints a bitmap at
    kButton,       // push button; its text wraps at words and at "\n"
    kOwnerButton,  // push button painted by the dialog (DrawBitmapButton)
    kCheckBox,
    kGroupBox,     // a frame only; it holds no controls of its own
    kEdit,         // one-line edit (kCenter, kDigits, kReadOnly)
    kListBox,      // list of texts with item data (kSorted, kOwnerDraw, kMultiSelect)
    kReportList,   // report-style list with columns, grid lines, full-row selection
    kDropDown,     // drop-down list, not editable
    kUpDown,       // up-down arrows that step the number of a buddy edit
    kLink,         // link label: its text holds <a href="...">...</a>
    kTab,          // the main dialog's tab control
};

enum ControlStyle : uint32_t {
    kNoStyle = 0,
    kHidden = 1u << 0,
    kDisabled = 1u << 1,
    kCenter = 1u << 2,
    kSorted = 1u << 3,
    kOwnerDraw = 1u << 4,
    kMultiSelect = 1u << 5,
    kDigits = 1u << 6,
    kReadOnly = 1u << 7,
    kBorder = 1u << 8,
    kWrapAround = 1u << 9,  // up-down: wraps at its ends instead of stopping
    kEndEllipsis = 1u << 10,  // static: one line, a text too long ends in "…"
};

struct ControlTemplate {
    int id;  // -1 for controls nobody looks up (frames)
    ControlKind kind;
    const char* text;  // UTF-8; "" for none
    int x, y, w, h;    // dialog units
    uint32_t style = kNoStyle;
};

struct DialogTemplate {
    int id;
    const char* caption;  // "" for child pages
    int w, h;             // dialog units
    bool child;           // a page inside the main dialog, not a window of its own
    const char* fontFace = "MS Shell Dlg";
    int pointSize = 8;
    std::vector<ControlTemplate> controls = {};
};

}  // namespace jyt::ui
