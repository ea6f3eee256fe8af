// SPDX-License-Identifier: GPL-3.0-or-later
// What the three wall editors (standard, mirror, customized) share: the way
// they leave after Save or Cancel.
#pragma once

namespace jyt::ui {

// Save's tail: the receivers' IDs are no longer shown, and the Management page
// takes the editor's place.
void LeaveEditorSaved();
// Cancel's tail: the wall chooser takes the editor's place.
void LeaveEditorCancelled();

}  // namespace jyt::ui
