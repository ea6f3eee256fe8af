// SPDX-License-Identifier: GPL-3.0-or-later
// The Device page: its lists, the page events of the network threads (also for
// the wall and management lists), the details panels and the device commands.
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <atomic>
#include <memory>
#include <thread>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "devices/commands.h"
#include "devices/device_view.h"
#include "devices/ui/device_lists.h"
#include "devices/ui/device_page.h"
#include "devices/ui/page_events_qt.h"
#include "gui_test_util.h"
#include "net/connections.h"
#include "model/events.h"
#include "net/properties.h"
#include "net/runtime.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "walls/ui/mirror_wall_page.h"

using namespace jyt;
using namespace jyt::ui;

namespace {

using Frame = std::vector<uint8_t>;

// A device record whose connection records every frame sent to it.
struct Device {
    uint32_t id;
    uint32_t connection;
    std::vector<Frame> frames;
    Device(uint32_t stationId, uint32_t role, const char* name = "", const char* mac = "00:11:22:33:44:55")
        : id(stationId) {
        connection = net::AddTestConnection([this](const uint8_t* d, size_t n) { frames.emplace_back(d, d + n); });
        store::WriteDword("", id, "StationID", id);
        if (role) store::WriteDword("", id, "Role", role);
        store::WriteDword("", id, "Socket", connection);
        store::WriteDword("", id, "State", 2);
        store::WriteString("", id, "DeviceName", name);
        store::WriteString("", id, "MacAddress", mac);
    }
    ~Device() { net::EndTestConnection(connection); }
    // Frames of property p (byte 38), in order.
    std::vector<Frame> Of(uint8_t p) const {
        std::vector<Frame> r;
        for (const Frame& f : frames)
            if (f.size() > 44 && f[38] == p) r.push_back(f);
        return r;
    }
};

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Opens the Device page anew, so it fills from the store as it stands.
DevicePage* OpenDevicePage() {
    ShowPage({kPageDevice, 0});
    FlushDeletes();
    return qobject_cast<DevicePage*>(PageHandle(kPageDevice));
}

QStringList Column(ReportList* l, int c) {
    QStringList r;
    for (int row = 0; row < l->rowCount(); ++row) r << l->CellText(row, c);
    return r;
}

QString Text(QWidget* page, int id) { return ControlText(FindControl(page, id)); }

void ClickHeader(ReportList* l, int column) {
    QHeaderView* h = l->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
}

// A control of a page by number: a template control or any child widget named
// "ctl<number>" (a stand-in for a list the page does not have).
QWidget* FindPageControl(QWidget* page, int id) {
    if (QWidget* w = FindControl(page, id)) return w;
    return page->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
}

// Index of the list entry with this StationID as item data, -1 when none.
int FindListEntry(QListWidget* list, uint32_t stationId) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toUInt() == stationId) return i;
    return -1;
}

// Runs the GUI thread's events until done() or the time is up.
bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}  // namespace

class DevicePageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempStore> store_;
    std::unique_ptr<test::TextFile> texts_;
    std::unique_ptr<MainDialog> main_;
    std::unique_ptr<QtPageEvents> events_;

private slots:
    void init() {
        store_ = std::make_unique<TempStore>();
        // Text 43 differs from the fixed word, so the two paths are told apart.
        texts_ = std::make_unique<test::TextFile>("[0x0409]\n43=Identify43\n1100=Name:\n");
        devices::g_showAllIds = false;
        main_ = std::make_unique<MainDialog>();
        main_->show();
        events_ = std::make_unique<QtPageEvents>();
    }
    void cleanup() {
        main_.reset();
        FlushDeletes();
        texts_.reset();
        store_.reset();
        events_.reset();
    }

    void fillsListsFromTheStore() {
        Device rx(7, 1, "Lobby", "aa:bb"), noRole(9, 0, "New"), tx(8, 2, "Cam");
        store::WriteDword("", 7, "Identify", 1);
        store::SetDword("Walls/0", "TxId", 8);  // a key without StationID: not listed
        DevicePage* page = OpenDevicePage();
        ReportList* rxl = page->Receivers();
        ReportList* txl = page->Transmitters();
        QCOMPARE(rxl->columnCount(), 4);
        const QStringList titles{"Device name", "MAC address", "Device ID", "State"};
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(rxl->horizontalHeaderItem(c)->text(), titles[c]);
            QCOMPARE(rxl->columnWidth(c), rxl->columnWidth(0));
        }
        QCOMPARE(Column(rxl, 2), (QStringList{"7", "9"}));
        QCOMPARE(Column(rxl, 0), (QStringList{"Lobby", "New"}));
        QCOMPARE(Column(rxl, 1).first(), QStringLiteral("aa:bb"));
        QCOMPARE(Column(txl, 2), QStringList{"8"});
        // The fixed word when filling, text 43 when the row is updated.
        QCOMPARE(Column(rxl, 3), (QStringList{"Identify", "Connected"}));
        model::Publish(model::DeviceChanged(7));
        QCOMPARE(rxl->CellText(0, 3), QStringLiteral("Identify43"));
        // Translated after the label table was written; untranslated ones keep the table text.
        QCOMPARE(Text(page, 1100), QStringLiteral("Name:"));
        QCOMPARE(Text(page, 1101), QStringLiteral("Device ID : "));
        QCOMPARE(Text(page, 1151), QString());
        test::SaveScreenshot(main_.get(), "device_page_filled");
    }

    // Two threads notify the same new devices at once: one row each.
    void rowsAddedOnceFromTwoThreads() {
        DevicePage* page = OpenDevicePage();
        for (uint32_t id = 1; id <= 20; ++id) {
            store::WriteDword("", id, "StationID", id);
            store::WriteDword("", id, "Role", id % 2 ? 1 : 2);
        }
        std::atomic<int> finished{0};
        auto notifier = [&finished] {
            for (uint32_t id = 1; id <= 20; ++id) model::Publish(model::DeviceChanged(id));
            ++finished;
        };
        std::thread a(notifier), b(notifier);
        const bool done = PumpUntil([&] { return finished == 2; });
        a.join();
        b.join();
        QVERIFY(done);
        QCOMPARE(page->Receivers()->rowCount(), 10);
        QCOMPARE(page->Transmitters()->rowCount(), 10);
        // Removal from a thread takes the row once; a second one finds none.
        std::atomic<bool> removed{false};
        std::thread c([&] {
            model::Publish(model::DeviceRemoving(3, model::Role::Receiver));
            model::Publish(model::DeviceRemoving(3, model::Role::Receiver));
            removed = true;
        });
        PumpUntil([&] { return removed.load(); });
        c.join();
        QVERIFY(removed);
        QCOMPARE(page->Receivers()->rowCount(), 9);
        QCOMPARE(page->Transmitters()->rowCount(), 10);
        QCOMPARE(page->Receivers()->FindRow(3), -1);
    }

    // Closed page events wake a waiting caller and ignore later calls; a page
    // that is gone is not touched.
    void closedEventsReleaseWaitingCallers() {
        Device rx(5, 1);
        OpenDevicePage();
        events_.reset();  // only this test's own subscriber
        auto events = std::make_unique<QtPageEvents>();
        std::atomic<bool> returned{false};
        std::thread t([&] {
            model::Publish(model::DeviceChanged(5));  // the GUI thread runs no events meanwhile
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QVERIFY(!returned);
        events->Close();
        t.join();
        QVERIFY(returned);
        model::Publish(model::DeviceRemoving(5, model::Role::Receiver));  // closed: a no-op
        QCoreApplication::processEvents();  // the queued call runs as a no-op
        QCOMPARE(OpenDevicePage()->Receivers()->FindRow(5), 0);

        events = std::make_unique<QtPageEvents>();
        ShowPage({kPageAbout, 0});
        FlushDeletes();
        for (const model::Event& e : {model::DeviceRemoving(5, model::Role::Receiver), model::DeviceChanged(5),
                                      model::DetailsChanged(5), model::ConnectionEnded(5, true)})
            model::Publish(e);
    }

    // A page switched away from hears nothing while it waits for its
    // deletion; the page shown in its place does.
    void onlyTheShownPageHears() {
        Device rx(5, 1);
        QPointer<DevicePage> old = OpenDevicePage();
        ShowPage({kPageAbout, 0});  // the Device page is deleted later
        QVERIFY(old);
        model::Publish(model::DeviceRemoving(5, model::Role::Receiver));
        QCOMPARE(old->Receivers()->FindRow(5), 0);
        DevicePage* page = OpenDevicePage();
        QVERIFY(!old);
        model::Publish(model::DeviceRemoving(5, model::Role::Receiver));
        QCOMPARE(page->Receivers()->FindRow(5), -1);
    }

    void sortsAsTextWithOneSharedFlag() {
        Device a(1000, 1, "b"), b(999, 1, "a"), c(42, 1, "c"), t1(1000000, 2, "y"), t2(5, 2, "x");
        DevicePage* page = OpenDevicePage();
        ClickHeader(page->Receivers(), 2);  // first click: descending
        QVERIFY(page->State().sort.descending);
        QCOMPARE(page->State().sort.column, 2);
        QCOMPARE(Column(page->Receivers(), 2), (QStringList{"999", "42", "1000"}));
        ClickHeader(page->Transmitters(), 2);  // next click, other list: ascending
        QVERIFY(!page->State().sort.descending);
        QCOMPARE(Column(page->Transmitters(), 2), (QStringList{"1000000", "5"}));
        ClickHeader(page->Receivers(), 2);
        ClickHeader(page->Receivers(), 2);
        QCOMPARE(Column(page->Receivers(), 2), (QStringList{"1000", "42", "999"}));
        // The flag outlives the page: the next click on a new page sorts the other way.
        page = OpenDevicePage();
        ClickHeader(page->Receivers(), 2);
        QCOMPARE(Column(page->Receivers(), 2), (QStringList{"999", "42", "1000"}));
        // Case-sensitive text comparison.
        QVERIFY(CompareCellTexts("a", "A") != 0);
    }

    // A column click reorders rows only: the selected and focused device, its
    // panel and an open name edit stay as they were.
    void sortKeepsSelectionFocusAndNameEditing() {
        Device a(1000, 1, "b"), b(999, 1, "a"), c(42, 1, "c");
        DevicePage* page = OpenDevicePage();
        ReportList* rx = page->Receivers();
        QTest::mouseClick(rx->viewport(), Qt::LeftButton, {},
                          rx->visualItemRect(rx->item(0, 0)).center());  // 1000
        QCOMPARE(FocusedStation(rx), 1000u);
        qobject_cast<QPushButton*>(FindControl(page, 1010))->click();
        QVERIFY(page->State().receiverNameEditing);
        ClickHeader(rx, 2);  // descending: 999, 42, 1000
        QCOMPARE(Column(rx, 2), (QStringList{"999", "42", "1000"}));
        QCOMPARE(FocusedStation(rx), 1000u);
        QCOMPARE(page->State().selectedReceiver, 1000u);
        QVERIFY(page->State().receiverNameEditing);
        QVERIFY(FindControl(page, 1012)->isVisible());
        QCOMPARE(Text(page, 1151), QStringLiteral("1000"));
        QCOMPARE(rx->selectedItems().size(), 4);
        QCOMPARE(rx->selectedItems().first()->row(), 2);
    }

    // A device's change and departure as the shown page takes them into its
    // lists: those of the wall editors and the Management page (each page by
    // its own listener; the others have none).
    void notificationReachesTheShownPagesLists_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("wallType");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("marked");  // Mirror value = the edited wall's serial
        QTest::addColumn<QString>("mac");
        QTest::addColumn<int>("list");     // where the entry lands, 0 nowhere
        QTest::addColumn<bool>("selected");
        QTest::newRow("mirror, marked") << 1 << 1 << 1 << true << "m1" << 2015 << false;
        QTest::newRow("mirror, unmarked") << 1 << 1 << 1 << false << "m1" << 2014 << false;
        QTest::newRow("mirror, transmitter") << 1 << 1 << 2 << false << "m1" << 0 << false;
        QTest::newRow("mirror, no MAC") << 1 << 1 << 1 << true << "" << 0 << false;
        QTest::newRow("standard") << 1 << 0 << 1 << true << "m1" << 2014 << true;
        QTest::newRow("customized") << 1 << 2 << 1 << false << "m1" << 2014 << true;
        QTest::newRow("standard, no MAC") << 1 << 0 << 1 << false << "" << 0 << false;
        QTest::newRow("standard, transmitter") << 1 << 0 << 2 << false << "m1" << 0 << false;
        QTest::newRow("management") << 2 << 0 << 2 << false << "m1" << 3003 << true;
        QTest::newRow("management, no MAC") << 2 << 0 << 2 << false << "" << 0 << false;
        QTest::newRow("management, receiver") << 2 << 0 << 1 << false << "m1" << 0 << false;
        QTest::newRow("about") << 3 << 0 << 1 << false << "m1" << 0 << false;
    }
    void notificationReachesTheShownPagesLists() {
        QFETCH(int, page);
        QFETCH(int, wallType);
        QFETCH(int, role);
        QFETCH(bool, marked);
        QFETCH(QString, mac);
        QFETCH(int, list);
        QFETCH(bool, selected);
        // A new mirror wall's serial, its receivers' mark, is 0x0A0B0C01.
        main_->Services().wallClock = [] { return model::ClockReading{2019, 5, 24, 10, 11, 12, 100}; };
        ShowPage({page, wallType});
        FlushDeletes();
        QWidget* shown = PageHandle(page);
        QVERIFY(shown);
        // The pages' lists, or stand-ins for those of pages still to come, one
        // known entry each: the wall editors have 2014 and 2015, the Management
        // page 3003.
        const std::vector<int> ids = page == 1 ? std::vector<int>{2014, 2015}
                                   : page == 2 ? std::vector<int>{3003}
                                               : std::vector<int>{2014, 2015, 3003};
        std::map<int, QListWidget*> boxes;
        for (int id : ids) {
            auto* box = qobject_cast<QListWidget*>(FindPageControl(shown, id));
            if (box) {
                box->clear();
            } else {
                box = new QListWidget(shown);
                box->setObjectName(QStringLiteral("ctl%1").arg(id));
            }
            auto* other = new QListWidgetItem("other");
            other->setData(Qt::UserRole, 1u);
            box->addItem(other);
            box->setCurrentRow(0);
            boxes[id] = box;
        }
        Device d(77, uint32_t(role), "Tx name", mac.toUtf8().constData());
        // Marked: the Mirror value is the serial of the wall the mirror editor
        // edits, the one the shell's clock gave it.
        const auto* mirror = qobject_cast<MirrorWallPage*>(shown);
        const uint32_t serial = mirror ? mirror->WallSerial() : 0x0A0B0C01;
        if (mirror) QCOMPARE(serial, 0x0A0B0C01u);
        store::WriteDword("", 77, "Mirror", marked ? serial : 0);
        model::Publish(model::DeviceChanged(77));
        model::Publish(model::DeviceChanged(77));  // listed once
        for (auto [id, box] : boxes) {
            const int index = FindListEntry(box, 77);
            QCOMPARE(index >= 0, id == list);
            if (id != list) continue;
            QCOMPARE(box->count(), 2);
            const std::string tail = role == 2 ? "Tx name" : mac.toStdString();
            QCOMPARE(box->item(index)->text().toStdString(), devices::ListEntryText(77, tail));
            QCOMPARE(box->currentRow() == index, selected);
            // The device leaving takes its entry out again; the mirror list
            // keeps a member of the group.
            model::Publish(model::DeviceRemoving(77, model::Role(role)));
            QCOMPARE(FindListEntry(box, 77), id == 2015 ? index : -1);
        }
    }

    void emptyMacGivesADeviceRowOnly() {
        DevicePage* page = OpenDevicePage();
        Device d(31, 1, "n", "");
        model::Publish(model::DeviceChanged(31));
        QCOMPARE(page->Receivers()->FindRow(31), 0);
        QCOMPARE(page->Receivers()->CellText(0, 1), QString());
    }

    void pruneTimerDropsReceiverRowsWithoutRecord() {
        Device rx(11, 1), rx2(12, 1), tx(13, 2);
        DevicePage* page = OpenDevicePage();
        store::DeleteTree("11");
        store::DeleteTree("13");
        model::Publish(model::ConnectionEnded(11, true));
        QCOMPARE(page->Receivers()->rowCount(), 2);  // not before the timer
        QVERIFY(PumpUntil([&] { return page->Receivers()->rowCount() == 1; }, 2000));
        QCOMPARE(page->Receivers()->RowData(0), 12u);
        QCOMPARE(page->Transmitters()->rowCount(), 1);
    }

    void rebootAllSendsThreeRestartsAndEmptiesBothLists() {
        Device rx1(100, 1), rx2(200, 1), tx(300, 2);
        DevicePage* page = OpenDevicePage();
        // Reboot all asks first, as Reset all does; No sends nothing.
        bool answer = false;
        QString question;
        page->SetConfirmer([&](QWidget*, const QString& text, const QString&) { question = text; return answer; });
        qobject_cast<QPushButton*>(FindControl(page, 1005))->click();
        QCOMPARE(question, QStringLiteral("Reboot every device now?"));
        QVERIFY(rx1.frames.empty() && rx2.frames.empty() && tx.frames.empty());
        QCOMPARE(page->Receivers()->rowCount(), 2);
        answer = true;
        qobject_cast<QPushButton*>(FindControl(page, 1005))->click();
        for (Device* d : {&rx1, &rx2, &tx}) {
            QCOMPARE(d->frames.size(), size_t(1));
            QCOMPARE(d->frames[0].size(), size_t(48));
            QCOMPARE(int(d->frames[0][38]), 19);
            QCOMPARE(int(d->frames[0][44]), 0);
        }
        QCOMPARE(page->Receivers()->rowCount(), 0);
        QCOMPARE(page->Transmitters()->rowCount(), 0);
    }

    void resetAllAsksFirst() {
        Device rx(100, 1), tx(300, 2);
        DevicePage* page = OpenDevicePage();
        bool answer = false;
        QString question;
        page->SetConfirmer([&](QWidget*, const QString& text, const QString&) { question = text; return answer; });
        auto* button = qobject_cast<QPushButton*>(FindControl(page, 1006));
        button->click();
        QVERIFY(!question.isEmpty());
        QVERIFY(rx.frames.empty() && tx.frames.empty());
        QCOMPARE(page->Receivers()->rowCount(), 1);
        answer = true;
        button->click();
        QCOMPARE(int(rx.frames.at(0)[44]), 1);
        QCOMPARE(int(tx.frames.at(0)[44]), 1);
        QCOMPARE(page->Transmitters()->rowCount(), 0);
    }

    void showAllIdsOnAndOff() {
        Device rx1(1193046, 1), rx2(7, 1), tx(8, 2);
        DevicePage* page = OpenDevicePage();
        auto* button = qobject_cast<QPushButton*>(FindControl(page, 1009));
        QCOMPARE(button->text(), QStringLiteral("Show all receivers ID"));
        button->click();
        QCOMPARE(button->text(), QStringLiteral("Stop show all receivers ID"));
        for (Device* d : {&rx1, &rx2}) {
            QCOMPARE(d->frames.size(), size_t(1));
            QCOMPARE(d->frames[0].size(), size_t(76));
            QCOMPARE(int(d->frames[0][44]), 1);
            const int row = page->Receivers()->FindRow(d->id);
            QCOMPARE(page->Receivers()->CellText(row, 3), QStringLiteral("Identify43"));
        }
        // The identify data of 1193046: seven ASCII digits at data bytes 4..10, then 0.
        const Frame& f = rx1.frames[0];
        QCOMPARE(std::string(f.begin() + 48, f.begin() + 55), std::string("1193046"));
        QCOMPARE(int(f[55]), 0);
        QVERIFY(tx.frames.empty());
        // A page opened now labels the button from the state.
        page = OpenDevicePage();
        button = qobject_cast<QPushButton*>(FindControl(page, 1009));
        QCOMPARE(button->text(), QStringLiteral("Stop show all receivers ID"));
        button->click();
        QCOMPARE(button->text(), QStringLiteral("Show all receivers ID"));
        QCOMPARE(int(rx1.frames.back()[44]), 0);
        QCOMPARE(int(rx2.frames.back()[44]), 0);
        QCOMPARE(page->Receivers()->CellText(page->Receivers()->FindRow(7), 3), QStringLiteral("Connected"));
    }

    // The receiver menu: its labels by Identify, show-all-IDs and AudioMode,
    // and what its commands send.
    void receiverMenuLabelsAndCommands() {
        Device rx(21, 1), tx(22, 2);
        store::WriteDword("", 21, "AudioMode", 0);
        DevicePage* page = OpenDevicePage();
        std::vector<MenuItem> shown;
        int choice = 0;
        page->SetMenuRunner([&](QWidget*, const std::vector<MenuItem>& items, QPoint) {
            shown = items;
            return choice;
        });
        auto label = [&](int id) {
            for (const MenuItem& m : shown)
                if (m.id == id) return m.text;
            return QStringLiteral("<none>");
        };
        ReportList* rxl = page->Receivers();
        rxl->setCurrentCell(0, 0);
        net::g_lastAudioMode = 1;
        page->RowClicked(rxl, 0, true);
        QCOMPARE(shown.size(), size_t(5));
        QCOMPARE(label(32774), QStringLiteral("Reboot"));
        QCOMPARE(label(32775), QStringLiteral("Reset to default"));
        QCOMPARE(label(32785), QStringLiteral("Audio off"));
        QCOMPARE(label(32779), QStringLiteral("Show ID"));
        QCOMPARE(label(32781), QStringLiteral("Upgrade firmware"));
        QCOMPARE(net::g_lastAudioMode.load(), 0u);  // taken from the device

        // Audio: the complement, 1, as property 27.
        choice = 32785;
        page->RowClicked(rxl, 0, true);
        std::vector<Frame> audio = rx.Of(27);
        QVERIFY(!audio.empty());
        QCOMPARE(int(audio[0][44]), 1);

        // Show-all-IDs on and the device not identifying: "Stop show ID", which starts it.
        devices::g_showAllIds = true;
        choice = 32779;
        page->RowClicked(rxl, 0, true);
        QCOMPARE(label(32779), QStringLiteral("Stop show ID"));
        QCOMPARE(int(rx.Of(28).at(0)[44]), 1);
        QCOMPARE(store::ReadDword("", 21, "AudioMode"), 0u);
        devices::g_showAllIds = false;
        store::WriteDword("", 21, "AudioMode", 1);
        choice = 0;
        page->RowClicked(rxl, 0, true);
        QCOMPARE(label(32785), QStringLiteral("Audio on"));
        QCOMPARE(label(32779), QStringLiteral("Stop show ID"));  // Identify is 1 now

        // The transmitter menu and its reboot.
        ReportList* txl = page->Transmitters();
        txl->setCurrentCell(0, 0);
        choice = 32776;
        page->RowClicked(txl, 0, true);
        QCOMPARE(shown.size(), size_t(3));
        QCOMPARE(label(32783), QStringLiteral("Upgrade firmware"));
        QCOMPARE(int(tx.Of(19).at(0)[44]), 0);
        QCOMPARE(txl->rowCount(), 0);
        QVERIFY(!store::KeyExists("22"));

        // The connection ends while the menu is open: its row goes, the focus
        // moves to the next receiver, and the chosen reset hits nobody.
        Device other(23, 1);
        page = OpenDevicePage();
        rxl = page->Receivers();
        const int row = rxl->FindRow(21);
        rxl->setCurrentCell(row, 0);
        page->SetMenuRunner([&](QWidget*, const std::vector<MenuItem>&, QPoint) {
            model::Publish(model::DeviceRemoving(21, model::Role::Receiver));
            return 32775;
        });
        page->RowClicked(rxl, row, true);
        QCOMPARE(FocusedStation(rxl), 23u);
        QVERIFY(other.frames.empty());
        QVERIFY(store::KeyExists("23"));
    }

    void receiverPanelShowsAndEdits() {
        Device rx(41, 1, "Old", "m");
        store::WriteString("", 41, "ModelName", "RX-1");
        store::WriteString("", 41, "SerialNumber", "SN9");
        store::WriteString("", 41, "FirmwareVersion", "1.2.3");
        store::WriteDword("", 41, "ChannelID", 4);
        store::WriteDword("", 41, "HdmiID", 10);
        store::WriteDword("", 41, "AudioMode", 1);
        store::WriteString("", 41, "WallName", "Wall1");
        DevicePage* page = OpenDevicePage();
        page->RowClicked(page->Receivers(), 0, false);
        QCOMPARE(page->State().selectedReceiver, 41u);
        QCOMPARE(Text(page, 1150), QStringLiteral("Old"));
        QCOMPARE(Text(page, 1151), QStringLiteral("41"));
        QCOMPARE(Text(page, 1153), QStringLiteral("1.2.3"));
        QCOMPARE(Text(page, 1156), QStringLiteral("Off"));
        QCOMPARE(Text(page, 1157), QStringLiteral("SN9"));
        QCOMPARE(Text(page, 1158), QStringLiteral("Wall1"));
        QCOMPARE(Text(page, 1159), QStringLiteral("Hardware mode"));
        auto* channel = qobject_cast<QComboBox*>(FindControl(page, 1068));
        auto* hdmi = qobject_cast<QComboBox*>(FindControl(page, 1070));
        QVERIFY(channel->isVisible() && channel->isEnabled());
        QCOMPARE(channel->currentText(), QStringLiteral("4"));
        QCOMPARE(hdmi->currentText(), QStringLiteral("A"));
        QCOMPARE(hdmi->count(), 16);
        QVERIFY(FindControl(page, 1072)->isVisible());
        test::SaveScreenshot(main_.get(), "device_page_receiver_panel");

        // Channel 3 with HDMI "A": mode 1, then channel IDs with byte 1 = 10 and byte 4 = 3.
        channel->setCurrentIndex(3);
        emit channel->activated(3);
        QCOMPARE(int(rx.Of(24).at(0)[44]), 1);
        const Frame ids = rx.Of(25).at(0);
        QCOMPARE(int(ids[45]), 10);
        QCOMPARE(int(ids[48]), 3);

        // Rename: pencil, type, check mark.
        QPushButton* edit = qobject_cast<QPushButton*>(FindControl(page, 1010));
        edit->click();
        auto* box = qobject_cast<QLineEdit*>(FindControl(page, 1012));
        QVERIFY(box->isVisible() && !FindControl(page, 1150)->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Old"));
        QCOMPARE(box->maxLength(), 16);
        box->setText("Hall5");
        edit->click();
        const Frame names = rx.Of(29).at(0);
        QCOMPARE(std::string(names.begin() + 44 + 64, names.begin() + 44 + 69), std::string("Hall5"));
        for (int i = 69; i < 96; ++i) QCOMPARE(int(names[44 + i]), 0);
        QCOMPARE(store::ReadString("", 41, "DeviceName"), std::string("Hall5"));
        QCOMPARE(Text(page, 1150), QStringLiteral("Hall5"));
        QVERIFY(!box->isVisible());

        // Wall mode: both boxes disabled, no picture. Refreshed by the network.
        store::WriteDword("", 41, "ControlMode", 5);
        model::Publish(model::DetailsChanged(41));
        QCOMPARE(Text(page, 1159), QStringLiteral("Wall mode"));
        QVERIFY(!channel->isEnabled() && !hdmi->isEnabled());
        QVERIFY(!FindControl(page, 1072)->isVisible());

        // Losing the selection empties the panel and hides its editors.
        page->Receivers()->selectRow(0);
        page->Receivers()->clearSelection();
        QCOMPARE(page->State().selectedReceiver, 0u);
        QCOMPARE(Text(page, 1150), QString());
        QVERIFY(!channel->isVisible() && !edit->isVisible());
    }

    // The editing flag survives a page switch; a press of the pencil on the new
    // page opens the edit box with the name instead of sending its empty text.
    void nameEditLeftOpenOnAnEarlierVisitSendsNothing() {
        Device rx(42, 1, "Keep", "m");
        DevicePage* page = OpenDevicePage();
        page->RowClicked(page->Receivers(), 0, false);
        qobject_cast<QPushButton*>(FindControl(page, 1010))->click();
        QVERIFY(page->State().receiverNameEditing);
        page = OpenDevicePage();  // back on the page: a new, hidden edit box
        QVERIFY(page->State().receiverNameEditing);
        page->Receivers()->selectRow(0);  // chosen by keyboard, not by a click
        qobject_cast<QPushButton*>(FindControl(page, 1010))->click();
        QVERIFY(rx.Of(29).empty());
        QCOMPARE(store::ReadString("", 42, "DeviceName"), std::string("Keep"));
        auto* box = qobject_cast<QLineEdit*>(FindControl(page, 1012));
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Keep"));
    }

    void transmitterPanelChannelAndWalls() {
        Device tx(51, 2, "Cam");
        store::WriteDword("", 51, "ChannelID", 2);
        net::g_channelSlots[2] = 51;
        DevicePage* page = OpenDevicePage();
        page->RowClicked(page->Transmitters(), 0, false);
        auto* channel = qobject_cast<QComboBox*>(FindControl(page, 1069));
        QCOMPARE(channel->currentIndex(), 2);
        QVERIFY(channel->isEnabled());
        QVERIFY(!FindControl(page, 1014)->isVisible());  // feeds no wall
        page->TransmitterChannelOpened();
        channel->setCurrentIndex(5);
        emit channel->activated(5);
        QCOMPARE(net::g_channelSlots[2].load(), 0u);  // its old slot freed
        QCOMPARE(int(tx.Of(25).at(0)[48]), 5);
        QCOMPARE(int(tx.Of(25).at(0)[45]), 0);

        // On a fresh page the wheel changes the channel without opening the
        // list: 5 -> 6 frees slot 5 all the same.
        store::WriteDword("", 51, "ChannelID", 5);
        net::g_channelSlots[5] = 51;
        page = OpenDevicePage();
        page->RowClicked(page->Transmitters(), 0, false);
        channel = qobject_cast<QComboBox*>(FindControl(page, 1069));
        QCOMPARE(channel->currentIndex(), 5);
        QWheelEvent wheel(QPointF(5, 5), channel->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120),
                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(channel, &wheel);
        QCOMPARE(channel->currentIndex(), 6);
        QCOMPARE(net::g_channelSlots[5].load(), 0u);
        QCOMPARE(int(tx.Of(25).at(1)[48]), 6);

        // A stored grid wall with two receivers fed by it: listed, channel locked.
        store::SetDword("Walls/3", "TxId", 51);
        store::SetString("Walls/3", "RxName0", "1001");
        store::SetString("Walls/3", "RxName4", "1002");
        model::Publish(model::DetailsChanged(51));
        auto* receivers = qobject_cast<QComboBox*>(FindControl(page, 1014));
        QVERIFY(receivers->isVisible());
        QCOMPARE(receivers->count(), 2);
        QCOMPARE(receivers->itemText(1), QStringLiteral("1002"));
        QCOMPARE(receivers->currentIndex(), 0);
        QVERIFY(!channel->isEnabled());
        test::SaveScreenshot(main_.get(), "device_page_transmitter_panel");
    }
};

QTEST_MAIN(DevicePageTest)
#include "device_page_test.moc"
