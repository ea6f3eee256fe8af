// SPDX-License-Identifier: GPL-3.0-or-later
// What the three wall editors (standard, mirror, customized) share: the way
// they leave after Save or Cancel, and the questions that keep the operator's
// work: unsaved changes when the page is left, an empty wall on Save.
#pragma once

class QString;
class QWidget;

namespace jyt::ui {

// Save's tail: the receivers' IDs are no longer shown, and the Management page
// takes the editor's place.
void LeaveEditorSaved();
// Cancel's tail: the wall chooser takes the editor's place.
void LeaveEditorCancelled();
// The part of Save's tail that a save on the way to another page keeps: the
// receivers' IDs are no longer shown.
void StopShowingReceiverIds();

// The buttons of the questions (also the keys of their texts).
inline constexpr int kLeaveSave = 428, kLeaveDiscard = 429, kLeaveCancel = 430, kSaveAnyway = 432;

enum class LeaveAnswer { kSave, kDiscard, kCancel };
// "The wall ... has changes that are not saved": Save (the default), Discard
// or Cancel; Escape and closing the box are Cancel.
LeaveAnswer AskUnsavedChanges(QWidget* owner, const QString& wallName);
// A wall without receivers on Save: true for "Save anyway"; Cancel (the
// default, also Escape) false.
bool AskSaveEmptyWall(QWidget* owner, const QString& wallName);

}  // namespace jyt::ui
