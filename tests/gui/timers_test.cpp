// SPDX-License-Identifier: GPL-3.0-or-later
// The program's promised intervals (the start timer, the window timers that
// the prune timer and the Device page use) never fire early. Coarse Qt timers
// fire up to 5 % early; several timers started at staggered moments show it.
#include <QApplication>
#include <QElapsedTimer>
#include <QtTest>
#include <memory>
#include <vector>

#include "app/ui/startup.h"
#include "uikit/window_services.h"

class TimersTest : public QObject {
    Q_OBJECT

    static constexpr int kMs = 200;  // coarse timers of this length may be 10 ms early
    static constexpr int kTimers = 12;

private slots:
    void startTimerNeverFiresEarly() {
        std::vector<qint64> elapsed(kTimers, -1);
        std::vector<std::unique_ptr<QElapsedTimer>> clocks;
        for (int i = 0; i < kTimers; ++i) {
            clocks.push_back(std::make_unique<QElapsedTimer>());
            clocks[i]->start();
            QElapsedTimer* c = clocks[i].get();
            jyt::ui::ArmStartTimer(this, [&elapsed, i, c] { elapsed[i] = c->nsecsElapsed(); }, kMs);
            QTest::qWait(7);  // staggered against the coarse timers' alignment
        }
        QTRY_VERIFY_WITH_TIMEOUT(elapsed.back() >= 0, 3000);
        for (int i = 0; i < kTimers; ++i)
            QVERIFY2(elapsed[i] >= qint64(kMs) * 1000000,
                     qPrintable(QString("timer %1 fired after %2 ms").arg(i).arg(elapsed[i] / 1e6)));
        // The program's own start timer is the 2000 ms one.
        QCOMPARE(jyt::ui::kStartTimerMs, 2000);
    }

    void windowTimersNeverFireEarly() {
        QWidget w;
        std::vector<std::vector<qint64>> ticks(kTimers);
        std::vector<std::unique_ptr<QElapsedTimer>> clocks;
        for (int i = 0; i < kTimers; ++i) {
            clocks.push_back(std::make_unique<QElapsedTimer>());
            clocks[i]->start();
            QElapsedTimer* c = clocks[i].get();
            jyt::ui::SetWindowTimer(&w, 100 + i, kMs, [&ticks, i, c] { ticks[i].push_back(c->nsecsElapsed()); });
            QTest::qWait(7);
        }
        QTRY_VERIFY_WITH_TIMEOUT(ticks.back().size() >= 2, 3000);
        for (int i = 0; i < kTimers; ++i) {
            jyt::ui::KillWindowTimer(&w, 100 + i);
            for (size_t k = 0; k < ticks[i].size(); ++k)
                QVERIFY2(ticks[i][k] >= qint64(kMs) * 1000000 * qint64(k + 1),
                         qPrintable(QString("timer %1 tick %2 after %3 ms").arg(i).arg(k).arg(ticks[i][k] / 1e6)));
        }
    }
};

QTEST_MAIN(TimersTest)
#include "timers_test.moc"
