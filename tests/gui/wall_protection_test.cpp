// SPDX-License-Identifier: GPL-3.0-or-later
// What keeps the operator's wall work and says what happened: the question
// before a delete and its Undo, the unsaved-changes question of the three
// editors on every way of leaving them, the stored bezels of a mirror wall,
// typed bezels across unit changes, the empty standard wall, the status
// line's account of what was sent, the grid selectors said as drawn, the
// Device page's wall name of a mirror member and the highlighted transmitter.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/ui/main_dialog.h"
#include "devices/commands.h"
#include "devices/ui/device_page.h"
#include "devices/ui/page_events_qt.h"
#include "gui_test_util.h"
#include "management_test_util.h"
#include "manage/ui/management_page.h"
#include "manage/ui/wall_preview.h"
#include "model/device_record.h"
#include "model/wall_record.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/core/wall_capture.h"
#include "uikit/controls.h"
#include "uikit/navigation.h"
#include "walls/ui/bezel_dialog.h"
#include "walls/ui/customized_wall_page.h"
#include "walls/ui/drag.h"
#include "walls/ui/mirror_wall_page.h"
#include "walls/ui/standard_wall_page.h"
#include "walls/ui/wall_editor.h"

using namespace jyt;
using namespace jyt::ui;
using namespace jyt::test;

namespace {

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

QWidget* Shown(int page) {
    FlushDeletes();
    QCoreApplication::processEvents();  // a new standard wall's posted command
    return PageHandle(page);
}

void Receiver(uint32_t id, const std::string& name = "") {
    store::WriteDword("", id, "StationID", id);
    store::WriteDword("", id, "Role", 1);
    store::WriteString("", id, "MacAddress", "02:4a:59:00:00:" + std::to_string(id % 100));
    store::WriteString("", id, "DeviceName", name);
}

void Transmitter(uint32_t id, const char* name, uint32_t channel) {
    store::WriteDword("", id, "StationID", id);
    store::WriteDword("", id, "Role", 2);
    store::WriteDword("", id, "State", 2);
    store::WriteDword("", id, "ChannelID", channel);
    store::WriteString("", id, "DeviceName", name);
}

void Grid(uint32_t n, const char* name, uint32_t across, uint32_t lines, std::vector<std::string> cells,
          uint32_t tx = 0) {
    const std::string p = model::WallPath(n);
    store::SetDword(p, "Type", 0);
    store::SetString(p, "WallName", name);
    store::SetDword(p, "Rows", across);
    store::SetDword(p, "Columns", lines);
    store::SetString(p, "TxName", tx ? std::to_string(tx) : "");
    store::SetDword(p, "TxId", tx);
    for (size_t i = 0; i < cells.size(); ++i) store::SetString(p, "RxName" + std::to_string(i), cells[i]);
}

void Mirror(uint32_t n, const char* name, std::vector<uint32_t> ids, model::Bezels bezels = {}) {
    model::MirrorWall w;
    w.header.name = name;
    w.header.serial = 0x0A000000 + n;
    w.bezels = bezels;
    w.receivers = std::move(ids);
    w.count = uint32_t(w.receivers.size());
    model::StoreMirrorWall(n, w);
}

void Click(QWidget* page, int id) { qobject_cast<QAbstractButton*>(FindControl(page, id))->click(); }

QLineEdit* Edit(QWidget* w, int id) { return qobject_cast<QLineEdit*>(FindControl(w, id)); }

// Runs f on the next modal dialog of type D, then closes it if f did not.
template <class D>
void OnModal(std::function<void(D*)> f, int tries = 200) {
    QTimer::singleShot(5, [f, tries] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            f(d);
            if (d->isVisible()) d->reject();
        } else if (tries > 0) {
            OnModal<D>(f, tries - 1);
        }
    });
}

}  // namespace

class WallProtectionTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempStore> store_;
    std::unique_ptr<TextFile> texts_;
    std::unique_ptr<WallReceivers> rx_;
    std::unique_ptr<MainDialog> main_;
    std::unique_ptr<QtPageEvents> events_;

    QString Status() const { return main_->StatusLine()->text(); }
    ManagementPage* Management() {
        ShowPage({kPageManagement, kWallChooser});
        return qobject_cast<ManagementPage*>(Shown(kPageManagement));
    }

private slots:
    void init() {
        store_ = std::make_unique<TempStore>();
        texts_ = std::make_unique<TextFile>();
        rx_ = std::make_unique<WallReceivers>();
        devices::g_showAllIds = false;
        ResetDragState();
        main_ = std::make_unique<MainDialog>();
        main_->Services().wallClock = [] { return model::ClockReading{2024, 3, 1, 9, 0, 0, 0}; };
        main_->show();
        events_ = std::make_unique<QtPageEvents>();
    }
    void cleanup() {
        ResetDragState();
        main_.reset();
        FlushDeletes();
        events_.reset();
        rx_.reset();
        texts_.reset();
        store_.reset();
    }

    // Delete asks first, naming the walls and the receivers released, with No
    // as the default; No (or Escape) keeps everything and sends nothing.
    void deleteAsksFirst() {
        struct Case {
            int button;
            std::function<void(QMessageBox*)> answer;
            bool deleted;
            const char* question;  // a part of the question
        };
        const Case cases[] = {
            {kDeleteWallButton, Press(QMessageBox::No), false, "Delete the wall \"Stage\"?\n2 receivers will be released"},
            {kDeleteWallButton, [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false, "\"Stage\""},
            {kDeleteAllWallsButton, Press(QMessageBox::No), false,
             "Delete all 2 walls (\"Lobby\", \"Stage\")?\n3 receivers will be released"},
            {kDeleteWallButton, Press(QMessageBox::Yes, QStringLiteral("wall_delete_question")), true,
             "\"Stage\""},
        };
        for (uint32_t id : {11u, 12u, 13u}) rx_->Connect(id);
        Grid(0, "Lobby", 1, 1, {"11"});
        Grid(1, "Stage", 2, 1, {"12", "13"});
        for (const Case& c : cases) {
            ManagementPage* page = Management();
            page->Walls()->setCurrentRow(1);
            rx_->Clear();
            BoxDriver boxes;
            QString defaultButton;
            boxes.Then([&](QMessageBox* box) {
                defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
                c.answer(box);
            });
            QTest::mouseClick(page->Control(c.button), Qt::LeftButton);
            QCOMPARE(boxes.Pending(), 0);
            QVERIFY2(boxes.texts.value(0).contains(QString::fromUtf8(c.question)), qPrintable(boxes.texts.value(0)));
            QCOMPARE(defaultButton.remove('&'), QStringLiteral("No"));
            QCOMPARE(model::WallExists(1), !c.deleted);
            QCOMPARE(rx_->FrameCount(12) > 0, c.deleted);
            QCOMPARE(rx_->FrameCount(11), size_t(0));
            QCOMPARE(page->Control(kUndoDeleteButton)->isVisible(), c.deleted);
        }
        QCOMPARE(Status(), QStringLiteral("\"Stage\" deleted: 2 receivers released"));
    }

    // Undo lasts beyond the page: it stores the wall again, makes its cells
    // members again and applies the wall when it has a transmitter.
    void undoOutlivesThePage() {
        for (uint32_t id : {11u, 12u}) rx_->Connect(id);
        Transmitter(900, "Cam", 3);
        Grid(0, "Stage", 2, 1, {"11", "12"}, 900);
        store::SetDword(model::WallPath(0), "BezelLeft", 4);
        const std::string before = store::ReadString("Walls", 0, "WallName");
        ManagementPage* page = Management();
        page->Walls()->setCurrentRow(0);
        BoxDriver boxes;
        boxes.Then(Press(QMessageBox::Yes));
        QTest::mouseClick(page->Control(kDeleteWallButton), Qt::LeftButton);
        QVERIFY(!model::WallExists(0));
        QCOMPARE(store::ReadDword("", 11, "Selected"), 0u);
        QCOMPARE(page->Control(kUndoDeleteButton)->accessibleName(), QStringLiteral("Undo delete of \"Stage\""));

        ShowPage({kPageDevice, kWallChooser});
        page = Management();  // a page made anew
        QWidget* undo = page->Control(kUndoDeleteButton);
        QVERIFY(undo->isVisible());
        rx_->Clear();
        QTest::mouseClick(undo, Qt::LeftButton);
        QCOMPARE(page->Walls()->count(), 1);
        QCOMPARE(store::ReadString("Walls", 0, "WallName"), before);
        QCOMPARE(store::ReadString("Walls", 0, "RxName1"), std::string("12"));
        QCOMPARE(store::ReadDword("Walls", 0, "BezelLeft"), 4u);
        QCOMPARE(store::ReadDword("", 11, "Selected"), 1u);
        QCOMPARE(rx_->Properties(11), (std::vector<uint8_t>{24, 30, 6, 25}));
        QCOMPARE(Status(), QStringLiteral("\"Stage\" stored again; applied to 2 receivers"));
        QVERIFY(!undo->isVisible());
        QCOMPARE(page->Transmitters()->Selection(), page->Transmitters()->FindData(900));
    }

    // Every way of leaving an editor with changes asks; Cancel stays (with its
    // tab), Discard leaves without storing, Save stores and goes where asked.
    void leavingUnsavedWorkAsks() {
        enum Leave { kTab, kOtherWall, kChooser };
        struct Case {
            int kind;
            Leave leave;
            int answer;  // kLeaveSave, kLeaveDiscard, kLeaveCancel
        };
        const Case cases[] = {
            {kWallStandard, kTab, kLeaveCancel},   {kWallStandard, kOtherWall, kLeaveDiscard},
            {kWallStandard, kChooser, kLeaveSave}, {kWallMirror, kTab, kLeaveSave},
            {kWallMirror, kOtherWall, kLeaveCancel}, {kWallMirror, kChooser, kLeaveDiscard},
            {kWallCustomized, kTab, kLeaveDiscard}, {kWallCustomized, kChooser, kLeaveCancel},
            {kWallCustomized, kOtherWall, kLeaveSave},
        };
        for (uint32_t id : {11u, 12u}) {
            rx_->Connect(id);
            Receiver(id);
        }
        int shots = 0;
        for (const Case& c : cases) {
            const QByteArray what = QByteArray::number(c.kind) + " " + QByteArray::number(c.leave) + " " +
                                    QByteArray::number(c.answer);
            store::DeleteKeyTree("Walls");
            Grid(5, "Other", 1, 1, {""});
            model::WallValues other;
            other.type = uint32_t(c.kind);
            model::WriteWall(5, other);
            ShowPage(EditorRequest(c.kind, -1));
            QWidget* page = Shown(kPageWalls);
            QVERIFY2(page, what);
            // One change of the kind's own.
            if (auto* s = qobject_cast<StandardWallPage*>(page)) {
                s->RunCommand(CellMenuCommand(0, 11), kClicked);
            } else if (auto* m = qobject_cast<MirrorWallPage*>(page)) {
                m->Receivers()->setCurrentRow(0);
                m->Move(true, false);
            } else {
                Edit(page, 2005)->setText(QStringLiteral("Renamed"));
            }
            const QString name = ControlText(FindControl(page, 2005));
            BoxDriver boxes;
            boxes.Then(PressTask(c.answer, shots++ == 0 ? QStringLiteral("wall_unsaved_question") : QString()));
            switch (c.leave) {
            case kTab: {
                const QRect tab = main_->Tabs()->ItemRect(kPageDevice);
                QTest::mouseClick(main_->Tabs(), Qt::LeftButton, {}, tab.center());
                break;
            }
            case kOtherWall: ShowPage(EditorRequest(c.kind, 5)); break;
            case kChooser: ShowPage({kPageWalls, kWallChooser}); break;
            }
            FlushDeletes();
            QCOMPARE(boxes.Pending(), 0);
            QCOMPARE(boxes.unexpected, QStringList());
            QVERIFY2(boxes.texts.value(0).contains(QStringLiteral("\"%1\" has changes that are not saved").arg(name)),
                     qPrintable(boxes.texts.value(0)));
            const bool stays = c.answer == kLeaveCancel;
            QCOMPARE(PageHandle(kPageWalls) == page, stays);
            if (stays) {
                QCOMPARE(CurrentPage().page, int(kPageWalls));
                QCOMPARE(main_->Tabs()->Current(), int(kPageWalls));
                QCOMPARE(CurrentPage().wall, std::optional<uint32_t>());
            } else {
                QCOMPARE(CurrentPage().page, c.leave == kTab ? int(kPageDevice) : int(kPageWalls));
                QCOMPARE(CurrentPage().wall, c.leave == kOtherWall ? std::optional<uint32_t>(5) : std::nullopt);
            }
            // Only Save stores the new wall (number 0, the lowest free one).
            QVERIFY2(model::WallExists(0) == (c.answer == kLeaveSave), what);
            if (c.kind == kWallMirror && c.answer == kLeaveDiscard)
                QCOMPARE(store::ReadDword("", 11, "Mirror"), 0u);  // the move is undone
            if (stays) {
                // A page that stayed leaves without a question once its work is thrown away.
                Click(page, c.kind == kWallStandard ? 2004 : c.kind == kWallMirror ? 1082 : 1090);
                FlushDeletes();
                QCOMPARE(boxes.texts.size(), 1);
            }
        }
        // Nothing changed: no question.
        ShowPage(EditorRequest(kWallMirror, 5));
        QVERIFY(Shown(kPageWalls));
        BoxDriver boxes;
        ShowPage({kPageAbout, kWallChooser});
        FlushDeletes();
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(CurrentPage().page, int(kPageAbout));
    }

    // A stored mirror wall's bezels are the editor's: the dialog shows them and
    // an untouched Save keeps them.
    void mirrorWallKeepsItsBezels() {
        Receiver(11);
        Mirror(2, "Twins", {11}, {4, 5, 6, 7});
        ShowPage(EditorRequest(kWallMirror, 2));
        auto* page = qobject_cast<MirrorWallPage*>(Shown(kPageWalls));
        QVERIFY(page);
        QStringList shown;
        OnModal<BezelDialog>([&](BezelDialog* d) {
            for (int id : {5006, 5007, 5008, 5009}) shown << Edit(d, id)->text();
            Click(d, 5004);  // Cancel
        });
        page->RunCommand(2011, kClicked);
        QCOMPARE(shown, (QStringList{"4.0000", "5.0000", "6.0000", "7.0000"}));
        Click(page, 1081);
        model::MirrorWall saved;
        QVERIFY(model::ReadMirrorWall(2, &saved));
        QCOMPARE(saved.bezels.left, 4u);
        QCOMPARE(saved.bezels.top, 5u);
        QCOMPARE(saved.bezels.right, 6u);
        QCOMPARE(saved.bezels.bottom, 7u);
    }

    // Unit changes show conversions; OK takes what was typed, in the unit it was typed in.
    void bezelDialogKeepsWhatWasTyped() {
        struct Case {
            const char* typed;
            bool inInches;  // typed while inches are shown
            const char* afterRoundTrip;
            float millimetres;
        };
        const Case cases[] = {
            {"12", false, "12", 12.0f},
            {"8", false, "8", 8.0f},
            {"0.5", true, "0.5", 12.7f},
        };
        for (const Case& c : cases) {
            BezelDialog d(main_.get(), {});
            auto* mm = qobject_cast<QRadioButton*>(FindControl(&d, 5002));
            auto* inch = qobject_cast<QRadioButton*>(FindControl(&d, 5003));
            if (c.inInches) inch->click();
            Edit(&d, 5006)->clear();
            QTest::keyClicks(Edit(&d, 5006), QString::fromUtf8(c.typed));
            // There and back, twice.
            for (int i = 0; i < 2; ++i) {
                (c.inInches ? mm : inch)->click();
                (c.inInches ? inch : mm)->click();
            }
            QCOMPARE(Edit(&d, 5006)->text(), QString::fromUtf8(c.typed));
            QCOMPARE(Edit(&d, 5007)->text(), QStringLiteral("0.0000"));  // untouched edits convert back exactly
            (c.inInches ? mm : inch)->click();  // OK in the other unit
            d.Confirm();
            QCOMPARE(d.Bezels().left, c.millimetres);
            QCOMPARE(walls::WholeMillimetres(d.Bezels().left), uint32_t(c.millimetres));
        }
    }

    // Saving a standard wall without any receiver asks; Cancel stays.
    void emptyStandardWallAsks() {
        Receiver(11);
        rx_->Connect(11);
        for (int answer : {kLeaveCancel, kSaveAnyway}) {
            ShowPage(EditorRequest(kWallStandard, -1));
            QWidget* page = Shown(kPageWalls);
            BoxDriver boxes;
            boxes.Then(PressTask(answer));
            Click(page, 2003);
            FlushDeletes();
            QCOMPARE(boxes.Pending(), 0);
            QVERIFY2(boxes.texts.value(0).contains(QStringLiteral("\"Wall0\" has no receiver in any cell")),
                     qPrintable(boxes.texts.value(0)));
            QCOMPARE(model::WallExists(0), answer == kSaveAnyway);
            QCOMPARE(CurrentPage().page, answer == kSaveAnyway ? int(kPageManagement) : int(kPageWalls));
            if (answer == kLeaveCancel) Click(page, 2004);
            FlushDeletes();
        }
        QCOMPARE(Status(), QStringLiteral("Wall0 saved; nothing sent: Wall0 has no receivers"));
        // With a receiver: no question.
        ShowPage(EditorRequest(kWallStandard, -1));
        auto* page = qobject_cast<StandardWallPage*>(Shown(kPageWalls));
        page->RunCommand(CellMenuCommand(0, 11), kClicked);
        BoxDriver boxes;
        Click(page, 2003);
        QCOMPARE(boxes.texts, QStringList());
        QVERIFY(model::WallExists(1));
    }

    // The status line after Save, Apply, bind and apply on the Management page.
    void statusLineSaysWhatWasSent() {
        rx_->Connect(11);
        rx_->Connect(12);
        for (uint32_t id : {11u, 12u, 13u}) Receiver(id);  // 13 has no connection
        Transmitter(900, "Cam", 2);

        // Save of a grid without transmitter.
        ShowPage(EditorRequest(kWallStandard, -1));
        auto* grid = qobject_cast<StandardWallPage*>(Shown(kPageWalls));
        grid->RunCommand(CellMenuCommand(0, 11), kClicked);
        Edit(grid, 2005)->setText(QStringLiteral("Lobby"));
        Click(grid, 2003);
        QCOMPARE(Status(), QStringLiteral("Lobby saved; nothing sent: no transmitter bound to Lobby"));
        // Item 9: nothing is bound, so no transmitter is highlighted.
        ManagementPage* page = qobject_cast<ManagementPage*>(Shown(kPageManagement));
        QVERIFY(page);
        QCOMPARE(page->Transmitters()->count(), 1);
        QCOMPARE(page->Transmitters()->Selection(), -1);

        // Bind by a drop: the wall is applied to its receivers.
        page->SetDraggedTransmitter(900);
        ListBox* walls = page->Walls();
        const QRect entry = walls->visualItemRect(walls->item(0));
        QCOMPARE(page->DropTransmitter(walls->viewport()->mapToGlobal(entry.center())), 0);
        QCOMPARE(Status(), QStringLiteral("Cam bound to Lobby; Lobby applied to 1 receiver"));

        // A grid with a receiver that is not connected.
        Grid(1, "Stage", 2, 1, {"12", "13"}, 900);
        page->FillWalls();
        page->Walls()->setCurrentRow(1);
        QTest::mouseClick(page->Control(kSetWallButton), Qt::LeftButton);
        QCOMPARE(Status(), QStringLiteral("Stage applied to 1 receiver; 1 not connected, nothing sent to them"));

        // A customized wall whose receivers have no group: said, not silent.
        store::DeleteValue(store::RecordPath("", 12), "GroupId");
        ShowPage(EditorRequest(kWallCustomized, -1));
        auto* canvas = qobject_cast<CustomizedWallPage*>(Shown(kPageWalls));
        QVERIFY(canvas);
        model::WriteWorkingMonitor({12, 0, 0, 500, 400});
        Edit(canvas, 2005)->setText(QStringLiteral("Canvas"));
        rx_->Clear();
        Click(canvas, 1092);  // Apply
        QCOMPARE(Status(), QStringLiteral("nothing sent: the receivers of Canvas have no group; bind a transmitter "
                                          "to Canvas on the Management page"));
        QCOMPARE(rx_->FrameCount(12), size_t(0));
    }

    // Rows is stored as the cells across, Columns as the lines: the selectors,
    // their names and the preview say it as the grid is drawn.
    void gridSelectorsSayAcrossAndDown() {
        Receiver(11);
        ShowPage(EditorRequest(kWallStandard, -1));
        auto* page = qobject_cast<StandardWallPage*>(Shown(kPageWalls));
        QCOMPARE(ControlText(page->Control(2006)), QStringLiteral("Columns"));
        QCOMPARE(ControlText(page->Control(2007)), QStringLiteral("Rows"));
        QVERIFY(page->Control(2012)->accessibleName().startsWith(QStringLiteral("Columns")));
        QVERIFY(page->Control(2013)->accessibleName().startsWith(QStringLiteral("Rows")));
        auto* across = qobject_cast<QComboBox*>(page->Control(2012));
        across->setCurrentIndex(1);  // 2 across
        page->RunCommand(2012, kSelChange);
        QCOMPARE(page->Cell(0)->y(), page->Cell(1)->y());  // one row of two cells
        QVERIFY(page->Cell(1)->x() > page->Cell(0)->x());
        page->RunCommand(CellMenuCommand(1, 11), kClicked);
        SaveScreenshot(main_.get(), QStringLiteral("wall_grid_across_down"));
        Click(page, 2003);
        QCOMPARE(store::ReadDword("Walls", 0, "Rows"), 2u);
        QCOMPARE(store::ReadDword("Walls", 0, "Columns"), 1u);
        QCOMPARE(ReadWallPreview(0, false, false)->label, QStringLiteral("Wall0\n1 row of 2"));
        Grid(1, "Tall", 1, 3, {"", "", ""});
        QCOMPARE(ReadWallPreview(1, false, false)->label, QStringLiteral("Tall\n3 rows of 1"));
    }

    // A receiver of a mirror (or customized) wall shows the wall's name.
    void devicePageNamesTheArrayWall() {
        struct Case {
            uint32_t id;
            const char* wallName;
        };
        Receiver(11);
        Receiver(12);
        Receiver(13);
        store::WriteString("", 13, "WallName", "Grid");  // a grid member names its wall itself
        Mirror(0, "Twins", {11});
        model::CustomizedWall c;
        c.header.name = "Canvas";
        c.width = 1000;
        c.height = 1000;
        c.monitors = {{12, 0, 0, 100, 100}};
        model::StoreCustomizedWall(1, c);
        ShowPage({kPageDevice, kWallChooser});
        auto* page = qobject_cast<DevicePage*>(Shown(kPageDevice));
        for (const Case& k : {Case{11, "Twins"}, Case{12, "Canvas"}, Case{13, "Grid"}}) {
            page->ShowReceiverPanel(k.id);
            QCOMPARE(ControlText(page->Control(1158)), QString::fromUtf8(k.wallName));
        }
    }
};

QTEST_MAIN(WallProtectionTest)
#include "wall_protection_test.moc"
