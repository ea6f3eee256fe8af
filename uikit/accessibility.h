// SPDX-License-Identifier: GPL-3.0-or-later
// What screen readers and GUI automation see of the dialogs: every control
// named (from the catalogue text it shows or from the caption beside it),
// captions related to their fields, the painted tabs as a tab list with
// selectable tabs, link labels as links, drop-down entries whose press picks
// them as a click does, and pages as property pages named by their tabs.
#pragma once

#include <QString>

class QWidget;

namespace jyt::ui {

// Installs the interfaces of the painted and custom controls; once per run,
// further calls do nothing. The dialog layer calls it.
void InstallAccessibility();

// Names the controls of a dialog that have no name yet: a button by its text
// (line breaks as blanks), a field (edit, drop-down, list, up-down) by the
// caption to its left on its row or right above it, which becomes its buddy,
// and a value label by the caption ("Device name : ") to its left, its text
// being the description. The dialog layer calls it when a dialog is shown.
void NameControls(QWidget* dialog);

// A control's text changed (SetControlText): names made from it follow.
void ControlTextChanged(QWidget* control);

// The name made from a caption: "Channel ID : " -> "Channel ID", line breaks
// as blanks.
QString NameFromCaption(const QString& caption);

}  // namespace jyt::ui
