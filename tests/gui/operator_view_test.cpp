// SPDX-License-Identifier: GPL-3.0-or-later
// What the operator sees around the pages' own behaviour: pictures at their full
// size on every page, device addresses, the status line, channel labels and
// conflicts, the sort arrow, the questions before Reboot all and Reset all,
// name edits, and the log window's time column, filter and saving.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <memory>
#include <thread>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "uikit/drawing.h"
#include "app/ui/log_window.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "app/ui/page_table.h"
#include "app/ui/status_line.h"
#include "devices/commands.h"
#include "devices/ui/device_lists.h"
#include "devices/ui/page_events_qt.h"
#include "devices/ui/device_page.h"
#include "gui_test_util.h"
#include "net/adapters.h"
#include "net/connections.h"
#include "common/log.h"
#include "model/events.h"
#include "net/runtime.h"
#include "store/store.h"
#include "tests/core/temp_store.h"

using namespace jyt;
using namespace jyt::ui;

namespace {

using Frame = std::vector<uint8_t>;

// A connected device record whose connection keeps every frame sent to it.
struct Device {
    uint32_t id;
    uint32_t connection;
    std::vector<Frame> frames;
    Device(uint32_t stationId, uint32_t role, const char* name, uint32_t channel = 0) : id(stationId) {
        connection = net::AddTestConnection([this](const uint8_t* d, size_t n) { frames.emplace_back(d, d + n); });
        store::WriteDword("", id, "StationID", id);
        store::WriteDword("", id, "Role", role);
        store::WriteDword("", id, "Socket", connection);
        store::WriteDword("", id, "State", 2);
        store::WriteDword("", id, "ChannelID", channel);
        store::WriteString("", id, "DeviceName", name);
        store::WriteString("", id, "MacAddress", "02:4A:59:00:00:01");
    }
    ~Device() { net::EndTestConnection(connection); }
    std::vector<Frame> Of(uint8_t p) const {
        std::vector<Frame> r;
        for (const Frame& f : frames)
            if (f.size() > 44 && f[38] == p) r.push_back(f);
        return r;
    }
};

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

DevicePage* OpenDevicePage() {
    ShowPage({kPageDevice, 0});
    FlushDeletes();
    return qobject_cast<DevicePage*>(PageHandle(kPageDevice));
}

QString Text(QWidget* page, int id) { return ControlText(FindControl(page, id)); }

// Answers the next modal message box from a timer: records its text and
// default button, then presses the named button.
struct BoxAnswer {
    QString text;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool seen = false;
    QString screenshot;  // saved under this name when set
    void Next(QMessageBox::StandardButton press) {
        QTimer::singleShot(0, [this, press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seen = true;
            if (!screenshot.isEmpty()) test::SaveScreenshot(box, screenshot);
            text = box->text();
            defaultButton = box->standardButton(box->defaultButton());
            box->button(press)->click();
        });
    }
};

}  // namespace

class OperatorViewTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempStore> store_;
    std::unique_ptr<test::TextFile> texts_;
    std::unique_ptr<MainDialog> main_;

private slots:
    void init() {
        store_ = std::make_unique<TempStore>();
        texts_ = std::make_unique<test::TextFile>();
        devices::g_showAllIds = false;
        for (auto& slot : net::g_channelSlots) slot = 0;
        main_ = std::make_unique<MainDialog>();
        main_->show();
    }
    void cleanup() {
        main_.reset();
        FlushDeletes();
        for (auto& slot : net::g_channelSlots) slot = 0;
        net::SetInterfaceName("");
        net::g_localAddress = 0;
        texts_.reset();
        store_.reset();
    }

    // Every picture control and bitmap button of every page is exactly as large
    // as what it shows, so nothing of the picture is cut off.
    void picturesTakeTheirBitmapsSize() {
        Device rx(41, 1, "Lobby"), tx(42, 2, "Camera");
        store::WriteDword("", 41, "HdmiID", 10);
        int checked = 0;
        for (const PageEntry& e : PageTable()) {
            const int wallType = e.wallType == kAnyWallType ? 0 : e.wallType;
            ShowPage({e.page, wallType});
            FlushDeletes();
            QWidget* page = PageHandle(e.page);
            QVERIFY(page);
            if (auto* p = qobject_cast<DevicePage*>(page)) {
                p->RowClicked(p->Receivers(), 0, false);
                p->RowClicked(p->Transmitters(), 0, false);
            }
            page->grab();  // bitmap buttons take their size when they paint
            for (QWidget* w : page->findChildren<QWidget*>()) {
                const QString where = QStringLiteral("dialog %1 control %2").arg(e.dialog).arg(ControlId(w));
                if (auto* l = qobject_cast<QLabel*>(w); l && w->property("jytPicture").toBool() && !l->pixmap().isNull()) {
                    QCOMPARE(w->size(), l->pixmap().deviceIndependentSize().toSize());
                    ++checked;
                }
                if (const int bitmap = ControlBitmap(w); bitmap >= 0) {
                    QVERIFY2(w->size() == LoadBitmap(bitmap).size(), qPrintable(where));
                    ++checked;
                }
            }
        }
        QVERIFY(checked >= 5);  // the HDMI picture, two pencils, two logos
        // The receiver's monitor picture: the whole 100 x 75 display shows.
        DevicePage* page = OpenDevicePage();
        page->RowClicked(page->Receivers(), 0, false);
        QCOMPARE(FindControl(page, 1072)->size(), LoadBitmap(kBmpDisplayTemplate).size());
        QCOMPARE(FindControl(page, 1072)->size(), QSize(100, 75));
    }

    // Each panel shows its device's IP address: the announced one, or the one
    // being handed out while it is.
    void panelsShowTheDeviceAddress() {
        Device rx(41, 1, "Lobby"), tx(42, 2, "Camera");
        store::WriteString("", 41, "IPAddress", "10.77.0.5");
        store::WriteString("", 42, "IPAddress", "192.168.1.99");
        store::WriteString("", 42, "SetIP", "10.77.0.6");
        store::WriteDword("", 42, "State", 1);
        DevicePage* page = OpenDevicePage();
        page->RowClicked(page->Receivers(), 0, false);
        page->RowClicked(page->Transmitters(), 0, false);
        QCOMPARE(Text(page, 1110), QStringLiteral("IP address : "));
        QCOMPARE(Text(page, 1160), QStringLiteral("10.77.0.5"));
        QCOMPARE(Text(page, 1257), QStringLiteral("10.77.0.6"));
        store::WriteDword("", 42, "State", 2);
        store::WriteString("", 42, "IPAddress", "10.77.0.6");
        page->RefreshPanel(model::Role::Transmitter);
        QCOMPARE(Text(page, 1257), QStringLiteral("10.77.0.6"));
        page->Receivers()->selectRow(0);
        page->Receivers()->clearSelection();
        QCOMPARE(Text(page, 1160), QString());
    }

    void statusLineText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("figures") << "lab0" << "10.77.0.250" << 24
                                 << QString::fromUtf8("Interface lab0  \u00b7  10.77.0.250/24  \u00b7  Receivers connected: 4  \u00b7  Transmitters connected: 2");
        QTest::newRow("wider network") << "eth1 (Acme GbE)" << "172.16.3.9" << 16
                                       << QString::fromUtf8("Interface eth1 (Acme GbE)  \u00b7  172.16.3.9/16  \u00b7  Receivers connected: 4  \u00b7  Transmitters connected: 2");
        QTest::newRow("no address") << "lab0" << "" << 0
                                    << "Interface lab0 has no IPv4 address: give it an address in the devices' network; JytQoax takes it up by itself.";
        QTest::newRow("no interface") << "" << "" << 0
                                      << "No usable network interface: this PC has no Ethernet or wireless interface. Connect one and start JytQoax again.";
    }
    void statusLineText() {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(int, prefix);
        QFETCH(QString, expected);
        StatusFigures f;
        f.interfaceName = name;
        in_addr a{};
        if (!address.isEmpty()) inet_pton(AF_INET, address.toLatin1().constData(), &a);
        f.address = a.s_addr;
        f.prefix = prefix;
        f.receivers = 4;
        f.transmitters = 2;
        QCOMPARE(StatusText(f), expected);
        // A user outside the helper's group is told how to get raw probing.
        f.probingAdvice = QStringLiteral("join the group");
        if (!address.isEmpty())
            QVERIFY(StatusText(f).endsWith(QStringLiteral("Transmitters connected: 2  \u00b7  Slow address probing: join the group")));
        // Plain HTTP beyond loopback is said to be readable.
        f.plainHttp = QStringLiteral("10.77.0.250:8080");
        if (!address.isEmpty())
            QVERIFY(StatusText(f).endsWith(QStringLiteral(
                "  \u00b7  Network API in plain HTTP on 10.77.0.250:8080: traffic is readable on the network")));
    }

    // The main dialog's status line counts the connected devices by role;
    // without an interface it says what is missing. A note passes over it.
    void statusLineInTheMainDialog() {
        Device rx1(1, 1, "A"), rx2(2, 1, "B"), rx3(3, 1, "C"), tx(4, 2, "Camera");
        store::WriteDword("", 3, "State", 1);  // still being given its address
        net::SetInterfaceName("lab0");
        in_addr a{};
        inet_pton(AF_INET, "10.77.0.250", &a);
        net::g_localAddress = a.s_addr;
        main_->RefreshStatus();
        QVERIFY2(main_->StatusLine()->text().startsWith(QStringLiteral("Interface lab0  \u00b7  10.77.0.250/")),
                 qPrintable(main_->StatusLine()->text()));
        QVERIFY(main_->StatusLine()->text().endsWith(
            QStringLiteral("Receivers connected: 2  \u00b7  Transmitters connected: 1")));
        ShowStatusNote(QStringLiteral("a note"), 60000);
        QCOMPARE(main_->StatusLine()->text(), QStringLiteral("a note"));
        main_->RefreshStatus();
        QCOMPARE(main_->StatusLine()->text(), QStringLiteral("a note"));  // stays its time

        // No usable interface: the window is empty but for the status line.
        store_.reset();
        store_ = std::make_unique<TempStore>();
        net::SetInterfaceName("");
        net::g_localAddress = 0;
        MainDialog empty;
        empty.show();
        QVERIFY(empty.StatusLine()->text().startsWith(QStringLiteral("No usable network interface")));
        test::SaveScreenshot(&empty, "main_no_interface");
    }

    // The receiver's channel box names the transmitter on each channel; the
    // entry's index stays the channel that is sent.
    void receiverChannelLabelsNameTheTransmitter() {
        Device rx(41, 1, "Lobby", 0), cam(51, 2, "Camera", 1), desk(52, 2, "", 3);
        DevicePage* page = OpenDevicePage();
        page->RowClicked(page->Receivers(), page->Receivers()->FindRow(41), false);
        auto* box = qobject_cast<DropDown*>(FindControl(page, 1068));
        QCOMPARE(box->count(), 10);
        QCOMPARE(box->itemText(0), QStringLiteral("0"));
        QCOMPARE(box->itemText(1), QString::fromUtf8("1 \u2013 Camera"));
        QCOMPARE(box->itemText(3), QString::fromUtf8("3 \u2013 52"));  // no name: its StationID
        box->showPopup();
        test::SaveScreenshot(box->view()->window(), "device_page_channel_labels_open");
        box->hidePopup();
        box->setCurrentIndex(1);
        test::SaveScreenshot(main_.get(), "device_page_channel_labels");
        box->ChooseByOperator(1);
        const Frame ids = rx.Of(25).at(0);
        QCOMPARE(int(ids[48]), 1);
        // A transmitter that changes its channel or name renames the entries.
        store::WriteDword("", 52, "ChannelID", 5);
        store::WriteString("", 52, "DeviceName", "Desk");
        page->RefreshPanel(model::Role::Transmitter);
        QCOMPARE(box->itemText(3), QStringLiteral("3"));
        QCOMPARE(box->itemText(5), QString::fromUtf8("5 \u2013 Desk"));
    }

    // A transmitter channel that another transmitter owns is marked; choosing
    // it still goes out (the device then moves to a free one), and the status
    // line, the tooltip and the log say why.
    void takenTransmitterChannelsMarkedAndExplained() {
        Device cam(51, 2, "Camera", 1), desk(52, 2, "Desk", 3);
        net::g_channelSlots[1] = 51;
        net::g_channelSlots[3] = 52;
        DevicePage* page = OpenDevicePage();
        page->RowClicked(page->Transmitters(), page->Transmitters()->FindRow(51), false);
        auto* box = qobject_cast<DropDown*>(FindControl(page, 1069));
        QCOMPARE(box->itemText(1), QStringLiteral("1"));  // its own
        QCOMPARE(box->itemText(3), QString::fromUtf8("3 \u2013 taken by Desk"));
        QCOMPARE(box->itemText(2), QStringLiteral("2"));
        const uint64_t before = LogLastSeq();
        page->TransmitterChannelOpened();
        box->ChooseByOperator(3);
        QCOMPARE(int(cam.Of(25).at(0)[48]), 3);
        const QString note = main_->StatusLine()->text();
        QVERIFY2(note.startsWith(QStringLiteral("Channel 3 is taken by transmitter \"Desk\"")), qPrintable(note));
        QVERIFY(note.contains(QStringLiteral("\"Camera\" is moved")));
        QCOMPARE(box->toolTip(), note);
        bool logged = false;
        for (const LogLine& l : LogLinesSince(before)) logged |= l.text.find("taken by transmitter 52") != std::string::npos;
        QVERIFY(logged);
        test::SaveScreenshot(main_.get(), "device_page_channel_taken");
        // A free channel says nothing.
        ShowStatusNote(QStringLiteral("-"), 1);
        QTest::qWait(5);
        box->ChooseByOperator(2);
        QVERIFY(!main_->StatusLine()->text().startsWith(QStringLiteral("Channel")));
    }

    // The sort arrow shows on the clicked column, by the one shared flag.
    void sortIndicatorFollowsTheSharedFlag() {
        Device a(1, 1, "b"), b(2, 1, "a"), t(3, 2, "x");
        DevicePage* page = OpenDevicePage();
        QHeaderView* rh = page->Receivers()->horizontalHeader();
        QHeaderView* th = page->Transmitters()->horizontalHeader();
        QVERIFY(!rh->isSortIndicatorShown());
        SortDeviceList(page->Receivers(), 0, page->State().sort);
        QVERIFY(rh->isSortIndicatorShown());
        QCOMPARE(rh->sortIndicatorSection(), 0);
        QCOMPARE(rh->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(page->Receivers()->CellText(0, 0), QStringLiteral("b"));
        SortDeviceList(page->Receivers(), 0, page->State().sort);
        QCOMPARE(rh->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(page->Receivers()->CellText(0, 0), QStringLiteral("a"));
        // The other list continues the alternation.
        SortDeviceList(page->Transmitters(), 3, page->State().sort);
        QCOMPARE(th->sortIndicatorSection(), 3);
        QCOMPARE(th->sortIndicatorOrder(), Qt::DescendingOrder);
        test::SaveScreenshot(main_.get(), "device_page_sort_arrow");
    }

    // Reboot all and Reset all ask first, with No as the default button; No
    // sends nothing.
    void destructiveQuestionsDefaultToNo_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("mode");
        QTest::newRow("reboot all") << 1005 << "Reboot every device now?" << 0;
        QTest::newRow("reset all") << 1006 << "Reset every device to its factory defaults?" << 1;
    }
    void destructiveQuestionsDefaultToNo() {
        QFETCH(int, button);
        QFETCH(QString, question);
        QFETCH(int, mode);
        Device rx(41, 1, "Lobby"), tx(42, 2, "Camera");
        DevicePage* page = OpenDevicePage();
        auto* b = qobject_cast<QPushButton*>(FindControl(page, button));
        BoxAnswer answer;
        answer.screenshot = QStringLiteral("device_page_question_%1").arg(button);
        answer.Next(QMessageBox::No);
        b->click();
        answer.screenshot.clear();
        QVERIFY(answer.seen);
        QCOMPARE(answer.text, question);
        QCOMPARE(answer.defaultButton, QMessageBox::No);
        QVERIFY(rx.frames.empty() && tx.frames.empty());
        answer.Next(QMessageBox::Yes);
        b->click();
        QCOMPARE(int(rx.frames.at(0)[44]), mode);
        QCOMPARE(int(tx.frames.at(0)[44]), mode);
    }

    // Enter confirms and Escape cancels; the other panel's button stays a
    // pencil; a name that will be cut says so; another row keeps or asks.
    void nameEditKeysAndRowChanges() {
        Device rx1(41, 1, "Old"), rx2(43, 1, "Other"), tx(42, 2, "Camera");
        DevicePage* page = OpenDevicePage();
        ReportList* rl = page->Receivers();
        page->RowClicked(rl, rl->FindRow(41), false);
        page->RowClicked(page->Transmitters(), 0, false);
        auto* pencil = qobject_cast<QPushButton*>(FindControl(page, 1010));
        auto* txPencil = qobject_cast<QPushButton*>(FindControl(page, 1011));
        auto* edit = qobject_cast<QLineEdit*>(FindControl(page, 1012));

        // Escape: nothing sent, the label back.
        pencil->click();
        QVERIFY(edit->isVisible());
        QCOMPARE(txPencil->grab().toImage().convertToFormat(QImage::Format_RGB32),
                 LoadBitmap(kBmpPencil).convertToFormat(QImage::Format_RGB32));
        QCOMPARE(pencil->grab().toImage().convertToFormat(QImage::Format_RGB32),
                 LoadBitmap(kBmpCheck).convertToFormat(QImage::Format_RGB32));
        edit->setText("Typed");
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!edit->isVisible());
        QVERIFY(FindControl(page, 1150)->isVisible());
        QCOMPARE(Text(page, 1150), QStringLiteral("Old"));
        QVERIFY(rx1.Of(29).empty());
        QVERIFY(!page->State().receiverNameEditing);

        // Enter: sent, shown.
        pencil->click();
        edit->setText("Hall5");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(rx1.Of(29).size(), size_t(1));
        QCOMPARE(Text(page, 1150), QStringLiteral("Hall5"));
        QVERIFY(!edit->isVisible());

        // A name the device cannot hold says so before it is sent.
        pencil->click();
        QTest::keyClicks(edit, QString::fromUtf8("Überraschungsei1"));
        QVERIFY2(main_->StatusLine()->text().startsWith(QStringLiteral("A device name holds at most 16 characters")),
                 qPrintable(main_->StatusLine()->text()));
        QVERIFY(main_->StatusLine()->text().contains(QString::fromUtf8("\"Überraschungsei1\"")));  // 17 bytes: whole
        edit->setText(QString::fromUtf8("ÄÖÜäöüßÄÖÜäöüßÄ"));  // 15 characters, 30 bytes
        emit edit->textEdited(edit->text());
        edit->setText(QString::fromUtf8("ÄÖÜäöüßÄÖÜäöüßÄÖ"));  // 16 characters, 32 bytes: one goes
        emit edit->textEdited(edit->text());
        QVERIFY(main_->StatusLine()->text().contains(QString::fromUtf8("\"ÄÖÜäöüßÄÖÜäöüßÄ\"")));
        test::SaveScreenshot(main_.get(), "device_page_name_cut_note");
        QTest::keyClick(edit, Qt::Key_Escape);

        // Another row while a typed name waits: asked; No drops it, Yes sends
        // it to the device it was typed for.
        for (bool keep : {false, true}) {
            page->RowClicked(rl, rl->FindRow(41), false);
            pencil->click();
            edit->setText(keep ? "Kept" : "Dropped");
            QString question;
            page->SetConfirmer([&](QWidget*, const QString& text, const QString&) { question = text; return keep; });
            const size_t sent = rx1.Of(29).size();
            rl->selectRow(rl->FindRow(43));
            page->RowClicked(rl, rl->FindRow(43), false);
            QVERIFY2(question.contains(keep ? "Kept" : "Dropped"), qPrintable(question));
            QCOMPARE(rx1.Of(29).size(), sent + (keep ? 1 : 0));
            QVERIFY(rx2.Of(29).empty());
            QCOMPARE(page->State().selectedReceiver, 43u);
            QVERIFY(!edit->isVisible());
        }
        QCOMPARE(store::ReadString("", 41, "DeviceName"), std::string("Kept"));
        // Another tab while a typed name waits: asked too.
        page->RowClicked(rl, rl->FindRow(41), false);
        pencil->click();
        edit->setText("Leaving");
        page->SetConfirmer([](QWidget*, const QString& text, const QString&) { return text.contains("Leaving"); });
        main_->Tabs()->SelectByOperator(kPageAbout);
        QCOMPARE(store::ReadString("", 41, "DeviceName"), std::string("Leaving"));
        FlushDeletes();
        page = OpenDevicePage();
        rl = page->Receivers();
        pencil = qobject_cast<QPushButton*>(FindControl(page, 1010));
        edit = qobject_cast<QLineEdit*>(FindControl(page, 1012));
        page->State().receiverNameEditing = false;
        // Clicking a row without typing asks nothing.
        page->RowClicked(rl, rl->FindRow(41), false);
        pencil->click();
        bool asked = false;
        page->SetConfirmer([&](QWidget*, const QString&, const QString&) { return asked = true; });
        page->RowClicked(rl, rl->FindRow(43), false);
        QVERIFY(!asked);
    }

    // The name label ends a name too long for it in "…", as the list does.
    void nameLabelElides() {
        Device rx(41, 1, "WWWWWWWWWWWWWWWW");
        DevicePage* page = OpenDevicePage();
        page->RowClicked(page->Receivers(), 0, false);
        auto* label = qobject_cast<ElidingLabel*>(FindControl(page, 1150));
        QVERIFY(label);
        label->resize(60, label->height());
        QVERIFY(label->ShownText().endsWith(QChar(0x2026)));
        QCOMPARE(label->text(), QStringLiteral("WWWWWWWWWWWWWWWW"));
        // The edit opens with the whole name.
        qobject_cast<QPushButton*>(FindControl(page, 1010))->click();
        QCOMPARE(qobject_cast<QLineEdit*>(FindControl(page, 1012))->text(), QStringLiteral("WWWWWWWWWWWWWWWW"));
    }

    // A stored name longer than the device holds (named elsewhere) is cut as
    // the edit opens with it: said at once, before the check mark sends it.
    void storedNameTheEditCutsSaysSo() {
        Device rx(41, 1, "Conference room 2B");  // 18 characters
        Device tx(42, 2, "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84"
                         "\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84\xC3\x96");  // 16, 32 bytes
        DevicePage* page = OpenDevicePage();
        page->RowClicked(page->Receivers(), 0, false);
        page->RowClicked(page->Transmitters(), 0, false);
        qobject_cast<QPushButton*>(FindControl(page, 1010))->click();
        QString note = main_->StatusLine()->text();
        QVERIFY2(note.startsWith(QStringLiteral("A device name holds at most 16 characters")), qPrintable(note));
        QVERIFY(note.contains(QStringLiteral("\"Conference room \"")));
        QTest::keyClick(FindControl(page, 1012), Qt::Key_Escape);
        qobject_cast<QPushButton*>(FindControl(page, 1011))->click();
        note = main_->StatusLine()->text();
        QVERIFY(note.contains(QString::fromUtf8("\"\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84"
                                                "\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84\"")));
        // A name that fits says nothing.
        QTest::keyClick(FindControl(page, 1013), Qt::Key_Escape);
        ShowStatusNote(QStringLiteral("-"), 1);
        QTest::qWait(5);
        store::WriteString("", 41, "DeviceName", "Lobby");
        page->RowClicked(page->Receivers(), 0, false);
        qobject_cast<QPushButton*>(FindControl(page, 1010))->click();
        QVERIFY(!main_->StatusLine()->text().startsWith(QStringLiteral("A device name")));
    }

    // The note of a taken channel belongs to the transmitter it was given for:
    // another transmitter in the panel does not show it in the box's tooltip.
    void channelNoteStaysWithItsTransmitter() {
        Device cam(51, 2, "Camera", 1), desk(52, 2, "Desk", 3);
        net::g_channelSlots[1] = 51;
        net::g_channelSlots[3] = 52;
        DevicePage* page = OpenDevicePage();
        ReportList* tl = page->Transmitters();
        page->RowClicked(tl, tl->FindRow(51), false);
        auto* box = qobject_cast<DropDown*>(FindControl(page, 1069));
        page->TransmitterChannelOpened();
        box->ChooseByOperator(3);
        QVERIFY(box->toolTip().startsWith(QStringLiteral("Channel 3 is taken")));
        page->RefreshPanel(model::Role::Transmitter);  // the device's answer: the note stays
        QVERIFY(box->toolTip().startsWith(QStringLiteral("Channel 3 is taken")));
        page->RowClicked(tl, tl->FindRow(52), false);
        QVERIFY2(box->toolTip().isEmpty(), qPrintable(box->toolTip()));
    }

    // A click on a column header (not only the sort call) leaves the arrow as
    // the list is now sorted.
    void headerClickShowsTheSortArrow() {
        Device a(1, 1, "b"), b(2, 1, "a");
        DevicePage* page = OpenDevicePage();
        QHeaderView* h = page->Receivers()->horizontalHeader();
        const QPoint col0(h->sectionViewportPosition(0) + 5, h->height() / 2);
        for (Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder, Qt::DescendingOrder}) {
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, col0);
            QCOMPARE(h->sortIndicatorSection(), 0);
            QCOMPARE(h->sortIndicatorOrder(), order);
            QCOMPARE(page->Receivers()->CellText(0, 0), QString::fromLatin1(order == Qt::DescendingOrder ? "b" : "a"));
        }
    }

    // The device whose name is being typed leaves the list (its connection
    // ends, from a network thread): nobody is asked while that thread waits;
    // the edit closes and the status line says the name was not sent. The
    // prune timer's removal does the same.
    void deviceLeavingWhileNamedIsNotAskedAbout() {
        Device rx1(41, 1, "Old"), rx2(43, 1, "Other");
        DevicePage* page = OpenDevicePage();
        auto events = std::make_unique<QtPageEvents>();
        ReportList* rl = page->Receivers();
        auto* edit = qobject_cast<QLineEdit*>(FindControl(page, 1012));
        bool asked = false;
        page->SetConfirmer([&](QWidget*, const QString&, const QString&) { return asked = true; });
        for (bool prune : {false, true}) {
            const uint32_t id = prune ? 43 : 41;
            rl->selectRow(rl->FindRow(id));
            page->RowClicked(rl, rl->FindRow(id), false);
            qobject_cast<QPushButton*>(FindControl(page, 1010))->click();
            edit->setText("Typed");
            if (prune) {
                store::DeleteTree(std::to_string(id));
                PruneReceiverRows(page);
            } else {
                std::atomic<bool> removed{false};
                std::thread t([&] {
                    model::Publish(model::DeviceRemoving(id, model::Role::Receiver));
                    removed = true;
                });
                for (int i = 0; i < 500 && !removed; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                t.join();
                QVERIFY(removed);
            }
            QVERIFY(!asked);
            QCOMPARE(rl->FindRow(id), -1);
            QVERIFY(!edit->isVisible());
            QVERIFY(!page->State().receiverNameEditing);
            QVERIFY2(main_->StatusLine()->text().startsWith(QStringLiteral("The name \"Typed\"")),
                     qPrintable(main_->StatusLine()->text()));
            QVERIFY(rx1.Of(29).empty() && rx2.Of(29).empty());
        }
    }

    // The log window: a title, a time column, a filter and Save to file.
    void logWindowColumnsFilterAndSave() {
        LogClear();
        LogSetPaused(false);
        Log("Query : PropType = 0x%08x", 0x19);
        Log("==== Connect: %s", "10.77.0.5");
        Log("Query : PropType = 0x%08x", 0x18);
        LogWindow* w = MakeLogWindow(nullptr);
        QCOMPARE(w->windowTitle(), QStringLiteral("JytQoax log"));
        auto* list = w->ControlAs<ReportList>(10001);
        QCOMPARE(list->columnCount(), 2);
        QCOMPARE(list->horizontalHeaderItem(0)->text(), QStringLiteral("Time"));
        QCOMPARE(list->rowCount(), 3);
        const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));
        QVERIFY(time.match(list->CellText(0, 0)).hasMatch());
        const QTime logged = QTime::fromString(list->CellText(0, 0), QStringLiteral("HH:mm:ss.zzz"));
        QVERIFY(std::abs(logged.msecsTo(QTime::currentTime())) < 60000);
        QCOMPARE(list->CellText(1, 1), QStringLiteral("==== Connect: 10.77.0.5"));

        FilterLogWindow(w, QStringLiteral("query"));
        QVERIFY(!list->isRowHidden(0) && list->isRowHidden(1) && !list->isRowHidden(2));
        Log("Query : late");
        Log("other");
        PollLogWindow(w);
        QVERIFY(!list->isRowHidden(3) && list->isRowHidden(4));  // new lines filtered too
        w->show();
        test::SaveScreenshot(w, "log_window_filtered");

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        w->SetSaveChooser([&](QWidget*) { return path; });
        QTest::mouseClick(w->ControlAs<QPushButton>(10005), Qt::LeftButton);
        w->SetSaveChooser(nullptr);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(QStringLiteral("\tQuery : PropType = 0x00000019")));
        QVERIFY(time.match(lines[0].section(QLatin1Char('\t'), 0, 0)).hasMatch());
        FilterLogWindow(w, QString());
        QVERIFY(!list->isRowHidden(1));
        QVERIFY(!SaveLogWindow(w, dir.filePath(QStringLiteral("no/such/folder/log.txt"))));
        delete w;
    }
};

QTEST_MAIN(OperatorViewTest)
#include "operator_view_test.moc"
