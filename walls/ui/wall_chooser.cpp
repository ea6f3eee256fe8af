// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/wall_chooser.h"

#include "uikit/navigation.h"
#include "res/dialogs/wall_chooser.h"
#include "walls/ui/accessible_names.h"
#include "walls/ui/canvas_size_dialog.h"

namespace jyt::ui {
namespace {

enum : int { kNewWall = 2001, kNewMirror = 2010, kNewCustomized = 2017 };

// A new wall: the request has no wall.
void OpenEditor(int wallType, std::optional<CanvasSize> canvas = std::nullopt) {
    ShowPage({kPageWalls, wallType, std::nullopt, canvas});
}

}  // namespace

QWidget* CreateWallChooserPage(QWidget* parent) { return new WallChooserPage(parent); }

WallChooserPage::WallChooserPage(QWidget* parent) : Dialog(kDialog177, parent) {
    PlacePage(this);
    // The template texts stay as they are: the chooser is not translated.
    NameControls(this, {kNewWall, kNewMirror, kNewCustomized});
    connect(this, &Dialog::command, this, [this](int id, int) { RunCommand(id); });
}

void WallChooserPage::RunCommand(int id) {
    switch (id) {
    case kNewWall: OpenEditor(kWallStandard); break;
    case kNewMirror: OpenEditor(kWallMirror); break;
    case kNewCustomized:
        if (const std::optional<CanvasSize> canvas = RunCanvasSizeDialog(this)) OpenEditor(kWallCustomized, canvas);
        break;
    default: break;
    }
}

}  // namespace jyt::ui
