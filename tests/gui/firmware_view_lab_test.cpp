// SPDX-License-Identifier: GPL-3.0-or-later
// The upgrade window against simulated receivers in the namespace lab, as an
// operator sees it: an upgrade of all four receivers with a file that is no
// image (four refused rows, one notice), then with a good image (every row
// confirmed with the image's version), then a fifth receiver that joins with
// an older firmware and is upgraded automatically, in a row of its own.
//
// The test makes the lab and starts the simulators; the program side runs as
// this executable's programSide inside the lab's PC namespace, offscreen.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPainter>
#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/ui/main_dialog.h"
#include "app/ui/notice_box.h"
#include "uikit/navigation.h"
#include "devices/firmware_commands.h"
#include "devices/upgrade_service.h"
#include "devices/upgrade_tracker.h"
#include "devices/ui/firmware_ui.h"
#include "gui_lab.h"
#include "gui_test_util.h"
#include "net/connection_server.h"
#include "net/discovery.h"
#include "net/notice.h"
#include "net/runtime.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/lab/lab.h"

using namespace jyt;
using namespace jyt::ui;
using namespace std::chrono_literals;

namespace {

constexpr const char* kChildVariable = "JYT_FWVIEW_LAB_PC";      // "<PC address>" in the child
constexpr const char* kMarkVariable = "JYT_FWVIEW_LAB_MARK";     // the child's "ready for the fifth" file
constexpr uint32_t kNewWord = 0x03051002;                        // 2.1.5.3; the simulator runs 2.1.4.3

bool PumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string WriteImage(const std::string& path, bool named) {
    std::vector<char> image(512 * 1024, 0x6B);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    std::memcpy(image.data(), named ? "jyt-os" : "jyt-xx", 7);
    put(12, uint32_t(image.size())), put(24, kNewWord), put(56, 0x1B3F), put(60, 0x2008);
    std::ofstream(path, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    return path;
}

QList<QMessageBox*> Boxes() {
    QList<QMessageBox*> r;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) r << b;
    return r;
}

int Connected() {
    int n = 0;
    for (uint32_t id = 1; id <= 5; ++id) n += store::ReadDword("", id, "State") == 2;
    return n;
}

bool AllAt(UpgradeView* view, const std::vector<uint64_t>& jobs, const QString& state) {
    view->Refresh();
    for (uint64_t job : jobs)
        if (view->TextOf(job, kColState) != state) return false;
    return true;
}

}  // namespace

class FirmwareViewLabTest : public QObject {
    Q_OBJECT
private slots:
    void upgradesOfAllAndAnAutomaticOne() {
        if (qEnvironmentVariableIsSet(kChildVariable)) QSKIP("the lab side runs outside");
        if (std::string why = lab::Unavailable(); !why.empty()) QSKIP(why.c_str());
        lab::Lab lab({.devices = 2, .subnet = "10.81.0"});
        QVERIFY2(lab.ok(), lab.error().c_str());
        lab::Process four = lab.StartSimulator(
            1, {"--announce-ms", "250", "--restart-ms", "300", "--rx", "count=4,mac=02:4a:59:00:00:01,name=Wall %n"},
            "four");
        const std::string mark = lab.Dir() + "/fifth.mark";
        lab::Process program = test::StartProgramSide(lab, kChildVariable, {std::string(kMarkVariable) + "=" + mark});
        // The fifth receiver joins once the operator's upgrades are done.
        const bool ready = lab::WaitUntil([&] { return std::ifstream(mark).good() || !program.Running(); }, 60s);
        lab::Process fifth;
        if (ready && program.Running())
            fifth = lab.StartSimulator(
                2, {"--announce-ms", "250", "--restart-ms", "300", "--rx", "mac=02:4a:59:00:00:05,name=Late comer"},
                "fifth");
        const std::optional<int> status = program.Wait(60s);
        const std::string report = ReadFile(program.log) + "\n--- simulators ---\n" + ReadFile(four.log) +
                                   ReadFile(fifth.log);
        QVERIFY2(status && *status == 0, report.c_str());
    }

    // Inside the lab's PC namespace only (started by the test above).
    void programSide() {
        const QString pcAddress = qEnvironmentVariable(kChildVariable);
        if (pcAddress.isEmpty()) QSKIP("runs inside the lab's PC namespace only");
        TempStore store;
        test::TextFile texts;
        InstallNoticePresenter();
        MainDialog main;
        main.show();
        // The lab's interface, every host address free but the PC's; whatever
        // happens below, the network threads and the upgrades stop before the page goes.
        test::LabNetwork network(pcAddress, [] { devices::StopUpgrades(); });
        devices::InstallUpgradeHook();
        QVERIFY(net::g_localAddress.load() != 0);
        QVERIFY(net::StartDiscovery());
        QVERIFY(net::StartConnectionListener());
        QVERIFY(PumpUntil([] { return Connected() == 4; }, 15000));

        // A file that is no image, for all four: four refused rows, one notice.
        const std::string dir = store.dir.path;
        auto bad = devices::UpgradeAllOfRole(model::Role::Receiver, WriteImage(dir + "/bad.bin", false));
        QCOMPARE(bad.size(), size_t(4));
        QDialog* window = ShowUpgradeProgress(bad, &main);
        auto* view = window->findChild<UpgradeView*>("upgradeView");
        QVERIFY(PumpUntil([&] { return AllAt(view, bad, "Refused: not a firmware image (error 4)"); }, 10000));
        QVERIFY(PumpUntil([] { return Boxes().size() == 1; }, 5000));
        PumpUntil([] { return false; }, 200);
        QCOMPARE(Boxes().size(), 1);
        QMessageBox* box = Boxes()[0];
        QCOMPARE(box->text(), QString("4 of 4 receivers refused the image: not a firmware image (error 4)"));
        QCOMPARE(view->TextOf(bad[0], kColDevice), QString("Wall 1"));
        {
            QPixmap shot = window->grab();
            const QPixmap over = box->grab();
            QPainter p(&shot);
            const QPoint at((shot.width() - over.width()) / 2, (shot.height() - over.height()) * 2 / 3);
            p.drawPixmap(at, over);
            p.setPen(Qt::darkGray);
            p.drawRect(QRect(at, over.size()).adjusted(-1, -1, 0, 0));
            p.end();
            const QString shots = qEnvironmentVariable("JYT_SCREENSHOT_DIR");
            if (!shots.isEmpty()) shot.save(shots + "/firmware_lab_bad_image.png");
        }
        box->close();

        // A good image for all four: each row ends confirmed with the version.
        auto good = devices::UpgradeAllOfRole(model::Role::Receiver, WriteImage(dir + "/good.bin", true));
        QCOMPARE(good.size(), size_t(4));
        ShowUpgradeProgress(good, &main);
        QVERIFY2(PumpUntil([&] { return AllAt(view, good, "Confirmed: runs 2.1.5.3"); }, 20000),
                 qPrintable(view->TextOf(good[0], kColState)));
        QVERIFY(PumpUntil([] { return Connected() == 4; }, 15000));
        QVERIFY(Boxes().isEmpty());

        // A fifth receiver with the old firmware joins: upgraded automatically.
        std::ofstream(qEnvironmentVariable(kMarkVariable).toStdString()) << "ready\n";
        uint64_t automatic = 0;
        QVERIFY(PumpUntil(
            [&] {
                for (const devices::UpgradeRow& r : devices::UpgradeRows())
                    if (r.automatic && r.stationId == 5) automatic = r.job;
                return automatic != 0;
            },
            20000));
        view->Refresh();
        QCOMPARE(view->TextOf(automatic, kColStartedBy), QString("Automatic"));
        QCOMPARE(view->TextOf(automatic, kColDevice), QString("Late comer"));
        QVERIFY2(PumpUntil([&] { return AllAt(view, {automatic}, "Confirmed: runs 2.1.5.3"); }, 20000),
                 qPrintable(view->TextOf(automatic, kColState)));
        QCOMPARE(view->Table()->rowCount(), 9);
        view->Table()->clearSelection();
        test::SaveScreenshot(window, "firmware_lab_confirmed");
        QVERIFY(Boxes().isEmpty());
        window->close();
    }
};

QTEST_MAIN(FirmwareViewLabTest)
#include "firmware_view_lab_test.moc"
