// SPDX-License-Identifier: GPL-3.0-or-later
// The standard wall editor against simulated receivers in the namespace lab.
// The test makes the lab and starts the simulator (four receivers and a
// transmitter), then runs itself (programSide) inside the lab's PC namespace,
// where discovery, the connection server and the pages run offscreen as in the
// program. The operator's way: the Walls tab, "Create new wall", a 2 x 2 grid
// filled by dragging the four receivers into the cells, the bezels, Save; the
// transmitter is bound to the wall as the Management page's drop binds it;
// the wall is opened again, one receiver goes to the waste bin, another moves
// into its cell, Save again. The simulator's log then shows what each receiver
// was told: control mode, tile and position, bezels, channel.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <sstream>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "drag_util.h"
#include "gui_lab.h"
#include "gui_test_util.h"
#include "net/connection_server.h"
#include "net/discovery.h"
#include "net/runtime.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/lab/lab.h"
#include "walls/apply.h"
#include "walls/ui/bezel_dialog.h"
#include "walls/ui/standard_wall_page.h"

using namespace jyt;
using namespace jyt::ui;
using namespace std::chrono_literals;

namespace {

bool PumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

constexpr uint32_t kReceivers[] = {1, 2, 3, 4};  // MACs 02:4a:59:00:00:01 ...
constexpr uint32_t kTransmitter = 0x000101;      // 02:4a:59:00:01:01
constexpr const char* kChildVariable = "JYT_WALL_LAB_PC";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines of the simulator's log of one device that contain every needle.
int CountLines(const std::string& log, uint32_t station, const std::vector<std::string>& needles) {
    int n = 0;
    for (const std::string& line : lab::ReadLines(log)) {
        if (line.find(" " + std::to_string(station) + " set ") == std::string::npos) continue;
        bool all = true;
        for (const std::string& s : needles) all = all && line.find(s) != std::string::npos;
        n += all;
    }
    return n;
}

StandardWallPage* EditorPage() { return qobject_cast<StandardWallPage*>(PageHandle(kPageWalls)); }

void Select(QWidget* page, int box, int index) {
    auto* b = qobject_cast<QComboBox*>(FindControl(page, box));
    b->setCurrentIndex(index);
    emit b->activated(index);
}

}  // namespace

class StandardWallLabTest : public QObject {
    Q_OBJECT
private slots:
    void composeSaveReopenMoveSave() {
        if (qEnvironmentVariableIsSet(kChildVariable)) QSKIP("the lab side runs outside");
        if (std::string why = lab::Unavailable(); !why.empty()) QSKIP(why.c_str());
        lab::Lab lab({.devices = 1, .subnet = "10.79.0"});
        QVERIFY2(lab.ok(), lab.error().c_str());
        lab::Process sim = lab.StartSimulator(
            1, {"--announce-ms", "300", "--echo-ms", "500", "--rx",
                "count=4,mac=02:4a:59:00:00:01,width=1920,height=1080", "--tx",
                "mac=02:4a:59:00:01:01,name=Camera,channel=3"});
        lab::Process program = test::StartProgramSide(lab, kChildVariable);
        const std::optional<int> status = program.Wait(90s);
        const std::string report = ReadFile(program.log) + "\n--- simulator ---\n" + ReadFile(sim.log);
        QVERIFY2(status && *status == 0, report.c_str());
        // JYT_LAB_REPORT=1 prints what the program and the simulator logged.
        if (qEnvironmentVariableIsSet("JYT_LAB_REPORT")) qInfo("%s", report.c_str());
        const std::string tx = "wall tile tx " + std::to_string(kTransmitter) + " rows 2 columns 2 ";
        // The first application: each receiver its tile (= position + 1), the
        // bezels inside its display geometry, the transmitter's channel.
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t id = kReceivers[k];
            QVERIFY2(CountLines(sim.log, id, {"set 24 control mode 5"}) >= 1, report.c_str());
            QVERIFY2(CountLines(sim.log, id, {tx + "tile " + std::to_string(k + 1) + " wall Wall0"}) >= 1,
                     report.c_str());
            QVERIFY2(CountLines(sim.log, id, {"set 6 geometry 1920 x 1080 bezels 5 6 7 8"}) >= 1, report.c_str());
            QVERIFY2(CountLines(sim.log, id, {"set 25 channel 3"}) >= 1, report.c_str());
        }
        // The second Save: receiver 4 left the wall (hardware control), receiver
        // 1 moved from cell 0 to cell 3: hardware control, then tile 4.
        QVERIFY2(CountLines(sim.log, 4, {"set 24 control mode 0"}) == 1, report.c_str());
        QVERIFY2(CountLines(sim.log, 1, {"set 24 control mode 0"}) == 1, report.c_str());
        QVERIFY2(CountLines(sim.log, 1, {tx + "tile 4"}) == 1, report.c_str());
        QVERIFY2(CountLines(sim.log, 4, {tx + "tile"}) == 1, report.c_str());
        std::vector<std::string> lines = lab::ReadLines(sim.log);
        size_t mode0 = 0, tile4 = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(" 1 set 24 control mode 0") != std::string::npos) mode0 = i;
            if (lines[i].find(" 1 set 30 " + tx + "tile 4") != std::string::npos) tile4 = i;
        }
        QVERIFY2(mode0 > 0 && tile4 > mode0, report.c_str());
    }

    // Inside the lab's PC namespace only (started by the test above).
    void programSide() {
        const QString pcAddress = qEnvironmentVariable(kChildVariable);
        if (pcAddress.isEmpty()) QSKIP("runs inside the lab's PC namespace only");
        TempStore store;
        test::TextFile texts;
        MainDialog main;
        main.show();
        // The lab's interface, every host address free but the PC's; whatever
        // happens below, the network threads stop before the page goes.
        test::LabNetwork network(pcAddress);
        QVERIFY(net::g_localAddress.load() != 0);
        QVERIFY(net::StartDiscovery());
        QVERIFY(net::StartConnectionListener());

        // The Walls tab shows the chooser; "Create new wall" the editor.
        emit main.Tabs()->selectionChanged(kPageWalls);
        FlushDeletes();
        QWidget* chooser = PageHandle(kPageWalls);
        QVERIFY(chooser);
        qobject_cast<QPushButton*>(FindControl(chooser, 2001))->click();
        FlushDeletes();
        QVERIFY(PumpUntil([] { return EditorPage() && EditorPage()->State().composing; }, 2000));
        StandardWallPage* page = EditorPage();

        // The receivers come into the list as they connect.
        auto connected = [] {
            for (uint32_t id : kReceivers)
                if (store::ReadDword("", id, "State") != 2) return false;
            return store::ReadDword("", kTransmitter, "State") == 2 &&
                   store::ReadDword("", kTransmitter, "ChannelID") == 3;
        };
        QVERIFY(PumpUntil([&] { return connected() && page->Receivers()->count() == 4; }, 20000));

        // 2 x 2, one receiver dragged into each cell.
        Select(page, 2012, 1);
        Select(page, 2013, 1);
        for (int k = 0; k < 4; ++k) {
            QVERIFY(test::DragFromList(page->Receivers(), kReceivers[k], 0, 6));
            QVERIFY(Dragging());
            if (k == 3) {
                // A picture of the last drag on its way to the fourth cell.
                test::Move(page->Cell(3), test::Centre(page->Cell(3)));
                QTest::qWait(40);
                QPixmap shot = main.grab();
                QPainter p(&shot);
                p.setOpacity(155 / 255.0);
                p.drawPixmap(main.mapFromGlobal(FloatingDragWindow()->geometry().topLeft()),
                             FloatingDragWindow()->grab());
                p.end();
                if (const QString dir = qEnvironmentVariable("JYT_SCREENSHOT_DIR"); !dir.isEmpty())
                    shot.save(dir + "/standard_wall_lab_drag.png");
            }
            test::DropOn(page->Cell(k));
            QCOMPARE(page->State().cells[size_t(k)], kReceivers[k]);
        }

        // Bezels through dialog 108.
        QTimer::singleShot(50, [] {
            auto* d = qobject_cast<BezelDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            const char* values[] = {"5", "6", "7", "8"};
            for (int i = 0; i < 4; ++i) qobject_cast<QLineEdit*>(FindControl(d, 5006 + i))->setText(values[i]);
            qobject_cast<QPushButton*>(FindControl(d, 5005))->click();
        });
        qobject_cast<QPushButton*>(FindControl(page, 2011))->click();
        QCOMPARE(walls::TruncateBezels(page->Bezels()).bottom, 8u);
        main.RefreshStatus();  // the picture shows the lab's interface
        test::SaveScreenshot(&main, "standard_wall_lab_composed");

        // Save: the wall is stored, the Management tab follows.
        qobject_cast<QPushButton*>(FindControl(page, 2003))->click();
        FlushDeletes();
        QCOMPARE(CurrentPage().page, int(kPageManagement));
        QCOMPARE(store::ReadString("Walls", 0, "RxName3"), std::string("4"));
        for (uint32_t id : kReceivers) QCOMPARE(store::ReadDword("", id, "Selected"), 1u);

        // The transmitter is dropped on the wall: its binding and the wall's
        // application, as the Management page does it.
        store::WriteString("Walls", 0, "TxName", std::to_string(kTransmitter));
        store::WriteDword("Walls", 0, "TxId", kTransmitter);
        walls::ApplyStoredWall(0);
        QVERIFY(PumpUntil([] {
            for (uint32_t id : kReceivers)
                if (store::ReadDword("", id, "ControlMode") != 5) return false;
            return true;
        }, 5000));

        // Opened again (as a double-click on the Management page opens it).
        ShowPage({kPageWalls, kWallStandard, 0});
        FlushDeletes();
        page = EditorPage();
        QVERIFY(page);
        QCOMPARE(ControlText(FindControl(page, 2005)), QStringLiteral("Wall0"));
        QCOMPARE(ControlText(page->Cell(0)), QStringLiteral("1"));
        // Receiver 4 to the waste bin, receiver 1 into its cell.
        test::DragFromCell(page->Cell(3));
        QVERIFY(Dragging());
        test::DropOn(FindControl(page, kWasteBin));
        test::DragFromCell(page->Cell(0));
        QVERIFY(Dragging());
        test::DropOn(page->Cell(3));
        QCOMPARE(page->State().cells[3], 1u);
        QCOMPARE(page->State().cells[0], 0u);
        qobject_cast<QPushButton*>(FindControl(page, 2003))->click();
        FlushDeletes();
        QCOMPARE(store::ReadString("Walls", 0, "RxName3"), std::string("1"));
        QCOMPARE(store::ReadDword("", 4, "Selected"), 0u);
        QVERIFY(PumpUntil([] { return store::ReadDword("", 4, "ControlMode") == 0; }, 5000));
        PumpUntil([] { return false; }, 1000);  // the last replies
    }
};

QTEST_MAIN(StandardWallLabTest)
#include "standard_wall_lab_test.moc"
