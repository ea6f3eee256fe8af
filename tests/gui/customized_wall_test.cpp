// SPDX-License-Identifier: GPL-3.0-or-later
// The customized wall editor: canvas layout and scale, drops from the list and
// of a monitor (drop region, clamping, waste bin), the edits and their
// clamping, monitor numbers, Apply/Save/Cancel, loading a stored wall (also one
// without a canvas size), the monitor label and a whole drag by mouse events.
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "uikit/fonts.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "devices/commands.h"
#include "drag_util.h"
#include "gui_test_util.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/core/wall_capture.h"
#include "walls/ui/canvas_size_dialog.h"
#include "walls/ui/customized_wall_page.h"
#include "walls/ui/drag.h"
#include "walls/ui/monitor_window.h"
#include "walls/ui/wall_clock.h"
#include "model/wall_record.h"

using namespace jyt;
using namespace jyt::ui;
using jyt::test::Drag;
using jyt::test::Mouse;

namespace {

constexpr uint32_t kSerial = 0x0E031B04;

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
void FlushPosted() {
    QCoreApplication::processEvents();
    FlushDeletes();
}

CustomizedWallPage* OpenPage(int editedWall = -1, int width = 2000, int height = 1500) {
    PageRequest request = test::EditorRequest(kWallCustomized, editedWall);
    request.canvas = CanvasSize{width, height};
    ShowPage(request);
    FlushDeletes();
    return qobject_cast<CustomizedWallPage*>(PageHandle(kPageWalls));
}

void AddReceiver(uint32_t id) {
    store::WriteDword("", id, "StationID", id);
    store::WriteDword("", id, "Role", 1);
    store::WriteString("", id, "MacAddress", "02:4a:59:00:00:01");
}

// A drop of a receiver from the list with the cursor at a canvas offset.
void DropReceiver(CustomizedWallPage* page, uint32_t id, QPoint canvasOffset, int w = 400, int h = 300) {
    DragSession& drag = page->Drag();
    drag.ResetSources();
    drag.State().draggedReceiver = id;
    drag.State().defaultMonitorWidth = w;
    drag.State().defaultMonitorHeight = h;
    page->Drop(page->mapToGlobal(page->CanvasRect().topLeft() + canvasOffset));
    FlushPosted();
}

void DropMonitor(CustomizedWallPage* page, int k, QPoint pagePoint) {
    page->Drag().ResetSources();
    page->Drag().State().sourceMonitor = k;
    page->Drop(page->mapToGlobal(pagePoint));
    FlushPosted();
}

uint32_t Working(uint32_t id, const char* name) { return store::ReadDword("tmp", id, name); }
QString Text(QWidget* page, int id) { return ControlText(FindControl(page, id)); }

// Types into an edit as the operator does (each key a change notification).
void Type(QWidget* page, int id, const QString& text) {
    auto* e = qobject_cast<QLineEdit*>(FindControl(page, id));
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}


// Every control of the page carries an accessible name.
QStringList Unnamed(QWidget* page) {
    QStringList r;
    for (QWidget* w : page->findChildren<QWidget*>())
        if (ControlId(w) >= 0 && w->accessibleName().isEmpty()) r << QString::number(ControlId(w));
    return r;
}

}  // namespace

class CustomizedWallTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempStore> store_;
    std::unique_ptr<test::TextFile> texts_;
    std::unique_ptr<MainDialog> main_;

private slots:
    void init() {
        store_ = std::make_unique<TempStore>();
        texts_ = std::make_unique<test::TextFile>();
        devices::g_showAllIds = false;
        ResetDragState();
        main_ = std::make_unique<MainDialog>();
        main_->Services().wallClock = [] { return model::ClockReading{2019, 5, 24, 14, 3, 27, 450}; };
        main_->show();
        InstallDragHooks();
    }
    void cleanup() {
        ResetDragState();
        main_.reset();
        FlushDeletes();
        texts_.reset();
        store_.reset();
    }

    // A new 2000 x 1500 wall: 400 x 300 pixels at 5 mm a pixel, the working
    // copy of an earlier visit gone, stale marks reset, one clock reading.
    void newWallLayout() {
        AddReceiver(700);
        store::WriteDword("", 700, "Customize", 5);
        store::SetDword("tmp/55", "X", 1);
        store::SetDword("Walls/0", "Type", 2);
        CustomizedWallPage* page = OpenPage();
        QVERIFY(page);
        QCOMPARE(CurrentPage().wallType, int(kWallCustomized));
        QCOMPARE(page->CanvasRect().size(), QSize(400, 300));
        QCOMPARE(page->Scale()->across, 5.0);
        QCOMPARE(page->Scale()->down, 5.0);
        QCOMPARE(FindControl(page, 1095)->size(), QSize(400, 300));
        QCOMPARE(Text(page, 1093), QStringLiteral("2000"));
        QCOMPARE(Unnamed(page), QStringList());
        QCOMPARE(Text(page, 1094), QStringLiteral("1500"));
        QCOMPARE(Text(page, 2005), QStringLiteral("Wall1"));
        QCOMPARE(page->Stamp().date, 0x07E30518u);
        QCOMPARE(page->Stamp().serial, kSerial);
        QVERIFY(!store::KeyExists("tmp"));
        QCOMPARE(store::ReadDword("", 700, "Customize"), 0u);
        QCOMPARE(page->Receivers()->count(), 1);
        CustomizedWallPage* tall = OpenPage(-1, 1500, 2000);
        QCOMPARE(tall->CanvasRect().size(), QSize(300, 400));
    }

    // Drops from the list: (100, 80) into the canvas lands at 300 x 250 mm; a
    // 4:3 display gets a quarter of the 2000 mm width, 500 x 375 mm (100 x 75
    // pixels); 10 pixels left of the canvas is refused, 10 right of it is
    // taken and pushed back inside.
    void dropsFromTheList() {
        for (uint32_t id : {700u, 701u, 702u}) AddReceiver(id);
        CustomizedWallPage* page = OpenPage();
        const QRect c = page->CanvasRect();
        DropReceiver(page, 700, {100, 80});
        MonitorWindow* m = page->Monitor(20000);
        QVERIFY(m);
        QCOMPARE(m->text(), QStringLiteral("700"));
        QCOMPARE(m->geometry(), QRect(c.left() + 60, c.top() + 50, 100, 75));
        QCOMPARE(Working(700, "X"), 300u);
        QCOMPARE(Working(700, "Y"), 250u);
        QCOMPARE(Working(700, "Width"), 500u);
        QCOMPARE(Working(700, "Height"), 375u);
        QCOMPARE(store::ReadDword("", 700, "Customize"), kSerial);
        QCOMPARE(page->SelectedMonitor(), 20000);
        QCOMPARE(Text(page, 1096), QStringLiteral("700"));
        QCOMPARE(Text(page, 1099), QStringLiteral("300"));
        QCOMPARE(Text(page, 1106), QStringLiteral("500"));
        QCOMPARE(Drag().draggedReceiver, 0u);

        DropReceiver(page, 701, {-10, 80});
        QCOMPARE(page->MonitorCount(), 1);
        QCOMPARE(store::ReadDword("", 701, "Customize"), 0u);
        QVERIFY(!store::KeyExists("tmp/701"));

        DropReceiver(page, 701, {c.width() + 10, 80});
        QCOMPARE(page->MonitorCount(), 2);
        QCOMPARE(page->Monitor(20001)->geometry().right(), c.right());
        QCOMPARE(Working(701, "X"), 1500u);
        // A display of more pixels than the canvas has millimetres still gets
        // a quarter of the width, with its own aspect ratio.
        DropReceiver(page, 702, {200, 150}, 2600, 900);
        QCOMPARE(Working(702, "Width"), 500u);
        QCOMPARE(Working(702, "Height"), 173u);
        QCOMPARE(Unnamed(page), QStringList());  // monitors too
        QCOMPARE(Working(702, "X"), 800u);
        QCOMPARE(page->Monitor(20002)->width(), 100);
    }

    // The edits: a width past the canvas shows the canvas width, a width that
    // sticks out moves the monitor left; X and Y stop at the edge; the size
    // edits are enabled only for a receiver whose MonitorState is 1.
    void editsClampAndFollowTheDisplayState() {
        AddReceiver(700);
        AddReceiver(701);
        store::WriteDword("", 701, "MonitorState", 1);
        CustomizedWallPage* page = OpenPage();
        const QRect c = page->CanvasRect();
        DropReceiver(page, 700, {100, 80});
        for (int id : {1106, 1109, 1107, 1108}) QVERIFY(!FindControl(page, id)->isEnabled());
        DropReceiver(page, 701, {200, 150});
        for (int id : {1106, 1109, 1107, 1108}) QVERIFY(FindControl(page, id)->isEnabled());
        QCOMPARE(page->SelectedMonitor(), 20001);
        MonitorWindow* m = page->Monitor(20001);

        Type(page, 1099, "1700");  // 500 mm wide, sticks out: back to the edge
        QCOMPARE(Text(page, 1099), QStringLiteral("1500"));
        QCOMPARE(Working(701, "X"), 1500u);
        QCOMPARE(m->x(), c.left() + 300);
        Type(page, 1106, "600");  // 1500 + 600 > 2000: moves left
        QCOMPARE(Working(701, "Width"), 600u);
        QCOMPARE(Text(page, 1099), QStringLiteral("1400"));
        QCOMPARE(Working(701, "X"), 1400u);
        QCOMPARE(m->geometry(), QRect(c.left() + 280, m->y(), 120, 75));
        Type(page, 1106, "2500");
        QCOMPARE(Text(page, 1106), QStringLiteral("2000"));
        QCOMPARE(Working(701, "Width"), 2000u);
        QCOMPARE(Text(page, 1099), QStringLiteral("0"));
        QCOMPARE(Working(701, "X"), 0u);
        Type(page, 1109, "1000");
        QCOMPARE(Working(701, "Height"), 1000u);
        QCOMPARE(Working(701, "Y"), 500u);  // 1000 + 1000 > 1500
        QCOMPARE(m->height(), 200);
        // The up-down arrows step the edit and apply it.
        auto* arrows = qobject_cast<UpDown*>(FindControl(page, 1105));
        arrows->Step(1);
        QCOMPARE(Working(701, "Y"), 500u);  // stopped at the edge
        arrows->Step(-1);
        QCOMPARE(Working(701, "Y"), 499u);
        // Selecting the other monitor shows its values.
        page->Monitor(20000)->click();
        QCOMPARE(page->SelectedMonitor(), 20000);
        QCOMPARE(Text(page, 1096), QStringLiteral("700"));
        QCOMPARE(Text(page, 1100), QStringLiteral("250"));
        QVERIFY(!FindControl(page, 1106)->isEnabled());
    }

    // A monitor moved by a drop keeps its size and stays inside; on the waste
    // bin it goes with its mark and working copy, and its number is not reused.
    void monitorDropsAndWasteBin() {
        for (uint32_t id : {700u, 701u, 702u}) AddReceiver(id);
        CustomizedWallPage* page = OpenPage();
        const QRect c = page->CanvasRect();
        DropReceiver(page, 700, {100, 80});
        DropReceiver(page, 701, {300, 200});
        DropMonitor(page, 0, c.bottomRight() + QPoint(20, 20));
        QCOMPARE(page->Monitor(20000)->geometry(), QRect(c.right() + 1 - 100, c.bottom() + 1 - 75, 100, 75));
        QCOMPARE(Working(700, "X"), 1500u);
        QCOMPARE(Working(700, "Y"), 1125u);
        QCOMPARE(page->SelectedMonitor(), 20000);
        DropMonitor(page, 0, c.topLeft() - QPoint(1, 0));  // outside: nothing
        QCOMPARE(Working(700, "X"), 1500u);
        // A size that is no whole number of pixels: pushed against the far
        // edge, the monitor still ends inside the canvas in millimetres.
        store::WriteDword("tmp", 701, "Width", 399);
        store::WriteDword("tmp", 701, "Height", 299);
        DropMonitor(page, 1, c.bottomRight() + QPoint(20, 20));
        QCOMPARE(Working(701, "X"), 2000u - 399u);
        QCOMPARE(Working(701, "Y"), 1500u - 299u);

        QWidget* bin = FindControl(page, 2125);
        DropMonitor(page, 0, bin->geometry().center());
        QVERIFY(!page->Monitor(20000));
        QCOMPARE(store::ReadDword("", 700, "Customize"), 0u);
        QVERIFY(!store::KeyExists("tmp/700"));
        QCOMPARE(page->SelectedMonitor(), 0);
        QCOMPARE(Text(page, 1096), QString());
        QCOMPARE(Text(page, 1099), QString());
        DropReceiver(page, 702, {50, 50});
        QVERIFY(page->Monitor(20002));
        QCOMPARE(page->Monitor(20002)->text(), QStringLiteral("702"));
        QCOMPARE(page->MonitorCount(), 3);
        QCOMPARE(page->Drag().MonitorCount(), 3);
    }

    // A wall made in the first tenth of a second after midnight has the serial
    // 0, which is also the mark of a receiver not on the canvas: a receiver
    // that has a monitor is still placed only once.
    void aReceiverIsPlacedOnce() {
        AddReceiver(700);
        main_->Services().wallClock = [] { return model::ClockReading{2019, 5, 24, 0, 0, 0, 50}; };
        CustomizedWallPage* page = OpenPage();
        QCOMPARE(page->Stamp().serial, 0u);
        DropReceiver(page, 700, {100, 80});
        DropReceiver(page, 700, {300, 200});
        QCOMPARE(page->MonitorCount(), 1);
        QVERIFY(!page->Monitor(20001));
        QCOMPARE(Working(700, "X"), 300u);
        QCOMPARE(page->SelectedMonitor(), 20000);
    }

    // Apply stores a new wall under the next number and configures the
    // receivers that have a GroupId; Apply again writes the same number; Cancel
    // keeps the stored wall; Save deletes the working copy and leaves.
    void applySaveCancel() {
        WallReceivers rx;
        for (uint32_t id : {700u, 701u}) {
            rx.Connect(id);
            AddReceiver(id);
        }
        store::WriteDword("", 700, "GroupId", 4);
        store::SetDword("Walls/0", "Type", 0);
        CustomizedWallPage* page = OpenPage(-1, 4000, 2000);
        DropReceiver(page, 700, {40, 30});   // corner 0, 0
        DropReceiver(page, 701, {200, 100});
        qobject_cast<QLineEdit*>(FindControl(page, 2005))->setText("Stage");
        rx.Clear();
        qobject_cast<QPushButton*>(FindControl(page, 1092))->click();
        model::CustomizedWall w;
        QVERIFY(model::ReadCustomizedWall(1, &w));
        QCOMPARE(w.header.type, 2u);
        QCOMPARE(w.header.name, std::string("Stage"));
        QCOMPARE(w.header.serial, kSerial);
        QCOMPARE(w.width, 4000u);
        QCOMPARE(w.height, 2000u);
        QCOMPARE(w.monitors.size(), size_t(2));
        QCOMPARE(w.monitors[0].stationId, 700u);
        QCOMPARE(w.monitors[1].x, 1600u);  // (200 - 40) x 10 mm
        QCOMPARE(w.monitors[1].y, 700u);
        std::vector<uint8_t> sent = rx.Properties(700);
        QCOMPARE(sent, (std::vector<uint8_t>{24, 31, 25}));
        const std::vector<uint8_t> window = rx.Sets(700)[1].data;
        QCOMPARE(Le32At(window, 0), 4000u);
        QCOMPARE(Le32At(window, 32), 1000u);  // a quarter of the width
        QVERIFY(rx.Properties(701).empty());  // no GroupId: stored, not configured
        QVERIFY(store::KeyExists("tmp/700"));

        DropMonitor(page, 1, page->CanvasRect().topLeft() + QPoint(340, 130));
        qobject_cast<QPushButton*>(FindControl(page, 1092))->click();
        QVERIFY(!store::KeyExists("Walls/2"));
        QVERIFY(model::ReadCustomizedWall(1, &w));
        QCOMPARE(w.monitors[1].x, 3000u);
        qobject_cast<QPushButton*>(FindControl(page, 1090))->click();
        FlushDeletes();
        QCOMPARE(CurrentPage().page, int(kPageWalls));
        QCOMPARE(CurrentPage().wallType, int(kWallChooser));
        QVERIFY(model::ReadCustomizedWall(1, &w));
        QCOMPARE(w.monitors.size(), size_t(2));

        page = OpenPage(1);
        QCOMPARE(page->MonitorCount(), 2);
        devices::g_showAllIds = true;
        qobject_cast<QPushButton*>(FindControl(page, 1091))->click();
        FlushDeletes();
        QVERIFY(!store::KeyExists("tmp"));
        QVERIFY(!devices::g_showAllIds);
        QCOMPARE(CurrentPage().page, int(kPageManagement));
    }

    // A stored wall opens with its monitors where the records put them, marks
    // and working copy written, list marks kept; a wall without a canvas size
    // opens with a message, no monitors, and Apply and Save disabled.
    void loadsAStoredWall() {
        for (uint32_t id : {700u, 701u, 702u}) AddReceiver(id);
        store::WriteDword("", 702, "Customize", 3);  // a mark the list keeps
        auto store = [](uint32_t n, uint32_t w, uint32_t h) {
            const std::string p = model::WallPath(n);
            store::SetDword(p, "Type", 2);
            store::SetDword(p, "sn", 0x01020304);
            store::SetDword(p, "Date", 0x07E30101);
            store::SetString(p, "WallName", "Foyer");
            store::SetDword(p, "WallWidth", w);
            store::SetDword(p, "WallHeight", h);
            const auto a = model::EncodeMonitors({{700, 0, 0, 1000, 750}, {0, 5, 5, 5, 5}, {4242, 1000, 750, 1000, 750}});
            store::SetBinary(p, "RxName", a.data(), a.size());
            store::SetDword(p, "Count", 3);
        };
        store(4, 2000, 1500);
        CustomizedWallPage* page = OpenPage(4);
        const QRect c = page->CanvasRect();
        QCOMPARE(Text(page, 2005), QStringLiteral("Foyer"));
        QCOMPARE(page->Stamp().serial, 0x01020304u);
        QCOMPARE(page->MonitorCount(), 3);
        QCOMPARE(page->Monitor(20000)->geometry(), QRect(c.topLeft(), QSize(200, 150)));
        QVERIFY(!page->Monitor(20001));
        QCOMPARE(page->Monitor(20002)->geometry(), QRect(c.left() + 200, c.top() + 150, 200, 150));
        QCOMPARE(store::ReadDword("", 700, "Customize"), 0x01020304u);
        QCOMPARE(Working(4242, "Width"), 1000u);
        QCOMPARE(store::ReadDword("", 702, "Customize"), 3u);
        QCOMPARE(page->Receivers()->count(), 3);
        page->Monitor(20002)->click();
        QCOMPARE(Text(page, 1096), QStringLiteral("4242"));

        // A receiver listed twice (a hand-made or foreign file) gets one
        // window, where its first record puts it; the second keeps its number.
        {
            const std::string p = model::WallPath(6);
            store::SetDword(p, "Type", 2);
            store::SetDword(p, "WallWidth", 2000);
            store::SetDword(p, "WallHeight", 1500);
            const auto a = model::EncodeMonitors({{700, 0, 0, 1000, 750}, {700, 1000, 750, 500, 500}, {701, 5, 5, 5, 5}});
            store::SetBinary(p, "RxName", a.data(), a.size());
            store::SetDword(p, "Count", 3);
            page = OpenPage(6);
            QCOMPARE(page->MonitorCount(), 3);
            QVERIFY(page->Monitor(20000));
            QVERIFY(!page->Monitor(20001));
            QVERIFY(page->Monitor(20002));
            QCOMPARE(Working(700, "X"), 0u);
            QCOMPARE(Working(700, "Width"), 1000u);
            QCOMPARE(page->Monitor(20000)->geometry(), QRect(page->CanvasRect().topLeft(), QSize(200, 150)));
        }

        store(5, 0, 1500);
        page = OpenPage(5);
        QVERIFY(page);
        QVERIFY(!page->Scale());
        QCOMPARE(page->MonitorCount(), 0);
        QVERIFY(Text(page, 1095).contains("0 x 1500 mm"));
        QVERIFY(!FindControl(page, 1092)->isEnabled());
        QVERIFY(!FindControl(page, 1091)->isEnabled());
        DropReceiver(page, 701, {10, 10});
        QCOMPARE(page->MonitorCount(), 0);
        test::SaveScreenshot(main_.get(), "customized_wall_no_canvas");
        page->Save();
        QCOMPARE(store::GetDword(model::WallPath(5), "Count").value_or(0), 3u);
    }

    // ".." and the last digit when the StationID's lines do not fit.
    void monitorLabel() {
        const QFontMetrics fm(DialogFont());
        const int digit = fm.horizontalAdvance(QLatin1Char('0'));
        QCOMPARE(MonitorLabelLines(fm, "1193046", 80, 60), QStringList{"1193046"});
        QCOMPARE(MonitorLabelLines(fm, "1193046", digit * 4 + 1, fm.height() * 2),
                 (QStringList{"1193", "046"}));
        QCOMPARE(MonitorLabelLines(fm, "1193046", digit * 4 + 1, fm.height() * 2 - 1), QStringList{"..6"});
        QCOMPARE(MonitorLabelLines(fm, "1193046", digit / 2, 200), QStringList{"..6"});
    }

    // The keyboard's way: Enter on the selected entry, or the list's menu
    // (opened with the Menu key or Shift+F10), places the receiver near the
    // canvas's top left with the same size rule as a drop; the new monitor
    // takes the focus, the arrows move it by 1 mm (Shift: 10 mm) and stop at
    // the edges, Delete takes it off the canvas.
    void keyboardPlacesMovesAndRemoves() {
        for (uint32_t id : {700u, 701u}) AddReceiver(id);
        store::WriteDword("", 700, "MonitorWidth", 1920);
        store::WriteDword("", 700, "MonitorHeight", 1080);
        CustomizedWallPage* page = OpenPage();
        const QRect c = page->CanvasRect();
        ListBox* list = page->Receivers();
        list->setFocus();
        list->setCurrentRow(-1);
        QTest::keyClick(list, Qt::Key_Return);  // nothing selected: nothing placed
        QCOMPARE(page->MonitorCount(), 0);
        list->setCurrentRow(list->FindData(700));
        QTest::keyClick(list, Qt::Key_Return);
        FlushPosted();
        MonitorWindow* m = page->Monitor(20000);
        QVERIFY(m);
        QCOMPARE(Working(700, "X"), 0u);
        QCOMPARE(Working(700, "Y"), 0u);
        QCOMPARE(Working(700, "Width"), 500u);   // 1920 x 1080 display, not 1920 mm
        QCOMPARE(Working(700, "Height"), 281u);
        QCOMPARE(m->pos(), c.topLeft());
        QCOMPARE(page->SelectedMonitor(), 20000);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m));
        QTest::keyClick(list, Qt::Key_Return);  // placed once
        QCOMPARE(page->MonitorCount(), 1);

        struct Key {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            uint32_t x, y;
        };
        for (const Key& k : {Key{Qt::Key_Right, Qt::NoModifier, 1, 0}, Key{Qt::Key_Right, Qt::ShiftModifier, 11, 0},
                             Key{Qt::Key_Down, Qt::ShiftModifier, 11, 10}, Key{Qt::Key_Up, Qt::NoModifier, 11, 9},
                             Key{Qt::Key_Left, Qt::ShiftModifier, 1, 9}, Key{Qt::Key_Left, Qt::ShiftModifier, 0, 9},
                             Key{Qt::Key_Up, Qt::ShiftModifier, 0, 0}}) {
            QTest::keyClick(m, k.key, k.mods);
            QCOMPARE(Working(700, "X"), k.x);
            QCOMPARE(Working(700, "Y"), k.y);
            QCOMPARE(Text(page, 1099), QString::number(k.x));
            QCOMPARE(Text(page, 1100), QString::number(k.y));
        }
        QCOMPARE(m->pos(), c.topLeft());
        // At the far edges the monitor stops where it ends at the canvas edge.
        Type(page, 1099, "1495");
        Type(page, 1100, "1215");
        QTest::keyClick(m, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(m, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(Working(700, "X"), 1500u);
        QCOMPARE(Working(700, "Y"), 1500u - 281u);

        // The list's menu, by the Menu key and by Shift+F10; a receiver on the
        // canvas is offered disabled.
        std::vector<std::vector<MenuItem>> shown;
        int choose = 0;
        page->Drag().SetCellMenuRunner([&](QWidget*, const std::vector<MenuItem>& items, QPoint) {
            shown.push_back(items);
            return choose;
        });
        QTest::keyClick(list, Qt::Key_Menu);
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].size(), size_t(1));
        QCOMPARE(shown[0][0].text, QStringLiteral("Place on the canvas"));
        QVERIFY(!shown[0][0].enabled);
        list->setCurrentRow(list->FindData(701));
        choose = shown[0][0].id;
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        FlushPosted();
        QCOMPARE(shown.size(), size_t(2));
        QVERIFY(shown[1][0].enabled);
        QVERIFY(page->Monitor(20001));
        QCOMPARE(Working(701, "Width"), 500u);
        QCOMPARE(Working(701, "Height"), 375u);  // no resolution: 4:3
        // The second one placed by keys is stepped off the first.
        QCOMPARE(page->Monitor(20001)->pos(), c.topLeft() + QPoint(8, 8));
        // A right click opens the same menu; the keyboard's context-menu
        // event opens nothing (the key press did already).
        QContextMenuEvent mouse(QContextMenuEvent::Mouse, {5, 5}, list->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(list->viewport(), &mouse);
        QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, {5, 5}, list->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(list->viewport(), &keyboard);
        QCOMPARE(shown.size(), size_t(3));

        // Delete on the focused monitor: as the waste bin.
        m->setFocus();
        QTest::keyClick(m, Qt::Key_Delete);
        FlushPosted();
        QVERIFY(!page->Monitor(20000));
        QCOMPARE(store::ReadDword("", 700, "Customize"), 0u);
        QVERIFY(!store::KeyExists("tmp/700"));
        QCOMPARE(page->SelectedMonitor(), 0);
        QCOMPARE(Unnamed(page), QStringList());
    }

    // The up-down arrows stop at both ends: Down on X = 0 stays 0 (it does
    // not wrap to the far edge), Up at the edge stays there.
    void arrowsNeverWrap() {
        AddReceiver(701);
        store::WriteDword("", 701, "MonitorState", 1);
        CustomizedWallPage* page = OpenPage();
        DropReceiver(page, 701, {40, 30});  // corner 0, 0; 500 x 375 mm
        QCOMPARE(Working(701, "X"), 0u);
        struct Case {
            int arrows;
            const char* start;
            int step;
            const char* value;
            uint32_t kept;
        };
        for (const Case& c : {Case{1104, "X", -1, "X", 0}, Case{1105, "Y", -1, "Y", 0},
                              Case{1107, "Width", 1, "Width", 0}, Case{1108, "Height", 1, "Height", 0}}) {
            auto* arrows = qobject_cast<UpDown*>(FindControl(page, c.arrows));
            QVERIFY(arrows);
            arrows->Step(c.step);
            if (c.step < 0) QCOMPARE(Working(701, c.value), c.kept);
        }
        // Width and height at their top: 2000 and 1500 stay.
        Type(page, 1106, "2000");
        qobject_cast<UpDown*>(FindControl(page, 1107))->Step(1);
        QCOMPARE(Working(701, "Width"), 2000u);
        Type(page, 1099, "0");
        qobject_cast<UpDown*>(FindControl(page, 1104))->Step(-1);
        QCOMPARE(Working(701, "X"), 0u);
        QCOMPARE(Text(page, 1099), QStringLiteral("0"));
    }

    // The selected monitor of a receiver that reports its display shows resize
    // handles; dragging one resizes it with its corner fixed, stops at the
    // canvas edge, and starts no move drag. Other monitors show none.
    void resizeHandles() {
        AddReceiver(700);
        AddReceiver(701);
        store::WriteDword("", 701, "MonitorState", 1);
        CustomizedWallPage* page = OpenPage();
        const QRect c = page->CanvasRect();
        DropReceiver(page, 700, {60, 50});
        QVERIFY(!page->Monitor(20000)->Resizable());
        QCOMPARE(page->Monitor(20000)->HandleAt(page->Monitor(20000)->rect().bottomRight()), ResizeEdge::kNone);
        DropReceiver(page, 701, {140, 110});  // corner 100, 80 px = 500, 400 mm
        MonitorWindow* m = page->Monitor(20001);
        QVERIFY(m->Resizable());
        QCOMPARE(m->size(), QSize(100, 75));
        struct Case {
            ResizeEdge edge;
            QPoint by;  // pixels
            uint32_t width, height;
        };
        for (const Case& k : {Case{ResizeEdge::kCorner, {20, 10}, 600, 425}, Case{ResizeEdge::kRight, {-40, 30}, 400, 425},
                              Case{ResizeEdge::kBottom, {50, -25}, 400, 300},
                              Case{ResizeEdge::kCorner, {500, 500}, 1500, 1100}}) {  // stops at the edges
            const QPoint at = m->HandleRect(k.edge).center();
            QCOMPARE(m->HandleAt(at), k.edge);
            Mouse(m, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            for (int i = 1; i <= 12; ++i) Mouse(m, QEvent::MouseMove, at + k.by * i / 12, Qt::NoButton, Qt::LeftButton);
            QVERIFY(!Dragging());  // twelve counted moves, and no move drag
            Mouse(m, QEvent::MouseButtonRelease, at + k.by, Qt::LeftButton, Qt::NoButton);
            QVERIFY(!m->Resizing());
            QCOMPARE(Working(701, "Width"), k.width);
            QCOMPARE(Working(701, "Height"), k.height);
            QCOMPARE(Working(701, "X"), 500u);
            QCOMPARE(Working(701, "Y"), 400u);
            QCOMPARE(Text(page, 1106), QString::number(k.width));
            QCOMPARE(m->size(), QSize(int(k.width / 5), int(k.height / 5)));
        }
        Type(page, 1106, "600");
        Type(page, 1109, "400");
        m->setFocus();
        QCOMPARE(m->pos(), c.topLeft() + QPoint(100, 80));
        test::SaveScreenshot(main_.get(), "customized_wall_resize_handles");
        // Another selection takes the handles away.
        page->Monitor(20000)->click();
        QVERIFY(!m->Resizable());
    }

    // Text that an accessibility tool sets into X, Y, Width and Height is
    // taken like typed text: the working copy and the monitor follow, and
    // the edges are kept.
    void accessibleEditsAreTaken() {
        AddReceiver(701);
        store::WriteDword("", 701, "MonitorState", 1);
        CustomizedWallPage* page = OpenPage();
        const QRect c = page->CanvasRect();
        DropReceiver(page, 701, {40, 30});
        MonitorWindow* m = page->Monitor(20000);
        struct Case {
            int edit;
            bool replace;  // replaceText of the editable text, else setText of the value
            const char* text;
            const char* value;
            uint32_t kept;
            const char* shown;
        };
        for (const Case& k : {Case{1099, true, "700", "X", 700, "700"}, Case{1100, false, "250", "Y", 250, "250"},
                              Case{1106, true, "800", "Width", 800, "800"}, Case{1109, false, "300", "Height", 300, "300"},
                              Case{1099, false, "1900", "X", 1200, "1200"},  // 1900 + 800 > 2000
                              Case{1106, true, "99999", "Width", 2000, "2000"}}) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(FindControl(page, k.edit));
            QVERIFY(a);
            if (k.replace) {
                QVERIFY(a->editableTextInterface());
                a->editableTextInterface()->replaceText(0, a->textInterface()->characterCount(), k.text);
            } else {
                a->setText(QAccessible::Value, k.text);
            }
            QCOMPARE(Working(701, k.value), k.kept);
            QCOMPARE(Text(page, k.edit), QString::fromLatin1(k.shown));
        }
        QCOMPARE(Working(701, "X"), 0u);  // the width pushed the monitor back
        QCOMPARE(m->geometry(), QRect(c.left(), c.top() + 50, 400, 60));
    }

    // The whole drag by mouse events: from the list onto the canvas, then a
    // monitor moved across it; the floating window shows the would-be corner.
    void dragByMouse() {
        for (uint32_t id : {700u, 701u, 702u}) AddReceiver(id);
        store::WriteDword("", 701, "MonitorWidth", 500);
        store::WriteDword("", 701, "MonitorHeight", 250);
        CustomizedWallPage* page = OpenPage(-1, 4000, 2000);
        const QRect c = page->CanvasRect();
        ListBox* list = page->Receivers();
        list->setCurrentRow(list->FindData(701));
        QWidget* vp = list->viewport();
        const QPoint item = list->visualItemRect(list->item(list->currentRow())).center();
        Mouse(vp, QEvent::MouseButtonPress, item, Qt::LeftButton, Qt::LeftButton);
        Mouse(vp, QEvent::MouseMove, item + QPoint(1, 0), Qt::NoButton, Qt::LeftButton);
        Mouse(vp, QEvent::MouseMove, item + QPoint(6, 0), Qt::NoButton, Qt::LeftButton);
        QVERIFY(Dragging());
        const QPoint target = c.topLeft() + QPoint(140, 90);
        Mouse(page, QEvent::MouseMove, target, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(Drag().cornerLine, QStringLiteral("\u21F1 1000,600     "));
        Mouse(page, QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
        FlushPosted();
        QVERIFY(!Dragging());
        MonitorWindow* m = page->Monitor(20000);
        QVERIFY(m);
        QCOMPARE(Working(701, "X"), 1000u);
        QCOMPARE(Working(701, "Y"), 600u);
        // A 2:1 display on a 4000 mm canvas: 1000 x 500 mm.
        QCOMPARE(Working(701, "Width"), 1000u);
        QCOMPARE(Working(701, "Height"), 500u);
        QCOMPARE(m->size(), QSize(100, 50));
        DropReceiver(page, 700, {300, 40});
        DropReceiver(page, 702, {60, 150});

        // Ten counted moves over the monitor start its drag.
        const QPoint inside = m->rect().center();
        Mouse(m, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
        for (int i = 0; i < 10 && !Dragging(); ++i)
            Mouse(m, QEvent::MouseMove, inside, Qt::NoButton, Qt::LeftButton);
        QVERIFY(Dragging());
        QCOMPARE(Drag().sourceMonitor, 0);
        const QPoint to = c.topLeft() + QPoint(240, 140);
        Mouse(page, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(Drag().cornerLine, QStringLiteral("\u21F1 2000,1100     "));
        // The floating window over the page, as the operator sees it.
        if (QWidget* f = FloatingDragWindow()) {
            f->move(page->mapToGlobal(to) - QPoint(f->width() / 2, f->height() / 2));
            QPixmap shot = main_->grab();
            QPainter p(&shot);
            p.setOpacity(kFloatingAlpha / 255.0);
            p.drawPixmap(main_->mapFromGlobal(f->pos()), f->grab());
            p.end();
            const QString dir = qEnvironmentVariable("JYT_SCREENSHOT_DIR");
            if (!dir.isEmpty()) shot.save(dir + "/customized_wall_dragging.png");
        }
        Mouse(page, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        FlushPosted();
        QCOMPARE(Working(701, "X"), 2000u);
        QCOMPARE(Working(701, "Y"), 1100u);
        QCOMPARE(m->pos(), c.topLeft() + QPoint(200, 110));
        QCOMPARE(page->SelectedMonitor(), 20000);
        QCOMPARE(Drag().sourceMonitor, -1);
        test::SaveScreenshot(main_.get(), "customized_wall_editor");
    }
};

QTEST_MAIN(CustomizedWallTest)
#include "customized_wall_test.moc"
