// SPDX-License-Identifier: GPL-3.0-or-later
// The interface dialog at start and the log window.
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "app/ui/interface_dialog.h"
#include "app/ui/log_window.h"
#include "gui_test_util.h"
#include "net/adapters.h"
#include "common/log.h"

using namespace jyt::ui;
using jyt::net::Adapter;

namespace {

Adapter Make(const char* description, int type = jyt::net::kAdapterEthernet) {
    Adapter a;
    a.description = description;
    a.type = type;
    return a;
}

QStringList Entries(ListBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// The log window's lines (column 1; column 0 holds their times).
QStringList Entries(ReportList* list) {
    QStringList out;
    for (int i = 0; i < list->rowCount(); ++i) out << list->CellText(i, 1);
    return out;
}

}  // namespace

class ShellDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // 0 and 1 adapter: the dialog is never shown; the last considered adapter
    // in the system's order is the interface.
    void interfaceDialogClosesAtOnce() {
        struct Case {
            std::vector<Adapter> adapters;
            const char* name;
        };
        const Case cases[] = {
            {{}, "before"},  // nothing found: the name stays as it was
            {{Make("eth1 (virtual)")}, "eth1 (virtual)"},
            {{Make("tun0", 65), Make("wlan0", jyt::net::kAdapterWireless)}, "wlan0"},
        };
        for (const Case& c : cases) {
            jyt::net::SetInterfaceName("before");
            bool shown = false;
            QTimer::singleShot(0, [&] {
                if (QApplication::activeModalWidget()) {
                    shown = true;
                    QApplication::activeModalWidget()->close();
                }
            });
            RunInterfaceDialog(c.adapters);
            QCoreApplication::processEvents();
            QVERIFY(!shown);
            QCOMPARE(jyt::net::InterfaceName(), std::string(c.name));
        }
    }

    void interfaceDialogWithTwoAdapters() {
        const std::vector<Adapter> adapters{Make("zeta (b)"), Make("alpha (a)"), Make("mid (c)")};
        int count = 0;
        Dialog* d = MakeInterfaceDialog(adapters, &count);
        QCOMPARE(count, 3);
        auto* list = d->ControlAs<ListBox>(1073);
        QCOMPARE(Entries(list), (QStringList{"alpha (a)", "mid (c)", "zeta (b)"}));
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(jyt::net::InterfaceName(), std::string("mid (c)"));  // the last in system order
        d->show();
        jyt::test::SaveScreenshot(d, "interface_dialog");
        // Closing keeps the name; Enter and Escape do nothing.
        QTest::keyClick(d, Qt::Key_Return);
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(d->isVisible());
        d->close();
        QCOMPARE(d->result(), 0);
        QCOMPARE(jyt::net::InterfaceName(), std::string("mid (c)"));
        delete d;

        // OK with the preselection takes the first in sort order, through the
        // modal run.
        QTimer::singleShot(0, [] {
            auto* modal = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (modal) QTest::mouseClick(modal->ControlAs<QPushButton>(5005), Qt::LeftButton);
        });
        RunInterfaceDialog(adapters);
        QCOMPARE(jyt::net::InterfaceName(), std::string("alpha (a)"));

        // The list sorts without regard to letter case: a capitalised
        // description is not put before all lower-case ones.
        Dialog* mixed = MakeInterfaceDialog(
            {Make("eth0 (b)"), Make("Wired (c)"), Make("Eth1 (a)"), Make("bond0")}, &count);
        QCOMPARE(Entries(mixed->ControlAs<ListBox>(1073)),
                 (QStringList{"bond0", "eth0 (b)", "Eth1 (a)", "Wired (c)"}));
        delete mixed;
    }

    void logWindowShowsTheRingLive() {
        jyt::LogClear();
        jyt::LogSetPaused(false);
        jyt::Log("first %d", 1);
        Dialog* w = MakeLogWindow(nullptr);
        auto* list = w->ControlAs<ReportList>(10001);
        QCOMPARE(Entries(list), QStringList{"first 1"});
        jyt::Log("second");
        QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 2, 3000);  // by its poll timer
        QCOMPARE(list->currentRow(), 1);                    // the newest is selected

        // PAUSE drops lines until pressed again.
        auto* pause = w->ControlAs<QPushButton>(10002);
        QTest::mouseClick(pause, Qt::LeftButton);
        jyt::Log("dropped");
        QTest::mouseClick(pause, Qt::LeftButton);
        jyt::Log("third");
        PollLogWindow(w);
        QCOMPARE(Entries(list), (QStringList{"first 1", "second", "third"}));

        // CLEAN empties the window and the ring.
        QTest::mouseClick(w->ControlAs<QPushButton>(10003), Qt::LeftButton);
        QCOMPARE(list->rowCount(), 0);
        QVERIFY(jyt::LogLinesSince(0).empty());
        w->show();
        jyt::Log("after clean");
        PollLogWindow(w);
        jyt::test::SaveScreenshot(w, "log_window");
        QCOMPARE(Entries(list), QStringList{"after clean"});
        delete w;
    }

    // The 2001st line empties the list; the 2002nd is then its first entry.
    void logWindowCap() {
        jyt::LogClear();
        Dialog* w = MakeLogWindow(nullptr);
        auto* list = w->ControlAs<ReportList>(10001);
        for (int i = 1; i <= 1999; ++i) jyt::Log("line %d", i);
        PollLogWindow(w);
        QCOMPARE(list->rowCount(), 1999);
        jyt::Log("line %d", 2000);
        PollLogWindow(w);
        QCOMPARE(list->rowCount(), 2000);
        jyt::Log("line %d", 2001);
        PollLogWindow(w);
        QCOMPARE(list->rowCount(), 0);
        jyt::Log("line %d", 2002);
        jyt::Log("line %d", 2003);
        PollLogWindow(w);
        QCOMPARE(Entries(list), (QStringList{"line 2002", "line 2003"}));
        // Many lines in one poll end the same way as line by line.
        for (int i = 0; i < 1500; ++i) jyt::Log("a %d", i);
        PollLogWindow(w);
        QCOMPARE(list->rowCount(), 1502);
        for (int i = 0; i < 1000; ++i) jyt::Log("b %d", i);
        PollLogWindow(w);
        // "b 498" is the 2001st line: b 499 .. b 999 remain.
        QCOMPARE(list->rowCount(), 501);
        QCOMPARE(list->CellText(0, 1), QStringLiteral("b 499"));
        delete w;
    }
};

QTEST_MAIN(ShellDialogsTest)
#include "shell_dialogs_test.moc"
