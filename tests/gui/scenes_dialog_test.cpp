// SPDX-License-Identifier: GPL-3.0-or-later
// The Device page's Scenes dialog: opened by its button, it saves the routing
// the receivers show, applies a scene and lists each receiver's result,
// renames, deletes, exports and imports (a bad file refused and told), follows
// scene changes made elsewhere, and names every control for assistive tools.
#include <QAccessible>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <thread>

#include "app/ui/main_dialog.h"
#include "devices/ui/scenes_dialog.h"
#include "gui_test_util.h"
#include "model/scene_record.h"
#include "net/connections.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "uikit/navigation.h"

using namespace jyt;
using namespace jyt::ui;

namespace {

// A connected receiver whose connection counts the channel settings it gets.
struct Receiver {
    // The constructor hands a callback holding `this` to the connection, so a Receiver must stay
    // where it was built: a copy or move would leave the callback writing to the old object.
    uint32_t id;
    uint32_t connection;
    std::vector<int> channels;  // byte 4 of each SET of property 25
    Receiver(uint32_t stationId, uint32_t channel) : id(stationId) {
        connection = net::AddTestConnection([this](const uint8_t* d, size_t n) {
            // The length test comes first because index 48 (44 + 4) is the last byte read: a frame
            // of 48 bytes or fewer is passed over before any byte is looked at.
            if (n >= 49 && (d[4] & 0x0F) == 4 && d[38] == 25) channels.push_back(d[44 + 4]);
        });
        store::WriteDword("", id, "StationID", id);
        store::WriteDword("", id, "Role", 1);
        // Socket ties the store's row to the test connection opened above, so the connection has
        // to exist first. A row without Socket and State, like receiver 13 below, is reported as
        // not connected.
        store::WriteDword("", id, "Socket", connection);
        store::WriteDword("", id, "State", 2);
        store::WriteDword("", id, "ChannelID", channel);
    }
    // Ends the connection while `channels` still exists, since the callback writes to it.
    ~Receiver() { net::EndTestConnection(connection); }
};

// Answers the dialog's questions in the operator's place.
struct Answers {
    // The lambdas read these fields when a question is asked, not when the dialog is built, so a
    // test changes its answer between two clicks on the same dialog.
    std::optional<QString> name;
    bool yes = true;
    std::optional<QString> file;
    QStringList told;
    // The lambdas hold `this`: declare the Answers before the dialog that uses them, so that they
    // are destroyed after it.
    ScenesDialog::Prompts Prompts() {
        ScenesDialog::Prompts p;
        p.name = [this](QWidget*, const QString&, const QString&) { return name; };
        p.confirm = [this](QWidget*, const QString&, const QString&) { return yes; };
        p.file = [this](QWidget*, bool) { return file; };
        p.tell = [this](QWidget*, const QString&, const QString& text) { told << text; };
        return p;
    }
};

QStringList Items(QListWidget* l) {
    QStringList r;
    for (int i = 0; i < l->count(); ++i) r << l->item(i)->text();
    return r;
}

}  // namespace

// Each test begins with its own TempStore, so no scene or receiver carries over to the next. It is
// declared first and thus outlives the dialogs and receivers that use it.
class ScenesDialogTest : public QObject {
    Q_OBJECT

private slots:
    void theDevicePageButtonOpensTheDialog() {
        TempStore store;
        // A route begins with the receiver and its channel: {6, 2, 0} puts receiver 6 on channel
        // 2.
        QVERIFY(model::StoreScenes({{"Presentation", {{5, 1, 0}}, {}}, {"Concert", {{5, 2, 0}, {6, 2, 0}}, {}}}));
        MainDialog main;
        main.show();
        ShowPage({kPageDevice, 0});
        // Destroys at once whatever was handed to deleteLater, so the lookups below cannot find a
        // widget that is only waiting to go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* page = PageHandle(kPageDevice);
        QVERIFY(page);
        auto* button = page->findChild<QPushButton*>("scenesButton");
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->accessibleName(), QString("Scenes"));
        // It covers no other control of the page.
        for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w != button && w->isVisible()) QVERIFY2(!w->geometry().intersects(button->geometry()), qPrintable(w->objectName()));
        test::SaveScreenshot(&main, "device_page_scenes_button");
        QTest::mouseClick(button, Qt::LeftButton);
        auto* dialog = page->findChild<ScenesDialog*>("scenesDialog");
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(Items(dialog->SceneList()).size(), 2);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(page->findChildren<ScenesDialog*>().size(), 1);  // one dialog per page
        test::SaveScreenshot(dialog, "scenes_dialog");
        dialog->close();
    }

    void savesAppliesRenamesAndDeletes() {
        TempStore store;
        // Different channels, so that a setting sent to the wrong receiver would show.
        Receiver a(11, 3), b(12, 4);
        store::WriteDword("", 13, "StationID", 13);  // known, not connected
        store::WriteDword("", 13, "Role", 1);
        store::WriteDword("", 13, "ChannelID", 5);
        Answers answers;
        ScenesDialog dialog(nullptr, answers.Prompts());
        dialog.show();
        QVERIFY(!dialog.Button("applyScene")->isEnabled());  // nothing to apply yet
        QVERIFY(!dialog.Button("exportScenes")->isEnabled());

        answers.name = "Concert";
        QTest::mouseClick(dialog.Button("saveScene"), Qt::LeftButton);
        QCOMPARE(dialog.SelectedScene(), QString("Concert"));
        // Receiver 13 is saved too: the routing comes from the stored ChannelID, connected or not.
        QCOMPARE(model::ReadScene("Concert")->routes,
                 (std::vector<model::SceneRoute>{{11, 3, 0}, {12, 4, 0}, {13, 5, 0}}));

        // Saving under the stored name asks first; "no" keeps the scene as it was.
        store::WriteDword("", 11, "ChannelID", 9);
        answers.yes = false;
        QTest::mouseClick(dialog.Button("saveScene"), Qt::LeftButton);
        // The store now says 9 for receiver 11, so a save that went through would have changed
        // this 3.
        QCOMPARE(model::ReadScene("Concert")->routes[0].channel, 3u);
        answers.name = "";
        // With "yes" ready, only the empty name itself can stop this save.
        answers.yes = true;
        QTest::mouseClick(dialog.Button("saveScene"), Qt::LeftButton);
        QCOMPARE(answers.told.size(), 1);  // the empty name, refused and told
        QCOMPARE(Items(dialog.SceneList()).size(), 1);

        QTest::mouseClick(dialog.Button("applyScene"), Qt::LeftButton);
        // The scene's 3 is sent, not the 9 written to the store since. Comparing the whole vector
        // also proves that the receiver was told exactly once.
        QCOMPARE(a.channels, std::vector<int>{3});
        QCOMPARE(b.channels, std::vector<int>{4});
        QCOMPARE(Items(dialog.ResultList()),
                 (QStringList{"Receiver 11, channel 3: sent", "Receiver 12, channel 4: sent",
                              "Receiver 13, channel 5: not connected, skipped"}));
        QVERIFY(dialog.findChild<QLabel*>("sceneSummary")->text().contains("2 sent, 1 not connected"));
        test::SaveScreenshot(&dialog, "scenes_dialog_applied");

        answers.name = "Opera";
        QTest::mouseClick(dialog.Button("renameScene"), Qt::LeftButton);
        // The selection follows the scene to its new name, so the delete below acts on "Opera".
        QCOMPARE(dialog.SelectedScene(), QString("Opera"));
        QVERIFY(!model::SceneExists("Concert"));
        answers.yes = false;
        QTest::mouseClick(dialog.Button("deleteScene"), Qt::LeftButton);
        QVERIFY(model::SceneExists("Opera"));
        answers.yes = true;
        QTest::mouseClick(dialog.Button("deleteScene"), Qt::LeftButton);
        QVERIFY(model::ReadScenes().empty());
        QCOMPARE(dialog.SceneList()->count(), 0);
        QVERIFY(!dialog.Button("deleteScene")->isEnabled());
    }

    void exportsAndImportsAndRefusesABadFile() {
        TempStore store;
        QVERIFY(model::StoreScenes({{"Presentation", {{5, 1, 0}}, {}}}));
        Answers answers;
        ScenesDialog dialog(nullptr, answers.Prompts());
        const QString file = QString::fromStdString(store.dir.path + "/scenes.json");
        answers.file = file;
        QTest::mouseClick(dialog.Button("exportScenes"), Qt::LeftButton);
        QVERIFY(answers.told.isEmpty());
        // Deleted through the model, not the dialog's button, so the dialog has to hear of it from
        // outside.
        model::DeleteScene("Presentation");
        // This wait must come before the import: otherwise the count of 1 below could be the old
        // entry still in the list.
        QTRY_COMPARE(dialog.SceneList()->count(), 0);  // told by ScenesChanged
        QTest::mouseClick(dialog.Button("importScenes"), Qt::LeftButton);
        QCOMPARE(Items(dialog.SceneList()).size(), 1);
        // Again: the name is stored; "no" to replacing keeps it and tells nothing more.
        answers.yes = false;
        QTest::mouseClick(dialog.Button("importScenes"), Qt::LeftButton);
        QVERIFY(answers.told.isEmpty());

        const std::string bad = store.dir.path + "/bad.json";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the click reads it.
        std::ofstream(bad) << R"({"format": "jytqoax-scenes", "version": 1, "scenes": [{"name": "X", "routes": [{"receiver": 1, "channel": 12}]}]})";
        answers.file = QString::fromStdString(bad);
        QTest::mouseClick(dialog.Button("importScenes"), Qt::LeftButton);
        QCOMPARE(answers.told.size(), 1);
        QVERIFY2(answers.told[0].contains("channel 12"), qPrintable(answers.told[0]));
        // The refused file leaves the list as it was: still the one scene imported before.
        QCOMPARE(Items(dialog.SceneList()).size(), 1);
        QVERIFY(!model::SceneExists("X"));
    }

    void followsChangesFromAnotherThread() {
        TempStore store;
        // Built before the thread writes, so the scene cannot come from the dialog's first reading
        // of the store.
        ScenesDialog dialog(nullptr);
        std::thread writer([] { model::StoreScenes({{"From a script", {{7, 2, 0}}, {}}}); });
        writer.join();
        // The writer has already ended; QTRY_COMPARE runs this thread's event loop, through which
        // the change can reach the list.
        QTRY_COMPARE(dialog.SceneList()->count(), 1);
        QVERIFY(dialog.SceneList()->item(0)->text().startsWith("From a script"));
    }

    void everyControlIsNamedWithItsRole() {
        TempStore store;
        ScenesDialog dialog(nullptr);
        dialog.show();
        int buttons = 0;
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(b->objectName()));
            QCOMPARE(QAccessible::queryAccessibleInterface(b)->role(), QAccessible::Button);
            ++buttons;
        }
        // The count keeps the loop from passing on too few buttons; adding a button to the dialog
        // means raising it.
        QCOMPARE(buttons, 7);  // Apply, Save current, Rename, Delete, Import, Export, Close
        for (QListWidget* l : dialog.findChildren<QListWidget*>()) {
            QVERIFY(!l->accessibleName().isEmpty());
            QCOMPARE(QAccessible::queryAccessibleInterface(l)->role(), QAccessible::List);
        }
        QVERIFY(!dialog.findChild<QLabel*>("sceneSummary")->accessibleName().isEmpty());
    }
};

// Supplies main() with a QApplication and runs the private slots in the order they are declared.
QTEST_MAIN(ScenesDialogTest)
#include "scenes_dialog_test.moc"
