#include "app/ui/page_table.h"

#include "app/ui/about_page.h"
#include "uikit/dialog.h"
#include "app/ui/page_state.h"
#include "devices/ui/device_page.h"
#include "manage/ui/management_page.h"
#include "walls/ui/customized_wall_page.h"
#include "walls/ui/mirror_wall_page.h"
#include "walls/ui/standard_wall_page.h"
#include "walls/ui/wall_chooser.h"

namespace jyt::ui {

namespace {

// A page that shows nothing: the stand-in of a page still to be built.
template <int DialogId>
QWidget* CreateEmptyPage(QWidget* parent) {
    static const DialogTemplate t{DialogId, "", 570, 361, true};
    return new Dialog(t, parent);
}

// Page and wall type -> the page's create function.
constexpr PageEntry kPages[] = {
    {kPageDevice, kAnyWallType, 102, &CreateDevicePage},
    {kPageWalls, kWallChooser, 177, &CreateWallChooserPage},
    {kPageWalls, kWallStandard, 103, &CreateStandardWallPage},
    {kPageWalls, kWallMirror, 176, &CreateMirrorWallPage},
    {kPageWalls, kWallCustomized, 180, &CreateCustomizedWallPage},
    {kPageManagement, kAnyWallType, 104, &CreateManagementPage},
    {kPageAbout, kAnyWallType, 105, &CreateAboutPage},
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
