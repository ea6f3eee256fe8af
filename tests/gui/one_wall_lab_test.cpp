// SPDX-License-Identifier: GPL-3.0-or-later
// One receiver, one wall against simulated receivers in the namespace lab. Two
// receivers form the mirror group "Foyer", bound to the transmitter and
// applied; a new standard wall takes both by drag and drop, answering Yes to
// "Move it from "Foyer"?" for each; it is saved and bound. The simulator's log
// then shows, per receiver: the group's configuration, its release when it
// left the group (control mode 0) and only after that its tile of the new
// wall.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <fstream>
#include <sstream>

#include "app/ui/main_dialog.h"
#include "drag_util.h"
#include "gui_lab.h"
#include "gui_test_util.h"
#include "manage/wall_release.h"
#include "management_test_util.h"
#include "model/wall_record.h"
#include "net/connection_server.h"
#include "net/discovery.h"
#include "net/runtime.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/lab/lab.h"
#include "uikit/controls.h"
#include "uikit/navigation.h"
#include "walls/apply.h"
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

constexpr uint32_t kReceivers[] = {1, 2};    // MACs 02:4a:59:00:00:01, :02
constexpr uint32_t kTransmitter = 0x000101;  // 02:4a:59:00:01:01
constexpr const char* kChildVariable = "JYT_ONE_WALL_LAB_PC";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The simulator's log lines of one device's SETs, in order.
std::vector<std::string> SetLines(const std::string& log, uint32_t station) {
    std::vector<std::string> r;
    for (const std::string& line : lab::ReadLines(log))
        if (line.find(" " + std::to_string(station) + " set ") != std::string::npos) r.push_back(line);
    return r;
}

// Index of the first line at or after from that contains the needle, -1 for none.
int Find(const std::vector<std::string>& lines, const std::string& needle, int from = 0) {
    for (int i = std::max(from, 0); i < int(lines.size()); ++i)
        if (lines[size_t(i)].find(needle) != std::string::npos) return i;
    return -1;
}

StandardWallPage* EditorPage() { return qobject_cast<StandardWallPage*>(PageHandle(kPageWalls)); }

}  // namespace

class OneWallLabTest : public QObject {
    Q_OBJECT
private slots:
    void moveFromAMirrorGroupIntoAGrid() {
        if (qEnvironmentVariableIsSet(kChildVariable)) QSKIP("the lab side runs outside");
        if (std::string why = lab::Unavailable(); !why.empty()) QSKIP(why.c_str());
        lab::Lab lab({.devices = 1, .subnet = "10.83.0"});
        QVERIFY2(lab.ok(), lab.error().c_str());
        lab::Process sim = lab.StartSimulator(
            1, {"--announce-ms", "300", "--echo-ms", "500", "--rx",
                "count=2,mac=02:4a:59:00:00:01,width=1920,height=1080", "--tx",
                "mac=02:4a:59:00:01:01,name=Camera,channel=3"});
        lab::Process program = test::StartProgramSide(lab, kChildVariable);
        const std::optional<int> status = program.Wait(90s);
        const std::string report = ReadFile(program.log) + "\n--- simulator ---\n" + ReadFile(sim.log);
        if (!(status && *status == 0)) std::fprintf(stderr, "%s\n", report.c_str());  // whole, not cut
        QVERIFY2(status && *status == 0, report.c_str());
        if (qEnvironmentVariableIsSet("JYT_LAB_REPORT")) qInfo("%s", report.c_str());

        const std::string group = "wall tile tx " + std::to_string(kTransmitter) + " rows 1 columns 1 tile 1 wall Foyer";
        const std::string grid = "wall tile tx " + std::to_string(kTransmitter) + " rows 2 columns 1 tile ";
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t id = kReceivers[k];
            const std::vector<std::string> sets = SetLines(sim.log, id);
            const int mirrored = Find(sets, "set 30 " + group);
            const int released = Find(sets, "set 24 control mode 0", mirrored);
            const int tiled = Find(sets, "set 30 " + grid + std::to_string(k + 1) + " wall Lobby", released);
            QVERIFY2(mirrored >= 0, report.c_str());
            QVERIFY2(released > mirrored, report.c_str());  // left Foyer: stand-alone
            QVERIFY2(tiled > released, report.c_str());     // then its tile in Lobby
            QVERIFY2(Find(sets, "set 24 control mode 5", released) > released, report.c_str());
            // Released once: the move sends no second release.
            QVERIFY2(Find(sets, "set 24 control mode 0", released + 1) < 0, report.c_str());
        }
    }

    // Inside the lab's PC namespace only (started by the test above).
    void programSide() {
        const QString pcAddress = qEnvironmentVariable(kChildVariable);
        if (pcAddress.isEmpty()) QSKIP("runs inside the lab's PC namespace only");
        TempStore store;
        test::TextFile texts;
        MainDialog main;
        main.show();
        test::LabNetwork network(pcAddress);
        QVERIFY(net::g_localAddress.load() != 0);
        QVERIFY(net::StartDiscovery());
        QVERIFY(net::StartConnectionListener());
        auto connected = [] {
            for (uint32_t id : kReceivers)
                if (store::ReadDword("", id, "State") != 2) return false;
            return store::ReadDword("", kTransmitter, "State") == 2 &&
                   store::ReadDword("", kTransmitter, "ChannelID") == 3;
        };
        QVERIFY(PumpUntil(connected, 20000));

        // The mirror group Foyer, bound and applied.
        model::MirrorWall foyer;
        foyer.header = {model::kMirrorWall, "Foyer", 0x07EA0C15, 0x16000000, "", 0};
        foyer.receivers = {kReceivers[0], kReceivers[1]};
        foyer.count = 2;
        QVERIFY(model::StoreMirrorWall(0, foyer) == model::WallWrite::kWritten);
        manage::BindTransmitter(0, kTransmitter);
        QVERIFY(PumpUntil([] {
            for (uint32_t id : kReceivers)
                if (store::ReadDword("", id, "ControlMode") != 5) return false;
            return true;
        }, 5000));

        // A new standard wall of two cells takes both: Yes to each question.
        emit main.Tabs()->selectionChanged(kPageWalls);
        FlushDeletes();
        qobject_cast<QPushButton*>(FindControl(PageHandle(kPageWalls), 2001))->click();
        FlushDeletes();
        QVERIFY(PumpUntil([] { return EditorPage() && EditorPage()->State().composing; }, 2000));
        StandardWallPage* page = EditorPage();
        QVERIFY(PumpUntil([&] { return page->Receivers()->count() == 2; }, 5000));
        auto* rows = qobject_cast<QComboBox*>(FindControl(page, 2012));
        rows->setCurrentIndex(1);
        emit rows->activated(1);
        qobject_cast<QLineEdit*>(FindControl(page, 2005))->setText("Lobby");
        test::BoxDriver boxes;
        for (int k = 0; k < 2; ++k) {
            boxes.Then(test::Press(QMessageBox::Yes));
            QVERIFY(test::DragFromList(page->Receivers(), kReceivers[k], 0, 6));
            QVERIFY(Dragging());
            test::DropOn(page->Cell(k));
            QCOMPARE(page->State().cells[size_t(k)], kReceivers[k]);
        }
        QCOMPARE(boxes.texts.size(), 2);
        QCOMPARE(boxes.unexpected, QStringList());
        for (const QString& text : boxes.texts) QVERIFY2(text.endsWith(QStringLiteral("Move it from \"Foyer\"?")), qPrintable(text));
        model::MirrorWall left;
        QVERIFY(model::ReadMirrorWall(0, &left));
        QCOMPARE(left.count, 0u);
        QVERIFY(PumpUntil([] {
            for (uint32_t id : kReceivers)
                if (store::ReadDword("", id, "ControlMode") != 0) return false;
            return true;
        }, 5000));

        // Saved and bound: the grid is applied.
        qobject_cast<QPushButton*>(FindControl(page, 2003))->click();
        FlushDeletes();
        QCOMPARE(CurrentPage().page, int(kPageManagement));
        QCOMPARE(store::ReadString("Walls", 1, "RxName1"), std::to_string(kReceivers[1]));
        manage::BindTransmitter(1, kTransmitter);
        QVERIFY(PumpUntil([] {
            for (uint32_t id : kReceivers)
                if (store::ReadDword("", id, "ControlMode") != 5) return false;
            return true;
        }, 5000));
        const model::MembershipIndex index = model::MembershipIndex::Read();
        for (uint32_t id : kReceivers) QCOMPARE(int(index.HoldersOf(id).size()), 1);
        PumpUntil([] { return false; }, 1000);  // the last replies
    }
};

QTEST_MAIN(OneWallLabTest)
#include "one_wall_lab_test.moc"
