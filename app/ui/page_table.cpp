// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/page_table.h"

#include "app/ui/about_page.h"
#include "uikit/dialog.h"
#include "devices/ui/device_page.h"
#include "manage/ui/management_page.h"
#include "walls/ui/customized_wall_page.h"
#include "walls/ui/mirror_wall_page.h"
#include "walls/ui/standard_wall_page.h"
#include "walls/ui/wall_chooser.h"

namespace jyt::ui {

namespace {

// A page that needs nothing of the request.
template <QWidget* (*Create)(QWidget*)>
QWidget* Page(QWidget* parent, const PageRequest&, const PageServices&, PageMemory&) {
    return Create(parent);
}

QWidget* Devices(QWidget* parent, const PageRequest&, const PageServices&, PageMemory& memory) {
    return CreateDevicePage(parent, memory.device);
}

QWidget* Management(QWidget* parent, const PageRequest&, const PageServices&, PageMemory& memory) {
    return CreateManagementPage(parent, &memory.deletedWalls);
}

// The wall editors, opening the request's wall (a new wall when it has none).
QWidget* StandardEditor(QWidget* parent, const PageRequest& request, const PageServices&, PageMemory&) {
    return new StandardWallPage(parent, request.wall);
}

QWidget* MirrorEditor(QWidget* parent, const PageRequest& request, const PageServices& services, PageMemory&) {
    return new MirrorWallPage(parent, request.wall, services.wallClock);
}

// A new customized wall has the canvas the chooser asked for.
QWidget* CustomizedEditor(QWidget* parent, const PageRequest& request, const PageServices& services,
                          PageMemory&) {
    return new CustomizedWallPage(parent, request.wall, request.canvas.value_or(kDefaultCanvas),
                                  services.wallClock);
}

// Page and wall type -> the page's create function.
constexpr PageEntry kPages[] = {
    {kPageDevice, kAnyWallType, 102, &Devices},
    {kPageWalls, kWallChooser, 177, &Page<CreateWallChooserPage>},
    {kPageWalls, kWallStandard, 103, &StandardEditor},
    {kPageWalls, kWallMirror, 176, &MirrorEditor},
    {kPageWalls, kWallCustomized, 180, &CustomizedEditor},
    {kPageManagement, kAnyWallType, 104, &Management},
    {kPageAbout, kAnyWallType, 105, &Page<CreateAboutPage>},
};

}  // namespace

std::span<const PageEntry> PageTable() { return kPages; }

PageFactory FindPageFactory(int page, int wallType) {
    for (const PageEntry& e : kPages)
        if (e.page == page && (e.wallType == kAnyWallType || e.wallType == wallType))
            return e.create;
    return nullptr;
}

}  // namespace jyt::ui
