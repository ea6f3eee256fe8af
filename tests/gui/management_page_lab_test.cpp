// SPDX-License-Identifier: GPL-3.0-or-later
// The Management page against simulated extenders in the namespace lab: five
// receivers and a transmitter connect; three walls (a grid, a mirror and a
// customized wall) get the transmitter by dragging it onto each of them and
// are applied; the walls are exported, all deleted after the question (the
// receivers return to stand-alone operation), stored and applied again by
// Undo, deleted again, imported back answering the conflict question and
// then, imported again, the existence question; at the end every wall is
// listed with its transmitter and applied on the receivers again.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "uikit/controls.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "gui_lab.h"
#include "gui_test_util.h"
#include "management_test_util.h"
#include "manage/ui/management_page.h"
#include "manage/ui/wall_file_dialogs.h"
#include "net/connection_server.h"
#include "net/discovery.h"
#include "net/runtime.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/lab/lab.h"
#include "model/wall_record.h"

using namespace jyt;
using namespace jyt::ui;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kFirstReceiver = 0x100001;  // MAC 02:4a:59:10:00:01 and up
constexpr int kReceivers = 5;
constexpr uint32_t kTransmitter = 0x100100;
constexpr const char* kChildVariable = "JYT_MANAGE_LAB_PC";  // "<PC address>" in the child
constexpr const char* kSimLogVariable = "JYT_MANAGE_LAB_SIMLOG";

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

uint32_t Rx(int k) { return kFirstReceiver + uint32_t(k); }
std::string Id(uint32_t id) { return " " + std::to_string(id) + " "; }

void StoreWalls() {
    // Lobby: a 2 x 1 grid with receivers 0 and 1, as the standard editor stores it.
    std::string k = model::WallPath(0);
    store::SetDword(k, "Type", 0);
    store::SetString(k, "WallName", "Lobby");
    store::SetDword(k, "Rows", 2);
    store::SetDword(k, "Columns", 1);
    store::SetDword(k, "sn", 0x0A0B0C01);
    store::SetDword(k, "Date", 0x07EA0C15);
    for (int i = 0; i < 2; ++i) {
        store::SetString(k, "RxName" + std::to_string(i), std::to_string(Rx(i)));
        model::SetWallMembership(std::to_string(Rx(i)), "Lobby", 1);
    }
    // Hall: a mirror group of receivers 2 and 3.
    k = model::WallPath(1);
    model::MirrorWall mirror;
    mirror.header.name = "Hall";
    mirror.header.serial = 0x0A0B0C02;
    mirror.header.date = 0x07EA0C15;
    mirror.receivers = {Rx(2), Rx(3)};
    model::StoreMirrorWall(1, mirror);
    // Stage: a customized wall with receiver 4 as one window.
    k = model::WallPath(2);
    store::SetDword(k, "Type", 2);
    store::SetString(k, "WallName", "Stage");
    store::SetDword(k, "sn", 0x0A0B0C03);
    store::SetDword(k, "Date", 0x07EA0C15);
    store::SetDword(k, "WallWidth", 1920);
    store::SetDword(k, "WallHeight", 1080);
    store::SetDword(k, "Count", 1);
    const auto array = model::EncodeMonitors({{Rx(4), 0, 0, 1920, 1080}});
    store::SetBinary(k, "RxName", array.data(), array.size());
}

}  // namespace

class ManagementPageLabTest : public QObject {
    Q_OBJECT
private slots:
    void bindApplyExportDeleteImport() {
        if (qEnvironmentVariableIsSet(kChildVariable)) QSKIP("the lab side runs outside");
        if (std::string why = lab::Unavailable(); !why.empty()) QSKIP(why.c_str());
        lab::Lab lab({.devices = 1, .subnet = "10.81.0"});
        QVERIFY2(lab.ok(), lab.error().c_str());
        lab::Process sim = lab.StartSimulator(
            1, {"--announce-ms", "300", "--echo-ms", "500", "--rx",
                "mac=02:4a:59:10:00:01,count=5,name=Screen %n", "--tx", "mac=02:4a:59:10:01:00,name=Camera,channel=1"});
        lab::Process program = test::StartProgramSide(lab, kChildVariable, {std::string(kSimLogVariable) + "=" + sim.log});
        const std::optional<int> status = program.Wait(120s);
        if (!status || *status != 0) {
            // The whole story: the program's side, then what the devices saw.
            std::fprintf(stderr, "%s\n--- simulator ---\n%s\n", ReadFile(program.log).c_str(), ReadFile(sim.log).c_str());
            QFAIL("the program side failed (its log is above)");
        }
    }

    // Inside the lab's PC namespace only (started by the test above).
    void programSide() {
        const QString pcAddress = qEnvironmentVariable(kChildVariable);
        if (pcAddress.isEmpty()) QSKIP("runs inside the lab's PC namespace only");
        const std::string simLog = qEnvironmentVariable(kSimLogVariable).toStdString();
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

        // Every device connected and its properties read.
        auto connected = [](uint32_t id) {
            return store::ReadDword("", id, "State") == 2 && !store::ReadString("", id, "DeviceName").empty();
        };
        QVERIFY(PumpUntil([&] {
            for (int k = 0; k < kReceivers; ++k)
                if (!connected(Rx(k))) return false;
            return connected(kTransmitter);
        }, 20000));
        const uint32_t channel = store::ReadDword("", kTransmitter, "ChannelID");
        const std::string channelLine = "set 25 channel " + std::to_string(channel);

        StoreWalls();
        ShowPage({kPageManagement, kWallChooser});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* page = qobject_cast<ManagementPage*>(PageHandle(kPageManagement));
        QVERIFY(page);
        ListBox* txl = page->Transmitters();
        ListBox* walls = page->Walls();
        QCOMPARE(walls->count(), 3);
        QVERIFY(txl->FindData(kTransmitter) >= 0);

        // Bind the transmitter to each wall by dragging it there: each is applied at once.
        size_t line = 0;
        for (int w = 0; w < 3; ++w) {
            auto shot = [&] {
                if (w == 1) test::WithFloatingWindow(&main).save(
                    qEnvironmentVariable("JYT_SCREENSHOT_DIR") + QStringLiteral("/management_lab_binding_drag.png"));
            };
            QVERIFY(test::DragTransmitterOnto(txl, kTransmitter, walls, w, shot));
            QCOMPARE(store::ReadDword("Walls", walls->ItemData(w), "TxId"), kTransmitter);
        }
        auto expectApplied = [&](size_t* from, const char* what) {
            for (int k = 0; k < 4; ++k) {
                size_t at = *from;
                QVERIFY2(lab::WaitForLine(simLog, {Id(Rx(k)), "set 24 control mode 5"}, 5s, &at), what);
                QVERIFY2(lab::WaitForLine(simLog, {Id(Rx(k)), "set 30 wall tile tx " + std::to_string(kTransmitter)}, 5s, &at), what);
                QVERIFY2(lab::WaitForLine(simLog, {Id(Rx(k)), channelLine}, 5s, &at), what);
            }
            size_t at = *from;
            QVERIFY2(lab::WaitForLine(simLog, {Id(Rx(4)), "set 24 control mode 3"}, 5s, &at), what);
            QVERIFY2(lab::WaitForLine(simLog, {Id(Rx(4)), "set 31 canvas 1920 x 1080"}, 5s, &at), what);
            QVERIFY2(lab::WaitForLine(simLog, {Id(Rx(4)), channelLine}, 5s, &at), what);
            *from = lab::ReadLines(simLog).size();
        };
        expectApplied(&line, "applied after the drags");
        PumpUntil([] { return false; }, 300);
        main.RefreshStatus();  // the picture shows the lab's interface
        test::SaveScreenshot(&main, QStringLiteral("management_lab_bound"));

        // Export.
        const std::string file = QDir::tempPath().toStdString() + "/management-lab-" +
                                 std::to_string(QCoreApplication::applicationPid()) + ".qoa";
        page->SetFileChooser([&](WallFileAction) { return std::optional<std::string>(file); });
        test::BoxDriver boxes;
        boxes.Then(test::Press(QMessageBox::Ok, QStringLiteral("management_lab_export_summary")));
        QTest::mouseClick(page->Control(kExportButton), Qt::LeftButton);
        QVERIFY2(boxes.texts.value(0).startsWith(QStringLiteral("3 wall(s) written")), qPrintable(boxes.texts.value(0)));
        QCOMPARE(QFileInfo(QString::fromStdString(file)).size(), qint64(1784 + 1784 + 8 + 1784 + 20));

        // Delete all, confirmed: the receivers go back to stand-alone operation.
        auto deleteAll = [&](const QString& shot) {
            boxes.Then(test::Press(QMessageBox::Yes, shot));
            QTest::mouseClick(page->Control(kDeleteAllWallsButton), Qt::LeftButton);
            QCOMPARE(walls->count(), 0);
            QVERIFY(!store::KeyExists("Walls"));
            for (int k = 0; k < kReceivers; ++k) {
                size_t at = line;
                QVERIFY(lab::WaitForLine(simLog, {Id(Rx(k)), "set 24 control mode 0"}, 5s, &at));
                QCOMPARE(store::ReadString("", Rx(k), "WallName"), std::string());
            }
            QCOMPARE(main.StatusLine()->text().contains(QStringLiteral("5 receivers released")), true);
            line = lab::ReadLines(simLog).size();
        };
        deleteAll(QStringLiteral("management_lab_delete_question"));
        QVERIFY2(boxes.texts.value(1).contains(QStringLiteral("5 receivers will be released")),
                 qPrintable(boxes.texts.value(1)));

        // Undo: the three walls are stored again, bound, and applied on the receivers.
        QWidget* undo = page->Control(kUndoDeleteButton);
        QVERIFY(undo && undo->isVisible());
        QTest::mouseClick(undo, Qt::LeftButton);
        QCOMPARE(walls->count(), 3);
        for (int i = 0; i < 3; ++i) QCOMPARE(store::ReadDword("Walls", walls->ItemData(i), "TxId"), kTransmitter);
        expectApplied(&line, "applied after the undo");
        QVERIFY2(main.StatusLine()->text().contains(QStringLiteral("stored again; applied to 5 receivers")),
                 qPrintable(main.StatusLine()->text()));
        QVERIFY(!undo->isVisible());
        deleteAll(QString());

        // Meanwhile receiver 1 went to another wall: the import asks; Replace takes it over.
        {
            const std::string k = model::WallPath(0);
            store::SetString(k, "WallName", "Spare");
            store::SetDword(k, "Rows", 1);
            store::SetDword(k, "Columns", 1);
            store::SetString(k, "RxName0", std::to_string(Rx(1)));
            model::SetWallMembership(std::to_string(Rx(1)), "Spare", 1);
        }
        page->FillWalls();
        boxes.Then(test::PressTask(3010, QStringLiteral("management_lab_question_conflict")));
        boxes.Then(test::Press(QMessageBox::Ok, QStringLiteral("management_lab_import_summary")));
        QTest::mouseClick(page->Control(kImportButton), Qt::LeftButton);
        QCOMPARE(boxes.texts.size(), 5);
        QVERIFY2(boxes.texts[3].endsWith(QString::number(Rx(1)) + QStringLiteral(" Screen 2 in \"Spare\"\nThe same receiver(s) exist.\n")),
                 qPrintable(boxes.texts[3]));
        QVERIFY2(boxes.texts[4].contains(QStringLiteral("3 wall(s) imported")), qPrintable(boxes.texts[4]));
        QCOMPARE(store::ReadString("Walls", 0, "RxName0"), std::string());
        expectApplied(&line, "applied after the import");

        // The same file again: each wall exists; Yes replaces it and applies it again.
        for (int i = 0; i < 3; ++i)
            boxes.Then(test::Press(QMessageBox::Yes, i == 0 ? QStringLiteral("management_lab_question_exists") : QString()));
        boxes.Then(test::Press(QMessageBox::Ok, QStringLiteral("management_lab_reimport_summary")));
        QTest::mouseClick(page->Control(kImportButton), Qt::LeftButton);
        QCOMPARE(boxes.texts.size(), 9);
        // Each of the three questions names its wall.
        for (int i = 5; i < 8; ++i)
            QVERIFY2(boxes.texts[i].endsWith(QStringLiteral("\".\nThe wall exist, replace it ?")), qPrintable(boxes.texts[i]));
        QVERIFY(boxes.texts[5] != boxes.texts[6] && boxes.texts[6] != boxes.texts[7]);
        QVERIFY2(boxes.texts[8].contains(QStringLiteral("3 wall(s) replaced")), qPrintable(boxes.texts[8]));
        QCOMPARE(boxes.unexpected, QStringList());
        expectApplied(&line, "applied after the second import");

        // Found back: four walls listed, the three imported ones bound to the transmitter.
        QCOMPARE(walls->count(), 4);
        QStringList bound;
        for (int i = 0; i < walls->count(); ++i)
            if (store::ReadString("Walls", walls->ItemData(i), "TxName") == std::to_string(kTransmitter)) bound << walls->item(i)->text();
        bound.sort();
        QCOMPARE(bound, (QStringList{"Hall", "Lobby", "Stage"}));
        PumpUntil([] { return false; }, 300);
        test::SaveScreenshot(&main, QStringLiteral("management_lab_imported"));
        page->SetFileChooser(nullptr);
        std::remove(file.c_str());
    }
};

QTEST_MAIN(ManagementPageLabTest)
#include "management_page_lab_test.moc"
