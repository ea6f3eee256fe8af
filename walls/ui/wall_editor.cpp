// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/wall_editor.h"

#include "devices/commands.h"
#include "uikit/navigation.h"

namespace jyt::ui {

void LeaveEditorSaved() {
    devices::g_showAllIds = false;
    devices::ShowAllReceiverIds(false);
    ShowPage({kPageManagement, kWallStandard});
}

void LeaveEditorCancelled() { ShowPage({kPageWalls, kWallChooser}); }

}  // namespace jyt::ui
