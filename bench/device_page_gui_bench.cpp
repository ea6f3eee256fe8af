// SPDX-License-Identifier: GPL-3.0-or-later
// The Device page with 254 devices: the time to fill both lists when the page
// opens, and the GUI thread's event latency while every device's notification
// arrives once a second from a network thread (store write + NotifyDevice +
// RefreshDetails, as a property reply does).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "common/texts.h"
#include "uikit/controls.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "devices/ui/device_lists.h"
#include "devices/ui/device_page.h"
#include "devices/ui/page_events_qt.h"
#include "model/events.h"
#include "store/store.h"
#include "tests/core/temp_store.h"

using namespace jyt;
using Clock = std::chrono::steady_clock;

namespace {

// Record k has the ID 0x100000 + k * 37, so the IDs run from 0x100000 to 0x102491. The formula
// stands both here and in the network thread, and the two must stay the same for the stream to hit
// existing records.
constexpr uint32_t kDevices = 254;
constexpr int kStreamSeconds = 5;

// Roles follow k: the multiples of 8 (0 to 248, 32 records) get role 2, the other 222 get role 1.
void WriteDevice(uint32_t k) {
    const uint32_t id = 0x100000 + k * 37;
    store::Batch batch;
    store::WriteDword("", id, "StationID", id);
    store::WriteDword("", id, "Role", k % 8 == 0 ? 2 : 1);
    store::WriteDword("", id, "State", 2);
    store::WriteString("", id, "DeviceName", "Device " + std::to_string(k));
    store::WriteString("", id, "MacAddress", "00:1c:91:10:00:" + std::to_string(k));
    store::WriteString("", id, "SerialNumber", "SN" + std::to_string(k));
    store::WriteString("", id, "FirmwareVersion", "2.1.4.3");
    store::WriteDword("", id, "ChannelID", k % 10);
}

// Sorts its own copy, so the caller's order stays. The index is p times the size, cut to the last
// element: 10 samples at 0.5 give index 5, the upper of the two middle values, and p = 1.0 gives
// the maximum. No samples give 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin when constructed; a value
    // already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TempStore tempStore;
    SetTextFilePath("");
    for (uint32_t k = 0; k < kDevices; ++k) WriteDevice(k);

    ui::MainDialog main;
    main.show();

    // Page open: the whole page, and the fill of both lists alone.
    std::vector<double> openMs, fillMs;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        ui::ShowPage({ui::kPageDevice, 0});
        openMs.push_back(t.nsecsElapsed() / 1e6);
        // No event loop runs yet, so objects released with deleteLater would pile up over the
        // rounds. Deleting them here, before the restart, keeps that cost out of both figures.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        t.restart();
        ui::FillDeviceLists(ui::PageHandle(ui::kPageDevice));
        fillMs.push_back(t.nsecsElapsed() / 1e6);
    }
    auto* page = qobject_cast<ui::DevicePage*>(ui::PageHandle(ui::kPageDevice));
    std::printf("rows: %d receivers, %d transmitters\n", page->Receivers()->rowCount(),
                page->Transmitters()->rowCount());
    std::printf("page open (median of 10): %.1f ms; FillDeviceLists: %.1f ms\n",
                Percentile(openMs, 0.5), Percentile(fillMs, 0.5));
    page->RowClicked(page->Receivers(), 0, false);  // a panel to refresh

    ui::QtPageEvents events;
    std::atomic<bool> stop{false};
    std::atomic<int> notifications{0};
    // The network side: device k's record changes and is notified once a second.
    std::thread network([&] {
        // Whole microseconds: 1000000 / 254 = 3937, so one pass over all devices takes 999998 us,
        // just under a second.
        const auto period = std::chrono::microseconds(1000000 / kDevices);
        auto next = Clock::now();
        for (uint32_t n = 0; !stop && n < kDevices * kStreamSeconds; ++n) {
            const uint32_t k = n % kDevices, id = 0x100000 + k * 37;
            // The value flips once per pass: n = 300 is device 46 in pass 1 and writes 1. Pass 0
            // writes 2, which the records already hold. The write precedes both events, so whoever
            // handles them can read the new state.
            store::WriteDword("", id, "State", n / kDevices % 2 ? 1 : 2);
            model::Publish(model::DeviceChanged(id));
            model::Publish(model::DetailsChanged(id));
            ++notifications;
            // Counting on from the previous due time, not from now, lets a late iteration catch up
            // and keeps the average rate.
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    // The probe: an event posted every 2 ms; its latency is the time to run.
    std::mutex m;
    std::vector<double> latencies;
    std::thread probe([&] {
        while (!stop) {
            const auto posted = Clock::now();
            // The queued call runs on the GUI thread, behind whatever that thread is still
            // handling. The post time is captured by value because this iteration's variable is
            // gone by then.
            QMetaObject::invokeMethod(&app, [&, posted] {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
                std::lock_guard lock(m);
                latencies.push_back(ms);
            }, Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The extra 200 ms let the last of the 1270 notifications go out. Without the stop flag the
    // probe thread would never end and its join would hang.
    QTimer::singleShot(kStreamSeconds * 1000 + 200, &app, [&] { stop = true; app.quit(); });
    app.exec();
    events.Close();
    network.join();
    probe.join();
    // Runs the probe calls still queued when the loop ended, so their latencies count too. This
    // must stay ahead of the lock below: the calls take the same mutex on this thread and would
    // deadlock.
    QCoreApplication::processEvents();
    std::lock_guard lock(m);
    std::printf("streaming %d notifications in %d s: event latency p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu samples)\n",
                notifications.load(), kStreamSeconds, Percentile(latencies, 0.5),
                Percentile(latencies, 0.99), Percentile(latencies, 1.0), latencies.size());
    std::printf("goals: fill < 50 ms, p99 < 16 ms\n");
    return 0;
}
