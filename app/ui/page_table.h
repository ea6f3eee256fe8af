// SPDX-License-Identifier: GPL-3.0-or-later
// The registration point of the pages: which function creates the page of a
// tab (and, for the Walls tab, of a wall type). A page author adds the create
// function here; ShowPage itself needs no change. The wall editors are made
// here with the wall (and canvas) of the request and the shell's clock, so
// they need no other state of the shell.
#pragma once

#include <span>

#include "devices/ui/device_page.h"
#include "manage/wall_undo.h"
#include "uikit/navigation.h"
#include "walls/ui/wall_clock.h"

class QWidget;

namespace jyt::ui {

// What the pages keep between their visits, since each visit makes its page
// anew: the shell holds it for its lifetime and hands each page its part.
struct PageMemory {
    DevicePageState device;
    // The walls the Management page deleted: Undo lasts until the program ends.
    manage::DeletedWalls deletedWalls;
};

// What the shell hands the pages it makes besides the request: the services
// that tests replace.
struct PageServices {
    // The wall editors' clock for the Date and sn of a new wall; empty: the
    // local clock.
    WallClock wallClock;
};

// Creates a page for the request as a child of parent (the tab control),
// handing it the shell's services and its part of the memory; nullptr on
// failure.
using PageFactory = QWidget* (*)(QWidget* parent, const PageRequest& request, const PageServices& services,
                                 PageMemory& memory);

struct PageEntry {
    int page;      // 0..3
    int wallType;  // for page 1: -1..2; ignored otherwise (use kAnyWallType)
    int dialog;    // the page's template number
    PageFactory create;
};
inline constexpr int kAnyWallType = -100;

std::span<const PageEntry> PageTable();
// The factory for page and wall type, nullptr when none (an unknown wall type).
PageFactory FindPageFactory(int page, int wallType);

}  // namespace jyt::ui
