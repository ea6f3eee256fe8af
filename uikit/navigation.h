// SPDX-License-Identifier: GPL-3.0-or-later
// Navigation by value: a page asks for another page with a PageRequest (the
// page, for the Walls page the wall type, the stored wall an editor opens or
// the canvas of a new customized wall) and ShowPage. The shell (app/ui) owns the pages, the tab control and
// the status line; it installs a PageHost here, so the pages and the dialog
// layer reach it without including anything above them. Without a host (a
// test that builds a page alone) every call does nothing and the current
// request is the start-up one. GUI thread only.
#pragma once

#include <cstdint>
#include <optional>

class QString;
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

// The canvas of a new customized wall, millimetres.
struct CanvasSize {
    int width = 0, height = 0;
    bool operator==(const CanvasSize&) const = default;
};

struct PageRequest {
    int page = kPageDevice;
    // Which Walls sub-page (-1..2; any other value selects the Walls tab and
    // shows no page). Kept as asked for the other pages, which ignore it.
    int wallType = kWallStandard;
    // The stored wall an editor opens; nullopt for a new wall. Only an editor
    // of the Walls page keeps it: every other request drops it.
    std::optional<uint32_t> wall;
    // The canvas the wall chooser asked for a new customized wall; only the
    // customized editor of a new wall reads it.
    std::optional<CanvasSize> canvas;

    bool operator==(const PageRequest&) const = default;
};

// A page that can hold work not yet saved (a wall editor) answers whether it
// may be left before any page change: the shell asks the page shown on every
// ShowPage, whatever asked for it (a tab, another wall, another wall type, the
// chooser, a key), and a page that says no stays, with its tab.
class PageLeaveCheck {
public:
    // True when the page may go now: nothing is unsaved, or the operator saved
    // (and the save went through) or discarded the work; false: stay.
    virtual bool MayLeavePage(const PageRequest& next) = 0;

protected:
    ~PageLeaveCheck() = default;
};

// How long a status note stays before the status line's figures return.
inline constexpr int kStatusNoteMs = 10000;

// What the shell provides to the pages.
class PageHost {
public:
    // Asks the page shown whether it may be left (PageLeaveCheck); if so,
    // destroys it and creates the requested one, so a page's set-up runs on
    // every visit, and the request becomes the current one. While the page
    // is asked, other requests are ignored.
    virtual void ShowPage(const PageRequest& request) = 0;
    virtual PageRequest CurrentPage() const = 0;
    // The live page of tab `page`, nullptr when that page is not shown.
    virtual QWidget* PageHandle(int page) const = 0;
    // The parent of every page (the tab control); a page's rectangle in it.
    virtual QWidget* PageParent() const = 0;
    virtual void PlacePage(QWidget* page) const = 0;
    // A passing note in the status line; the figures return after ms.
    virtual void ShowStatusNote(const QString& text, int ms) = 0;
    // The main window, the owner of windows that float above the pages.
    virtual QWidget* MainWindow() const = 0;

protected:
    ~PageHost() = default;
};

// The shell installs its host when it is created and removes it (nullptr)
// when it goes; removing a host that is not the installed one does nothing.
void InstallPageHost(PageHost* host);
void RemovePageHost(PageHost* host);

void ShowPage(const PageRequest& request);
// The request last shown; {kPageDevice, kWallStandard} before the first.
PageRequest CurrentPage();
// True when the Walls page shows the editor of this wall type.
bool ShowsWallEditor(int wallType);
QWidget* PageHandle(int page);
QWidget* PageParent();
// Places a page at x 1, y 40, page area width - 2, page area height - 41.
void PlacePage(QWidget* page);
void ShowStatusNote(const QString& text, int ms = kStatusNoteMs);
QWidget* MainWindow();

}  // namespace jyt::ui
