// SPDX-License-Identifier: GPL-3.0-or-later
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

#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

#include "../core/temp_store.h"
#include "app/ui/main_dialog.h"
#include "app/ui/notice_box.h"
#include "uikit/navigation.h"
#include "devices/upgrade_tracker.h"
#include "net/notice.h"
#include "common/texts.h"
#include "devices/firmware_commands.h"
#include "devices/upgrade_service.h"
#include "devices/ui/firmware_ui.h"
#include "devices/ui/remembered_images.h"
#include "model/device_record.h"
#include <QAccessible>
#include <QCheckBox>
#include "net/connections.h"

using namespace jyt;
using namespace jyt::ui;
using namespace std::chrono_literals;

namespace {

// Runs the upgrade windows and panels against the upgrade service, with test connections in place
// of devices. A test opens a temporary store, writes device records bound to connections and an
// image file, starts upgrades, and then polls the texts shown, since sending goes on while the
// event loop runs. Some connections are held back by a flag so that a transfer can be observed or
// cancelled midway. The order matters: records need the store, and connections are ended while the
// variables their callbacks use still exist. After a test the upgrades are reset and the hidden
// window is deleted.
std::string WriteImage(const std::string& dir, uint32_t vid, size_t size) {
    std::vector<char> b(size, 0x5A);
    // Seven bytes: the six letters and the terminating zero.
    std::memcpy(b.data(), "jyt-os", 7);
    // Copies the value in the machine's byte order, without a bounds check. The last field written
    // ends at byte 63, so size must be at least 64.
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    put(12, uint32_t(size));
    // The window shows this value as 2.1.5.3. The devices must announce the same value later for
    // their rows to become confirmed.
    put(24, 0x03051002);
    // The caller chooses the vendor: 0x1234 matches the records written by AddReceiver, and a
    // record with another value makes the device refuse the image.
    put(56, vid);
    put(60, 0x5678);
    std::string path = dir + "/image.bin";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed to an upgrade.
    std::ofstream(path, std::ios::binary).write(b.data(), b.size());
    return path;
}

// Writes the record of a connected receiver that accepts the image from WriteImage: same vendor
// and product, older version. Needs a live TempStore. Tests then overwrite single values, such as
// the role or the vendor, to get the exceptions they need.
void AddReceiver(uint32_t id, uint32_t connection) {
    store::WriteDword("", id, "Role", 1);
    store::WriteDword("", id, "State", 2);
    // Ties the record to a test connection. The data sent to this device arrives in that
    // connection's callback.
    store::WriteDword("", id, "Socket", connection);
    store::WriteDword("", id, "Firmware", 0x02010403);
    store::WriteDword("", id, "VID", 0x1234);
    store::WriteDword("", id, "PID", 0x5678);
    store::WriteString("", id, "FirmwareVersion", "2.1.4.3");
    store::WriteString("", id, "DeviceName", "Rx " + std::to_string(id));
}

// Saves for viewing and does nothing unless the environment variable names a folder. A failed save
// is not reported, so pictures do not decide a test.
void SavePixmap(const QPixmap& p, const char* name) {
    QByteArray dir = qgetenv("JYT_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromUtf8(dir));
    p.save(QString::fromUtf8(dir) + "/" + name);
}

// Collects the message boxes on screen. Hidden ones are left out, so the count is what a user
// would see.
QList<QMessageBox*> Boxes() {
    QList<QMessageBox*> r;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) r << b;
    return r;
}

void Screenshot(QWidget* w, const char* name) {
    QByteArray dir = qgetenv("JYT_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromUtf8(dir));
    w->grab().save(QString::fromUtf8(dir) + "/" + name);
}

// Gives NoRole when the widget has no accessible interface, so a comparison fails plainly instead
// of using a null pointer.
QAccessible::Role RoleOf(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->role() : QAccessible::NoRole;
}

}  // namespace

class FirmwareUiTest : public QObject {
    Q_OBJECT
private slots:
    // The tests compare whole sentences, so the text file is set to a path that does not exist and
    // no file can supply other wording.
    void init() { SetTextFilePath("/nonexistent/English.ini"); }
    void cleanup() {
        devices::ResetUpgradesForTest();
        // Each test starts without the window (closing only hides it).
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "upgradeWindow") delete w;
    }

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
        // Atomic, as is the counter below, because the sending side reads and changes them while
        // the test goes on.
        std::atomic<bool> hold{true};
        std::atomic<size_t> received{0};
        // Counts the bytes and then waits in steps of 1 ms while hold is set, which keeps the
        // transfer unfinished. The limit of 5000 steps ends a call after some seconds even if hold
        // is never cleared.
        uint32_t slow = net::AddTestConnection([&](const uint8_t*, size_t n) {
            received += n;
            for (int i = 0; i < 5000 && hold; ++i) std::this_thread::sleep_for(1ms);
        });
        uint32_t other = net::AddTestConnection([](const uint8_t*, size_t) {});
        AddReceiver(101, slow);
        AddReceiver(102, other);
        store::WriteDword("", 102, "VID", 0x9999);  // refuses the image: error 2
        store::WriteDword("", 103, "Role", 2);      // a transmitter: left alone
        // 4 MiB, so that one held delivery is not the whole image and the percentage can be read
        // below 100.
        std::string path = WriteImage(store.dir.path, 0x1234, 4u << 20);

        auto jobs = devices::UpgradeAllOfRole(model::Role::Receiver, path);
        // Two jobs: the receiver that will refuse still gets a job and a row, while the
        // transmitter gets none.
        QCOMPARE(jobs.size(), size_t(2));
        QDialog* dialog = ui::ShowUpgradeProgress(jobs);
        auto* view = dialog->findChild<ui::UpgradeView*>("upgradeView");
        QVERIFY(view);
        QCOMPARE(view->Table()->rowCount(), 2);
        QCOMPARE(view->TextOf(jobs[0], ui::kColStationId), QString("101"));
        QCOMPARE(view->TextOf(jobs[0], ui::kColDevice), QString("Rx 101"));
        QCOMPARE(view->TextOf(jobs[0], ui::kColStartedBy), QString("Operator"));

        // Mid-transfer, with the device holding the image: the window follows.
        QTRY_VERIFY_WITH_TIMEOUT(view->TextOf(jobs[0], ui::kColState).startsWith("Sending "), 5000);
        // Waits until data has reached the device, so that the percentage below is read during a
        // real transfer and not before its start.
        QTRY_VERIFY_WITH_TIMEOUT(received > 0, 5000);
        QVERIFY(view->PercentOf(jobs[0]) < 100);
        // The refusal has to appear while the first device is still held, which shows that one
        // slow receiver does not hold up another.
        QTRY_COMPARE_WITH_TIMEOUT(view->TextOf(jobs[1], ui::kColState),
                                  QString("Refused: made for another vendor (error 2)"), 5000);
        QCOMPARE(view->TextOf(jobs[0], ui::kColVersion), QString("2.1.4.3 \u2192 2.1.5.3"));
        QVERIFY(devices::UpgradesUnderWay());
        Screenshot(dialog, "firmware_progress_running.png");

        // Lets the callback return, so the rest of the image goes out without waiting.
        hold = false;
        QTRY_COMPARE_WITH_TIMEOUT(view->TextOf(jobs[0], ui::kColState), QString("Sent, waiting for the restart"),
                                  10000);
        QCOMPARE(view->PercentOf(jobs[0]), 100);
        QCOMPARE(view->TextOf(jobs[0], ui::kColProgress), QString("100%"));
        // AddReceiver wrote 2 here, so the upgrade itself changed the record once the image was
        // sent.
        QCOMPARE(store::ReadDword("", 101, "State"), 3u);
        Screenshot(dialog, "firmware_progress_done.png");
        dialog->close();
        // The callback refers to local variables of this test, so its connection is ended before
        // they go out of scope.
        net::EndTestConnection(slow);
        net::EndTestConnection(other);
    }

    // Three receivers upgraded by the operator come back with the image's
    // version; a fourth is upgraded automatically and shows as its own row.
    // The window is one, wide enough for its title, and reopens with every row.
    void confirmedRowsAndAnAutomaticUpgrade() {
        TempStore store;
        std::vector<uint32_t> conns;
        const char* names[] = {"Lobby left", "Lobby right", "Meeting room", "Hall"};
        for (uint32_t id = 1; id <= 4; ++id) {
            conns.push_back(net::AddTestConnection([](const uint8_t*, size_t) {}));
            AddReceiver(id, conns.back());
            store::WriteString("", id, "DeviceName", names[id - 1]);
        }
        store::WriteDword("", 4, "Role", 3);  // not among "all receivers"
        std::string path = WriteImage(store.dir.path, 0x1234, 1u << 20);
        auto jobs = devices::UpgradeAllOfRole(model::Role::Receiver, path);
        QCOMPARE(jobs.size(), size_t(3));
        QDialog* dialog = ui::ShowUpgradeProgress(jobs);
        QCOMPARE(ui::ShowUpgradeView(), dialog);  // one window
        auto* view = dialog->findChild<ui::UpgradeView*>("upgradeView");
        // The three sends are over before the fourth upgrade starts, so its row is added to a
        // window that already shows finished sends.
        QVERIFY(devices::WaitForUpgrades(5s));
        // The last argument marks the upgrade as automatic, which the started-by column shows
        // below. A job number of zero would mean that none was made.
        const uint64_t automatic = devices::UpgradeDevice(4, path, model::Role::Receiver, true);
        QVERIFY(automatic);
        QVERIFY(devices::WaitForUpgrades(5s));
        for (uint32_t c : conns) net::EndTestConnection(c);  // the devices restart
        // The ended connection must be noticed before the devices announce themselves, or the row
        // would skip the restarting state checked here.
        QTRY_VERIFY_WITH_TIMEOUT(view->TextOf(jobs[2], ui::kColState) == "Restarting", 5000);
        // Reports receivers 1 to 3 as back with the image's version. Device 4 is left out, which
        // is why its row stays at restarting while the others are confirmed.
        for (uint32_t id = 1; id <= 3; ++id) devices::tracker::Announced(id, 0x03051002);
        QTRY_COMPARE_WITH_TIMEOUT(view->TextOf(jobs[0], ui::kColState), QString("Confirmed: runs 2.1.5.3"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(view->TextOf(jobs[2], ui::kColState), QString("Confirmed: runs 2.1.5.3"), 5000);
        QCOMPARE(view->TextOf(automatic, ui::kColStartedBy), QString("Automatic"));
        QCOMPARE(view->TextOf(automatic, ui::kColDevice), QString("Hall"));
        // The watch may have found the last connection's end a pass later.
        QTRY_COMPARE_WITH_TIMEOUT(view->TextOf(automatic, ui::kColState), QString("Restarting"), 5000);
        QCOMPARE(view->PercentOf(jobs[1]), 100);

        // Wide enough for the title and every column, each control named.
        const QString title = dialog->windowTitle();
        QCOMPARE(title, QString("Upgrade firmware"));
        QVERIFY(dialog->width() >= dialog->fontMetrics().horizontalAdvance(title) + 150);
        int columns = 0;
        for (int c = 0; c < ui::kColCount; ++c) columns += view->Table()->horizontalHeader()->sectionSize(c);
        // Compares the visible width with the sum of the columns, allowing 2 pixels, so that no
        // column needs scrolling. The sum is the failure message.
        QVERIFY2(view->Table()->viewport()->width() >= columns - 2, qPrintable(QString::number(columns)));
        // No row shows this long sentence here. The column must have room for it beforehand.
        QVERIFY(view->Table()->columnWidth(ui::kColState) >= view->Table()->fontMetrics().horizontalAdvance(
                                                                 "Still on the old version: runs 2.1.4.3, not 2.1.5.3"));
        for (QWidget* w : dialog->findChildren<QWidget*>())
            if (qobject_cast<QPushButton*>(w) || qobject_cast<QTableWidget*>(w))
                QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
        Screenshot(dialog, "firmware_upgrades_confirmed.png");

        // Closed and reopened: every row since the start again.
        dialog->close();
        // Closing has to make the lookup return null, even though the window object may still
        // exist.
        QTRY_VERIFY(!ui::UpgradeViewWindow());
        const uint64_t later = devices::UpgradeOneDevice(1, model::Role::Receiver, store.dir.path + "/missing.bin");
        QDialog* again = ui::ShowUpgradeView();
        auto* view2 = again->findChild<ui::UpgradeView*>("upgradeView");
        // Three rows of the operator, one automatic and the refused one make five.
        QCOMPARE(view2->Table()->rowCount(), 5);  // the row made while it was closed too
        QCOMPARE(view2->TextOf(jobs[1], ui::kColState), QString("Confirmed: runs 2.1.5.3"));
        QTRY_COMPARE_WITH_TIMEOUT(view2->TextOf(later, ui::kColState),
                                  QString("Refused: the image file does not exist"), 5000);
        again->close();
    }

    // A file without a header for four receivers: four rows, one notice.
    void badImageForFourReceivers() {
        TempStore store;
        // Turns notices into message boxes. It is process-wide, so the last line of the test takes
        // it away again.
        InstallNoticePresenter();
        std::vector<uint32_t> conns;
        for (uint32_t id = 21; id <= 24; ++id) {
            conns.push_back(net::AddTestConnection([](const uint8_t*, size_t) {}));
            AddReceiver(id, conns.back());
        }
        const std::string bad = store.dir.path + "/bad.bin";
        // Large enough for a header but filled with one letter, so the refusal comes from the
        // content and not from a missing or empty file.
        std::ofstream(bad, std::ios::binary) << std::string(4096, 'x');
        auto jobs = devices::UpgradeAllOfRole(model::Role::Receiver, bad);
        QCOMPARE(jobs.size(), size_t(4));
        QDialog* dialog = ui::ShowUpgradeProgress(jobs);
        auto* view = dialog->findChild<ui::UpgradeView*>("upgradeView");
        // All four refusals must be in before the boxes are counted, as the notice sums them up as
        // 4 of 4.
        for (uint64_t job : jobs)
            QTRY_COMPARE_WITH_TIMEOUT(view->TextOf(job, ui::kColState),
                                      QString("Refused: not a firmware image (error 4)"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(Boxes().size(), 1, 5000);
        // Gives a second notice time to appear. Without the pause the count of one could be read
        // too early and prove nothing.
        QTest::qWait(100);
        QCOMPARE(Boxes().size(), 1);
        QMessageBox* box = Boxes()[0];
        QCOMPARE(box->text(), QString("4 of 4 receivers refused the image: not a firmware image (error 4)"));
        QCOMPARE(box->windowTitle(), QString("Upgrade firmware"));
        // The window with the notice over it.
        QPixmap under = dialog->grab(), over = box->grab();
        QPixmap both = under;
        QPainter p(&both);
        p.setPen(Qt::darkGray);
        // Centred across and two thirds down the free height: a notice 100 high over a window 400
        // high starts at 200.
        const QPoint at((under.width() - over.width()) / 2, (under.height() - over.height()) * 2 / 3);
        p.drawPixmap(at, over);
        // drawRect() outlines one pixel beyond the given width and height, so moving the top left
        // corner out by one puts the frame just around the notice without covering it.
        p.drawRect(QRect(at, over.size()).adjusted(-1, -1, 0, 0));
        p.end();
        SavePixmap(both, "firmware_bad_image_notice.png");
        box->close();
        dialog->close();
        for (uint32_t c : conns) net::EndTestConnection(c);
        SetNoticePresenter(nullptr);
    }

    // Cancel from the window: the queued row and the running send.
    void cancelFromTheWindow() {
        TempStore store;
        std::atomic<bool> hold{true};
        std::atomic<size_t> received{0};
        uint32_t slow = net::AddTestConnection([&](const uint8_t*, size_t n) {
            received += n;
            for (int i = 0; i < 5000 && hold; ++i) std::this_thread::sleep_for(1ms);
        });
        AddReceiver(31, slow);
        std::string path = WriteImage(store.dir.path, 0x1234, 4u << 20);
        const uint64_t running = devices::UpgradeOneDevice(31, model::Role::Receiver, path);
        // A second upgrade of the same device has to wait behind the first, which is held, so this
        // one can be cancelled before any byte of it is sent.
        const uint64_t queued = devices::UpgradeOneDevice(31, model::Role::Receiver, path);
        // Naming just the queued job selects its row. The Delete key below acts on that selection,
        // not on the running job.
        QDialog* dialog = ui::ShowUpgradeProgress({queued});
        auto* view = dialog->findChild<ui::UpgradeView*>("upgradeView");
        // Makes sure that the first job is really sending, so the two cancels below meet two
        // different states.
        QTRY_VERIFY_WITH_TIMEOUT(received > 0, 5000);
        QVERIFY(view->CancelButton()->isEnabled());
        // The Delete shortcut belongs to the table: it needs the window active and the table focused.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        view->Table()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(view->Table()->hasFocus(), 2000);
        QTest::keyClick(view->Table(), Qt::Key_Delete);  // the queued one, by key
        // Compared at once, without polling: cancelling a waiting job takes effect before the key
        // press returns.
        QCOMPARE(view->TextOf(queued, ui::kColState), QString("Cancelled before the send"));
        QVERIFY(!view->CancelButton()->isEnabled());  // nothing left to cancel in the selection
        view->SelectJobs({running});
        QVERIFY(view->CancelButton()->isEnabled());
        QTest::mouseClick(view->CancelButton(), Qt::LeftButton);
        // Cleared after the click, so the cancel arrives during the transfer. The callback then
        // returns and the send can end.
        hold = false;
        // Just the end of the text is compared, since the part before it is not fixed here.
        QTRY_VERIFY_WITH_TIMEOUT(view->TextOf(running, ui::kColState).endsWith("the connection was shut down"), 5000);
        QVERIFY(!view->CancelButton()->isEnabled());
        dialog->close();
        net::EndTestConnection(slow);
    }

    // The Device page's button reopens the window while upgrades run.
    void devicePageButtonReopensTheWindow() {
        TempStore store;
        MainDialog main;
        main.show();
        ShowPage({kPageDevice, 0});
        // deleteLater() waits for the event loop to come round. Carrying out the pending deletions
        // here removes replaced widgets before the page is searched.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* page = PageHandle(kPageDevice);
        QVERIFY(page);
        auto* button = page->findChild<QPushButton*>("upgradeViewButton");
        QVERIFY(button);
        QVERIFY(!button->accessibleName().isEmpty());
        QVERIFY(!button->isEnabled());  // no upgrade yet
        std::atomic<bool> hold{true};
        uint32_t slow = net::AddTestConnection([&](const uint8_t*, size_t) {
            for (int i = 0; i < 5000 && hold; ++i) std::this_thread::sleep_for(1ms);
        });
        AddReceiver(41, slow);
        const uint64_t job = devices::UpgradeOneDevice(41, model::Role::Receiver, WriteImage(store.dir.path, 0x1234, 4u << 20));
        QVERIFY(job);
        // The page learns of the upgrade by itself, with no call from the test, so the button's
        // state and text are polled.
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QString("Upgrades\n1 under way"), 2000);
        Screenshot(&main, "device_page_upgrades_button.png");
        QVERIFY(!ui::UpgradeViewWindow());
        QTest::mouseClick(button, Qt::LeftButton);
        QDialog* window = ui::UpgradeViewWindow();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->parentWidget(), static_cast<QWidget*>(&main));  // outlives a page switch
        auto* view = window->findChild<ui::UpgradeView*>("upgradeView");
        QVERIFY(view->RowOf(job) >= 0);
        hold = false;
        // The sends must be over before the connection is ended, or its end would cut the transfer
        // short.
        QVERIFY(devices::WaitForUpgrades(10s));
        window->close();
        net::EndTestConnection(slow);
    }

    // A device that fails for ever adds a row per attempt: the open window
    // drops the rows the tracker no longer keeps instead of growing.
    void tableKeepsOnlyTheRowsTheTrackerKeeps() {
        TempStore store;
        store::WriteDword("", 61, "Role", 1);
        const std::string missing = store.dir.path + "/missing.bin";
        QDialog* dialog = ui::ShowUpgradeView();
        auto* view = dialog->findChild<ui::UpgradeView*>("upgradeView");
        const size_t kept = devices::kUpgradeRowsKept;
        std::vector<uint64_t> jobs;
        for (int round = 0; round < 2; ++round) {
            // A round adds three quarters of the limit, so the first fits and the second exceeds
            // it. With a limit of 100 there are 150 jobs, of which the first 50 have to go. The
            // missing file makes an attempt fail without a connection.
            for (size_t i = 0; i < kept * 3 / 4; ++i) jobs.push_back(devices::UpgradeDevice(61, missing, model::Role::Receiver, false));
            QVERIFY(devices::WaitForUpgrades(20s));
            // Refreshing after both rounds lets the table hold the early rows first, so it has to
            // remove them and cannot simply start with the later ones.
            view->Refresh();
        }
        QCOMPARE(size_t(view->Table()->rowCount()), kept);
        QCOMPARE(view->RowOf(jobs.front()), -1);
        const int last = view->RowOf(jobs.back());
        QCOMPARE(last, int(kept) - 1);
        QCOMPARE(view->Table()->item(last, ui::kColState)->text(), QString("Refused: the image file does not exist"));
        // The oldest job still kept stands in the first row: with 150 jobs and a limit of 100 that
        // is jobs[50].
        QCOMPARE(view->RowOf(jobs[jobs.size() - kept]), 0);
        dialog->close();
    }

    // The upgrade window's header shows the remembered image of each role
    // (file, version, a missing file said as such) and the automatic
    // upgrades; Forget and the switch write through the record layer, and a
    // change made elsewhere (jytq) appears on the next look.
    void rememberedImagesInTheHeader() {
        TempStore store;
        const std::string image = WriteImage(store.dir.path, 0x1234, 4096);
        model::firmware::Remember(model::Role::Receiver, image, 0x02010503);
        // This file is never created, so the label must say that it is missing. The version still
        // comes from the record.
        model::firmware::Remember(model::Role::Transmitter, store.dir.path + "/gone.bin", 0x02010603);
        QDialog* window = ui::ShowUpgradeView();
        auto* header = window->findChild<ui::RememberedImages*>("rememberedImages");
        QVERIFY(header);
        QCOMPARE(header->Label(model::Role::Receiver)->text(),
                 QString::fromStdString("Receivers: " + image + ", version 2.1.5.3"));
        QCOMPARE(header->Label(model::Role::Transmitter)->text(),
                 QString::fromStdString("Transmitters: " + store.dir.path + "/gone.bin, version 2.1.6.3, the file is missing"));
        QVERIFY(header->AutomaticSwitch()->isChecked());
        // Above the table, every control named and of its role.
        auto* view = window->findChild<ui::UpgradeView*>("upgradeView");
        QVERIFY(header->geometry().bottom() < view->geometry().top());
        for (QWidget* w : {static_cast<QWidget*>(header->ForgetButton(model::Role::Receiver)),
                           static_cast<QWidget*>(header->ForgetButton(model::Role::Transmitter))}) {
            QVERIFY(!w->accessibleName().isEmpty());
            QCOMPARE(RoleOf(w), QAccessible::Button);
        }
        QVERIFY(!header->AutomaticSwitch()->accessibleName().isEmpty());
        QCOMPARE(RoleOf(header->AutomaticSwitch()), QAccessible::CheckBox);
        window->resize(std::max(window->width(), 760), window->height());
        // Lets the layout follow the new width before the picture is taken and the table's
        // position is read.
        QCoreApplication::processEvents();
        QPixmap shot = window->grab(QRect(0, 0, window->width(), view->geometry().top() + 40));
        SavePixmap(shot, "upgrade_window_header.png");

        QTest::mouseClick(header->ForgetButton(model::Role::Transmitter), Qt::LeftButton);
        // Read from the record and not from the label: the click must have written through, and to
        // the transmitters' entry alone.
        QCOMPARE(model::firmware::RememberedImage(model::Role::Transmitter), std::string());
        QCOMPARE(model::firmware::RememberedImage(model::Role::Receiver), image);
        QCOMPARE(header->Label(model::Role::Transmitter)->text(), QString("Transmitters: no image remembered"));
        QVERIFY(!header->ForgetButton(model::Role::Transmitter)->isEnabled());

        header->AutomaticSwitch()->click();
        QVERIFY(!model::firmware::AutomaticUpgrades());
        // Changed behind the header's back, without a signal to it. That is why the two checks
        // below poll, while those after a click compare at once.
        model::firmware::SetAutomaticUpgrades(true);  // as jytq firmware automatic on would
        model::firmware::Forget(model::Role::Receiver);
        QTRY_VERIFY_WITH_TIMEOUT(header->AutomaticSwitch()->isChecked(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(header->Label(model::Role::Receiver)->text(),
                                  QString("Receivers: no image remembered"), 2000);
        window->close();
    }

    // The Device page shows the same panel below the transmitters list,
    // inside the page and clear of the lists.
    void devicePageShowsTheRememberedImages() {
        TempStore store;
        model::firmware::Remember(model::Role::Receiver, "/srv/fw/rx-2.1.5.3.bin", 0x02010503);
        MainDialog main;
        main.show();
        ShowPage({kPageDevice, 0});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* page = PageHandle(kPageDevice);
        QVERIFY(page);
        auto* panel = page->findChild<ui::RememberedImages*>("rememberedImages");
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        // The file's name on the narrow page, the whole path in its tooltip.
        QCOMPARE(panel->Label(model::Role::Receiver)->text(),
                 QString("Receivers: rx-2.1.5.3.bin, version 2.1.5.3, the file is missing"));
        QCOMPARE(panel->Label(model::Role::Receiver)->toolTip(),
                 QString("Receivers: /srv/fw/rx-2.1.5.3.bin, version 2.1.5.3, the file is missing"));
        // The switch gets at least the width it asks for, so its text is not cut off.
        QVERIFY(panel->AutomaticSwitch()->sizeHint().width() <= panel->AutomaticSwitch()->width());
        QVERIFY(page->rect().contains(panel->geometry()));
        // findChildren() also returns nested widgets, whose geometry is relative to another
        // parent. Only direct children of the page share the panel's coordinates and can be
        // compared with it.
        for (QWidget* list : page->findChildren<QWidget*>())
            if (list->parentWidget() == page && list != panel && list->isVisible() &&
                list->geometry().intersects(panel->geometry()))
                QFAIL(qPrintable("the panel covers " + list->objectName() + " " + list->metaObject()->className()));
        // Every line of the panel is within its height: nothing is cut off.
        QVERIFY(panel->AutomaticSwitch()->geometry().bottom() <= panel->height());
        Screenshot(&main, "device_page_remembered_images.png");
    }

    // Before an upgrade of one receiver the window says how many others the
    // image will upgrade along, with the numbers of the control reply's
    // "others"; No leaves everything as it was. No question when none follows.
    void upgradeAsksAboutTheDevicesUpgradedAlong() {
        struct Case {
            const char* name;
            bool automatic;
            bool holdBackThree;
            bool answer;
            QString question;  // empty: none asked
        } cases[] = {
            {"two older receivers follow, agreed", true, false, true,
             "2 other receivers run an older version and will be upgraded too.\n\nUpgrade them all?"},
            {"declined: nothing is queued or remembered", true, false, false,
             "2 other receivers run an older version and will be upgraded too.\n\nUpgrade them all?"},
            {"a held-back receiver is not counted", true, true, true,
             "1 other receiver runs an older version and will be upgraded too.\n\nUpgrade them all?"},
            {"automatic upgrades off: none follows, nothing asked", false, false, true, ""},
        };
        for (const Case& c : cases) {
            TempStore store;
            std::vector<uint32_t> conns;
            // Receiver 1 is the one to upgrade. Receivers 2 and 3 run the older version and would
            // follow, which gives the 2 in the question. Holding back receiver 3 leaves 1.
            for (uint32_t id : {1u, 2u, 3u, 4u}) {
                conns.push_back(net::AddTestConnection([](const uint8_t*, size_t) {}));
                AddReceiver(id, conns.back());
                store::WriteDword("", id, "StationID", id);
            }
            store::WriteDword("", 4, "Firmware", 0x02010503);  // runs the image's version already
            store::WriteDword("", 9, "StationID", 9);
            store::WriteDword("", 9, "Role", 2);  // a transmitter: never counted for receivers
            store::WriteDword("", 9, "Firmware", 0x02010403);
            const std::string image = WriteImage(store.dir.path, 0x1234, 4096);
            model::firmware::SetAutomaticUpgrades(c.automatic);
            if (c.holdBackThree) model::firmware::HoldBack(3, image);
            // Stays empty unless the question callback runs, so comparing it with an empty
            // expectation proves that nothing was asked.
            QString asked;
            // The callback takes the place of the message box: it records the text and gives the
            // case's answer, so the test does not block on a modal window.
            QDialog* window = ui::UpgradeDeviceWithImage(1, model::Role::Receiver, image, nullptr,
                                                       [&](QWidget*, const QString& text, const QString& caption) {
                                                           asked = text;
                                                           // QCOMPARE contains a plain return, which does not
                                                           // compile in a lambda that returns bool, hence the
                                                           // inner lambda without a result. A failure there is
                                                           // merely recorded and does not end the test.
                                                           [&] { QCOMPARE(caption, QString("Upgrade firmware")); }();
                                                           return c.answer;
                                                       });
            QCOMPARE(asked, c.question);
            // No question counts as consent: the upgrade goes ahead unless it was asked about and
            // declined.
            const bool queued = c.question.isEmpty() || c.answer;
            QCOMPARE(window != nullptr, queued);
            // One job or none: right after the call the chosen receiver alone has one, not those
            // that will follow.
            QCOMPARE(devices::UpgradeStatuses().size(), size_t(queued));
            QVERIFY(devices::WaitForUpgrades(10s));
            QCOMPARE(model::firmware::RememberedImage(model::Role::Receiver), queued ? image : std::string());
            // The cases run within one slot, where cleanup() does not step in between, so jobs and
            // tracker are emptied here for the next case.
            devices::ResetUpgradesForTest();
            devices::tracker::Reset();
            for (uint32_t conn : conns) net::EndTestConnection(conn);
            // A declined upgrade returns no window.
            if (window) window->close();
            // Ends the loop after a failure recorded by the inner lambda above and names the case
            // it belongs to.
            if (QTest::currentTestFailed()) QFAIL(c.name);
        }
    }

    void stateTexts() {
        using devices::UpgradePhase;
        using devices::UpgradeResult;
        QCOMPARE(ui::UpgradeStateText(int(UpgradePhase::Queued), 0), QString("Waiting"));
        // A failed send has no sentence of its own: the text is the result's number as eight
        // hexadecimal digits, here 5.
        QCOMPARE(ui::UpgradeStateText(int(UpgradePhase::Finished), int(UpgradeResult::SendFailed)),
                 QString("Error 0x00000005"));
        QCOMPARE(ui::UpgradeStateText(int(UpgradePhase::Finished), int(UpgradeResult::SameVersion)),
                 QString("Already this version"));
    }
};

QTEST_MAIN(FirmwareUiTest)
#include "firmware_ui_test.moc"
