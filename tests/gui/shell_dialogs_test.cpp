// SPDX-License-Identifier: GPL-3.0-or-later
// The interface dialog and the choice of interface at start, and the log window.
#include <QApplication>
#include <QLabel>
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
#include "model/interface_choice.h"
#include "store/store.h"
#include "tests/core/temp_store.h"

using namespace jyt::ui;
using jyt::net::Adapter;

namespace {

// An adapter of the fake list; by default with an IPv4 address.
Adapter Make(const char* description, int type = jyt::net::kAdapterEthernet, uint32_t address = 0x0100000a) {
    Adapter a;
    a.description = description;
    a.name = description;
    a.type = type;
    a.address = address;
    return a;
}

Adapter Full(const char* description, int type, jyt::net::AdapterKind kind, jyt::net::LinkStatus link,
             std::vector<std::string> addresses, const char* name = nullptr) {
    Adapter a = Make(description, type, 0);
    if (name) a.name = name;
    a.kind = kind;
    a.link = link;
    a.addresses = std::move(addresses);
    for (const std::string& s : a.addresses)
        if (s.find(':') == std::string::npos && !a.address) a.address = 0x0200000a;
    return a;
}

// The interface dialog's entries by their first line, the description.
QStringList Descriptions(ListBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text().section('\n', 0, 0);
    return out;
}

// What the operator does in the interface dialog once it is shown modally.
enum class Action { Ok, Cancel, Close };

// Watches for the modal interface dialog while a call runs (bounded: 200
// polls of 10 ms) and answers it.
struct ModalWatch {
    bool shown = false;
    QTimer timer;
    int polls = 0;
    explicit ModalWatch(Action action) {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, action] {
            if (++polls > 200) return timer.stop();
            auto* modal = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (!modal) return;
            shown = true;
            timer.stop();
            if (action == Action::Close) modal->close();
            else QTest::mouseClick(modal->ControlAs<QPushButton>(action == Action::Ok ? 5005 : 5006), Qt::LeftButton);
        });
        timer.start();
    }
};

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
    // A later start whose remembered interface is gone, with 0 or 1 usable
    // adapter: the dialog is never shown; the last usable adapter in the
    // system's order is the interface, and the remembered one stays.
    void interfaceDialogClosesAtOnce() {
        struct Case {
            std::vector<Adapter> adapters;
            const char* name;
        };
        const Case cases[] = {
            {{}, "before"},  // nothing found: the name stays as it was
            {{Make("eth1 (virtual)")}, "eth1 (virtual)"},
            {{Make("tun0", jyt::net::kAdapterTunnel), Make("wlan0", jyt::net::kAdapterWireless)}, "wlan0"},
            // one without IPv4 is no choice: the other is taken
            {{Make("eth0", jyt::net::kAdapterEthernet, 0), Make("eth1")}, "eth1"},
        };
        for (const Case& c : cases) {
            TempStore store;
            jyt::model::RememberInterface("gone0");
            jyt::net::SetInterfaceName("before");
            ModalWatch watch(Action::Ok);
            std::string error;
            QVERIFY(ChooseInterfaceAtStart(c.adapters, "", &error));
            QVERIFY(!watch.shown);
            QCOMPARE(jyt::net::InterfaceName(), std::string(c.name));
            QCOMPARE(jyt::model::RememberedInterface().value_or(""), std::string("gone0"));
        }
    }

    void interfaceDialogWithTwoAdapters() {
        const std::vector<Adapter> adapters{Make("zeta (b)"), Make("alpha (a)"), Make("mid (c)")};
        int count = 0;
        Dialog* d = MakeInterfaceDialog(adapters, &count);
        QCOMPARE(count, 3);
        auto* list = d->ControlAs<ListBox>(1073);
        QCOMPARE(Descriptions(list), (QStringList{"alpha (a)", "mid (c)", "zeta (b)"}));
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(jyt::net::InterfaceName(), std::string("mid (c)"));  // the last in system order
        d->show();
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
        {
            ModalWatch watch(Action::Ok);
            QCOMPARE(ExecInterfaceDialog(adapters), InterfaceDialogResult::Chosen);
            QVERIFY(watch.shown);
        }
        QCOMPARE(jyt::net::InterfaceName(), std::string("alpha (a)"));
        // Cancel leaves the name as it was before the dialog.
        {
            jyt::net::SetInterfaceName("before");
            ModalWatch watch(Action::Cancel);
            QCOMPARE(ExecInterfaceDialog(adapters), InterfaceDialogResult::Cancelled);
        }
        QCOMPARE(jyt::net::InterfaceName(), std::string("before"));

        // The list sorts without regard to letter case: a capitalised
        // description is not put before all lower-case ones.
        Dialog* mixed = MakeInterfaceDialog(
            {Make("eth0 (b)"), Make("Wired (c)"), Make("Eth1 (a)"), Make("bond0")}, &count);
        QCOMPARE(Descriptions(mixed->ControlAs<ListBox>(1073)),
                 (QStringList{"bond0", "eth0 (b)", "Eth1 (a)", "Wired (c)"}));
        delete mixed;
    }

    // Each entry tells the addresses, the link and the kind; the ones that
    // cannot be chosen are disabled with the reason, and the first usable one
    // in sort order is selected.
    void interfaceDialogShowsEachInterface() {
        using jyt::net::AdapterKind;
        using jyt::net::LinkStatus;
        struct Case {
            Adapter adapter;
            const char* details;
            bool enabled;
        };
        const Case cases[] = {
            {Full("eth0 (Intel I210)", jyt::net::kAdapterEthernet, AdapterKind::Ethernet, LinkStatus::Up,
                  {"192.168.10.5/24", "fe80::1/64"}),
             "192.168.10.5/24, fe80::1/64 \u00b7 link up \u00b7 Ethernet", true},
            {Full("lab0", jyt::net::kAdapterEthernet, AdapterKind::Virtual, LinkStatus::NoCarrier, {"10.77.0.1/24"}),
             "10.77.0.1/24 \u00b7 no link \u00b7 virtual Ethernet", true},
            {Full("wlan0", jyt::net::kAdapterWireless, AdapterKind::Wireless, LinkStatus::Off, {}),
             "no address \u00b7 switched off \u00b7 wireless \u2014 no IPv4 address", false},
            {Full("eth1", jyt::net::kAdapterEthernet, AdapterKind::Ethernet, LinkStatus::Up, {"fe80::2/64"}),
             "fe80::2/64 \u00b7 link up \u00b7 Ethernet \u2014 no IPv4 address", false},
            {Full("br0", jyt::net::kAdapterBridge, AdapterKind::Bridge, LinkStatus::Up, {"192.168.20.1/24"}),
             "192.168.20.1/24 \u00b7 link up \u00b7 bridge \u2014 not Ethernet or wireless",
             false},
            {Full("tun0", jyt::net::kAdapterTunnel, AdapterKind::Tunnel, LinkStatus::Up, {"10.8.0.2/32"}),
             "10.8.0.2/32 \u00b7 link up \u00b7 tunnel \u2014 not Ethernet or wireless", false},
        };
        std::vector<Adapter> adapters;
        for (const Case& c : cases) adapters.push_back(c.adapter);
        int count = 0;
        Dialog* d = MakeInterfaceDialog(adapters, &count);
        QCOMPARE(count, 2);
        auto* list = d->ControlAs<ListBox>(1073);
        QCOMPARE(list->count(), int(std::size(cases)));
        for (const Case& c : cases) {
            const QString description = QString::fromStdString(c.adapter.description);
            QListWidgetItem* item = nullptr;
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->text().section('\n', 0, 0) == description) item = list->item(i);
            QVERIFY2(item, qPrintable(description));
            QCOMPARE(item->text().section('\n', 1), QString::fromUtf8(c.details));
            QCOMPARE(bool(item->flags() & Qt::ItemIsEnabled), c.enabled);
            QCOMPARE(bool(item->flags() & Qt::ItemIsSelectable), c.enabled);
        }
        // br0 sorts first but is disabled: eth0 is the preselection.
        QCOMPARE(list->currentItem()->text().section('\n', 0, 0), QStringLiteral("eth0 (Intel I210)"));
        QVERIFY(d->ControlAs<QLabel>(1075)->text().contains(QStringLiteral("remembered")));
        d->show();
        jyt::test::SaveScreenshot(d, "interface_dialog");
        delete d;

        // Nothing usable: nothing selected, and the hint says what OK and Cancel do.
        Dialog* none = MakeInterfaceDialog({cases[2].adapter, cases[4].adapter}, &count);
        QCOMPARE(count, 0);
        QVERIFY(!none->ControlAs<ListBox>(1073)->currentItem() ||
                !(none->ControlAs<ListBox>(1073)->currentItem()->flags() & Qt::ItemIsEnabled));
        QVERIFY(none->ControlAs<QLabel>(1075)->text().contains(QStringLiteral("Cancel ends JytQoax")));
        none->show();
        jyt::test::SaveScreenshot(none, "interface_dialog_none_usable");
        delete none;
    }

    // The choice at start: when the dialog is shown, what the operator's
    // answer gives, and what is remembered for the next start.
    void startChoice() {
        const Adapter eth0 = Make("eth0"), eth1 = Make("eth1"), bare = Make("eth2", jyt::net::kAdapterEthernet, 0);
        const Adapter lab0 = Full("lab0 (virtual)", jyt::net::kAdapterEthernet, jyt::net::AdapterKind::Virtual,
                                  jyt::net::LinkStatus::Up, {"10.77.0.1/24"}, "lab0");
        const std::optional<std::string> none;
        struct Case {
            const char* what;
            std::vector<Adapter> adapters;
            std::optional<std::string> remembered;
            const char* wanted;
            Action action;
            bool shown, goesOn;
            const char* name;                       // the interface name afterwards
            std::optional<std::string> rememberedAfter;
        };
        const Case cases[] = {
            {"first start, one interface: asked", {eth0}, none, "", Action::Ok, true, true, "eth0", "eth0"},
            {"first start, cancelled", {eth0}, none, "", Action::Cancel, true, false, "", none},
            {"first start, window closed", {eth0, eth1}, none, "", Action::Close, true, false, "", none},
            {"first start, nothing usable: OK goes on without", {bare}, none, "", Action::Ok, true, true, "", none},
            {"first start, no interface at all", {}, none, "", Action::Ok, true, true, "", none},
            {"remembered and present", {eth0, eth1, lab0}, "eth1", "", Action::Cancel, false, true, "eth1", "eth1"},
            {"remembered, present without its address yet", {eth0, bare}, "eth2", "", Action::Cancel, false, true,
             "eth2", "eth2"},
            {"remembered gone, two others: asked, the new pick remembered", {eth1, eth0}, "wlan9", "", Action::Ok,
             true, true, "eth0", "eth0"},
            {"remembered gone, cancelled: the old one stays", {eth1, eth0}, "wlan9", "", Action::Cancel, true, false,
             "", "wlan9"},
            {"--interface by kernel name, first start", {eth0, lab0}, none, "lab0", Action::Cancel, false, true,
             "lab0 (virtual)", none},
            {"--interface over a remembered one", {eth0, eth1}, "eth0", "eth1", Action::Cancel, false, true, "eth1",
             "eth0"},
            {"--interface that does not exist", {eth0}, none, "nope0", Action::Ok, false, false, "", none},
        };
        for (const Case& c : cases) {
            TempStore store;
            if (c.remembered) QVERIFY(jyt::model::RememberInterface(*c.remembered));
            jyt::net::SetInterfaceName("");
            ModalWatch watch(c.action);
            std::string error;
            const bool goesOn = ChooseInterfaceAtStart(c.adapters, c.wanted, &error);
            QVERIFY2(watch.shown == c.shown, c.what);
            QVERIFY2(goesOn == c.goesOn, c.what);
            QVERIFY2(jyt::net::InterfaceName() == c.name, c.what);
            QVERIFY2(jyt::model::RememberedInterface() == c.rememberedAfter, c.what);
            // Only a failed --interface says why; a cancel is no error.
            QVERIFY2(error.empty() == (goesOn || !*c.wanted), c.what);
            if (!c.rememberedAfter) QVERIFY2(jyt::store::Values("").empty(), c.what);
        }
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
