// SPDX-License-Identifier: GPL-3.0-or-later
// The Management page with all 255 wall numbers stored (grids, mirror and
// customized walls, most bound to a transmitter): the time to open the page,
// one full repaint of the page and of the walls list, and scrolling the list
// from top to bottom one entry at a time with a repaint per step.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/texts.h"
#include "uikit/controls.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "manage/ui/management_page.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "model/wall_record.h"

using namespace jyt;

namespace {

// Stores the walls and transmitters, opens the main dialog and times the Management page in three
// stages: opening it, repainting it in place and scrolling its list of walls. The store is filled
// first because opening the page fills its lists from it. Painting is forced with repaint(), which
// paints before it returns, so the elapsed time includes the drawing. The verdict on the goals is
// only printed; the exit code is 0 either way.
constexpr uint32_t kTransmitters = 16;

// All content derives from n, so each run stores the same data. Wall 7, for example, has type 7 %
// 3 = 1, no transmitter because 7 % 4 = 3, and an array of 16 * 4 = 64 bytes.
void WriteWall(uint32_t n) {
    const std::string k = model::WallPath(n);
    store::Batch batch;
    const uint32_t type = n % 3;
    store::SetDword(k, "Type", type);
    store::SetString(k, "WallName", "Wall " + std::to_string(n));
    store::SetDword(k, "sn", n);
    store::SetDword(k, "Date", 0x07EA0C15);
    if (n % 4 != 3) {
        // Records exist for offsets 0 to 15 only, while n % 20 goes further: wall 17 names
        // 0x200011, which has none.
        const uint32_t tx = 0x200000 + n % (kTransmitters + 4);  // a few without a record
        store::SetString(k, "TxName", std::to_string(tx));
        store::SetDword(k, "TxId", tx);
    }
    if (type == 0) {
        store::SetDword(k, "Rows", 5);
        store::SetDword(k, "Columns", 5);
        for (int i = 0; i < 25; ++i)
            store::SetString(k, "RxName" + std::to_string(i), i % 3 ? std::to_string(0x100000 + i) : "");
        return;
    }
    store::SetDword(k, "Rows", 1);
    store::SetDword(k, "Columns", 1);
    store::SetDword(k, "Count", 16);
    // Sixteen entries of 4 bytes for type 1 or 20 bytes for type 2, so 64 or 320 bytes.
    std::vector<uint8_t> array(16 * (type == 1 ? 4 : 20), 7);
    store::SetBinary(k, "RxName", array.data(), array.size());
}

// Sorts its own copy, so the caller's order is kept. The index is clamped to the last value: of 20
// samples, p = 0.5 takes index 10 and p = 0.99 index 19, the maximum. An empty list gives 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Needs at least one sample, since the maximum is dereferenced.
void Report(const char* what, const std::vector<double>& ms) {
    std::printf("%-34s median %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu runs)\n", what, Percentile(ms, 0.5),
                Percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    // Has to precede QApplication, which picks the platform when constructed; a value set by the
    // user stays in force.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TempStore tempStore;
    SetTextFilePath("");
    for (uint32_t n = 0; n < model::kWallNumbers; ++n) WriteWall(n);
    for (uint32_t t = 0; t < kTransmitters; ++t) {
        const uint32_t id = 0x200000 + t;
        store::WriteDword("", id, "StationID", id);
        store::WriteDword("", id, "Role", 2);
        store::WriteString("", id, "DeviceName", "Source " + std::to_string(t));
        store::WriteString("", id, "MacAddress", "00:1c:91:20:00:" + std::to_string(t));
    }

    ui::MainDialog main;
    main.show();
    QCoreApplication::processEvents();

    // Page open: ShowPage creates the page and fills both lists; the first
    // paint follows.
    std::vector<double> openMs, firstPaintMs;
    for (int i = 0; i < 20; ++i) {
        ui::ShowPage({ui::kPageDevice, 0});
        // Carries out pending deletions before the clock starts, so leaving the previous page
        // isn't charged to this opening.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QElapsedTimer t;
        t.start();
        ui::ShowPage({ui::kPageManagement, ui::kWallChooser});
        openMs.push_back(t.nsecsElapsed() / 1e6);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::PageHandle(ui::kPageManagement)->repaint();
        // The timer was not restarted, so this figure includes the opening time above.
        firstPaintMs.push_back(t.nsecsElapsed() / 1e6);
    }
    // Fetched after the last round, because the rounds before it create the page anew.
    auto* page = qobject_cast<ui::ManagementPage*>(ui::PageHandle(ui::kPageManagement));
    ui::ListBox* walls = page->Walls();
    std::printf("walls listed: %d, transmitters listed: %d, entries visible: %d\n", walls->count(),
                page->Transmitters()->count(), walls->viewport()->height() / 80 + 1);

    std::vector<double> pageMs, listMs;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        page->repaint();
        pageMs.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        walls->viewport()->repaint();
        listMs.push_back(t.nsecsElapsed() / 1e6);
    }

    std::vector<double> scrollMs;
    QScrollBar* bar = walls->verticalScrollBar();
    for (int round = 0; round < 3; ++round) {
        // Back to the top before each round, outside the timed part.
        bar->setValue(bar->minimum());
        for (int row = 0; row < walls->count(); ++row) {
            QElapsedTimer t;
            t.start();
            walls->scrollToItem(walls->item(row));
            walls->viewport()->repaint();
            scrollMs.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    Report("page open (ShowPage, fill)", openMs);
    Report("page open and first paint", firstPaintMs);
    Report("full repaint of the page", pageMs);
    Report("full repaint of the walls list", listMs);
    Report("scroll one entry and repaint", scrollMs);
    // Opening is judged by the median including the first paint, page repaint and scrolling by
    // their p99. The repaint of the list alone is reported without a goal.
    const bool ok = Percentile(firstPaintMs, 0.5) < 50 && Percentile(pageMs, 0.99) < 16 &&
                    Percentile(scrollMs, 0.99) < 16;
    std::printf("goals (open < 50 ms, repaint and scroll p99 < 16 ms): %s\n", ok ? "met" : "NOT met");
    return 0;
}
