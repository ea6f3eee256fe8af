// SPDX-License-Identifier: GPL-3.0-or-later
// One receiver, one wall in the editors: receivers of another wall, of any
// kind, listed as taken with that wall's name and the device name; placing one
// by drop, cell menu or move button asks, and Yes takes it from there; a
// refused drag says why; the drop target under the pointer is framed while a
// drag runs; the import's questions name the walls and have mnemonics.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <memory>

#include "app/ui/main_dialog.h"
#include "devices/commands.h"
#include "devices/ui/page_events_qt.h"
#include "drag_util.h"
#include "gui_test_util.h"
#include "manage/import.h"
#include "manage/ui/import_questions_qt.h"
#include "manage/ui/management_page.h"
#include "management_test_util.h"
#include "model/wall_record.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/core/wall_capture.h"
#include "uikit/controls.h"
#include "uikit/navigation.h"
#include "walls/apply.h"
#include "walls/ui/customized_wall_page.h"
#include "walls/ui/drag.h"
#include "walls/ui/mirror_wall_page.h"
#include "walls/ui/monitor_window.h"
#include "walls/ui/standard_wall_page.h"
#include "walls/ui/wall_owners.h"

using namespace jyt;
using namespace jyt::ui;

namespace {

constexpr uint8_t kControlMode = 24;
constexpr int kMirrorMoveIn = 1077;

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
void FlushPosted() {
    QCoreApplication::processEvents();
    FlushDeletes();
}

// Stored walls of the three kinds: Foyer (grid) holds 11, Stage (mirror) 12,
// Hall (customized) 13; 14 is free.
void StoreWalls() {
    model::StandardWall foyer;
    foyer.header = {model::kStandardWall, "Foyer", 0x07E30518, 100, "", 0};
    foyer.rows = 2;
    foyer.columns = 1;
    foyer.cells[0] = 11;
    model::StoreStandardWall(0, foyer, true);
    model::SetWallMembership("11", "Foyer", 1);
    model::MirrorWall stage;
    stage.header = {model::kMirrorWall, "Stage", 0x07E30518, 200, "", 0};
    stage.receivers = {12};
    stage.count = 1;
    model::StoreMirrorWall(1, stage);
    model::CustomizedWall hall;
    hall.header = {model::kCustomizedWall, "Hall", 0x07E30518, 300, "", 0};
    hall.width = 2000;
    hall.height = 1500;
    hall.monitors = {{13, 0, 0, 500, 300}};
    model::StoreCustomizedWall(2, hall);
}

std::vector<uint32_t> Members(uint32_t n) {
    const model::MembershipIndex index = model::MembershipIndex::Read();
    for (const model::MembershipIndex::Wall& w : index.Walls())
        if (w.Number() == n) return w.receivers;
    return {};
}

QColor EntryColour(ListBox* list, uint32_t id) {
    const QImage shown = list->viewport()->grab().toImage();
    const QRect r = list->visualItemRect(list->item(list->FindData(id)));
    return QColor(shown.pixel(r.left() + 5, r.top() + 5));
}

const QColor kTakenColour(220, 220, 220);

// The main dialog with the floating window drawn where it floats.
void SaveDragShot(QWidget* main, const QString& name) {
    if (const QString dir = qEnvironmentVariable("JYT_SCREENSHOT_DIR"); !dir.isEmpty())
        test::WithFloatingWindow(main).save(dir + "/" + name + ".png");
}

}  // namespace

class OneWallEditorsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempStore> store_;
    std::unique_ptr<test::TextFile> texts_;
    std::unique_ptr<WallReceivers> rx_;
    std::unique_ptr<MainDialog> main_;
    std::unique_ptr<QtPageEvents> events_;

    void AddReceivers() {
        for (uint32_t id = 11; id <= 14; ++id) {
            rx_->Connect(id);
            store::WriteString("", id, "MacAddress", "02:4a:59:00:00:" + std::to_string(id));
            store::WriteString("", id, "DeviceName", "Screen " + std::to_string(id - 10));
        }
    }

    template <class Page>
    Page* Open(int wallType, int editedWall) {
        PageRequest request = test::EditorRequest(wallType, editedWall);
        request.canvas = CanvasSize{2000, 1500};
        ShowPage(request);
        FlushDeletes();
        QCoreApplication::processEvents();  // a new standard wall's posted command
        return qobject_cast<Page*>(PageHandle(kPageWalls));
    }

private slots:
    void init() {
        store_ = std::make_unique<TempStore>();
        texts_ = std::make_unique<test::TextFile>();
        rx_ = std::make_unique<WallReceivers>();
        devices::g_showAllIds = false;
        ResetDragState();
        main_ = std::make_unique<MainDialog>();
        main_->show();
        events_ = std::make_unique<QtPageEvents>();
        InstallDragHooks();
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

    // Every editor, new or of a stored wall, lists the other walls' receivers
    // as taken with the wall's name; its own wall's receivers are not another
    // wall's. Each entry also names the device.
    void takenReceiversNameTheirWallInEveryEditor() {
        AddReceivers();
        StoreWalls();
        struct Case {
            int type, wall;  // the editor and the wall it opens (-1: a new one)
            const char* holders[4];  // of 11..14 as the editor sees them
            const char* shot;
        } cases[] = {
            {kWallStandard, -1, {"Foyer", "Stage", "Hall", nullptr}, "one_wall_taken_standard"},
            {kWallStandard, 0, {nullptr, "Stage", "Hall", nullptr}, nullptr},
            {kWallMirror, -1, {"Foyer", "Stage", "Hall", nullptr}, "one_wall_taken_mirror"},
            {kWallMirror, 1, {"Foyer", nullptr, "Hall", nullptr}, nullptr},
            {kWallCustomized, -1, {"Foyer", "Stage", "Hall", nullptr}, "one_wall_taken_customized"},
            {kWallCustomized, 2, {"Foyer", "Stage", nullptr, nullptr}, nullptr},
        };
        for (const Case& c : cases) {
            const QByteArray where = QByteArray::number(c.type) + " wall " + QByteArray::number(c.wall);
            const OtherWalls* owners = nullptr;
            ListBox* list = nullptr;
            if (c.type == kWallStandard) {
                auto* page = Open<StandardWallPage>(c.type, c.wall);
                QVERIFY(page);
                owners = &page->Owners();
                list = page->Receivers();
            } else if (c.type == kWallMirror) {
                auto* page = Open<MirrorWallPage>(c.type, c.wall);
                QVERIFY(page);
                owners = &page->Owners();
                list = page->Receivers();
            } else {
                auto* page = Open<CustomizedWallPage>(c.type, c.wall);
                QVERIFY(page);
                owners = &page->Owners();
                list = page->Receivers();
            }
            list->setCurrentRow(-1);
            for (uint32_t id = 11; id <= 14; ++id) {
                const char* expected = c.holders[id - 11];
                const std::string* holder = owners->HolderOf(id);
                QVERIFY2(bool(holder) == bool(expected), where + " receiver " + QByteArray::number(id));
                if (!expected) continue;
                QCOMPARE(*holder, std::string(expected));
                if (list->FindData(id) < 0) continue;  // in the mirror list or on the canvas
                QVERIFY2(EntryColour(list, id) == kTakenColour, where);
                // Screen readers hear the same: device and wall.
                const QString heard = list->item(list->FindData(id))->data(Qt::AccessibleDescriptionRole).toString();
                QCOMPARE(heard, QStringLiteral("%1  02:4a:59:00:00:%1  Screen %2  in \"%3\"")
                                    .arg(id)
                                    .arg(id - 10)
                                    .arg(QLatin1String(expected)));
            }
            // A free receiver is not drawn taken.
            QVERIFY2(EntryColour(list, 14) != kTakenColour, where);
            if (c.shot) test::SaveScreenshot(main_.get(), QString::fromLatin1(c.shot));
        }
        // What a list shows: the entry, the device name, the holding wall.
        const std::string foyer = "Foyer";
        QCOMPARE(ShownEntryText(QStringLiteral("      11                    02:4a:59:00:00:11"), 11, &foyer),
                 QStringLiteral(" 11  02:4a:59:00:00:11  Screen 1  in \"Foyer\""));
        QCOMPARE(ShownEntryText(QStringLiteral("      14                    02:4a:59:00:00:14"), 14, nullptr),
                 QStringLiteral(" 14  02:4a:59:00:00:14  Screen 4"));
        store::WriteString("", 14, "DeviceName", "");
        QCOMPARE(ShownEntryText(QStringLiteral("      14                    02:4a:59:00:00:14"), 14, nullptr),
                 QStringLiteral(" 14  02:4a:59:00:00:14"));
    }

    // A drop of another wall's receiver into a cell asks, No by default: No
    // changes nothing, Yes takes it out of the other wall (released there:
    // control mode 0) and places it. The cell menu places through the same
    // question.
    void standardPlacementAsksToMoveFromTheOtherWall() {
        AddReceivers();
        StoreWalls();
        auto* page = Open<StandardWallPage>(kWallStandard, -1);
        QVERIFY(page);
        test::BoxDriver boxes;
        boxes.Then([](QMessageBox* box) {
            QVERIFY(box->defaultButton() == box->button(QMessageBox::No));
            test::SaveScreenshot(box, QStringLiteral("one_wall_move_question"));
            box->button(QMessageBox::No)->click();
        });
        QVERIFY(test::DragFromList(page->Receivers(), 12, 0, 8));
        QVERIFY(Dragging());
        test::DropOn(page->Cell(0));
        QCOMPARE(boxes.texts.value(0), QStringLiteral("12 (Screen 2) belongs to the wall \"Stage\".\nMove it from \"Stage\"?"));
        QCOMPARE(page->State().cells[0], 0u);
        QCOMPARE(Members(1), std::vector<uint32_t>{12});
        QVERIFY(rx_->Sets(12).empty());

        boxes.Then(test::Press(QMessageBox::Yes));
        QVERIFY(test::DragFromList(page->Receivers(), 12, 0, 8));
        test::DropOn(page->Cell(0));
        QCOMPARE(page->State().cells[0], 12u);
        QVERIFY(Members(1).empty());
        QVERIFY(!page->Owners().HolderOf(12));
        const std::vector<SentSet> sets = rx_->Sets(12);
        QCOMPARE(int(sets.size()), 1);
        QCOMPARE(sets[0].property, kControlMode);

        // The cell menu offers free receivers only: not 13 of Hall, not 11 of
        // Foyer. Its command for 13 (as the list's menu sends it) still asks.
        std::vector<uint32_t> offered;
        for (const MenuItem& item : CellMenuItems(1)) {
            int cell;
            uint32_t id;
            if (DecodeCellMenuCommand(item.id, &cell, &id)) offered.push_back(id);
        }
        QCOMPARE(offered, std::vector<uint32_t>{14});
        boxes.Then(test::Press(QMessageBox::Yes));
        page->RunCommand(CellMenuCommand(0, 13), kClicked);
        QCOMPARE(boxes.texts.size(), 3);
        QVERIFY(boxes.texts[2].endsWith(QStringLiteral("Move it from \"Hall\"?")));
        QCOMPARE(page->State().cells[0], 13u);
        QVERIFY(Members(2).empty());
        // A receiver of no other wall is placed without a question.
        QVERIFY(page->PlaceReceiver(0, 14));
        QCOMPARE(boxes.texts.size(), 3);
        QCOMPARE(boxes.unexpected, QStringList());
    }

    // The mirror editor's move buttons and the customized editor's drop ask the
    // same question; No keeps the receiver where it was.
    void mirrorAndCustomizedPlacementsAsk() {
        AddReceivers();
        StoreWalls();
        test::BoxDriver boxes;
        auto* mirror = Open<MirrorWallPage>(kWallMirror, -1);
        QVERIFY(mirror);
        mirror->Receivers()->setCurrentRow(mirror->Receivers()->FindData(11));
        boxes.Then(test::Press(QMessageBox::No));
        mirror->RunCommand(kMirrorMoveIn, kClicked);
        QCOMPARE(mirror->Mirror()->count(), 0);
        QCOMPARE(Members(0), std::vector<uint32_t>{11});
        mirror->Receivers()->setCurrentRow(mirror->Receivers()->FindData(11));
        boxes.Then(test::Press(QMessageBox::Yes));
        mirror->RunCommand(kMirrorMoveIn, kClicked);
        QCOMPARE(mirror->Mirror()->count(), 1);
        QVERIFY(Members(0).empty());  // the grid's cell is emptied
        QCOMPARE(store::ReadString("Walls", 0, "RxName0"), std::string());
        QCOMPARE(boxes.texts.size(), 2);
        QVERIFY(boxes.texts[0].endsWith(QStringLiteral("Move it from \"Foyer\"?")));
        mirror->Cancel();
        FlushDeletes();

        auto* custom = Open<CustomizedWallPage>(kWallCustomized, -1);
        QVERIFY(custom);
        const QPoint at = custom->CanvasRect().center();
        boxes.Then(test::Press(QMessageBox::No));
        QVERIFY(!custom->PlaceReceiver(12, {at.x(), at.y()}, {1920, 1080}));
        QCOMPARE(custom->MonitorCount(), 0);
        boxes.Then(test::Press(QMessageBox::Yes));
        QVERIFY(custom->PlaceReceiver(12, {at.x(), at.y()}, {1920, 1080}));
        QCOMPARE(custom->MonitorCount(), 1);
        QVERIFY(Members(1).empty());
        QCOMPARE(boxes.texts.size(), 4);
        QVERIFY(boxes.texts[3].endsWith(QStringLiteral("Move it from \"Stage\"?")));
        QCOMPARE(boxes.unexpected, QStringList());
    }

    // A receiver already on the canvas cannot be dragged again: the attempt
    // says why, at the pointer, once.
    void refusedDragSaysWhy() {
        AddReceivers();
        auto* page = Open<CustomizedWallPage>(kWallCustomized, -1);
        QVERIFY(page);
        QVERIFY(page->PlaceReceiver(14, {page->CanvasRect().center().x(), page->CanvasRect().center().y()}, {1920, 1080}));
        FlushPosted();
        QVERIFY(!test::DragFromList(page->Receivers(), 14, 0, 8) || !Dragging());
        QVERIFY(!Dragging());
        const QString why = QStringLiteral("14 is on the canvas already: drag its monitor.");
        QCOMPARE(page->Drag().RefusalNote(), why);
        QCOMPARE(QToolTip::text(), why);
        // A drag that starts clears the note.
        QVERIFY(test::DragFromList(page->Receivers(), 11, 0, 8));
        QVERIFY(Dragging());
        QVERIFY(page->Drag().RefusalNote().isEmpty());
    }

    // While a drag runs, the cell, the waste bin or the monitor's place under
    // the pointer is framed; over nothing that takes the drop, nothing is; the
    // frame goes with the drop.
    void dropTargetIsFramedWhileDragging() {
        AddReceivers();
        auto* page = Open<StandardWallPage>(kWallStandard, -1);
        QVERIFY(page);
        auto* rows = qobject_cast<QComboBox*>(FindControl(page, 2012));
        rows->setCurrentIndex(2);
        emit rows->activated(2);
        QVERIFY(test::DragFromList(page->Receivers(), 14, 0, 8));
        QVERIFY(Dragging());
        DragSession& drag = page->Drag();
        struct Over {
            QWidget* target;  // where the pointer is; the frame there, or none
            bool framed;
        } overs[] = {{page->Cell(2), true}, {FindControl(page, kWasteBin), false}, {page->Cell(1), true}};
        for (const Over& o : overs) {
            test::Move(o.target, test::Centre(o.target));
            QWidget* frame = drag.DropHighlight();
            QCOMPARE(frame != nullptr, o.framed);
            if (frame) {
                QCOMPARE(frame->geometry(), o.target->geometry());
                QVERIFY(frame->accessibleName().startsWith(QStringLiteral("Drop target: Cell")));
            }
        }
        QTest::qWait(40);  // the floating window follows on its timer
        SaveDragShot(main_.get(), QStringLiteral("one_wall_drop_highlight_cell"));
        test::DropOn(page->Cell(1));
        QVERIFY(!drag.DropHighlight());
        QCOMPARE(page->State().cells[1], 14u);
        // From a cell: the waste bin takes it, its own cell does not.
        test::DragFromCell(page->Cell(1));
        QVERIFY(Dragging());
        QWidget* bin = FindControl(page, kWasteBin);
        test::Move(bin, test::Centre(bin));
        QVERIFY(drag.DropHighlight());
        QCOMPARE(drag.DropHighlight()->geometry(), bin->geometry());
        test::Move(page->Cell(1), test::Centre(page->Cell(1)));
        QVERIFY(!drag.DropHighlight());
        test::DropOn(page->Cell(1));
        ResetDragState();

        // The customized canvas: the place the monitor would take. Leaving the
        // standard editor asks about its unsaved cell: Discard.
        test::BoxDriver boxes;
        boxes.Then([](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Discard"))) return b->click();
            box->reject();
        });
        auto* custom = Open<CustomizedWallPage>(kWallCustomized, -1);
        QVERIFY(custom);
        QVERIFY(test::DragFromList(custom->Receivers(), 11, 0, 8));
        QVERIFY(Dragging());
        const QPoint at = custom->CanvasRect().center();
        test::Move(custom, at);
        QWidget* frame = custom->Drag().DropHighlight();
        QVERIFY(frame);
        QCOMPARE(frame->parentWidget(), static_cast<QWidget*>(custom));
        QVERIFY(custom->CanvasRect().contains(frame->geometry()));
        const QSize framedSize = frame->size();
        QTest::qWait(40);
        SaveDragShot(main_.get(), QStringLiteral("one_wall_drop_highlight_canvas"));
        test::Move(custom, custom->CanvasRect().bottomRight() + QPoint(40, 40));
        QVERIFY(!custom->Drag().DropHighlight());
        test::Move(custom, at);
        test::Release(custom, at);
        FlushPosted();
        QCOMPARE(custom->MonitorCount(), 1);
        QCOMPARE(custom->Monitor(kFirstMonitor)->size(), framedSize);  // the frame showed where it lands
    }

    // The transmitter's drag frames the wall entry a drop would bind.
    void transmitterDragFramesTheWallEntry() {
        StoreWalls();
        store::WriteDword("", 8, "StationID", 8);
        store::WriteDword("", 8, "Role", 2);
        store::WriteString("", 8, "DeviceName", "Camera");
        store::WriteString("", 8, "MacAddress", "02:4a:59:00:01:08");
        ShowPage({kPageManagement, kWallChooser});
        FlushPosted();
        auto* page = qobject_cast<ManagementPage*>(PageHandle(kPageManagement));
        QVERIFY(page);
        ListBox* walls = page->Walls();
        QVERIFY(walls->count() >= 2);
        QRect framed;
        QWidget* host = nullptr;
        QVERIFY(test::DragTransmitterOnto(page->Transmitters(), 8, walls, 1, [&] {
            if (QWidget* f = page->Drag().DropHighlight()) {
                framed = f->geometry();
                host = f->parentWidget();
            }
            SaveDragShot(main_.get(), QStringLiteral("one_wall_drop_highlight_wall_entry"));
        }));
        QCOMPARE(host, walls->viewport());
        QCOMPARE(framed, walls->visualItemRect(walls->item(1)));
        QVERIFY(!page->Drag().DropHighlight());
    }

    // The import's questions through the window: the wall named in each, the
    // receivers with their holder, and a mnemonic on every button.
    void importQuestionsNameTheWallsAndHaveMnemonics() {
        AddReceivers();
        StoreWalls();
        QtImportQuestions questions([] {});
        test::BoxDriver boxes;
        QStringList buttons;
        bool mnemonicWorked = false;
        auto take = [&](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
        };
        // The twin of Stage, which also lists Foyer's 11: asked twice.
        const uint8_t ids[8] = {12, 0, 0, 0, 11, 0, 0, 0};
        manage::WallRecord r;
        r.version = 2;
        r.type = model::kMirrorWall;
        r.name = "Stage";
        r.serial = 200;
        r.date = 0x07E30518;
        r.rows = r.columns = 1;
        r.count = 2;
        r.receivers = ids;
        boxes.Then([&](QMessageBox* box) {
            take(box);
            test::SaveScreenshot(box, QStringLiteral("one_wall_import_question_exists"));
            // Alt+Y answers Yes.
            box->activateWindow();
            (void)QTest::qWaitForWindowActive(box, 1000);  // offscreen windows may never be "active"
            // Through the window, as the system delivers keys: shortcuts are
            // matched there.
            QTest::keyClick(box->windowHandle(), Qt::Key_Y, Qt::AltModifier);
            // A mnemonic clicks the button animated, a moment later.
            QPointer<QMessageBox> guard(box);
            (void)QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 1000);
            mnemonicWorked = !guard || !guard->isVisible();
            if (!guard) return;
            if (box->isVisible()) box->button(QMessageBox::Yes)->click();
        });
        boxes.Then([&](QMessageBox* box) {
            take(box);
            test::SaveScreenshot(box, QStringLiteral("one_wall_import_question_conflict"));
            test::PressTask(3010)(box);
        });
        manage::ImportReport report;
        manage::ImportWallRecord(r, questions, &report);
        QCOMPARE(boxes.unexpected, QStringList());
        QCOMPARE(boxes.texts.size(), 2);
        QCOMPARE(boxes.texts[0], QStringLiteral("\"Stage\" in the file is the stored wall \"Stage\".\n"
                                                "The wall exist, replace it ?"));
        QCOMPARE(boxes.texts[1], QStringLiteral("\"Stage\" in the file lists receivers of other walls:\n"
                                                "11 Screen 1 in \"Foyer\"\nThe same receiver(s) exist.\n"));
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"&Cancel", "&Ignore", "&No", "&Replace", "&Yes"}));
        QVERIFY(mnemonicWorked);
        QCOMPARE(MnemonicText(QStringLiteral("Ers&etzen")), QStringLiteral("Ers&etzen"));
        QCOMPARE(int(report.records.size()), 1);
        QCOMPARE(int(report.records[0].tookFrom.size()), 1);
        QCOMPARE(Members(1), (std::vector<uint32_t>{12, 11}));
        QVERIFY(Members(0).empty());
    }
};

QTEST_MAIN(OneWallEditorsTest)
#include "one_wall_editors_test.moc"
