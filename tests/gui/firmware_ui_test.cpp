// The firmware chooser and the progress window, offscreen.
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <fstream>
#include <thread>

#include "../core/temp_store.h"
#include "app/texts.h"
#include "devices/firmware_commands.h"
#include "devices/upgrade_service.h"
#include "devices/ui/firmware_ui.h"
#include "net/connections.h"

using namespace jyt;
using namespace std::chrono_literals;

namespace {

std::string WriteImage(const std::string& dir, uint32_t vid, size_t size) {
    std::vector<char> b(size, 0x5A);
    std::memcpy(b.data(), "jyt-os", 7);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    put(12, uint32_t(size));
    put(24, 0x03051002);
    put(56, vid);
    put(60, 0x5678);
    std::string path = dir + "/image.bin";
    std::ofstream(path, std::ios::binary).write(b.data(), b.size());
    return path;
}

void AddReceiver(uint32_t id, uint32_t connection) {
    store::WriteDword("", id, "Role", 1);
    store::WriteDword("", id, "State", 2);
    store::WriteDword("", id, "Socket", connection);
    store::WriteDword("", id, "Firmware", 0x02010403);
    store::WriteDword("", id, "VID", 0x1234);
    store::WriteDword("", id, "PID", 0x5678);
}

void Screenshot(QWidget* w, const char* name) {
    QByteArray dir = qgetenv("JYT_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromUtf8(dir));
    w->grab().save(QString::fromUtf8(dir) + "/" + name);
}

}  // namespace

class FirmwareUiTest : public QObject {
    Q_OBJECT
private slots:
    void init() { SetTextFilePath("/nonexistent/English.ini"); }
    void cleanup() { devices::ResetUpgradesForTest(); }

    void chooserOffersBinFilesOfTheCurrentFolder() {
        auto dialog = ui::MakeImageFileDialog();
        QCOMPARE(dialog->nameFilters(), QStringList{"bin (*.bin)"});
        QCOMPARE(QDir(dialog->directory()).absolutePath(), QDir::currentPath());
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    }

    // Upgrade all receivers: one takes the image slowly, one refuses it. The
    // window follows both while the event loop keeps running.
    void progressOfAnUpgradeOfAll() {
        TempStore store;
        std::atomic<bool> hold{true};
        std::atomic<size_t> received{0};
        uint32_t slow = net::AddTestConnection([&](const uint8_t*, size_t n) {
            received += n;
            for (int i = 0; i < 5000 && hold; ++i) std::this_thread::sleep_for(1ms);
        });
        uint32_t other = net::AddTestConnection([](const uint8_t*, size_t) {});
        AddReceiver(101, slow);
        AddReceiver(102, other);
        store::WriteDword("", 102, "VID", 0x9999);  // refuses the image: error 2
        store::WriteDword("", 103, "Role", 2);      // a transmitter: left alone
        std::string path = WriteImage(store.dir.path, 0x1234, 4u << 20);

        auto jobs = devices::UpgradeAllOfRole(1, path);
        QCOMPARE(jobs.size(), size_t(2));
        QDialog* dialog = ui::ShowUpgradeProgress(jobs);
        auto* progress = dialog->findChild<ui::UpgradeProgressWidget*>("upgradeProgress");
        QVERIFY(progress);
        QVERIFY(progress->OverallBar());
        QSignalSpy finished(progress, &ui::UpgradeProgressWidget::finished);

        // Mid-transfer, with the device holding the image: the window follows.
        QTRY_COMPARE_WITH_TIMEOUT(progress->LabelOf(jobs[0])->text(), QString("101  Upgrading"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(received > 0, 5000);
        QVERIFY(progress->BarOf(jobs[0])->value() < 1000);
        QTRY_COMPARE_WITH_TIMEOUT(progress->LabelOf(jobs[1])->text(), QString("102  Error 0x00000002"), 5000);
        QVERIFY(!progress->AllFinished());
        Screenshot(dialog, "firmware_progress_running.png");

        hold = false;
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(progress->BarOf(jobs[0])->value(), 1000);
        QCOMPARE(progress->LabelOf(jobs[0])->text(), QString("101  Sent"));
        QCOMPARE(progress->OverallBar()->value(), 1000);
        QCOMPARE(store::ReadDword("", 101, "State"), 3u);
        Screenshot(dialog, "firmware_progress_done.png");
        dialog->close();
        net::EndTestConnection(slow);
        net::EndTestConnection(other);
    }

    void stateTexts() {
        using devices::UpgradePhase;
        using devices::UpgradeResult;
        QCOMPARE(ui::UpgradeStateText(int(UpgradePhase::Queued), 0), QString("Waiting"));
        QCOMPARE(ui::UpgradeStateText(int(UpgradePhase::Finished), int(UpgradeResult::SendFailed)),
                 QString("Error 0x00000005"));
        QCOMPARE(ui::UpgradeStateText(int(UpgradePhase::Finished), int(UpgradeResult::SameVersion)),
                 QString("Already this version"));
    }
};

QTEST_MAIN(FirmwareUiTest)
#include "firmware_ui_test.moc"
