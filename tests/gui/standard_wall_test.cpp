// SPDX-License-Identifier: GPL-3.0-or-later
// The standard wall editor and the receiver drag and drop: a new wall and a
// stored one, the grid, drops from the list and between cells, the cell menu,
// Save, Cancel and leaving the page, driven by synthesised mouse events.
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <memory>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "uikit/drawing.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "devices/commands.h"
#include "devices/ui/page_events_qt.h"
#include "drag_util.h"
#include "gui_test_util.h"
#include "management_test_util.h"
#include "model/events.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/core/wall_capture.h"
#include "walls/ui/bezel_dialog.h"
#include "walls/ui/drag.h"
#include "walls/ui/standard_wall_page.h"
#include "walls/ui/wall_editor.h"
#include "model/wall_record.h"

using namespace jyt;
using namespace jyt::ui;

namespace {

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

using test::Centre;
using test::Drag;
using test::Mouse;
using test::Move;
using test::Release;

QString Text(QWidget* page, int id) { return ControlText(FindControl(page, id)); }
uint32_t Selected(uint32_t id) { return store::ReadDword("", id, "Selected"); }

// A stored standard wall n of across x lines with the cell texts given.
void StoreWall(uint32_t n, const char* name, uint32_t across, uint32_t lines, std::vector<std::string> cells,
               const char* tx = "") {
    const std::string p = model::WallPath(n);
    store::SetDword(p, "Type", 0);
    store::SetString(p, "WallName", name);
    store::SetDword(p, "Rows", across);
    store::SetDword(p, "Columns", lines);
    store::SetString(p, "TxName", tx);
    for (size_t i = 0; i < cells.size(); ++i) store::SetString(p, "RxName" + std::to_string(i), cells[i]);
}

// Answers the next modal message box and remembers its text: with the button
// given, else by accepting it.
void AnswerNextBox(QString* text, QMessageBox::StandardButton button = QMessageBox::NoButton, int tries = 200) {
    QTimer::singleShot(10, [text, button, tries] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *text = box->text();
            if (QAbstractButton* b = box->button(button)) b->click();
            else box->accept();
        } else if (tries > 0) {
            AnswerNextBox(text, button, tries - 1);
        }
    });
}

}  // namespace

class StandardWallTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempStore> store_;
    std::unique_ptr<test::TextFile> texts_;
    std::unique_ptr<MainDialog> main_;
    std::unique_ptr<QtPageEvents> events_;
    std::unique_ptr<WallReceivers> rx_;

    // Known receivers 11..14, connected, with MAC addresses.
    void AddReceivers() {
        for (uint32_t id = 11; id <= 14; ++id) {
            rx_->Connect(id);
            store::WriteString("", id, "MacAddress", "02:4a:59:00:00:" + std::to_string(id));
        }
    }

    StandardWallPage* Open(int editedWall) {
        ShowPage(test::EditorRequest(kWallStandard, editedWall));
        FlushDeletes();
        QCoreApplication::processEvents();  // the posted new-wall command
        return qobject_cast<StandardWallPage*>(PageHandle(kPageWalls));
    }

    void DragFromList(StandardWallPage* page, uint32_t id, int dx, int dy) {
        QVERIFY(test::DragFromList(page->Receivers(), id, dx, dy));
    }
    void DragFromCell(StandardWallPage* page, int i) { test::DragFromCell(page->Cell(i)); }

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

    void newWallStartsOneByOneWithTheNextNumber() {
        StoreWall(0, "First", 1, 1, {""});
        AddReceivers();
        StandardWallPage* page = Open(-1);
        QVERIFY(page);
        QCOMPARE(Text(page, 2005), QStringLiteral("Wall1"));
        QVERIFY(page->State().composing);
        for (int id : {2012, 2013}) QCOMPARE(qobject_cast<QComboBox*>(FindControl(page, id))->currentText(), "1");
        QVERIFY(page->Cell(0)->isVisible());
        for (int i = 1; i < 25; ++i) QVERIFY(!page->Cell(i)->isVisible());
        // The list: every receiver, the filler's text, the last one selected.
        ListBox* list = page->Receivers();
        QCOMPARE(list->count(), 4);
        QCOMPARE(list->item(0)->text(), QStringLiteral("      11                    02:4a:59:00:00:11"));
        QCOMPARE(list->currentRow(), 3);
        QCOMPARE(store::ReadDword("", 12, "Mirror", nullptr), 0u);

        // Rows 3, Columns 2: two lines of three; cell 3 opens the second line.
        auto* rows = qobject_cast<QComboBox*>(FindControl(page, 2012));
        auto* columns = qobject_cast<QComboBox*>(FindControl(page, 2013));
        rows->setCurrentIndex(2);
        emit rows->activated(2);
        columns->setCurrentIndex(1);
        emit columns->activated(1);
        QCOMPARE(page->State().across, 3);
        QCOMPARE(page->State().lines, 2);
        int shown = 0;
        for (int i = 0; i < 25; ++i) shown += page->Cell(i)->isVisible();
        QCOMPARE(shown, 6);
        QCOMPARE(page->Cell(3), FindControl(page, 2103));
        QCOMPARE(page->Cell(3)->x(), page->Cell(0)->x());
        QVERIFY(page->Cell(3)->y() > page->Cell(0)->y());
        QCOMPARE(page->Cell(2)->y(), page->Cell(0)->y());
        QVERIFY(page->Cell(1)->x() > page->Cell(0)->x());
        // Every control of the page has a name.
        for (QWidget* w : page->findChildren<QWidget*>())
            if (ControlId(w) >= 0) QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    }

    // 4 pixels start nothing, 5 do; a changed selection or Shift/Ctrl stop it.
    void listDragStartsAtFivePixelsWithTheSameEntry() {
        AddReceivers();
        StandardWallPage* page = Open(-1);
        struct Case {
            int dx, dy;
            bool starts;
        };
        for (const Case& c : {Case{4, 4, false}, Case{0, 5, true}, Case{5, 0, true}, Case{-5, 1, true}}) {
            DragFromList(page, 12, c.dx, c.dy);
            QCOMPARE(Dragging(), c.starts);
            if (c.starts) {
                QCOMPARE(Drag().draggedReceiver, 12u);
                QCOMPARE(Drag().text, QStringLiteral("12"));
            }
            ResetDragState();
        }
        // The selection changes between the first move and the fifth pixel.
        ListBox* list = page->Receivers();
        list->setCurrentRow(list->FindData(12));
        const QPoint at = list->visualItemRect(list->currentItem()).center();
        Move(list->viewport(), at);
        list->setCurrentRow(list->FindData(13));
        Move(list->viewport(), at + QPoint(0, 6));
        QVERIFY(!Dragging());
        Move(list->viewport(), at, Qt::ControlModifier);
        // A move with Shift held counts as none and restarts the count.
        list->setCurrentRow(list->FindData(12));
        Move(list->viewport(), at);
        Move(list->viewport(), at + QPoint(0, 9), Qt::ShiftModifier);
        QVERIFY(!Dragging());
        Move(list->viewport(), at + QPoint(0, 9));
        QVERIFY(!Dragging());  // the first move of a new count
        Move(list->viewport(), at + QPoint(0, 14));
        QVERIFY(Dragging());
    }

    // The floating window: alpha 155, 80 x 60, the capture, centred on the
    // cursor every 30 ms; the release drops on the cell under it.
    void dragFromListPlacesIntoACell() {
        AddReceivers();
        StandardWallPage* page = Open(-1);
        DragFromList(page, 12, 0, 6);
        QWidget* floating = FloatingDragWindow();
        QVERIFY(floating);
        QCOMPARE(qRound(floating->windowOpacity() * 255), 155);
        QCOMPARE(floating->size(), QSize(80, 60));
        QCOMPARE(QWidget::mouseGrabber(), floating);
        // The re-centring timer never fires before its 30 ms.
        const QList<QTimer*> timers = floating->findChildren<QTimer*>();
        QCOMPARE(timers.size(), 1);
        QCOMPARE(timers[0]->interval(), 30);
        QCOMPARE(timers[0]->timerType(), Qt::PreciseTimer);
        {
            // Tick k comes no earlier than k x 30 ms after the start (a late
            // tick does not push the later ones back).
            QElapsedTimer clock;
            std::vector<qint64> ticks;
            auto c = connect(timers[0], &QTimer::timeout, [&] { ticks.push_back(clock.nsecsElapsed()); });
            timers[0]->start();
            clock.start();
            QVERIFY(QTest::qWaitFor([&] { return ticks.size() >= 6; }, 2000));
            disconnect(c);
            for (size_t k = 0; k < ticks.size(); ++k) {
                if (qEnvironmentVariableIsSet("JYT_TIMER_REPORT")) qInfo("tick %zu at %lld us", k + 1, ticks[k] / 1000);
                QVERIFY(ticks[k] >= qint64(k + 1) * 30'000'000 - 200'000);
            }
        }
        QWidget* cell = page->Cell(0);
        const QPoint target = cell->mapToGlobal(Centre(cell));
        Move(cell, Centre(cell));
        QCOMPARE(Drag().cursor, target);
        QTest::qWait(45);
        QCOMPARE(floating->geometry().topLeft(), target - QPoint(40, 30));
        // A picture of the drag in progress, the floating window over the page.
        QPixmap shot = main_->grab();
        {
            QPainter p(&shot);
            p.setOpacity(155 / 255.0);
            p.drawPixmap(main_->mapFromGlobal(floating->geometry().topLeft()), floating->grab());
        }
        const QString dir = qEnvironmentVariable("JYT_SCREENSHOT_DIR");
        if (!dir.isEmpty()) shot.save(dir + "/standard_wall_drag.png");

        Release(cell, Centre(cell));
        QVERIFY(!Dragging());
        QVERIFY(QWidget::mouseGrabber() != floating);
        QCOMPARE(page->State().cells[0], 12u);
        QCOMPARE(Text(page, 2100), QStringLiteral("12"));
        QCOMPARE(Drag().draggedReceiver, 0u);
        QCOMPARE(Drag().sourceCell, -1);
        // Placed, not yet a member: it cannot be dragged a second time.
        QCOMPARE(Selected(12), 0u);
        DragFromList(page, 12, 0, 6);
        QVERIFY(!Dragging());
        // A release over nothing drops nothing.
        DragFromList(page, 13, 0, 6);
        QVERIFY(Dragging());
        Release(page, {2, 2});
        QVERIFY(!Dragging());
        QVERIFY(!page->Holds(13));
    }

    // Cell drags: ten counted moves over one occupied cell; moves, evictions,
    // the waste bin and the own cell.
    void cellDragsMoveEvictAndRemove() {
        AddReceivers();
        StoreWall(0, "Hall", 2, 2, {"11", "12", "", "99"});
        StandardWallPage* page = Open(0);
        QCOMPARE(Selected(11), 1u);  // the membership refresh
        QVERIFY(page->Cell(3)->isVisible());
        // Known receiver on 137, empty cell on 134, a receiver without a
        // record on 147 (the red question mark).
        auto painted = [&](int i) { return page->Cell(i)->grab().toImage(); };
        QCOMPARE(painted(0).pixel(12, 30), LoadBitmap(kBmpCellKnown).pixel(12, 30));
        QCOMPARE(painted(2).pixel(12, 30), LoadBitmap(kBmpCellEmpty).pixel(12, 30));
        QVERIFY(LoadBitmap(kBmpCellKnown).pixel(12, 30) != LoadBitmap(kBmpCellEmpty).pixel(12, 30));
        const QImage unknown = painted(3);
        int red = 0;
        for (int y = 0; y < unknown.height(); ++y)
            for (int x = 0; x < unknown.width(); ++x) red += unknown.pixel(x, y) == qRgb(220, 0, 0);
        QVERIFY(red > 20);
        QVERIFY(!FindControl(page, 2012)->isVisible());  // a stored wall keeps its size

        // Moves over an empty cell never start; Shift or Ctrl count as none.
        for (int k = 0; k < 15; ++k) Move(page->Cell(2), Centre(page->Cell(2)));
        QVERIFY(!Dragging());
        QWidget* c1 = page->Cell(1);
        Move(c1, Centre(c1));  // makes it the last cell
        for (int k = 0; k < 9; ++k) Move(c1, Centre(c1));
        QVERIFY(!Dragging());
        Move(c1, Centre(c1), Qt::ShiftModifier);
        Move(c1, Centre(c1), Qt::ControlModifier);
        QVERIFY(!Dragging());
        Move(c1, Centre(c1));  // the tenth counted move
        QVERIFY(Dragging());
        QCOMPARE(Drag().sourceCell, 1);
        QCOMPARE(Drag().text, QStringLiteral("12"));

        // Onto its own cell: nothing changes, nothing is written.
        Release(c1, Centre(c1));
        QCOMPARE(page->State().cells[1], 12u);
        QCOMPARE(Selected(12), 1u);

        // Onto an occupied cell: the occupant leaves, the source ends empty.
        DragFromCell(page, 1);
        QVERIFY(Dragging());
        QWidget* c0 = page->Cell(0);
        Release(c0, Centre(c0));
        QCOMPARE(page->State().cells[0], 12u);
        QCOMPARE(page->State().cells[1], 0u);
        QCOMPARE(Text(page, 2101), QString());
        QCOMPARE(Selected(11), 0u);
        QCOMPARE(Selected(12), 0u);

        // Onto the waste bin: out of the wall.
        DragFromCell(page, 0);
        QWidget* bin = FindControl(page, kWasteBin);
        Release(bin, Centre(bin));
        QCOMPARE(page->State().cells[0], 0u);
        QVERIFY(!page->Holds(12));
    }

    // The cell menu offers the free receivers only; choosing one fills the
    // cell, also for the cells beyond the first 16.
    void cellMenuOffersFreeReceivers() {
        AddReceivers();
        StoreWall(0, "Hall", 1, 1, {"11"});
        StandardWallPage* page = Open(-1);
        for (auto [box, index] : {std::pair{2012, 4}, std::pair{2013, 4}}) {
            auto* b = qobject_cast<QComboBox*>(FindControl(page, box));
            b->setCurrentIndex(index);
            emit b->activated(index);
        }
        page->RunCommand(CellMenuCommand(3, 13), kClicked);
        std::vector<MenuItem> offered;
        page->Drag().SetCellMenuRunner([&](QWidget* owner, const std::vector<MenuItem>& items, QPoint) {
            offered = items;
            return owner == page && !items.empty() ? items.front().id : 0;
        });
        QWidget* cell = page->Cell(20);
        Release(cell, Centre(cell), Qt::RightButton);
        // 11 is a member of wall 0, 13 sits in cell 3: 12 and 14 are free.
        QCOMPARE(int(offered.size()), 2);
        QCOMPARE(offered[0].text, QStringLiteral("12          02:4a:59:00:00:12"));
        QCOMPARE(offered[1].text.left(2), QStringLiteral("14"));
        QCOMPARE(page->State().cells[20], 12u);
        QCOMPARE(Text(page, 2120), QStringLiteral("12"));
        int cellOf = -1;
        uint32_t idOf = 0;
        QVERIFY(DecodeCellMenuCommand(offered[1].id, &cellOf, &idOf));
        QCOMPARE(cellOf, 20);
        QCOMPARE(idOf, 14u);
        QVERIFY(offered[1].id > 20000 + 100000);
        // A member of another wall is not offered by the menu, but it can be
        // dragged: its drop asks whether to move it. One in a cell of this wall
        // cannot, and the drag says why.
        DragFromList(page, 11, 0, 8);
        QVERIFY(Dragging());
        ResetDragState();
        DragFromList(page, 13, 0, 8);
        QVERIFY(!Dragging());
        QCOMPARE(page->Drag().RefusalNote(), QStringLiteral("13 is in cell 4 already: drag it from its cell."));
        // The list shows members and placed receivers as taken (136), the
        // selected free one on 132, the other free ones on 133.
        ListBox* list = page->Receivers();
        list->setCurrentRow(list->FindData(14));
        const QImage shown = list->viewport()->grab().toImage();
        auto colour = [&](uint32_t id) {
            const QRect r = list->visualItemRect(list->item(list->FindData(id)));
            return QColor(shown.pixel(r.left() + 5, r.top() + 5));
        };
        QCOMPARE(colour(11), QColor(220, 220, 220));
        QCOMPARE(colour(12), QColor(220, 220, 220));
        QCOMPARE(colour(13), QColor(220, 220, 220));
        QCOMPARE(colour(14), QColor(118, 182, 243));
        list->setCurrentRow(-1);
        list->clearSelection();
        QCOMPARE(QColor(list->viewport()->grab().toImage().pixel(
                     list->visualItemRect(list->item(list->FindData(14))).topLeft() + QPoint(5, 5))),
                 QColor(255, 255, 255));
        test::SaveScreenshot(main_.get(), "standard_wall_composed");
    }
    // The keyboard's way into the cells: Enter on the list places the selected
    // receiver into the cell that had the focus last (else the first empty
    // one), the list's menu into any shown cell; the Menu key and Shift+F10
    // open a focused cell's menu; Delete empties a cell. Members of a stored
    // wall and placed receivers are refused as the drag refuses them.
    void keyboardFillsAndEmptiesCells() {
        AddReceivers();
        StoreWall(0, "Hall", 1, 1, {"11"});
        StandardWallPage* page = Open(-1);
        for (auto [box, index] : {std::pair{2012, 2}, std::pair{2013, 1}}) {  // 3 across, 2 lines
            auto* b = qobject_cast<QComboBox*>(FindControl(page, box));
            b->setCurrentIndex(index);
            emit b->activated(index);
        }
        ListBox* list = page->Receivers();
        QCOMPARE(page->TargetCell(), 0);  // no cell had the focus: the first empty one
        list->setFocus();
        list->setCurrentRow(list->FindData(12));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(page->State().cells[0], 12u);
        QCOMPARE(Text(page, 2100), QStringLiteral("12"));
        QTest::keyClick(list, Qt::Key_Return);  // placed already: refused
        QCOMPARE(page->State().cells[1], 0u);
        // A member of Hall: the keyboard asks as a drop does; No keeps it there.
        list->setCurrentRow(list->FindData(11));
        QString asked;
        AnswerNextBox(&asked, QMessageBox::No);
        QTest::keyClick(list, Qt::Key_Enter);
        QCOMPARE(page->State().cells[1], 0u);
        QVERIFY2(asked.endsWith(QStringLiteral("Move it from \"Hall\"?")), qPrintable(asked));
        AnswerNextBox(&asked, QMessageBox::No);
        QVERIFY(!page->PlaceSelectedReceiver());
        // The question had the focus; the window takes it back.
        main_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main_.get()));

        // The focus on cell 5 makes it the target, and shows.
        QWidget* cell = page->Cell(4);
        cell->setFocus();
        QVERIFY(cell->hasFocus());
        const QImage focused = cell->grab().toImage();
        QCOMPARE(QColor(focused.pixel(2, cell->height() / 2)), kFocusFrame);
        QCOMPARE(page->TargetCell(), 4);
        list->setFocus();
        list->setCurrentRow(list->FindData(13));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(page->State().cells[4], 13u);
        QVERIFY(QColor(page->Cell(4)->grab().toImage().pixel(2, cell->height() / 2)) != kFocusFrame);

        // The cell menu from the keyboard, on the focused cell; the keyboard's
        // context-menu event opens nothing more.
        std::vector<std::vector<MenuItem>> shown;
        int choose = -1;
        page->Drag().SetCellMenuRunner([&](QWidget*, const std::vector<MenuItem>& items, QPoint) {
            shown.push_back(items);
            return choose < 0 ? 0 : items[size_t(choose)].id;
        });
        QWidget* third = page->Cell(2);
        third->setFocus();
        QTest::keyClick(third, Qt::Key_Menu);
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].size(), size_t(1));  // 14 is the only free one
        QCOMPARE(shown[0][0].text.left(2), QStringLiteral("14"));
        choose = 0;
        QTest::keyClick(third, Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(page->State().cells[2], 14u);
        QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, {5, 5}, third->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(third, &keyboard);
        QCOMPARE(shown.size(), size_t(2));

        // Delete empties the focused cell as the waste bin does.
        QTest::keyClick(third, Qt::Key_Delete);
        QCOMPARE(page->State().cells[2], 0u);
        QVERIFY(!page->Holds(14));

        // The list's menu: one entry per shown cell, disabled without a free
        // receiver selected; choosing places there.
        shown.clear();
        choose = -1;
        list->setFocus();
        list->setCurrentRow(list->FindData(12));  // placed: nothing to offer
        QTest::keyClick(list, Qt::Key_Menu);
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].size(), size_t(6));
        QCOMPARE(shown[0][5].text, QStringLiteral("Place in cell 6"));
        QVERIFY(!shown[0][5].enabled);
        list->setCurrentRow(list->FindData(14));
        choose = 5;
        QContextMenuEvent mouse(QContextMenuEvent::Mouse, {5, 5}, list->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(list->viewport(), &mouse);
        QCOMPARE(shown.size(), size_t(2));
        QVERIFY(shown[1][5].enabled);
        QCOMPARE(page->State().cells[5], 14u);
        QCOMPARE(Text(page, 2105), QStringLiteral("14"));
    }


    // Show all receivers ID: the state, the label and identify to every receiver.
    void showAllIdsToggles() {
        AddReceivers();
        texts_->Write("[0x0409]\n2009=IDs on\n1010=IDs off\n");
        StandardWallPage* page = Open(-1);
        QCOMPARE(Text(page, 2009), QStringLiteral("IDs on"));
        rx_->Clear();
        qobject_cast<QPushButton*>(FindControl(page, 2009))->click();
        QVERIFY(devices::g_showAllIds);
        QCOMPARE(Text(page, 2009), QStringLiteral("IDs off"));
        for (uint32_t id = 11; id <= 14; ++id) {
            QCOMPARE(rx_->Properties(id), std::vector<uint8_t>{28});
            QCOMPARE(int(rx_->Sets(id)[0].data[0]), 1);
        }
        // Save turns them off again.
        page->RunCommand(CellMenuCommand(0, 12), kClicked);
        rx_->Clear();
        page->RunCommand(2003, kClicked);
        QVERIFY(!devices::g_showAllIds);
        QCOMPARE(int(rx_->Sets(11).back().property), 28);
        QCOMPARE(int(rx_->Sets(11).back().data[0]), 0);
    }

    // Save of a moved member: control mode 0 first, then its new tile.
    void saveSendsHardwareModeThenTheNewTile() {
        AddReceivers();
        store::SetDword(store::RecordPath("", 90), "Role", 2);
        store::SetDword(store::RecordPath("", 90), "StationId", 90);
        store::SetDword(store::RecordPath("", 90), "ChannelID", 4);
        StoreWall(0, "Hall", 2, 1, {"11", ""}, "90");
        StandardWallPage* page = Open(0);
        page->State().cells = {};
        page->State().cells[1] = 11;  // moved from cell 0 to cell 1
        page->Bezels() = {3.9f, 4, 5, 6};
        rx_->Clear();
        page->RunCommand(2003, kClicked);
        FlushDeletes();
        const std::vector<SentSet> sets = rx_->Sets(11);
        QVERIFY(sets.size() >= 3);
        QCOMPARE(int(sets[0].property), 24);
        QCOMPARE(int(sets[0].data[0]), 0);
        QCOMPARE(int(sets[1].property), 24);
        QCOMPARE(int(sets[1].data[0]), 5);
        QCOMPARE(int(sets[2].property), 30);
        QCOMPARE(int(sets[2].data[50]), 2);  // tile 2
        QCOMPARE(store::ReadString("Walls", 0, "RxName1"), std::string("11"));
        QCOMPARE(store::ReadString("Walls", 0, "RxName0"), std::string(""));
        QCOMPARE(store::ReadDword("Walls", 0, "BezelLeft"), 3u);
        QCOMPARE(Selected(11), 1u);
        QCOMPARE(CurrentPage().page, int(kPageManagement));
        QVERIFY(PageHandle(kPageManagement));
    }

    // Leaving the page unsaved: a tab change whose question is answered
    // Discard stores nothing; a moved and cancelled member ends with Selected 0.
    void leavingWithoutSaveStoresNothing() {
        AddReceivers();
        StandardWallPage* page = Open(-1);
        page->RunCommand(CellMenuCommand(0, 12), kClicked);
        QCOMPARE(page->State().cells[0], 12u);
        test::BoxDriver boxes;
        boxes.Then(test::PressTask(kLeaveDiscard));
        emit main_->Tabs()->selectionChanged(kPageDevice);
        QCOMPARE(boxes.Pending(), 0);
        FlushDeletes();
        QVERIFY(!store::KeyExists("Walls"));
        QCOMPARE(Selected(12), 0u);

        StoreWall(0, "Hall", 2, 1, {"11", ""});
        page = Open(0);
        DragFromCell(page, 0);
        Release(page->Cell(1), Centre(page->Cell(1)));
        QCOMPARE(page->State().cells[1], 11u);
        page->RunCommand(2004, kClicked);
        FlushDeletes();
        QCOMPARE(Selected(11), 0u);
        QCOMPARE(CurrentPage().wallType, int(kWallChooser));
        QVERIFY(PageHandle(kPageWalls) != nullptr);
        // The next page start makes it a member again.
        Open(0);
        QCOMPARE(Selected(11), 1u);
    }

    // An imported 6 x 6 wall shows the cells that fit and writes none past 25.
    void oversizedWallStaysWithinTheCells() {
        AddReceivers();
        std::vector<std::string> cells(36, "");
        cells[24] = "13";
        cells[30] = "14";
        cells[5] = "12";
        StoreWall(0, "Big", 6, 6, cells);
        StandardWallPage* page = Open(0);
        QCOMPARE(page->State().cells[24], 13u);
        QCOMPARE(page->State().cells[5], 12u);  // kept, not shown (place 5)
        QVERIFY(page->Cell(24)->isVisible());
        QVERIFY(!page->Cell(5)->isVisible());
        QVERIFY(page->Cell(6)->isVisible());
        QCOMPARE(page->Cell(6)->x(), page->Cell(0)->x());
        page->RunCommand(2003, kClicked);
        FlushDeletes();
        QCOMPARE(store::ReadDword("Walls", 0, "Rows"), 6u);
        QCOMPARE(store::ReadString("Walls", 0, "RxName24"), std::string("13"));
        QCOMPARE(store::ReadString("Walls", 0, "RxName30"), std::string("14"));  // left as it was
        QVERIFY(!store::GetString(model::WallPath(0), "RxName25").value_or("").size());
    }

    // An imported wall may carry a name longer than the 16 characters the edit
    // takes from the operator (an import renamed "...(1)"): opening it keeps
    // the name, so leaving and saving write it unchanged.
    void longStoredNameIsKept() {
        AddReceivers();
        const QString name = QStringLiteral("ConferenceRoomAB(1)");
        StoreWall(0, name.toUtf8().constData(), 1, 1, {"11"});
        StandardWallPage* page = Open(0);
        QCOMPARE(Text(page, 2005), name);
        page->RunCommand(2004, kClicked);
        FlushDeletes();
        QCOMPARE(QString::fromStdString(store::ReadString("", 11, "WallName")), name);
        page = Open(0);
        page->RunCommand(2003, kClicked);
        FlushDeletes();
        QCOMPARE(QString::fromStdString(store::ReadString("Walls", 0, "WallName")), name);
        // A new wall still takes at most 16 characters.
        page = Open(-1);
        auto* edit = qobject_cast<QLineEdit*>(FindControl(page, 2005));
        edit->setText(QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
        QCOMPARE(edit->text().size(), 16);
    }

    // A cell text whose number no device can have (past 24 bits) is an empty
    // cell: opening and leaving the wall make no record of it.
    void impossibleStationIdInACellWritesNoRecord() {
        AddReceivers();
        StoreWall(0, "Hall", 2, 1, {"99999999999", "16777216"});
        StandardWallPage* page = Open(0);
        QCOMPARE(page->State().cells[0], 0u);
        QCOMPARE(page->State().cells[1], 0u);
        page->RunCommand(2004, kClicked);
        FlushDeletes();
        QVERIFY(!store::KeyExists("4294967295"));
        QVERIFY(!store::KeyExists("16777216"));
    }

    // All 255 numbers taken: no new wall, nothing stored.
    void noFreeWallNumber() {
        AddReceivers();
        {
            store::Batch batch;
            for (uint32_t n = 0; n < model::kWallNumbers; ++n) store::SetDword(model::WallPath(n), "Type", 0);
        }
        QString told;
        AnswerNextBox(&told);
        Open(-1);
        QCOMPARE(told, StandardWallPage::NoFreeNumberText());
        FlushDeletes();
        QCOMPARE(CurrentPage().wallType, int(kWallChooser));
        // Save of a new wall: told again, nothing stored, still composing.
        store::DeleteKeyTree(model::WallPath(7));
        StandardWallPage* page = Open(-1);
        QCOMPARE(Text(page, 2005), QStringLiteral("Wall7"));
        store::SetDword(model::WallPath(7), "Type", 1);
        page->RunCommand(CellMenuCommand(0, 12), kClicked);
        told.clear();
        AnswerNextBox(&told);
        page->RunCommand(2003, kClicked);
        QCOMPARE(told, StandardWallPage::NoFreeNumberText());
        QCOMPARE(Selected(12), 0u);
        QCOMPARE(store::ReadDword("Walls", 7, "Type"), 1u);
        QCOMPARE(PageHandle(kPageWalls), static_cast<QWidget*>(page));
    }

    // The drop message reaches the Walls page with its point, and the
    // Management page with the same point and parameter 0.
    void dropMessageReachesThePages() {
        struct Probe : QObject {
            std::vector<std::pair<QPoint, uint32_t>> got;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == DropEvent::EventType()) {
                    auto* d = static_cast<DropEvent*>(e);
                    got.emplace_back(d->ScreenPos(), d->LParam());
                }
                return false;
            }
        };
        Probe walls, management;
        AddReceivers();
        StandardWallPage* page = Open(-1);
        page->installEventFilter(&walls);
        DeliverDrop({300, 200});
        QCOMPARE(int(walls.got.size()), 1);
        QCOMPARE(walls.got[0].second, uint32_t(200 << 16 | 300));
        ShowPage({kPageManagement, 0});
        FlushDeletes();
        PageHandle(kPageManagement)->installEventFilter(&management);
        Drag().text = QStringLiteral("Camera");
        ShownDrag()->StartFloating({10, 10});
        Release(PageHandle(kPageManagement), {5, 7});
        QCOMPARE(int(management.got.size()), 1);
        QCOMPARE(management.got[0].first, PageHandle(kPageManagement)->mapToGlobal(QPoint(5, 7)));
        QCOMPARE(management.got[0].second, 0u);
        QCOMPARE(int(walls.got.size()), 1);
    }
};

QTEST_MAIN(StandardWallTest)
#include "standard_wall_test.moc"
