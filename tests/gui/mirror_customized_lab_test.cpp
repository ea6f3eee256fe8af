// SPDX-License-Identifier: GPL-3.0-or-later
// The mirror and customized wall editors against simulated receivers in the
// namespace lab. The test makes the lab and starts the simulator (three
// receivers and a transmitter), then runs itself (programSide) inside the lab's
// PC namespace, where discovery, the connection server and the pages run
// offscreen as in the program. The operator's way: a mirror group of the three
// receivers is created and saved, the transmitter is bound to it as the
// Management page binds it, the group is opened again and saved (which
// configures it); then a customized wall of 4000 x 2000 mm gets the three
// receivers dragged onto its canvas, one is moved by dragging it and one is
// resized, Apply and Save configure them, and the wall opens again as it was
// left. The simulator's log shows the tile, geometry, canvas window and
// channel each receiver was given.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "drag_util.h"
#include "gui_lab.h"
#include "management_test_util.h"
#include "gui_test_util.h"
#include "net/connection_server.h"
#include "net/discovery.h"
#include "net/runtime.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/lab/lab.h"
#include "manage/wall_release.h"
#include "walls/ui/canvas_size_dialog.h"
#include "walls/ui/customized_wall_page.h"
#include "walls/ui/drag.h"
#include "walls/ui/mirror_wall_page.h"
#include "walls/ui/monitor_window.h"
#include "model/wall_record.h"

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

constexpr uint32_t kReceivers[] = {1, 2, 3};  // MACs 02:4a:59:00:00:01 ...
constexpr uint32_t kTransmitter = 0x000101;   // 02:4a:59:00:01:01
constexpr const char* kChildVariable = "JYT_MIRROR_CUSTOM_LAB_PC";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines of the simulator's log of one device's settings that contain every needle.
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

void Click(QWidget* page, int id) { qobject_cast<QPushButton*>(FindControl(page, id))->click(); }

void ShowWalls(int wallType, int editedWall) {
    ShowPage(test::EditorRequest(wallType, editedWall));
    FlushDeletes();
}

void SaveDragShot(QWidget* main, const QString& name) {
    QWidget* f = FloatingDragWindow();
    if (!f) return;
    QPixmap shot = main->grab();
    QPainter p(&shot);
    p.setOpacity(kFloatingAlpha / 255.0);
    p.drawPixmap(main->mapFromGlobal(f->geometry().topLeft()), f->grab());
    p.end();
    if (const QString dir = qEnvironmentVariable("JYT_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(dir + "/" + name + ".png");
}

}  // namespace

class MirrorCustomizedLabTest : public QObject {
    Q_OBJECT
private slots:
    void mirrorGroupAndCustomizedWall() {
        if (qEnvironmentVariableIsSet(kChildVariable)) QSKIP("the lab side runs outside");
        if (std::string why = lab::Unavailable(); !why.empty()) QSKIP(why.c_str());
        lab::Lab lab({.devices = 1, .subnet = "10.81.0"});
        QVERIFY2(lab.ok(), lab.error().c_str());
        lab::Process sim = lab.StartSimulator(
            1, {"--announce-ms", "300", "--echo-ms", "500", "--rx",
                "count=3,mac=02:4a:59:00:00:01,width=1000,height=600,monitor=1", "--tx",
                "mac=02:4a:59:00:01:01,name=Camera,channel=3"});
        lab::Process program = test::StartProgramSide(lab, kChildVariable);
        const std::optional<int> status = program.Wait(90s);
        const std::string report = ReadFile(program.log) + "\n--- simulator ---\n" + ReadFile(sim.log);
        if (!(status && *status == 0)) std::fprintf(stderr, "%s\n", report.c_str());  // whole, not cut
        QVERIFY2(status && *status == 0, report.c_str());
        if (qEnvironmentVariableIsSet("JYT_LAB_REPORT")) qInfo("%s", report.c_str());

        // The mirror group: the first Save (no transmitter yet) sends nothing;
        // the second gives every member the whole picture, tile 1 of 1 x 1.
        const std::string tile = "wall tile tx " + std::to_string(kTransmitter) + " rows 1 columns 1 tile 1 wall Lobby";
        for (uint32_t id : kReceivers) {
            QVERIFY2(CountLines(sim.log, id, {"set 24 control mode 5"}) == 1, report.c_str());
            QVERIFY2(CountLines(sim.log, id, {"set 30 " + tile}) == 1, report.c_str());
            QVERIFY2(CountLines(sim.log, id, {"set 6 geometry 1000 x 600 bezels 0 0 0 0"}) == 1, report.c_str());
            QVERIFY2(CountLines(sim.log, id, {"set 25 channel 3"}) >= 2, report.c_str());  // mirror, then canvas
        }
        // Each receiver left the group once, released to stand-alone operation.
        for (uint32_t id : kReceivers) QVERIFY2(CountLines(sim.log, id, {"set 24 control mode 0"}) == 1, report.c_str());
        // The customized wall: each receiver its window on the 4000 x 2000 mm
        // canvas, as the program placed it ("placed ID X,Y W x H" lines), once
        // by the binding, once by Apply and once by Save.
        int placed = 0;
        for (const std::string& line : lab::ReadLines(program.log)) {
            unsigned id, x, y, w, h;
            if (std::sscanf(line.c_str(), "placed %u %u,%u %u x %u", &id, &x, &y, &w, &h) != 5) continue;
            ++placed;
            char window[96];
            std::snprintf(window, sizeof window, "set 31 canvas 4000 x 2000 window %u,%u %u x %u", x, y, w, h);
            QVERIFY2(CountLines(sim.log, id, {window}) == 3, (std::string(window) + "\n" + report).c_str());
            QVERIFY2(CountLines(sim.log, id, {"set 24 control mode 3"}) == 3, report.c_str());
        }
        QCOMPARE(placed, 3);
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

        // ---- Mirror group ----
        emit main.Tabs()->selectionChanged(kPageWalls);
        FlushDeletes();
        Click(PageHandle(kPageWalls), 2010);  // "Create mirror wall"
        FlushDeletes();
        auto* mirror = qobject_cast<MirrorWallPage*>(PageHandle(kPageWalls));
        QVERIFY(mirror);
        auto connected = [] {
            for (uint32_t id : kReceivers)
                if (store::ReadDword("", id, "State") != 2 || store::ReadDword("", id, "MonitorState") != 1)
                    return false;
            return store::ReadDword("", kTransmitter, "ChannelID") == 3;
        };
        QVERIFY(PumpUntil([&] { return connected() && mirror->Receivers()->count() == 3; }, 20000));
        qobject_cast<QLineEdit*>(FindControl(mirror, 2005))->setText("Lobby");
        Click(mirror, 1079);  // "All >>"
        QCOMPARE(mirror->Mirror()->count(), 3);
        test::SaveScreenshot(&main, "mirror_wall_lab");
        Click(mirror, 1081);
        FlushDeletes();
        QCOMPARE(CurrentPage().page, int(kPageManagement));
        model::MirrorWall stored;
        QVERIFY(model::ReadMirrorWall(0, &stored));
        QCOMPARE(stored.receivers, (std::vector<uint32_t>{1, 2, 3}));

        // The transmitter bound to the wall as the Management page binds it,
        // then the group opened again (as a double-click there opens it).
        store::WriteString("Walls", 0, "TxName", std::to_string(kTransmitter));
        store::WriteDword("Walls", 0, "TxId", kTransmitter);
        ShowWalls(kWallMirror, 0);
        mirror = qobject_cast<MirrorWallPage*>(PageHandle(kPageWalls));
        QVERIFY(mirror);
        QCOMPARE(mirror->Mirror()->count(), 3);
        QCOMPARE(mirror->Receivers()->count(), 0);
        Click(mirror, 1081);  // configures the group
        FlushDeletes();
        QVERIFY(PumpUntil([] {
            for (uint32_t id : kReceivers)
                if (store::ReadDword("", id, "ControlMode") != 5 || store::ReadDword("", id, "GroupId") != 3)
                    return false;
            return true;
        }, 5000));

        // ---- Customized wall: the chooser asks the canvas size first ----
        emit main.Tabs()->selectionChanged(kPageWalls);
        FlushDeletes();
        QTimer::singleShot(50, Qt::PreciseTimer, [] {
            QWidget* d = QApplication::activeModalWidget();
            if (!d) return;
            qobject_cast<QLineEdit*>(FindControl(d, 1086))->setText("4000");
            qobject_cast<QLineEdit*>(FindControl(d, 1087))->setText("2000");
            Click(d, 5005);
        });
        Click(PageHandle(kPageWalls), 2017);
        FlushDeletes();
        auto* page = qobject_cast<CustomizedWallPage*>(PageHandle(kPageWalls));
        QVERIFY(page);
        QCOMPARE(page->CanvasRect().size(), QSize(400, 200));
        QCOMPARE(page->Receivers()->count(), 3);
        const QRect c = page->CanvasRect();
        // Three receivers of the mirror group dragged onto free places of the
        // canvas: one receiver belongs to one wall, so each drop asks to move
        // it from "Lobby"; Yes releases it there (control mode 0).
        test::BoxDriver boxes;
        for (int k = 0; k < 3; ++k) boxes.Then(test::Press(QMessageBox::Yes, k ? QString() : "customized_lab_move_question"));
        const QPoint targets[] = {{60, 45}, {230, 60}, {130, 150}};
        for (int k = 0; k < 3; ++k) {
            QVERIFY(test::DragFromList(page->Receivers(), kReceivers[k], 0, 6));
            QVERIFY(Dragging());
            test::Move(page, c.topLeft() + targets[k]);
            test::Release(page, c.topLeft() + targets[k]);
            QVERIFY(PumpUntil([&] { return page->SelectedMonitor() == kFirstMonitor + k; }, 1000));
        }
        QCOMPARE(page->MonitorCount(), 3);
        QCOMPARE(boxes.unexpected, QStringList());
        QCOMPARE(boxes.texts.size(), 3);
        QVERIFY2(boxes.texts[0].endsWith(QStringLiteral("Move it from \"Lobby\"?")), qPrintable(boxes.texts[0]));
        QVERIFY(model::ReadMirrorWall(0, &stored));
        QCOMPARE(stored.count, 0u);  // the group gave its receivers to the canvas
        QVERIFY(PumpUntil([] {
            for (uint32_t id : kReceivers)
                if (store::ReadDword("", id, "ControlMode") != 0) return false;
            return true;
        }, 5000));
        // The third monitor dragged to the right edge and made narrower.
        MonitorWindow* m = page->Monitor(kFirstMonitor + 2);
        QVERIFY(m);
        for (int i = 0; i < 11 && !Dragging(); ++i) test::Move(m, test::Centre(m));
        QVERIFY(Dragging());
        test::Move(page, c.topLeft() + QPoint(380, 120));
        QTest::qWait(40);  // the floating window follows on its timer
        SaveDragShot(&main, "customized_wall_lab_drag");
        test::Release(page, c.topLeft() + QPoint(380, 120));
        QVERIFY(PumpUntil([&] { return page->SelectedMonitor() == kFirstMonitor + 2; }, 1000));
        QCOMPARE(store::ReadDword("tmp", 3, "X") + store::ReadDword("tmp", 3, "Width"), 4000u);
        auto* width = qobject_cast<QLineEdit*>(FindControl(page, 1106));
        QVERIFY(width->isEnabled());
        width->setFocus();
        width->selectAll();
        QTest::keyClick(width, Qt::Key_Delete);
        QTest::keyClicks(width, "800");
        QCOMPARE(store::ReadDword("tmp", 3, "Width"), 800u);
        qobject_cast<QLineEdit*>(FindControl(page, 2005))->setText("Stage");
        test::SaveScreenshot(&main, "customized_wall_lab");

        std::vector<model::MonitorRecord> placed = model::ReadWorkingCopy();
        QCOMPARE(placed.size(), size_t(3));
        for (const model::MonitorRecord& r : placed)
            std::printf("placed %u %u,%u %u x %u\n", r.stationId, r.x, r.y, r.width, r.height);
        std::fflush(stdout);
        // Released, the receivers have no group: the first Apply stores the
        // wall and sends nothing; bound to the transmitter (as the Management
        // page binds), the wall is applied, then Apply and Save apply it again.
        Click(page, 1092);  // Apply
        QVERIFY(model::WallExists(1));
        manage::BindTransmitter(1, kTransmitter);
        Click(page, 1092);  // Apply
        QVERIFY(PumpUntil([] {
            for (uint32_t id : kReceivers)
                if (store::ReadDword("", id, "ControlMode") != 3) return false;
            return true;
        }, 5000));
        Click(page, 1091);  // Save
        FlushDeletes();
        QCOMPARE(CurrentPage().page, int(kPageManagement));
        model::CustomizedWall wall;
        QVERIFY(model::ReadCustomizedWall(1, &wall));
        QCOMPARE(wall.header.name, std::string("Stage"));
        QCOMPARE(wall.width, 4000u);

        // Opened again: the monitors stand where they were left.
        ShowWalls(kWallCustomized, 1);
        page = qobject_cast<CustomizedWallPage*>(PageHandle(kPageWalls));
        QVERIFY(page);
        QCOMPARE(page->MonitorCount(), 3);
        for (size_t k = 0; k < placed.size(); ++k) {
            MonitorWindow* w = page->Monitor(kFirstMonitor + int(k));
            QVERIFY(w);
            const model::MonitorRecord& r = wall.monitors[k];
            QCOMPARE(w->StationId(), r.stationId);
            QCOMPARE(w->geometry(), QRect(c.left() + int(r.x / 10), c.top() + int(r.y / 10), int(r.width / 10),
                                          int(r.height / 10)));
        }
        test::SaveScreenshot(&main, "customized_wall_lab_reopened");
        PumpUntil([] { return false; }, 1000);  // the last replies
    }
};

QTEST_MAIN(MirrorCustomizedLabTest)
#include "mirror_customized_lab_test.moc"
