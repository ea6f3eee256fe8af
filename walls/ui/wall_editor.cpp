// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/wall_editor.h"

#include <QString>

#include "common/text_catalogue.h"
#include "devices/commands.h"
#include "uikit/navigation.h"
#include "uikit/window_services.h"

namespace jyt::ui {
namespace {

QString T(const TextDef& t) { return QString::fromStdString(LookUpText(t)); }

}  // namespace

void StopShowingReceiverIds() {
    devices::g_showAllIds = false;
    devices::ShowAllReceiverIds(false);
}

// The IDs are switched off before ShowPage puts the Management page in place of the editor.
void LeaveEditorSaved() {
    StopShowingReceiverIds();
    ShowPage({kPageManagement, kWallStandard});
}

void LeaveEditorCancelled() { ShowPage({kPageWalls, kWallChooser}); }

LeaveAnswer AskUnsavedChanges(QWidget* owner, const QString& wallName) {
    TaskDialogContent task;
    task.title = T(text::kUnsavedCaption);
    task.mainInstruction = T(text::kUnsavedQuestion).arg(wallName);
    task.icon = BoxIcon::kQuestion;
    task.buttons = {TaskButton{kLeaveSave, T(text::kButtonSave)}, TaskButton{kLeaveDiscard, T(text::kButtonDiscard)},
                    TaskButton{kLeaveCancel, T(text::kButtonCancel)}};
    // defaultButton and escapeButton are positions in the list above, not button IDs: 0 is Save
    // and 2 is Cancel. The result below is matched against the IDs.
    task.defaultButton = 0;
    task.escapeButton = 2;
    switch (TaskDialog(owner, task)) {
    case kLeaveSave: return LeaveAnswer::kSave;
    case kLeaveDiscard: return LeaveAnswer::kDiscard;
    // A result that is neither Save nor Discard counts as Cancel, so changes are discarded only
    // when the operator picks that button.
    default: return LeaveAnswer::kCancel;
    }
}

bool AskSaveEmptyWall(QWidget* owner, const QString& wallName) {
    TaskDialogContent task;
    task.title = T(text::kEmptyWallCaption);
    task.mainInstruction = T(text::kEmptyWallQuestion).arg(wallName);
    task.icon = BoxIcon::kWarning;
    task.buttons = {TaskButton{kSaveAnyway, T(text::kButtonSaveAnyway)},
                    TaskButton{kLeaveCancel, T(text::kButtonCancel)}, TaskButton{}};
    // Both positions point at Cancel, so Enter or Escape yields kLeaveCancel, the comparison below
    // is false, and an empty wall is stored only by a deliberate choice.
    task.defaultButton = 1;
    task.escapeButton = 1;
    return TaskDialog(owner, task) == kSaveAnyway;
}

}  // namespace jyt::ui
