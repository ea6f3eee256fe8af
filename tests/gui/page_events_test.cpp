// SPDX-License-Identifier: GPL-3.0-or-later
// Page events from the discovery thread that do not wait for the UI thread: a
// busy page must not hold back the announces (and the address assignments).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "uikit/controls.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "devices/ui/device_page.h"
#include "devices/ui/page_events_qt.h"
#include "gui_test_util.h"
#include "model/events.h"
#include "store/store.h"
#include "tests/core/temp_store.h"

using namespace jyt;
using namespace jyt::ui;

namespace {

bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void Record(uint32_t id, uint32_t role) {
    store::WriteDword("", id, "StationID", id);
    store::WriteDword("", id, "Role", role);
    store::WriteString("", id, "MacAddress", "00:11:22:33:44:55");
}

}  // namespace

class PageEventsTest : public QObject {
    Q_OBJECT

private slots:
    void soonCallsNeverWaitAndAreMerged() {
        TempStore store;
        test::TextFile texts;
        MainDialog main;
        main.show();
        ShowPage({kPageDevice, 0});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* page = qobject_cast<DevicePage*>(PageHandle(kPageDevice));
        QVERIFY(page);
        QtPageEvents events;
        for (uint32_t id = 1; id <= 50; ++id) Record(id, 1);
        Record(60, 2);

        // The UI thread runs no events meanwhile: the calls return at once.
        std::thread t([] {
            for (int round = 0; round < 3; ++round)
                for (uint32_t id = 1; id <= 50; ++id) model::Publish(model::DeviceChanged(id, false));
            model::Publish(model::DeviceChanged(60, false));
            model::Publish(model::DetailsChanged(60, false));
        });
        t.join();
        QCOMPARE(page->Receivers()->rowCount(), 0);
        QVERIFY(PumpUntil([&] { return page->Receivers()->rowCount() == 50; }));
        QCOMPARE(page->Transmitters()->rowCount(), 1);
        QCOMPARE(page->Receivers()->rowCount(), 50);  // one row per device

        // A merged call posted before a removal runs first: the row stays gone.
        Record(61, 1);
        std::atomic<bool> removed{false};
        std::thread r([&] {
            model::Publish(model::DeviceChanged(61, false));
            model::Publish(model::DeviceRemoving(61, model::Role::Receiver));
            removed = true;
        });
        QVERIFY(PumpUntil([&] { return removed.load(); }));
        r.join();
        QCoreApplication::processEvents();
        QCOMPARE(page->Receivers()->FindRow(61), -1);

        // Closed events ignore further calls.
        events.Close();
        model::Publish(model::DeviceChanged(61, false));
        QCoreApplication::processEvents();
        QCOMPARE(page->Receivers()->FindRow(61), -1);
    }
};

QTEST_MAIN(PageEventsTest)
#include "page_events_test.moc"
