// SPDX-License-Identifier: GPL-3.0-or-later
// The drag sources of the customized Walls page, as the drag module offers
// them: the monitor hook over windows 20000 + k, the customized list drag and
// the corner line of the floating window. The monitors and the list are made
// here on whatever page the Walls tab shows for wall type 2, with numbers of
// their own, and no drag is dropped, so the page's own handling stays out.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "drag_util.h"
#include "gui_test_util.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "walls/ui/drag.h"

using namespace jyt;
using namespace jyt::ui;

namespace {

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void Receiver(uint32_t id) {
    store::WriteDword("", id, "Role", 1);
    store::WriteDword("", id, "StationId", id);
    store::WriteString("", id, "MacAddress", "02:4a:59:00:00:0" + std::to_string(id % 10));
}

}  // namespace

class DragHooksTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempStore> store_;
    std::unique_ptr<test::TextFile> texts_;
    std::unique_ptr<MainDialog> main_;
    QWidget* page_ = nullptr;

private slots:
    void init() {
        store_ = std::make_unique<TempStore>();
        texts_ = std::make_unique<test::TextFile>();
        ResetDragState();
        main_ = std::make_unique<MainDialog>();
        main_->show();
        ShowPage({kPageWalls, kWallCustomized});
        FlushDeletes();
        page_ = PageHandle(kPageWalls);
        QVERIFY(page_);
    }
    void cleanup() {
        ResetDragState();
        main_.reset();
        FlushDeletes();
        texts_.reset();
        store_.reset();
    }

    // Ten counted moves over one monitor of a known device start its drag and
    // post the monitor's command; other monitors and unknown devices do not.
    void monitorHook() {
        Receiver(21);
        Receiver(22);
        // Monitors 60 and 61 of known devices, 62 of an unknown one, 63 beyond
        // the monitor count.
        std::vector<QPushButton*> monitors;
        const char* texts[] = {"21", "22", "99", "21"};
        for (int k = 60; k <= 63; ++k) {
            auto* b = new QPushButton(texts[k - 60], page_);
            b->setObjectName(QStringLiteral("ctl%1").arg(kFirstMonitor + k));
            b->setGeometry(10 + 90 * (k - 60), 300, 80, 60);
            b->show();
            monitors.push_back(b);
        }
        DragSession* drag = DragSession::Of(page_);
        QVERIFY(drag);
        drag->SetMonitorCount(63);
        int posted = 0;
        if (auto* d = qobject_cast<Dialog*>(page_))
            connect(d, &Dialog::command, this, [&posted](int id, int) {
                if (id >= kFirstMonitor) posted = id;
            });
        for (QPushButton* m : {monitors[2], monitors[3]}) {
            for (int k = 0; k < 12; ++k) test::Move(m, test::Centre(m));
            QVERIFY(!Dragging());
        }
        // Moves alternating between two monitors restart the count.
        for (int k = 0; k < 12; ++k) test::Move(monitors[k % 2 ? 0 : 1], {5, 5});
        QVERIFY(!Dragging());
        // The last move made 60 the last monitor; Shift makes a move count for nothing.
        for (int k = 0; k < 10; ++k) test::Move(monitors[0], {5 + k, 5}, k == 4 ? Qt::ShiftModifier : Qt::NoModifier);
        QVERIFY(!Dragging());
        test::Move(monitors[0], {20, 5});  // the tenth counted move
        QVERIFY(Dragging());
        QCOMPARE(drag->State().sourceMonitor, 60);
        QCOMPARE(drag->State().text, QStringLiteral("21"));
        QTRY_COMPARE(posted, kFirstMonitor + 60);
    }

    // The customized list: receivers on the canvas are refused; the start sets
    // the default monitor size from the record; the corner line follows the
    // canvas geometry that the page gives.
    void customizedListAndCornerLine() {
        Receiver(31);
        Receiver(32);
        store::WriteDword("", 32, "Customize", 7);
        store::WriteDword("", 31, "MonitorWidth", 1210);
        auto* list = new ListBox(page_);
        list->setGeometry(10, 10, 300, 200);
        list->AddEntry("31", 31);
        list->AddEntry("32", 32);
        list->show();
        DragSession* drag = DragSession::Of(page_);
        QVERIFY(drag);
        drag->InstallCustomizedListDrag(list);
        QVERIFY(test::DragFromList(list, 32, 0, 7));
        QVERIFY(!Dragging());
        drag->State().sourceMonitor = 4;
        QVERIFY(test::DragFromList(list, 31, 7, 0));
        QVERIFY(Dragging());
        QCOMPARE(drag->State().draggedReceiver, 31u);
        QCOMPARE(drag->State().sourceMonitor, -1);
        QCOMPARE(drag->State().defaultMonitorWidth, 1210);
        QCOMPARE(drag->State().defaultMonitorHeight, 300);

        drag->SetCanvasGeometryHook(nullptr);  // the page's own
        QCOMPARE(drag->CornerLine(page_->mapToGlobal(QPoint(100, 100))), QString());  // no canvas
        drag->SetCanvasGeometryHook([] { return CanvasGeometry{QRect(50, 40, 400, 300), 5.0, 2.5}; });
        // (100 - 40 - 50) x 5 = 50, (100 - 30 - 40) x 2.5 = 75; left of the
        // canvas the millimetres are negative, truncated toward zero.
        QCOMPARE(drag->CornerLine(page_->mapToGlobal(QPoint(100, 100))), QStringLiteral("\u21F1 50,75     "));
        QCOMPARE(drag->CornerLine(page_->mapToGlobal(QPoint(89, 69))), QStringLiteral("\u21F1 -5,-2     "));
        test::Move(list->viewport(), {30, 30});
        QCOMPARE(drag->State().cornerLine, drag->CornerLine(list->viewport()->mapToGlobal(QPoint(30, 30))));
        test::SaveScreenshot(FloatingDragWindow(), "floating_window_customized");
        // Not on the customized page: the StationID only.
        const QPoint at = page_->mapToGlobal(QPoint(100, 100));
        ShowPage({kPageWalls, kWallStandard});
        QCOMPARE(drag->CornerLine(at), QString());
    }
};

QTEST_MAIN(DragHooksTest)
#include "drag_hooks_test.moc"
