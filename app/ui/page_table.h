// The registration point of the pages: which function creates the page of a
// tab (and, for the Walls tab, of a wall type). A page author adds the create
// function here; ShowPage itself needs no change. The wall editors are made
// here with the wall of the request, so they need no state of the shell.
#pragma once

#include <span>

#include "devices/ui/device_page.h"
#include "uikit/navigation.h"

class QWidget;

namespace jyt::ui {

// What the pages keep between their visits, since each visit makes its page
// anew: the shell holds it for its lifetime and hands each page its part.
struct PageMemory {
    DevicePageState device;
};

// Creates a page for the request as a child of parent (the tab control);
// nullptr on failure.
using PageFactory = QWidget* (*)(QWidget* parent, const PageRequest& request, PageMemory& memory);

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
