// SPDX-License-Identifier: GPL-3.0-or-later
// The Device page against a simulated receiver in the namespace lab. The test
// makes the lab and starts the simulator, then runs itself (the test function
// programSide) inside the lab's PC namespace, where discovery, the connection
// server and the page run offscreen as in the program. The device announces,
// connects and shows as "Connected", is renamed, gets another channel, is
// rebooted and disappears.
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <fstream>
#include <sstream>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "devices/ui/device_page.h"
#include "gui_lab.h"
#include "gui_test_util.h"
#include "net/connection_server.h"
#include "net/discovery.h"
#include "net/runtime.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/lab/lab.h"

using namespace jyt;
using namespace jyt::ui;
using namespace std::chrono_literals;

namespace {

// Runs the GUI thread's events until done() or the time is up.
bool PumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

constexpr uint32_t kStation = 0x010203;  // the MAC's last three bytes
constexpr const char* kChildVariable = "JYT_DEVPAGE_LAB_PC";  // "<PC address>" in the child

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

class DevicePageLabTest : public QObject {
    Q_OBJECT
private slots:
    void deviceComesIsOperatedAndGoes() {
        if (qEnvironmentVariableIsSet(kChildVariable)) QSKIP("the lab side runs outside");
        if (std::string why = lab::Unavailable(); !why.empty()) QSKIP(why.c_str());
        lab::Lab lab({.devices = 1, .subnet = "10.78.0"});
        QVERIFY2(lab.ok(), lab.error().c_str());
        lab::Process sim = lab.StartSimulator(
            1, {"--announce-ms", "300", "--echo-ms", "500", "--restart-ms", "60000", "--rx",
                "mac=02:4a:59:01:02:03,name=Lobby,serial=S-1,model=M-1,channel=1,hdmi=2"});
        lab::Process program = test::StartProgramSide(lab, kChildVariable);
        const std::optional<int> status = program.Wait(60s);
        const std::string report = ReadFile(program.log) + "\n--- simulator ---\n" + ReadFile(sim.log);
        QVERIFY2(status && *status == 0, report.c_str());
        // What the device saw: the name, the channel selection and the reboot.
        for (const char* line : {"event connected", "set 29", "set 24", "set 25", "set 19 reboot"})
            QVERIFY2(lab::WaitForLine(sim.log, line, 1s), line);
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

        auto* page = qobject_cast<DevicePage*>(PageHandle(kPageDevice));
        QVERIFY(page);
        ReportList* rx = page->Receivers();
        auto row = [rx] { return rx->FindRow(kStation); };
        QVERIFY(PumpUntil([&] { return row() >= 0 && rx->CellText(row(), 3) == "Connected"; }, 10000));
        QCOMPARE(rx->CellText(row(), 0), QStringLiteral("Lobby"));
        QCOMPARE(rx->CellText(row(), 2), QString::number(kStation));

        // The status line with the lab's own figures, and the address the
        // device was given in its panel.
        main.RefreshStatus();
        const QString status = main.StatusLine()->text();
        QVERIFY2(status.contains(pcAddress + QStringLiteral("/24")) &&
                     status.endsWith(QStringLiteral("Receivers connected: 1  \u00b7  Transmitters connected: 0")),
                 qPrintable(status));
        page->RowClicked(rx, row(), false);
        const QString subnet = pcAddress.section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
        QVERIFY(PumpUntil([&] {
            page->RefreshPanel(model::Role::Receiver);
            return ControlText(FindControl(page, 1160)).startsWith(subnet);
        }, 5000));

        // Rename through the panel: the device answers and the row follows.
        page->RowClicked(rx, row(), false);
        auto* edit = qobject_cast<QPushButton*>(FindControl(page, 1010));
        edit->click();
        qobject_cast<QLineEdit*>(FindControl(page, 1012))->setText("Hall 5");
        edit->click();
        QVERIFY(PumpUntil([&] { return rx->CellText(row(), 0) == "Hall 5"; }, 5000));

        // Channel 3: the device reports it back, the panel shows it.
        auto* channel = qobject_cast<QComboBox*>(FindControl(page, 1068));
        channel->setCurrentIndex(3);
        emit channel->activated(3);
        // The replies to 24 and 25 each redraw the panel, the second one with
        // channel 3; an announce sent before the device took the channel may
        // show the old one for a moment.
        QVERIFY(PumpUntil([&] { return store::ReadDword("", kStation, "ChannelID") == 3; }, 5000));
        QVERIFY(PumpUntil([&] { return ControlText(FindControl(page, 1159)) == "User mode"; }, 3000));
        QVERIFY(PumpUntil([&] { return channel->currentIndex() == 3; }, 3000));
        test::SaveScreenshot(&main, "device_page_lab");

        // Reboot from the context menu: the row goes at once and stays gone.
        rx->setCurrentCell(row(), 0);
        page->SetMenuRunner([](QWidget*, const std::vector<MenuItem>&, QPoint) { return 32774; });
        page->RowClicked(rx, row(), true);
        page->SetMenuRunner(nullptr);
        QCOMPARE(row(), -1);
        PumpUntil([] { return false; }, 1000);  // echoes and the connection's end
        QCOMPARE(row(), -1);
        QVERIFY(!store::KeyExists(std::to_string(kStation)));
    }
};

QTEST_MAIN(DevicePageLabTest)
#include "device_page_lab_test.moc"
