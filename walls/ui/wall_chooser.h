// SPDX-License-Identifier: GPL-3.0-or-later
// The wall type chooser (dialog 177, Walls page with wall type -1): three
// buttons open the standard, mirror or customized editor for a new wall; the
// customized one asks the canvas size first (dialog 179).
#pragma once

#include "uikit/dialog.h"

namespace jyt::ui {

QWidget* CreateWallChooserPage(QWidget* parent);

class WallChooserPage : public Dialog {
    Q_OBJECT
public:
    explicit WallChooserPage(QWidget* parent);
    void RunCommand(int id);
};

}  // namespace jyt::ui
