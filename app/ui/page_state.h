// The page state of the main dialog, shared by every page: the current page,
// the current wall type, the edited wall, the page handles and the page switch.
#pragma once

#include <atomic>

class QWidget;

namespace jyt::ui {

enum PageNumber : int { kPageDevice = 0, kPageWalls = 1, kPageManagement = 2, kPageAbout = 3 };
inline constexpr int kPageCount = 4;

enum WallType : int {
    kWallChooser = -1,
    kWallStandard = 0,
    kWallMirror = 1,
    kWallCustomized = 2,
};

// The tab whose page is shown (0..3). Whoever asks for a switch sets it
// before calling ShowPage. Readable from any thread.
extern std::atomic<int> g_currentPage;
// Which Walls sub-page is or was last requested; 0 at start.
extern std::atomic<int> g_currentWallType;
// The stored wall an editor opens, -1 for a new wall. Reset to -1 whenever the
// Device, Management or About page is created.
extern std::atomic<int> g_editedWall;

// Shows page (0..3); for page 1 wallType picks the sub-page (-1..2; any other
// value selects the Walls tab and shows no page). Destroys the page that was
// shown and creates the new one, so a page's set-up runs on every visit.
// Sets neither the current page nor the current wall type. GUI thread only.
void ShowPage(int page, int wallType);

// The live page of tab `page`, nullptr when that page is not shown (a page
// that was destroyed gives nullptr, so looking up its controls fails).
// GUI thread only; other threads go through RunOnUiThread (window_services.h).
QWidget* PageHandle(int page);

// The parent of every page (the main dialog's tab control) and the page's
// rectangle in it: x 1, y 40, page area width - 2, page area height - 41.
// Pages that move themselves in their set-up call PlacePage.
QWidget* PageParent();
void PlacePage(QWidget* page);

}  // namespace jyt::ui
