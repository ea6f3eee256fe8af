// SPDX-License-Identifier: GPL-3.0-or-later
// The mirror wall editor: a new wall's date and serial, the marks written by
// the move buttons, Save and Cancel, loading a stored wall, and the receivers
// configured when a saved group has a transmitter.
#include <QAccessible>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "devices/commands.h"
#include "devices/ui/page_events_qt.h"
#include "gui_test_util.h"
#include "common/log.h"
#include "model/events.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/core/wall_capture.h"
#include "walls/ui/mirror_wall_page.h"
#include "walls/ui/wall_clock.h"
#include "model/wall_record.h"

using namespace jyt;
using namespace jyt::ui;

namespace {

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

MirrorWallPage* OpenMirrorPage(int editedWall = -1) {
    ShowPage(test::EditorRequest(kWallMirror, editedWall));
    FlushDeletes();
    return qobject_cast<MirrorWallPage*>(PageHandle(kPageWalls));
}

// A receiver record as discovery writes it.
void AddReceiver(uint32_t id, const char* mac = "02:4a:59:00:00:01") {
    store::WriteDword("", id, "StationID", id);
    store::WriteDword("", id, "Role", 1);
    store::WriteString("", id, "MacAddress", mac);
}

QList<uint32_t> Ids(ListBox* list) {
    QList<uint32_t> r;
    for (int i = 0; i < list->count(); ++i) r << list->ItemData(i);
    return r;
}

void Click(QWidget* page, int id) { qobject_cast<QPushButton*>(FindControl(page, id))->click(); }

uint32_t Mark(uint32_t id) { return store::ReadDword("", id, "Mirror"); }

std::vector<std::string> LogSince(uint64_t seq) {
    std::vector<std::string> r;
    for (const LogLine& l : LogLinesSince(seq)) r.push_back(l.text);
    return r;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}


// Every control of the page carries an accessible name.
QStringList Unnamed(QWidget* page) {
    QStringList r;
    for (QWidget* w : page->findChildren<QWidget*>())
        if (ControlId(w) >= 0 && w->accessibleName().isEmpty()) r << QString::number(ControlId(w));
    return r;
}

}  // namespace

class MirrorWallTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempStore> store_;
    std::unique_ptr<test::TextFile> texts_;
    std::unique_ptr<MainDialog> main_;

private slots:
    void init() {
        store_ = std::make_unique<TempStore>();
        texts_ = std::make_unique<test::TextFile>();
        devices::g_showAllIds = false;
        main_ = std::make_unique<MainDialog>();
        main_->Services().wallClock = [] { return model::ClockReading{2019, 5, 24, 14, 3, 27, 450}; };
        main_->show();
    }
    void cleanup() {
        main_.reset();
        FlushDeletes();
        texts_.reset();
        store_.reset();
    }

    // A new wall: its name, one clock reading for Date and sn, stale marks
    // reset, entries sorted as text; "All >>" marks at once and Cancel keeps
    // the marks.
    void newWallMarksAndCancel() {
        for (uint32_t id : {987u, 1234u, 55u}) AddReceiver(id);
        store::WriteDword("", 987, "Mirror", 77);
        store::WriteDword("", 55, "Customize", 9);
        store::SetDword("Walls/0", "Type", 1);
        MirrorWallPage* page = OpenMirrorPage();
        QVERIFY(page);
        QCOMPARE(CurrentPage().wallType, int(kWallMirror));
        QCOMPARE(ControlText(page->Control(2005)), QStringLiteral("Wall1"));
        QCOMPARE(page->WallDate(), 0x07E30518u);
        QCOMPARE(page->WallSerial(), 0x0E031B04u);
        QCOMPARE(Mark(987), 0u);
        QCOMPARE(store::ReadDword("", 55, "Customize"), 0u);
        QCOMPARE(Ids(page->Receivers()), (QList<uint32_t>{1234, 55, 987}));  // digits as text
        QCOMPARE(qobject_cast<QLineEdit*>(page->Control(2005))->maxLength(), 16);
        QCOMPARE(Unnamed(page), QStringList());

        // In and out again: the mark goes back to 0.
        page->Receivers()->setCurrentRow(0);
        Click(page, 1077);
        QCOMPARE(Ids(page->Mirror()), QList<uint32_t>{1234});
        QCOMPARE(Mark(1234), 0x0E031B04u);
        page->Mirror()->setCurrentRow(0);
        Click(page, 1078);
        QCOMPARE(Mark(1234), 0u);
        QCOMPARE(page->Mirror()->count(), 0);
        // Nothing selected: a single move does nothing.
        page->Receivers()->setCurrentRow(-1);
        Click(page, 1077);
        QCOMPARE(page->Mirror()->count(), 0);

        Click(page, 1079);
        QCOMPARE(page->Receivers()->count(), 0);
        QCOMPARE(Ids(page->Mirror()), (QList<uint32_t>{1234, 55, 987}));
        for (uint32_t id : {987u, 1234u, 55u}) QCOMPARE(Mark(id), 0x0E031B04u);
        Click(page, 1082);
        FlushDeletes();
        QCOMPARE(CurrentPage().page, int(kPageWalls));
        QCOMPARE(CurrentPage().wallType, int(kWallChooser));
        for (uint32_t id : {987u, 1234u, 55u}) QCOMPARE(Mark(id), 0x0E031B04u);
        QVERIFY(!store::KeyExists("Walls/1"));
        // Opening a new wall again clears the abandoned marks.
        page = OpenMirrorPage();
        for (uint32_t id : {987u, 1234u, 55u}) QCOMPARE(Mark(id), 0u);
        // A receiver that comes online marked with the new wall's serial joins the group.
        QtPageEvents events;
        AddReceiver(400);
        store::WriteDword("", 400, "Mirror", 0x0E031B04);
        model::Publish(model::DeviceChanged(400));
        QCOMPARE(Ids(page->Mirror()), QList<uint32_t>{400});
    }
    // An entry selected through its accessible action is selected for the
    // move buttons, in both lists, as a click selects it.
    void accessibleSelectionFeedsTheMoveButtons() {
        for (uint32_t id : {987u, 1234u, 55u}) AddReceiver(id);
        MirrorWallPage* page = OpenMirrorPage();
        auto press = [](ListBox* list, int row) {
            QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
            QAccessibleInterface* entry = nullptr;
            for (int i = 0; view && i < view->childCount() && !entry; ++i) {
                QAccessibleInterface* c = view->child(i);
                if (c && c->role() == QAccessible::ListItem && c->text(QAccessible::Name) == list->item(row)->text())
                    entry = c;
            }
            if (!entry || !entry->actionInterface()) return false;
            const QStringList actions = entry->actionInterface()->actionNames();
            const QString select = actions.contains(QAccessibleActionInterface::toggleAction())
                                       ? QAccessibleActionInterface::toggleAction()
                                       : QAccessibleActionInterface::pressAction();
            entry->actionInterface()->doAction(select);
            return true;
        };
        ListBox* receivers = page->Receivers();
        receivers->setCurrentRow(receivers->FindData(987));  // the mouse's last pick
        QVERIFY(press(receivers, receivers->FindData(55)));
        QCOMPARE(receivers->ItemData(receivers->Selection()), 55u);
        Click(page, 1077);
        QCOMPARE(Ids(page->Mirror()), QList<uint32_t>{55});
        QCOMPARE(Mark(55), page->WallSerial());
        QCOMPARE(Mark(987), 0u);

        QVERIFY(press(page->Mirror(), 0));
        Click(page, 1078);
        QCOMPARE(page->Mirror()->count(), 0);
        QCOMPARE(Mark(55), 0u);

        // A second entry picked the same way replaces the first for the buttons.
        QVERIFY(press(receivers, receivers->FindData(1234)));
        QVERIFY(press(receivers, receivers->FindData(987)));
        Click(page, 1077);
        QCOMPARE(Ids(page->Mirror()), QList<uint32_t>{987});
        QCOMPARE(Mark(1234), 0u);
    }


    // Save stores the wall in list order, clears the marks, switches the
    // show-all-IDs state off and shows the Management page; an empty group
    // stores Count 0 and no RxName bytes.
    void saveStoresTheGroup() {
        for (uint32_t id : {987u, 1234u, 55u}) AddReceiver(id);
        devices::g_showAllIds = true;
        MirrorWallPage* page = OpenMirrorPage();
        QCOMPARE(ControlText(page->Control(2009)), QStringLiteral("Stop show all receivers ID"));
        page->Receivers()->setCurrentRow(2);  // 987
        Click(page, 1077);
        page->Receivers()->setCurrentRow(0);  // 1234
        Click(page, 1077);
        qobject_cast<QLineEdit*>(page->Control(2005))->setText("Atrium");
        page->Bezels() = {12.9f, 3.2f, 0.5f, 7.99f};
        page->Receivers()->setCurrentRow(0);
        test::SaveScreenshot(main_.get(), "mirror_wall_editor");
        Click(page, 1081);
        FlushDeletes();
        QCOMPARE(CurrentPage().page, int(kPageManagement));
        QCOMPARE(CurrentPage().wallType, int(kWallStandard));
        QVERIFY(!devices::g_showAllIds);
        const std::string w = "Walls/0";
        QCOMPARE(store::GetDword(w, "Type").value_or(9), 1u);
        QCOMPARE(store::GetDword(w, "Rows").value_or(0), 1u);
        QCOMPARE(store::GetDword(w, "Columns").value_or(0), 1u);
        QCOMPARE(store::GetDword(w, "Date").value_or(0), 0x07E30518u);
        QCOMPARE(store::GetDword(w, "sn").value_or(0), 0x0E031B04u);
        QCOMPARE(store::GetString(w, "WallName").value_or(""), std::string("Atrium"));
        QCOMPARE(store::GetDword(w, "BezelLeft").value_or(99), 12u);
        QCOMPARE(store::GetDword(w, "BezelTop").value_or(99), 3u);
        QCOMPARE(store::GetDword(w, "BezelRight").value_or(99), 0u);
        QCOMPARE(store::GetDword(w, "BezelBottom").value_or(99), 7u);
        QCOMPARE(store::GetDword(w, "Count").value_or(0), 2u);
        model::MirrorWall stored;
        QVERIFY(model::ReadMirrorWall(0, &stored));
        QCOMPARE(stored.receivers, (std::vector<uint32_t>{1234, 987}));  // list order
        for (uint32_t id : {987u, 1234u, 55u}) QCOMPARE(Mark(id), 0u);

        OpenMirrorPage();
        Click(PageHandle(kPageWalls), 1081);
        FlushDeletes();
        QCOMPARE(store::GetDword("Walls/1", "Count").value_or(9), 0u);
        QCOMPARE(store::GetValueSize("Walls/1", "RxName").value_or(99), size_t(0));
        QCOMPARE(CurrentPage().page, int(kPageManagement));
    }

    // A stored wall opens with its members in the mirror list, the log lines
    // of its serial and of every receiver's mark, and bezels back to 0; a
    // member without a usable record is shown nowhere and dropped by Save.
    void loadsAStoredWall() {
        for (uint32_t id : {987u, 1234u, 55u}) AddReceiver(id);
        store::WriteDword("", 66, "Role", 1);  // no StationId: listed nowhere
        model::MirrorWall wall;
        wall.header = {1, "Hall", 0x07E30101, 0x0A000001, "", 0};
        wall.bezels = {4, 4, 4, 4};
        wall.receivers = {55, 66, 4242};
        wall.count = 3;
        QVERIFY(model::StoreMirrorWall(7, wall) == jyt::model::WallWrite::kWritten);
        const uint64_t seq = LogLastSeq();
        MirrorWallPage* page = OpenMirrorPage(7);
        QCOMPARE(ControlText(page->Control(2005)), QStringLiteral("Hall"));
        QCOMPARE(page->WallSerial(), 0x0A000001u);
        QCOMPARE(page->WallDate(), 0x07E30101u);
        QCOMPARE(Ids(page->Mirror()), QList<uint32_t>{55});
        QCOMPARE(Ids(page->Receivers()), (QList<uint32_t>{1234, 987}));
        QCOMPARE(page->Receivers()->currentRow(), -1);
        const auto lines = LogSince(seq);
        QVERIFY(Contains(lines, "WallSn : 167772161"));
        QVERIFY(Contains(lines, "MirrorSn : 167772161"));
        QVERIFY(Contains(lines, "MirrorSn : 0"));
        QCOMPARE(Mark(4242), 0x0A000001u);  // marking creates the record

        // A receiver that comes online is sorted by its mark.
        QtPageEvents events;
        AddReceiver(300);
        store::WriteDword("", 300, "Mirror", 0x0A000001);
        AddReceiver(301);
        model::Publish(model::DeviceChanged(300));
        model::Publish(model::DeviceChanged(301));
        QCOMPARE(Ids(page->Mirror()), (QList<uint32_t>{300, 55}));
        QVERIFY(page->Receivers()->FindData(301) >= 0);

        Click(page, 1081);
        FlushDeletes();
        model::MirrorWall saved;
        QVERIFY(model::ReadMirrorWall(7, &saved));
        QCOMPARE(saved.receivers, (std::vector<uint32_t>{300, 55}));
        QCOMPARE(saved.header.date, 0x07E30101u);
        QCOMPARE(saved.header.serial, 0x0A000001u);
        // The stored bezels stay: the dialog was not opened.
        QCOMPARE(saved.bezels.left, 4u);
        QCOMPARE(saved.bezels.bottom, 4u);
    }

    // A wall whose serial is 0 (made in the first tenth of a second after
    // midnight, or stored without sn) cannot tell its members by the mark, as 0
    // is also no mark: the group is the stored one, not every receiver.
    void loadsAWallWithSerialZero() {
        for (uint32_t id : {987u, 1234u, 55u}) AddReceiver(id);
        model::MirrorWall wall;
        wall.header = {1, "Night", 0x07E30518, 0, "", 0};
        wall.receivers = {55};
        wall.count = 1;
        QVERIFY(model::StoreMirrorWall(3, wall) == jyt::model::WallWrite::kWritten);
        MirrorWallPage* page = OpenMirrorPage(3);
        QCOMPARE(page->WallSerial(), 0u);
        QCOMPARE(Ids(page->Mirror()), QList<uint32_t>{55});
        QCOMPARE(Ids(page->Receivers()), (QList<uint32_t>{1234, 987}));
        Click(page, 1081);
        FlushDeletes();
        model::MirrorWall saved;
        QVERIFY(model::ReadMirrorWall(3, &saved));
        QCOMPARE(saved.receivers, std::vector<uint32_t>{55});
    }

    // Saving a group whose wall has a transmitter configures each member as
    // the stored-wall application does: 24 (5), 30 (1 x 1, tile 1), 6, 25.
    void saveWithTransmitterConfiguresTheGroup() {
        WallReceivers rx;
        for (uint32_t id : {700u, 701u, 702u}) {
            rx.Connect(id);
            AddReceiver(id);
        }
        store::WriteDword("", 900, "Role", 2);
        store::WriteDword("", 900, "ChannelID", 3);
        model::MirrorWall wall;
        wall.header = {1, "Lobby", 0x07E30518, 0x0E031B04, "", 0};
        wall.receivers = {700, 701};
        wall.count = 2;
        QVERIFY(model::StoreMirrorWall(2, wall) == jyt::model::WallWrite::kWritten);
        store::SetString("Walls/2", "TxName", "900");
        store::SetDword("Walls/2", "TxId", 900);
        MirrorWallPage* page = OpenMirrorPage(2);
        page->Receivers()->setCurrentRow(page->Receivers()->FindData(702));
        Click(page, 1077);
        rx.Clear();
        Click(page, 1081);
        FlushDeletes();
        for (uint32_t id : {700u, 701u, 702u}) {
            std::vector<SentSet> sets;
            for (const SentSet& s : rx.Sets(id))
                if (s.property != 28) sets.push_back(s);  // identify off: every receiver
            QCOMPARE(sets.size(), size_t(4));
            QCOMPARE(sets[0].property, uint8_t(24));
            QCOMPARE(sets[0].data[0], uint8_t(5));
            QCOMPARE(sets[1].property, uint8_t(30));
            QCOMPARE(Le32At(sets[1].data, 0), 900u);
            QCOMPARE(sets[1].data[48], uint8_t(1));
            QCOMPARE(sets[1].data[49], uint8_t(1));
            QCOMPARE(sets[1].data[50], uint8_t(1));
            QCOMPARE(sets[2].property, uint8_t(6));
            QCOMPARE(sets[3].property, uint8_t(25));
            QCOMPARE(sets[3].data[4], uint8_t(3));
            QCOMPARE(store::ReadDword("", id, "GroupId"), 3u);
        }
        // TxName stays as the Management page set it.
        QCOMPARE(store::GetString("Walls/2", "TxName").value_or(""), std::string("900"));
    }
};

QTEST_MAIN(MirrorWallTest)
#include "mirror_wall_test.moc"
