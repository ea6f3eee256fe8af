// SPDX-License-Identifier: GPL-3.0-or-later
#include "uikit/navigation.h"

namespace jyt::ui {
namespace {

// Passes page requests and queries on to one installed host, held in a static pointer that starts
// null. The host is not owned here, so it has to be removed before it is destroyed.
PageHost*& Installed() {
    static PageHost* host = nullptr;
    return host;
}

}  // namespace

void InstallPageHost(PageHost* host) { Installed() = host; }

void RemovePageHost(PageHost* host) {
    if (Installed() == host) Installed() = nullptr;
}

void ShowPage(const PageRequest& request) {
    if (PageHost* h = Installed()) h->ShowPage(request);
}

PageRequest CurrentPage() {
    const PageHost* h = Installed();
    return h ? h->CurrentPage() : PageRequest{};
}

bool ShowsWallEditor(int wallType) {
    const PageRequest r = CurrentPage();
    // The page is tested too because the start-up request already carries kWallStandard: without
    // it, ShowsWallEditor(0) would be true on the device page.
    return r.page == kPageWalls && r.wallType == wallType;
}

QWidget* PageHandle(int page) {
    const PageHost* h = Installed();
    return h ? h->PageHandle(page) : nullptr;
}

QWidget* PageParent() {
    const PageHost* h = Installed();
    return h ? h->PageParent() : nullptr;
}

void PlacePage(QWidget* page) {
    if (const PageHost* h = Installed()) h->PlacePage(page);
}

void ShowStatusNote(const QString& text, int ms) {
    if (PageHost* h = Installed()) h->ShowStatusNote(text, ms);
}

QWidget* MainWindow() {
    const PageHost* h = Installed();
    return h ? h->MainWindow() : nullptr;
}

}  // namespace jyt::ui
