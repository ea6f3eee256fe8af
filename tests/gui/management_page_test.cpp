// SPDX-License-Identifier: GPL-3.0-or-later
// The Management page: wall previews, selection sync, opening, deleting and
// applying walls, binding a transmitter by a drop, and export and import with
// their questions answered through the real message boxes.
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "uikit/drawing.h"
#include "uikit/fonts.h"
#include "app/ui/main_dialog.h"
#include "uikit/navigation.h"
#include "walls/ui/drag.h"
#include "devices/ui/page_events_qt.h"
#include "gui_test_util.h"
#include "management_test_util.h"
#include "manage/exchange_file.h"
#include "manage/ui/exchange_summary.h"
#include "manage/ui/import_questions_qt.h"
#include "manage/ui/management_page.h"
#include "manage/ui/transmitter_drag.h"
#include "manage/ui/wall_file_dialogs.h"
#include "manage/ui/wall_preview.h"
#include "net/connections.h"
#include "model/events.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "model/settings.h"
#include "model/wall_record.h"

using namespace jyt;
using namespace jyt::ui;
using namespace jyt::test;

namespace {

using Frame = std::vector<uint8_t>;

// A device record whose connection records every frame sent to it.
struct Device {
    // Station number of the device: it is the StationID value and also names the record in the
    // store that the constructor fills.
    uint32_t id;
    // Handle from net::AddTestConnection. It is stored as the record's Socket and handed back by
    // the destructor, which ends the connection.
    uint32_t connection;
    // Frames in the order they were sent. A test may clear this to start counting from a later
    // point, as exportAndImportWithBothQuestions does before its conflict question.
    std::vector<Frame> frames;
    // The connection's callback captures this, so a Device must stay where it was built: after a
    // copy the callback would still write to the first object, and both destructors would end the
    // same connection. In the tests role 1 is a receiver and role 2 a transmitter. The store must
    // exist first, which init() ensures; being locals of a test, the devices are gone before
    // cleanup() drops the store.
    Device(uint32_t stationId, uint32_t role, const char* name = "", uint32_t channel = 0) : id(stationId) {
        connection = net::AddTestConnection([this](const uint8_t* d, size_t n) { frames.emplace_back(d, d + n); });
        store::WriteDword("", id, "StationID", id);
        store::WriteDword("", id, "Role", role);
        store::WriteDword("", id, "Socket", connection);
        // State 2 is the value the lab test waits for as a connected device.
        store::WriteDword("", id, "State", 2);
        store::WriteDword("", id, "ChannelID", channel);
        store::WriteString("", id, "DeviceName", name);
        store::WriteString("", id, "MacAddress", "00:11:22:33:44:55");
    }
    ~Device() { net::EndTestConnection(connection); }
    // Returns copies of the frames that carry property p. The property number is the byte at
    // offset 38 and its value begins at offset 44. A frame of 44 bytes or fewer has no value byte
    // and is left out, so callers may read f[44] unchecked; reading further, as in [44 + 4],
    // relies on that property's value being long enough.
    std::vector<Frame> Of(uint8_t p) const {
        std::vector<Frame> r;
        for (const Frame& f : frames)
            if (f.size() > 44 && f[38] == p) r.push_back(f);
        return r;
    }
    // The control modes sent (property 24), in order.
    std::vector<int> Modes() const {
        // Keeps the first value byte of each frame. An empty result means that no control mode was
        // sent, not that nothing was sent: tests that need silence check frames.empty() instead.
        std::vector<int> r;
        for (const Frame& f : Of(24)) r.push_back(f[44]);
        return r;
    }
};

std::string WallKey(uint32_t n) { return model::WallPath(n); }

// Writes a standard wall straight into the store, leaving the receivers' own records (WallName,
// Position and so on) untouched. Rows is the number of cells side by side: GridWall(0, "Lobby", 2,
// 3) is shown as "3 rows of 2". Cell numbers run along a line first, so cell 2 of that wall begins
// the second line. When tx is null, a TxName left by an earlier call for the same number stays.
void GridWall(uint32_t n, const char* name, uint32_t rows, uint32_t columns,
              std::vector<std::pair<int, const char*>> cells = {}, const char* tx = nullptr) {
    const std::string k = WallKey(n);
    store::SetDword(k, "Type", 0);
    store::SetString(k, "WallName", name);
    store::SetDword(k, "Rows", rows);
    store::SetDword(k, "Columns", columns);
    store::SetDword(k, "sn", 100 + n);
    store::SetDword(k, "Date", 0x07E30C15);
    // Each cell first gets an empty RxName, so a free cell is a stored empty string and not a
    // missing value; the listed cells are then overwritten. The limit of 25 matches a full 5 x 5
    // grid.
    for (size_t i = 0; i < size_t(rows * columns) && i < 25; ++i)
        store::SetString(k, "RxName" + std::to_string(i), "");
    for (auto [i, id] : cells) store::SetString(k, "RxName" + std::to_string(i), id);
    // The binding is stored twice, as text in TxName and as a number in TxId. The tests of a drop
    // check both, since a change to one alone would leave the two in disagreement.
    if (tx) {
        store::SetString(k, "TxName", tx);
        store::SetDword(k, "TxId", model::ParseDecimal(tx));
    }
}

// Writes a mirror wall (type 1) or a customized wall (type 2). Unlike the grid with its RxName0,
// RxName1 and so on, these keep all receivers in one binary value, RxName, with their number in
// Count.
void ArrayWall(uint32_t n, uint32_t type, const char* name, const std::vector<uint32_t>& ids, const char* tx = nullptr) {
    const std::string k = WallKey(n);
    store::SetDword(k, "Type", type);
    store::SetString(k, "WallName", name);
    store::SetDword(k, "Rows", 1);
    store::SetDword(k, "Columns", 1);
    store::SetDword(k, "sn", 100 + n);
    store::SetDword(k, "Date", 0x07E30C15);
    store::SetDword(k, "Count", uint32_t(ids.size()));
    std::vector<uint8_t> array;
    for (size_t i = 0; i < ids.size(); ++i) {
        // One receiver as five words: number, left, top, width, height. A mirror wall stores just
        // the first. For ids {7, 8}, type 1 gives 8 bytes, while type 2 gives 40: 7, 0, 0, 400,
        // 300 and then 8, 100, 0, 400, 300, two windows that overlap by 300 pixels.
        const uint32_t rec[5] = {ids[i], uint32_t(100 * i), 0, 400, 300};
        const size_t words = type == 1 ? 1 : 5;
        // Shifting writes the low byte first whatever the host's byte order: a width of 400
        // (0x190) becomes 90 01 00 00.
        for (size_t w = 0; w < words; ++w)
            for (int b = 0; b < 4; ++b) array.push_back(uint8_t(rec[w] >> (8 * b)));
    }
    if (type == 2) {
        store::SetDword(k, "WallWidth", 1000);
        store::SetDword(k, "WallHeight", 600);
    }
    store::SetBinary(k, "RxName", array.data(), array.size());
    if (tx) {
        store::SetString(k, "TxName", tx);
        store::SetDword(k, "TxId", model::ParseDecimal(tx));
    }
}

// Delivers pending deleteLater() requests to all objects. The tests run outside an event loop,
// where processEvents() alone would not carry them out and closed pages would live on.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Shows the Management page anew and returns it, or null if the page shown is of another class.
// The page belongs to the navigation, so a pointer from an earlier call must not be used after
// another page was shown: tests fetch the page and its lists again. Walls should be in the store
// before this call; a wall stored later is listed after page->FillWalls().
ManagementPage* OpenPage() {
    ShowPage({kPageManagement, kWallChooser});
    FlushDeletes();
    auto* page = qobject_cast<ManagementPage*>(PageHandle(kPageManagement));
    // Lets pending layout and paint events run, so that entry rectangles are settled before a test
    // clicks on them or grabs their pixels.
    if (page) QCoreApplication::processEvents();
    return page;
}

// Handles events until done() holds or ms have passed. The condition is tested before the first
// wait and once more at the end, so one that is already true costs no time and one that comes true
// in the last round still counts. done() runs many times and must have no side effects.
bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The entry as the list paints it.
QImage EntryImage(ListBox* list, int index) {
    // The rectangle is in viewport coordinates and the entry must be scrolled into view. Pixel (0,
    // 0) of the result is the entry's top left corner. The positions the tests probe assume one
    // image pixel for each logical pixel, so a scaled display would shift them.
    const QRect r = list->visualItemRect(list->item(index));
    return list->viewport()->grab(r).toImage();
}

// Draws a preview without a list around it. The magenta ground makes pixels that DrawWallPreview
// leaves alone differ from black, silver and white, so a probe just outside a frame cannot pass or
// fail by an accidental ground colour.
QImage PreviewImage(const WallPreview& w, int width = 318) {
    QImage img(width, 80, QImage::Format_RGB32);
    img.fill(Qt::magenta);
    QPainter p(&img);
    DrawWallPreview(p, img.rect(), w);
    return img;
}

QColor At(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

// Centre of an entry in screen coordinates, the form DropTransmitter() takes.
QPoint EntryGlobal(ListBox* list, int index) { return list->viewport()->mapToGlobal(EntryCentre(list, index)); }

}  // namespace

// Each test runs between init() and cleanup() with its own store, texts, main window and page
// events, so no wall or binding carries over from one test to the next. The members are pointers
// so that cleanup() can choose the order in which they end.
class ManagementPageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempStore> store_;
    std::unique_ptr<test::TextFile> texts_;
    std::unique_ptr<MainDialog> main_;
    std::unique_ptr<QtPageEvents> events_;

private slots:
    // The store and the texts are put in place before the first window is built, and the page
    // events are created last, once the main window is there.
    void init() {
        store_ = std::make_unique<TempStore>();
        // The text file has a section header and no entries, so the English wording the tests
        // compare does not come from it.
        texts_ = std::make_unique<test::TextFile>("[0x0409]\n");
        // The drag state lives outside this fixture. Resetting it here and in cleanup() keeps a
        // test that stopped in the middle of a drag from starting the next one with a drag in
        // progress.
        ResetDragState();
        main_ = std::make_unique<MainDialog>();
        main_->show();
        events_ = std::make_unique<QtPageEvents>();
    }
    // Qt Test calls this after a failed test too, so it must cope with a test that stopped
    // anywhere.
    void cleanup() {
        ResetDragState();
        main_.reset();
        // Comes after the main window is gone but before the texts and the store are, so that
        // objects waiting for deletion can still reach both while they are destroyed.
        FlushDeletes();
        texts_.reset();
        store_.reset();
        events_.reset();
    }

    // The conflict question's buttons as answers: any but Ignore and Replace is Cancel.
    void conflictButtonsAsAnswers() {
        using manage::ConflictAnswer;
        // 3009, 3010 and 5004 are the button numbers that the import tests press with PressTask.
        // 42 and 0 belong to no button and must give Cancel, so that an unknown result never
        // replaces a stored wall.
        const std::pair<int, ConflictAnswer> cases[] = {
            {3009, ConflictAnswer::Ignore}, {3010, ConflictAnswer::Replace}, {5004, ConflictAnswer::Cancel},
            {42, ConflictAnswer::Cancel},   {0, ConflictAnswer::Cancel},
        };
        for (const auto& [button, answer] : cases) QCOMPARE(int(ConflictAnswerOfButton(button)), int(answer));
    }

    void gridPreviewGeometry() {
        // 2 x 3: three lines of two cells, the first at (34, 22); taken cells are silver.
        GridWall(0, "Lobby", 2, 3, {{0, "7"}, {5, "12"}});
        // The second argument asks for the selected look and the third for the narrow one of a
        // scrolled list. The result is empty when no wall has that number.
        auto w = ReadWallPreview(0, false, false);
        QVERIFY(w);
        QCOMPARE(w->label, QStringLiteral("Lobby\n3 rows of 2"));
        QCOMPARE(int(w->icon.size()), 6);
        // Cells are 17 x 13 but lie 16 and 12 apart, so neighbours share a frame line. The icon is
        // centred on (50, 40): two cells across start at 50 - 2 * 16 / 2 = 34, and three lines
        // start at 40 - 3 * 12 / 2 = 22. The next cell is then at 50 and the next line at 34.
        QCOMPARE(w->icon[0].rect, QRect(34, 22, 17, 13));
        QCOMPARE(w->icon[1].rect.topLeft(), QPoint(50, 22));
        QCOMPARE(w->icon[2].rect.topLeft(), QPoint(34, 34));
        // Cells 0 and 5 hold receivers 7 and 12; cell 1 holds the empty string that GridWall
        // stores, which counts as free.
        QCOMPARE(w->icon[0].fill, kPreviewSilver);
        QCOMPARE(w->icon[1].fill, kPreviewWhite);
        QCOMPARE(w->icon[5].fill, kPreviewSilver);
        QVERIFY(w->count.isEmpty());
        QImage img = PreviewImage(*w);
        QCOMPARE(At(img, 34, 22), QColor(Qt::black));
        QCOMPARE(At(img, 35, 23), kPreviewSilver);
        QCOMPARE(At(img, 51, 23), kPreviewWhite);
        QCOMPARE(At(img, 66, 22), QColor(Qt::black));  // last column of the second cell
        QVERIFY(At(img, 67, 23) != QColor(Qt::black));

        // 5 x 5: from (10, 10) up to (91, 71).
        GridWall(1, "Big", 5, 5);
        w = ReadWallPreview(1, false, false);
        QCOMPARE(int(w->icon.size()), 25);
        QCOMPARE(w->icon.front().rect.topLeft(), QPoint(10, 10));
        // QRect::bottomRight() is the last pixel inside the rectangle, hence the added (1, 1).
        // Five cells across take 5 * 16 + 1 = 81 pixels from x = 10, and five lines take 5 * 12 +
        // 1 = 61 from y = 10, so the last black pixel is (90, 70), as the probes below confirm.
        QCOMPARE(w->icon.back().rect.bottomRight() + QPoint(1, 1), QPoint(91, 71));
        img = PreviewImage(*w);
        QCOMPARE(At(img, 10, 10), QColor(Qt::black));
        QCOMPARE(At(img, 90, 70), QColor(Qt::black));
        QVERIFY(At(img, 91, 70) != QColor(Qt::black));
        QVERIFY(At(img, 90, 71) != QColor(Qt::black));
        QVERIFY(At(img, 9, 10) != QColor(Qt::black));

        // Mirror and customized walls: their screens, count and label.
        ArrayWall(2, 1, "Hall", {7, 8, 9});
        w = ReadWallPreview(2, false, false);
        QCOMPARE(w->label, QStringLiteral("Hall\nMirror"));
        QCOMPARE(w->count, QStringLiteral("3"));
        // A QRect made from two points includes both of them: this one is 50 wide and 30 high, the
        // same as the front screen of the icon.
        QCOMPARE(w->countRect, QRect(QPoint(25, 25), QPoint(74, 54)));
        // The number of screens drawn is not the number of receivers: three receivers give two
        // screens here, and the customized wall below gives three screens for two receivers. The
        // count text tells the real number.
        QCOMPARE(int(w->icon.size()), 2);
        QCOMPARE(w->icon[1].rect, QRect(QPoint(25, 25), QPoint(74, 54)));
        ArrayWall(3, 2, "Stage", {7, 8});
        w = ReadWallPreview(3, false, false);
        QCOMPARE(w->label, QStringLiteral("Stage\nCustomize"));
        QCOMPARE(w->count, QStringLiteral("2"));
        QCOMPARE(int(w->icon.size()), 3);
        QCOMPARE(w->icon[0].rect, QRect(QPoint(15, 15), QPoint(44, 39)));
        QCOMPARE(w->icon[2].rect, QRect(QPoint(30, 25), QPoint(59, 49)));
        img = PreviewImage(*w);
        QCOMPARE(At(img, 30, 25), QColor(Qt::black));  // the last screen lies on top
        // x = 44 is the right frame line of the first screen (15 to 44) and would be black there.
        // It lies inside the last screen, whose fill must cover it.
        QCOMPARE(At(img, 44, 30), kPreviewSilver);

        QVERIFY(!ReadWallPreview(9, false, false));
        // A name with place markers of its own is shown as it is.
        GridWall(5, "50%2 off", 2, 3);
        // If the label were built by filling in the name first and the numbers afterwards, the
        // "%2" in this name would be taken for a place marker and replaced by a number.
        QCOMPARE(ReadWallPreview(5, false, false)->label, QStringLiteral("50%2 off\n3 rows of 2"));

        // Stored sizes far beyond a grid put every cell outside the entry, as
        // the geometry says, without wrapping into it.
        for (uint32_t rows : {6u, 0x7FFFFFFFu, 0x80000005u, 0xFFFFFFFFu}) {
            // The wall is first stored as 1 x 1 and its sizes are then overwritten, so GridWall
            // need not write cells for them. Six across starts at 50 - 6 * 16 / 2 = 2, so each
            // left edge leaves 2 when divided by 16. The huge values test the arithmetic:
            // 0x80000005 * 16 cut to 32 bits is 80, the width of five cells, which would put the
            // icon back into the entry.
            GridWall(4, "Bad", 1, 1, {{0, "7"}});
            store::SetDword(WallKey(4), "Rows", rows);
            store::SetDword(WallKey(4), "Columns", rows == 6 ? 1 : 0x7FFFFFFF);
            w = ReadWallPreview(4, false, false);
            QVERIFY(w);
            for (const PreviewRect& cell : w->icon) {
                if (rows == 6) QCOMPARE(cell.rect.left() % 16, 2);
                else QVERIFY2(!cell.rect.intersects(QRect(0, 0, 318, 80)), qPrintable(QString::number(rows)));
            }
        }
    }

    void pageWithWallsOfAllKinds() {
        // The transmitter must be in the store before the page opens: the list entry, the badges
        // and the accessible text of the walls bound to it all take its name "Cam".
        Device tx(8, 2, "Cam", 3);
        GridWall(0, "Lobby", 2, 2, {{0, "7"}, {3, "12"}}, "8");
        ArrayWall(1, 1, "Hall", {7, 9, 10}, "8");
        ArrayWall(2, 2, "Stage", {11, 12});
        ManagementPage* page = OpenPage();
        QVERIFY(page);
        ListBox* walls = page->Walls();
        ListBox* txl = page->Transmitters();
        // Measured from the entry bitmaps.
        QCOMPARE(txl->width(), 304);
        QCOMPARE(walls->width(), 322);
        QCOMPARE(walls->visualItemRect(walls->item(0)).height(), 80);
        QCOMPARE(txl->visualItemRect(txl->item(0)).height(), 30);
        QCOMPARE(walls->count(), 3);
        // This leaves wall 2, which has no transmitter, selected, and that is the entry taken
        // below as the selected one without a badge.
        QCOMPARE(walls->Selection(), 2);  // the last added stays selected
        QCOMPARE(walls->item(1)->text(), QStringLiteral("Hall"));
        QCOMPARE(walls->ItemData(2), 2u);
        QCOMPARE(txl->item(0)->text(), QStringLiteral("      8                     Cam"));
        QCOMPARE(txl->ItemData(0), 8u);
        // Accessible names and roles.
        QCOMPARE(walls->accessibleName(), QStringLiteral("Walls"));
        QCOMPARE(txl->accessibleName(), QStringLiteral("Transmitters"));
        QCOMPARE(qobject_cast<QLabel*>(page->Control(kWallsCaption))->buddy(), walls);
        QCOMPARE(page->Control(kDeleteAllWallsButton)->accessibleName(), QStringLiteral("Delete all walls"));
        QCOMPARE(page->accessibleName(), QStringLiteral("Management"));
        // Hidden here, so setButtonsApplyWalls runs this button's command directly instead of
        // clicking it.
        QVERIFY(page->Control(kSetAllWallsButton)->isHidden());
        QCOMPARE(walls->item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Lobby, 2 rows of 2, Cam"));
        // The selected entry is on 172 (+1 with a badge), the others on 170/171.
        const QImage selected = EntryImage(walls, 2), bound = EntryImage(walls, 0);
        QCOMPARE(At(selected, 0, 40), QColor(171, 145, 59));
        QCOMPARE(At(bound, 0, 40), QColor(192, 195, 210));
        QCOMPARE(At(bound, 250, 28), QColor(239, 201, 96));
        QCOMPARE(At(selected, 250, 28), QColor(Qt::white));
        test::SaveScreenshot(main_.get(), QStringLiteral("management_page_walls"));
    }

    void badgeAppearsWithTheTransmitter() {
        // Both walls name a transmitter that has no record yet. A stored TxName alone must give
        // neither a badge nor a name in the accessible text.
        GridWall(0, "Lobby", 1, 1, {}, "8");
        GridWall(1, "Other", 1, 1, {}, "9");
        ManagementPage* page = OpenPage();
        ListBox* walls = page->Walls();
        auto w = ReadWallPreview(0, false, false);
        QCOMPARE(w->bitmap, 170);
        QVERIFY(w->transmitterName.isEmpty());
        QCOMPARE(ReadWallPreview(0, true, false)->bitmap, 172);
        QCOMPARE(At(EntryImage(walls, 0), 250, 28), QColor(Qt::white));
        QCOMPARE(walls->item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Lobby, 1 row of 1"));

        // Building the Device only fills the store. The page learns of it through the event
        // published next, so without that event neither the list nor the badge would have to
        // change.
        Device tx(8, 2, "Cam");
        model::Publish(model::DeviceChanged(8));
        QCOMPARE(page->Transmitters()->count(), 1);
        QCOMPARE(page->Transmitters()->Selection(), 0);
        // The entry is grabbed again in each round until the new picture appears, rather than
        // expecting it right after the event.
        QVERIFY(PumpUntil([&] { return At(EntryImage(walls, 0), 250, 28) == QColor(239, 201, 96); }));
        // Screen readers get the badge too.
        QCOMPARE(walls->item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Lobby, 1 row of 1, Cam"));
        // The four looks met in the tests are 170 plain, 171 with a badge, 172 selected and 180
        // plain in a scrolled list; 183 is both selected and with a badge in a scrolled list. Wall
        // 1 stays without a badge, since its transmitter 9 still has no record.
        QCOMPARE(ReadWallPreview(0, false, false)->bitmap, 171);
        QCOMPARE(ReadWallPreview(0, true, true)->bitmap, 183);
        QCOMPARE(At(EntryImage(walls, 1), 250, 28), QColor(Qt::white));
        // The transmitter's connection ends: its entry goes.
        QCOMPARE(page->Transmitters()->FindData(8), 0);
        // The record of device 8 is still in the store when this is published, so the entry must
        // go because of the event and not because the record is missing.
        model::Publish(model::DeviceRemoving(8, model::Role::Transmitter));
        QCOMPARE(page->Transmitters()->count(), 0);
    }
    // The badge breaks a transmitter's name between words, never inside one
    // that fits a line ("Transmitte" / "r 1" was the fault), cuts what does
    // not fit after a whole word with "…", and the entry's tooltip and
    // accessible description give the whole name.
    void badgeBreaksBetweenWords() {
        // The lines are measured with the dialog's font, so what fits depends on the fonts
        // installed. That is why the cases check rules about the lines and not exact breaks.
        const QFontMetrics fm(DialogFont());
        const QRect badge = PreviewTransmitterRect(80);
        const QString e = QStringLiteral("\u2026");
        struct Case {
            QString name;
            bool whole;  // every word shown, none cut
        };
        const Case cases[] = {
            {"Transmitter 1", true}, {"Cam", true}, {"Conference room camera left", true},
            {"Conference room camera left side of the stage by the door", false},
            {"Supercalifragilisticexpialidocious", false}, {"  Two   blanks  ", true},
        };
        for (const Case& c : cases) {
            const std::vector<TextBand> lines = PreviewTransmitterLines(fm, c.name, badge);
            // A name that is not empty gives one to three lines. Each must fit the badge's width
            // and begin inside the badge.
            QVERIFY2(!lines.empty() && lines.size() <= 3, qPrintable(c.name));
            QStringList texts;
            for (const TextBand& b : lines) {
                QVERIFY2(fm.horizontalAdvance(b.text) <= badge.width(), qPrintable(b.text));
                QVERIFY(badge.contains(b.band.topLeft()));
                texts << b.text;
            }
            // Joining the lines with blanks undoes the breaks. simplified() brings the name to the
            // same form, so "  Two   blanks  " is expected as "Two blanks".
            const QString joined = texts.join(QLatin1Char(' '));
            if (c.whole) {
                QCOMPARE(joined, c.name.simplified());
            } else {
                QVERIFY2(joined.endsWith(e), qPrintable(joined));
                // Every word before the ellipsis is one of the name's, whole,
                // unless the name is one word too wide for a line.
                const QStringList words = c.name.split(QLatin1Char(' '));
                // chopped(1) takes off the ellipsis, and skipping empty parts allows for a blank
                // in front of it. What remains must be whole words of the name. The single long
                // word is exempt, because there the cut has to fall inside the word.
                if (words.size() > 1)
                    for (const QString& w : joined.chopped(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                        QVERIFY2(words.contains(w), qPrintable(w));
            }
        }
        QVERIFY(PreviewTransmitterLines(fm, QString(), badge).empty());

        GridWall(0, "Lobby", 1, 1, {}, "8");
        Device tx(8, 2, "Conference room camera left side of the stage by the door");
        ManagementPage* page = OpenPage();
        QListWidgetItem* entry = page->Walls()->item(0);
        // The badge cuts this name, so the tooltip must carry it in full, and screen readers get
        // the same text as the description.
        QCOMPARE(entry->data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Conference room camera left side of the stage by the door"));
        QCOMPARE(entry->data(Qt::AccessibleDescriptionRole).toString(), entry->data(Qt::ToolTipRole).toString());
        test::SaveScreenshot(main_.get(), QStringLiteral("management_badge_words"));
    }


    void scrolledListUsesNarrowBitmaps() {
        // Twelve entries of 80 pixels need 960 pixels of height, more than the list shows, so it
        // gets a scroll bar and less width for its entries.
        for (uint32_t n = 0; n < 12; ++n) GridWall(n, "W", 1, 1);
        ManagementPage* page = OpenPage();
        ListBox* walls = page->Walls();
        QVERIFY(WallsListScrolled(walls));
        // The last wall added is the selected one, so the list may stand at its end. Entry 0 must
        // be brought into view before its pixels can be grabbed.
        walls->scrollToItem(walls->item(0));
        QCoreApplication::processEvents();
        const QImage img = EntryImage(walls, 0);
        // Bitmap 180 is 300 wide: its right frame line lies at x = 299.
        QCOMPARE(At(img, 299, 40), QColor(192, 195, 210));
        QCOMPARE(ReadWallPreview(0, false, true)->bitmap, 180);

        // With one wall left the scroll bar goes and the wide bitmap returns. Its frame lies
        // further right, so x = 299 is plain white now.
        store::DeleteKeyTree("Walls");
        GridWall(0, "W", 1, 1);
        page = OpenPage();
        QVERIFY(!WallsListScrolled(page->Walls()));
        QCOMPARE(At(EntryImage(page->Walls(), 0), 299, 40), QColor(Qt::white));
    }

    void selectionFollowsTheWallsTransmitter() {
        // The three walls cover the cases of a click: bound to a listed transmitter (9), not
        // bound, and bound to one that is not connected (77). In the last two the earlier
        // selection must be cleared, or the list would show a transmitter the wall does not have.
        Device a(8, 2, "Cam"), b(9, 2, "Deck");
        GridWall(0, "Bound", 1, 1, {}, "9");
        GridWall(1, "Free", 1, 1);
        GridWall(2, "Gone", 1, 1, {}, "77");
        ManagementPage* page = OpenPage();
        ListBox* walls = page->Walls();
        ListBox* txl = page->Transmitters();
        QTest::mouseClick(walls->viewport(), Qt::LeftButton, {}, EntryCentre(walls, 0));
        QCOMPARE(walls->Selection(), 0);
        QCOMPARE(txl->Selection(), txl->FindData(9));
        QTest::mouseClick(walls->viewport(), Qt::LeftButton, {}, EntryCentre(walls, 1));
        QCOMPARE(txl->Selection(), -1);
        // Selection() gives the index and selectedItems() the highlighted entries. Both are
        // checked, so a cleared index with a highlight left behind would be noticed.
        QVERIFY(txl->selectedItems().isEmpty());
        QTest::mouseClick(walls->viewport(), Qt::LeftButton, {}, EntryCentre(walls, 0));
        QCOMPARE(txl->Selection(), txl->FindData(9));
        QTest::mouseClick(walls->viewport(), Qt::LeftButton, {}, EntryCentre(walls, 2));
        QCOMPARE(txl->Selection(), -1);
    }

    void dropBindsAndReplacesTheTransmitter() {
        // The two transmitters have different channels, 2 and 5, so the channel sent to receiver 7
        // shows which of them was applied.
        Device rx(7, 1), tx8(8, 2, "Cam", 2), tx9(9, 2, "Deck", 5);
        GridWall(0, "Lobby", 1, 1, {{0, "7"}}, "8");
        GridWall(1, "Hall", 1, 1);
        ManagementPage* page = OpenPage();
        ListBox* walls = page->Walls();

        // Outside every entry, and inside the list's 3-pixel margin: nothing is stored.
        page->SetDraggedTransmitter(9);
        const QPoint corner = walls->mapToGlobal(QPoint(1, 1));
        QCOMPARE(page->DropTransmitter(corner), -1);
        QCOMPARE(page->DraggedTransmitter(), 0u);
        QCOMPARE(store::ReadString("Walls", 0, "TxName"), std::string("8"));
        page->SetDraggedTransmitter(9);
        // A point near the lower edge of the list, below its two entries.
        QCOMPARE(page->DropTransmitter(walls->mapToGlobal(QPoint(walls->width() / 2, walls->height() - 10))), -1);
        QVERIFY(rx.frames.empty());

        // On the wall: TxName and TxId replaced, the wall applied with the new channel.
        page->SetDraggedTransmitter(9);
        QCOMPARE(page->DropTransmitter(EntryGlobal(walls, 0)), 0);
        QCOMPARE(store::ReadString("Walls", 0, "TxName"), std::string("9"));
        QCOMPARE(store::ReadDword("Walls", 0, "TxId"), 9u);
        QCOMPARE(walls->Selection(), 0);
        QCOMPARE(rx.Modes(), std::vector<int>{5});
        // Property 25 carries the channel in the fifth byte of its value, so index 44 + 4. The 5
        // is Deck's ChannelID; a 2 would mean that the wall was applied with the transmitter it
        // had before.
        QCOMPARE(int(rx.Of(25).at(0)[44 + 4]), 5);
        QCOMPARE(page->DraggedTransmitter(), 0u);

        // Without a dragged transmitter a drop binds nothing.
        QCOMPARE(page->DropTransmitter(EntryGlobal(walls, 1)), -1);
        QVERIFY(!store::GetString(WallKey(1), "TxName"));
    }

    // The keyboard's bind: the button and the wall entry's menu (Menu key,
    // Shift+F10 or a right click) bind the transmitter selected in the
    // transmitters list to the wall selected, as a drop does; without a
    // selected transmitter nothing is bound and the menu's command is
    // disabled. Enter opens the selected wall; the focused entry shows.
    void keyboardBindsAndOpens() {
        Device rx(7, 1), tx8(8, 2, "Cam", 2), tx9(9, 2, "Deck", 5);
        GridWall(0, "Lobby", 1, 1, {{0, "7"}}, "8");
        GridWall(1, "Hall", 1, 1);
        ManagementPage* page = OpenPage();
        ListBox* walls = page->Walls();
        ListBox* tx = page->Transmitters();
        QWidget* bind = FindControl(page, kBindButton);
        QVERIFY(bind);
        QCOMPARE(bind->accessibleName(), QStringLiteral("Bind the selected transmitter"));
        QVERIFY(!bind->accessibleDescription().isEmpty());

        walls->setCurrentRow(0);
        // Selecting a wall moves the selection in the transmitters list to the wall's own
        // transmitter, so the transmitter is selected after the wall. The other order would lose
        // the choice of 9.
        tx->setCurrentRow(tx->FindData(9));
        qobject_cast<QPushButton*>(bind)->click();
        QCOMPARE(store::ReadString("Walls", 0, "TxName"), std::string("9"));
        QCOMPARE(store::ReadDword("Walls", 0, "TxId"), 9u);
        QCOMPARE(rx.Modes(), std::vector<int>{5});
        QCOMPARE(walls->Selection(), 0);

        // The runner takes the place of the real menu: it records the commands offered and answers
        // at once. With choose true it picks the first command, and with false it returns 0, as if
        // the menu had been dismissed. The check of owner makes sure the page itself is what asks.
        std::vector<std::vector<MenuItem>> shown;
        bool choose = true;
        page->Drag().SetCellMenuRunner([&](QWidget* owner, const std::vector<MenuItem>& items, QPoint) {
            shown.push_back(items);
            return owner == page && choose ? items.front().id : 0;
        });
        walls->setFocus();
        walls->setCurrentRow(1);
        tx->setCurrentRow(tx->FindData(8));
        QTest::keyClick(walls, Qt::Key_Menu);
        QCOMPARE(shown.size(), size_t(1));
        QVERIFY(shown[0][0].enabled);
        QVERIFY(shown[0][0].text.contains(tx->item(tx->FindData(8))->text()));
        QCOMPARE(store::ReadString("Walls", 1, "TxName"), std::string("8"));
        // A right click on an entry selects it, then asks; the keyboard's
        // context-menu event opens nothing more.
        choose = false;
        tx->setCurrentRow(tx->FindData(9));
        QContextMenuEvent mouse(QContextMenuEvent::Mouse, EntryCentre(walls, 0), EntryGlobal(walls, 0));
        QApplication::sendEvent(walls->viewport(), &mouse);
        QCOMPARE(walls->Selection(), 0);
        // One press of the Menu key can reach a widget both as a key event and as a context menu
        // event from the keyboard. The key press is already handled, so the second event must not
        // open another menu, and the count stays at 2.
        QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, EntryCentre(walls, 0), EntryGlobal(walls, 0));
        QApplication::sendEvent(walls->viewport(), &keyboard);
        QCOMPARE(shown.size(), size_t(2));
        // No transmitter selected: disabled in the menu, nothing from the button.
        tx->clearSelection();
        QTest::keyClick(walls, Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(shown.size(), size_t(3));
        QVERIFY(!shown[2][0].enabled);
        QCOMPARE(page->BindSelectedTransmitter(), -1);
        QCOMPARE(store::ReadString("Walls", 0, "TxName"), std::string("9"));

        // The focused entry has the focus frame; Enter opens the wall.
        walls->setFocus();
        walls->setCurrentRow(1);
        const QImage entry = EntryImage(walls, 1);
        // The pixel at x = 2, halfway down, lies on the focus frame, which the other entry must
        // not have.
        QCOMPARE(At(entry, 2, entry.height() / 2), kFocusFrame);
        QCOMPARE(At(EntryImage(walls, 0), 2, entry.height() / 2) == kFocusFrame, false);
        QTest::keyClick(walls, Qt::Key_Return);
        FlushDeletes();
        QCOMPARE(CurrentPage().page, int(kPageWalls));
        QCOMPARE(CurrentPage().wall, std::optional<uint32_t>(1));
    }

    void draggingATransmitterOntoAWall() {
        Device rx(7, 1), tx8(8, 2, "Cam", 2), tx9(9, 2, "Deck", 6);
        GridWall(0, "Lobby", 2, 1, {{1, "7"}});
        GridWall(1, "Hall", 1, 1);
        ManagementPage* page = OpenPage();
        ListBox* txl = page->Transmitters();
        ListBox* walls = page->Walls();
        QWidget* source = txl->viewport();
        const int row = txl->FindData(9);
        const QPoint at = EntryCentre(txl, row);
        QTest::mousePress(source, Qt::LeftButton, {}, at);
        QCOMPARE(txl->Selection(), row);

        // 4 pixels from the first counted move: no drag; 5 pixels: the drag starts.
        MoveOver(source, at);
        MoveOver(source, at + QPoint(4, 4));
        QVERIFY(!Dragging());
        MoveOver(source, at + QPoint(-4, 0));
        QVERIFY(!Dragging());
        // Another key state starts counting anew from the next move.
        MoveOver(source, at + QPoint(8, 0), Qt::LeftButton | Qt::RightButton);
        QVERIFY(!Dragging());
        // After the change of buttons this move sets a new starting point, 8 to the right. The
        // next move is 4 away from it and starts nothing, though it is 12 from the old point. The
        // one to (8, 5) is 5 away in height and starts the drag.
        MoveOver(source, at + QPoint(8, 0));
        MoveOver(source, at + QPoint(12, 0));
        QVERIFY(!Dragging());
        MoveOver(source, at + QPoint(8, 5));
        QVERIFY(Dragging());
        QCOMPARE(page->DraggedTransmitter(), 9u);
        QCOMPARE(page->Drag().State().text, QStringLiteral("Deck"));
        QCOMPARE(FloatingDragWindow()->accessibleName(), QStringLiteral("Dragged transmitter"));

        // The floating window holds the capture and follows the cursor over the
        // walls list; the release drops.
        QCOMPARE(txl->Selection(), row);
        const QPoint target = EntryCentre(walls, 0);
        QWidget* floating = FloatingDragWindow();
        QVERIFY(floating);
        // Mouse events carry positions relative to the widget that gets them, so the target is
        // mapped to the screen and then into the floating window. That window moves, so the
        // position is worked out anew for the release.
        MoveOver(floating, floating->mapFromGlobal(walls->viewport()->mapToGlobal(target)));
        // The floating window need not move within the mouse event itself, so it gets a moment to
        // catch up before its place is checked.
        QTest::qWait(80);
        QVERIFY(floating->geometry().contains(walls->viewport()->mapToGlobal(target)));
        const QImage shot = WithFloatingWindow(main_.get());
        const QString dir = qEnvironmentVariable("JYT_SCREENSHOT_DIR");
        if (!dir.isEmpty()) shot.save(dir + QStringLiteral("/management_binding_drag.png"));
        ReleaseOver(floating, floating->mapFromGlobal(walls->viewport()->mapToGlobal(target)));
        QVERIFY(!Dragging());
        QCOMPARE(store::ReadString("Walls", 0, "TxName"), std::string("9"));
        QCOMPARE(store::ReadDword("Walls", 0, "TxId"), 9u);
        QCOMPARE(rx.Modes(), std::vector<int>{5});
        // The channel in the fifth byte is 6, Deck's, so the wall was applied with the dragged
        // transmitter and not with Cam, whose channel is 2.
        QCOMPARE(int(rx.Of(25).at(0)[44 + 4]), 6);
        QCOMPARE(page->DraggedTransmitter(), 0u);
        QCOMPARE(walls->Selection(), 0);
        QVERIFY(PumpUntil([&] { return At(EntryImage(walls, 0), 250, 28) == QColor(239, 201, 96); }));

        // A drag released outside the walls list stores nothing.
        const int other = txl->FindData(8);
        QTest::mousePress(source, Qt::LeftButton, {}, EntryCentre(txl, other));
        MoveOver(source, EntryCentre(txl, other));
        // Six pixels are enough to start the drag. The release then goes to the transmitters list
        // itself, a point outside the walls.
        MoveOver(source, EntryCentre(txl, other) + QPoint(0, 6));
        QVERIFY(Dragging());
        ReleaseOver(source, EntryCentre(txl, other));
        QVERIFY(!Dragging());
        QCOMPARE(store::ReadString("Walls", 0, "TxName"), std::string("9"));
        QVERIFY(!store::GetString(WallKey(1), "TxName"));
        QCOMPARE(page->DraggedTransmitter(), 0u);
    }

    void doubleClickOpensTheEditorOfTheWallsType() {
        GridWall(0, "Lobby", 1, 1);
        // A wall without a Type value must open like type 0, in the standard editor.
        store::DeleteValue(WallKey(0), "Type");
        ArrayWall(1, 1, "Hall", {7});
        ManagementPage* page = OpenPage();
        ListBox* walls = page->Walls();
        QTest::mouseClick(walls->viewport(), Qt::LeftButton, {}, EntryCentre(walls, 0));
        QTest::mouseDClick(walls->viewport(), Qt::LeftButton, {}, EntryCentre(walls, 0));
        FlushDeletes();
        QCOMPARE(CurrentPage().page, int(kPageWalls));
        QCOMPARE(CurrentPage().wallType, int(kWallStandard));
        QCOMPARE(CurrentPage().wall, std::optional<uint32_t>(0));
        auto* editor = qobject_cast<Dialog*>(PageHandle(kPageWalls));
        QVERIFY(editor);
        QCOMPARE(editor->TemplateId(), 103);

        // Opening the editor replaced the Management page, so the page and its list are fetched
        // again. Going back must also clear the wall remembered as open.
        page = OpenPage();
        QVERIFY(!CurrentPage().wall);
        walls = page->Walls();
        QTest::mouseClick(walls->viewport(), Qt::LeftButton, {}, EntryCentre(walls, 1));
        QTest::mouseDClick(walls->viewport(), Qt::LeftButton, {}, EntryCentre(walls, 1));
        FlushDeletes();
        QCOMPARE(CurrentPage().wallType, int(kWallMirror));
        QCOMPARE(CurrentPage().wall, std::optional<uint32_t>(1));
        QCOMPARE(qobject_cast<Dialog*>(PageHandle(kPageWalls))->TemplateId(), 176);
    }

    void deleteReleasesTheReceivers() {
        Device r7(7, 1), r10(10, 1), r11(11, 1), tx(8, 2, "Cam");
        // Gives the receivers traces of belonging to a wall, so that the checks below can tell
        // values that were removed from values that were never there.
        for (uint32_t id : {7u, 10u, 11u}) {
            store::WriteDword("", id, "Selected", 1);
            store::WriteString("", id, "WallName", "X");
            store::WriteDword("", id, "GroupId", 3);
            store::WriteDword("", id, "Position", 1);
        }
        GridWall(0, "Lobby", 2, 1, {{1, "7"}}, "8");
        ArrayWall(1, 1, "Hall", {10});
        ArrayWall(2, 2, "Stage", {11});
        ManagementPage* page = OpenPage();
        ListBox* walls = page->Walls();
        {
            // Selects the wall without telling the page, so the delete command must find the wall
            // by the list's current entry alone.
            const QSignalBlocker b(walls);
            walls->setCurrentRow(0);
        }
        // Answers are queued before the click, because a message box holds up the click until it
        // is closed. Boxes that had no answer waiting are collected in unexpected.
        BoxDriver boxes;  // each delete is confirmed
        boxes.Then(Press(QMessageBox::Yes));
        QTest::mouseClick(page->Control(kDeleteWallButton), Qt::LeftButton);
        QVERIFY(!store::KeyExists(WallKey(0)));
        QCOMPARE(walls->count(), 2);
        QCOMPARE(walls->Selection(), -1);
        // Receiver 7 gets exactly one frame with control mode 0, which puts it back to stand-alone
        // operation. Selected is set to 0 and the wall name emptied, while GroupId and Position
        // are removed altogether.
        QCOMPARE(r7.Modes(), std::vector<int>{0});
        QCOMPARE(store::ReadDword("", 7, "Selected"), 0u);
        QCOMPARE(store::ReadString("", 7, "WallName"), std::string());
        QVERIFY(!store::GetDword(store::RecordPath("", 7), "GroupId"));
        QVERIFY(!store::GetDword(store::RecordPath("", 7), "Position"));
        QVERIFY(r10.frames.empty());
        // Nothing selected: nothing happens.
        QTest::mouseClick(page->Control(kDeleteWallButton), Qt::LeftButton);
        QCOMPARE(walls->count(), 2);

        // Delete all: every listed wall is released, and walls not listed go too.
        GridWall(40, "Late", 1, 1);
        store::CreateKey("Walls/odd");
        boxes.Then(Press(QMessageBox::Yes));
        QTest::mouseClick(page->Control(kDeleteAllWallsButton), Qt::LeftButton);
        QCOMPARE(boxes.unexpected, QStringList());
        QCOMPARE(walls->count(), 0);
        QVERIFY(!store::KeyExists("Walls"));
        QCOMPARE(r10.Modes(), std::vector<int>{0});
        QCOMPARE(r11.Modes(), std::vector<int>{0});
        QCOMPARE(store::ReadString("", 11, "WallName"), std::string());
    }

    void setButtonsApplyWalls() {
        Device rx(7, 1), r9(9, 1), tx(8, 2, "Cam", 4);
        GridWall(0, "Lobby", 1, 1, {{0, "7"}}, "8");
        ArrayWall(1, 1, "Hall", {9}, "8");
        ManagementPage* page = OpenPage();
        ListBox* walls = page->Walls();
        {
            const QSignalBlocker b(walls);
            walls->setCurrentRow(0);
        }
        QTest::mouseClick(page->Control(kSetWallButton), Qt::LeftButton);
        QCOMPARE(rx.Modes(), std::vector<int>{5});
        QVERIFY(r9.frames.empty());
        // The button is hidden, so a click could not reach it; its command is run directly.
        // Receiver 7 gets mode 5 a second time, and receiver 9 gets its first.
        page->RunCommand(kSetAllWallsButton, kClicked);
        QCOMPARE(rx.Modes(), (std::vector<int>{5, 5}));
        QCOMPARE(r9.Modes(), std::vector<int>{5});
    }

    void exportAndImportWithBothQuestions() {
        Device r7(7, 1), r12(12, 1), tx(8, 2, "Cam", 2);
        GridWall(0, "Lobby", 2, 1, {{0, "7"}}, "8");
        ArrayWall(1, 1, "Hall", {9, 10}, "8");
        ArrayWall(2, 2, "Stage", {11});
        const std::string file = store_->dir.path + "/walls.qoa";
        ManagementPage* page = OpenPage();
        // Replaces the file dialogs for both export and import, so both use this path and no
        // dialog opens.
        page->SetFileChooser([&](WallFileAction) { return std::optional<std::string>(file); });
        BoxDriver boxes;

        // Export: a summary of what was written.
        boxes.Then(Press(QMessageBox::Ok, QStringLiteral("management_export_summary")));
        QTest::mouseClick(page->Control(kExportButton), Qt::LeftButton);
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts[0].startsWith(QStringLiteral("3 wall(s) written to")), qPrintable(boxes.texts[0]));

        // The same file back: asked once per wall. No keeps the stored twin.
        boxes.Then(Press(QMessageBox::Yes, QStringLiteral("management_question_exists")));
        boxes.Then(Press(QMessageBox::No));
        boxes.Then(Press(QMessageBox::Yes));
        boxes.Then(Press(QMessageBox::Ok, QStringLiteral("management_import_summary_replace")));
        QTest::mouseClick(page->Control(kImportButton), Qt::LeftButton);
        QCOMPARE(boxes.texts.size(), 5);
        QCOMPARE(boxes.texts[1], QStringLiteral("\"Lobby\" in the file is the stored wall \"Lobby\".\n"
                                                "The wall exist, replace it ?"));
        QVERIFY2(boxes.texts[4].contains(QStringLiteral("2 wall(s) replaced")), qPrintable(boxes.texts[4]));
        QVERIFY(boxes.texts[4].contains(QStringLiteral("1 wall(s) kept")));
        QCOMPARE(page->Walls()->count(), 3);
        QCOMPARE(store::ReadString("Walls", 0, "WallName"), std::string("Lobby"));
        QCOMPARE(store::ReadDword("Walls", 2, "Type"), 2u);

        // Delete all (confirmed), then give receiver 7 to another wall: the conflict question.
        boxes.Then(Press(QMessageBox::Yes));
        QTest::mouseClick(page->Control(kDeleteAllWallsButton), Qt::LeftButton);
        // GridWall does not touch the receiver's own record, so its WallName is set separately to
        // make receiver 7 a full member of "Other".
        GridWall(5, "Other", 1, 1, {{0, "7"}});
        store::WriteString("", 7, "WallName", "Other");
        page->FillWalls();
        // The conflict question closes by its buttons only: Escape leaves it open.
        boxes.Then([](QMessageBox* box) {
            QTest::keyClick(box, Qt::Key_Escape);
            box->close();
            QVERIFY(box->isVisible());
            PressTask(3009, QStringLiteral("management_question_conflict"))(box);
        });
        boxes.Then(Press(QMessageBox::Ok));
        // Frames count from here on. The check for mode 5 at the end of the test relies on it:
        // neither Ignore nor Cancel may send anything to receiver 7.
        r7.frames.clear();
        QTest::mouseClick(page->Control(kImportButton), Qt::LeftButton);
        // Five texts from before, then the delete question, the conflict and the summary. Hall and
        // Stage were deleted, and their receivers are in no other wall, so they raise no question.
        QCOMPARE(boxes.texts.size(), 8);
        QCOMPARE(boxes.texts[6], QStringLiteral("\"Lobby\" in the file lists receivers of other walls:\n7 in \"Other\"\n"
                                                "The same receiver(s) exist.\n"));
        QVERIFY(boxes.informative[6].startsWith(QStringLiteral("Do you want \"Ignore\" or \"Replace\"")));
        QVERIFY2(boxes.texts[7].contains(QStringLiteral("1 wall(s) stored without the receivers")), qPrintable(boxes.texts[7]));
        // Ignore: stored under the lowest free number without cell 0, not applied.
        QCOMPARE(store::ReadString("Walls", 0, "WallName"), std::string("Lobby"));
        // The cell in conflict is left out of the stored wall rather than stored as an empty
        // string. Four walls are listed: "Other" and the three from the file.
        QVERIFY(!store::GetString(WallKey(0), "RxName0"));
        QCOMPARE(store::ReadString("Walls", 5, "RxName0"), std::string("7"));
        QVERIFY(r7.frames.empty());
        QCOMPARE(page->Walls()->count(), 4);
        test::SaveScreenshot(main_.get(), QStringLiteral("management_after_import"));

        // Again after deleting the imported walls: Cancel skips the wall, Replace takes the receiver over.
        page->Walls()->setCurrentRow(page->Walls()->FindData(0));
        boxes.Then(Press(QMessageBox::Yes));
        QTest::mouseClick(page->Control(kDeleteWallButton), Qt::LeftButton);
        store::WriteString("", 7, "WallName", "Other");
        boxes.Then(PressTask(5004));
        boxes.Then(Press(QMessageBox::No));  // Hall is stored
        boxes.Then(Press(QMessageBox::No));  // Stage is stored
        boxes.Then(Press(QMessageBox::Ok));
        QTest::mouseClick(page->Control(kImportButton), Qt::LeftButton);
        // Eight texts from before, one delete question, the conflict, two questions for walls that
        // exist and the summary make 13, so the summary has index 12.
        QCOMPARE(boxes.texts.size(), 13);
        QVERIFY(boxes.texts[12].contains(QStringLiteral("1 wall(s) skipped: import cancelled")));
        QCOMPARE(store::ReadString("Walls", 5, "RxName0"), std::string("7"));
        boxes.Then(PressTask(3010));
        boxes.Then(Press(QMessageBox::No));
        boxes.Then(Press(QMessageBox::No));
        boxes.Then(Press(QMessageBox::Ok));
        QTest::mouseClick(page->Control(kImportButton), Qt::LeftButton);
        QCOMPARE(boxes.texts.size(), 17);
        // Replace moves the receiver: its cell in "Other" is emptied and the one in "Lobby"
        // filled, so it never belongs to two walls. Since frames was cleared, the single mode 5
        // comes from this import.
        QCOMPARE(store::ReadString("Walls", 5, "RxName0"), std::string());
        QCOMPARE(store::ReadString("Walls", 0, "RxName0"), std::string("7"));
        QCOMPARE(r7.Modes(), std::vector<int>{5});
        // The summary names the wall that lost the receiver.
        QVERIFY2(boxes.texts.last().contains(QStringLiteral("\"Other\" lost receiver(s) 7 to \"Lobby\"")),
                 qPrintable(boxes.texts.last()));
        QCOMPARE(boxes.Pending(), 0);
        QCOMPARE(boxes.unexpected, QStringList());
    }

    void importOfABadFileSaysSo() {
        const std::string dir = store_->dir.path;
        // The chooser captures this by reference, so each step below can name another file without
        // setting the chooser again.
        std::string chosen;
        store::CreateKey("Walls");
        ManagementPage* page = OpenPage();
        page->SetFileChooser([&](WallFileAction) { return std::optional<std::string>(chosen); });
        BoxDriver boxes;
        struct Case {
            QByteArray content;
            const char* expected;
        };
        // An empty file and a file with unknown content are told apart in the message, so the user
        // can see whether the file is blank or of the wrong kind.
        const Case cases[] = {
            {QByteArray(), "is empty. Nothing was imported."},
            {QByteArray("not a wall file"), "holds no wall record"},
        };
        for (const Case& c : cases) {
            chosen = dir + "/bad.qoa";
            QFile f(QString::fromStdString(chosen));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.content);
            f.close();
            boxes.Then(Press(QMessageBox::Ok));
            QTest::mouseClick(page->Control(kImportButton), Qt::LeftButton);
            QVERIFY2(boxes.texts.last().contains(QLatin1String(c.expected)), qPrintable(boxes.texts.last()));
        }
        chosen = dir + "/missing.qoa";
        boxes.Then(Press(QMessageBox::Ok));
        QTest::mouseClick(page->Control(kImportButton), Qt::LeftButton);
        QVERIFY(boxes.texts.last().contains(QStringLiteral("cannot be read")));

        // The summary is filled in by hand, which tests the wording without writing a file of more
        // than 64 MiB.
        manage::ImportSummary tooLarge;
        tooLarge.file = manage::ImportSummary::File::kTooLarge;
        const SummaryText t = ImportSummaryText(tooLarge, QStringLiteral("/x/big.qoa"));
        QCOMPARE(t.text, QStringLiteral("The file /x/big.qoa is larger than 64 MiB and was not read. Nothing was imported."));
        QVERIFY(t.problem);
        // A file name with a place marker of its own is shown as it is.
        QCOMPARE(ImportSummaryText(tooLarge, QStringLiteral("/x/50%2.qoa")).text,
                 QStringLiteral("The file /x/50%2.qoa is larger than 64 MiB and was not read. Nothing was imported."));

        // An export with no Walls key writes nothing and says so.
        store::DeleteKeyTree("Walls");
        chosen = dir + "/out.qoa";
        boxes.Then(Press(QMessageBox::Ok));
        QTest::mouseClick(page->Control(kExportButton), Qt::LeftButton);
        QVERIFY(boxes.texts.last().contains(QStringLiteral("no file was written")));
        QVERIFY(!QFile::exists(QString::fromStdString(chosen)));
        // Two bad files, one missing file and the export give exactly four boxes.
        QCOMPARE(boxes.texts.size(), 4);
        QCOMPARE(boxes.unexpected, QStringList());
    }

    void saveDialogAsksBeforeReplacing() {
        const QString existing = QString::fromStdString(store_->dir.path) + QStringLiteral("/old.qoa");
        QFile f(existing);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The dialog gets the file twice: No to the question keeps it open, Yes takes the file.
        QStringList questions;
        // Even steps are the file dialog's turn and odd ones the question's: 0 choose the file, 1
        // No, 2 choose it again, 3 Yes. At 4 nothing more is done.
        int step = 0;
        // ChooseExportFile() does not return until its dialog is closed, so a timer started
        // beforehand has to work the dialog from within its event loop.
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && step % 2 == 0 && step < 4) {
                ++step;
                dialog->selectFile(existing);
                // Queued: the question it opens runs its own loop, outside this timer.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && step % 2 == 1) {
                ++step;
                questions << box->text();
                // step was already raised above, so the first question sees 2 and gets No, and the
                // second sees 4 and gets Yes.
                box->button(step == 2 ? QMessageBox::No : QMessageBox::Yes)->click();
            }
        });
        timer.start(5);
        const auto chosen = ChooseExportFile();
        QVERIFY(chosen);
        QCOMPARE(QString::fromStdString(*chosen), existing);
        QCOMPARE(questions.size(), 2);
        QVERIFY(questions[0].contains(QStringLiteral("old.qoa")));
    }

    void saveDialogAddsTheSuffix() {
        const QString dir = QString::fromStdString(store_->dir.path);
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // Stops the timer before typing, so that it cannot fire again and enter the name
                // twice while the dialog closes.
                timer.stop();
                dialog->setDirectory(dir);
                // This is the object name of the name field in Qt's own file dialog. A native
                // dialog has no such child, so the test needs the Qt one.
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                QVERIFY(name);
                name->setText(QStringLiteral("walls"));
                QTest::keyClick(name, Qt::Key_Return);
            }
        });
        timer.start(5);
        const auto chosen = ChooseExportFile();
        QVERIFY(chosen);
        QCOMPARE(QString::fromStdString(*chosen), dir + QStringLiteral("/walls.qoa"));
        // The dot in the folder name is not a suffix of the file, so ".qoa" is added. A file name
        // that already has a suffix keeps it.
        QCOMPARE(WithWallSuffix(QStringLiteral("/a.b/walls")), QStringLiteral("/a.b/walls.qoa"));
        QCOMPARE(WithWallSuffix(QStringLiteral("/a/walls.old")), QStringLiteral("/a/walls.old"));
    }

    // The folder of the file last chosen for an export or an import is where
    // both dialogs start next, also in the next run (it is in the store);
    // a remembered folder that is gone gives the documents folder again.
    void fileDialogsStartInTheLastFolderUsed() {
        // Taken before any file is chosen, so this is the folder used when none is remembered. It
        // is what the dialogs must return to at the end.
        const std::string documents = WallFileStartFolder();
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("site a"));
        const QString folder = QDir(dir.path()).filePath("site a");
        GridWall(0, "Lobby", 1, 1);
        ManagementPage* page = OpenPage();
        // Starts as the opposite of what the first click should ask for, so the check for kExport
        // proves that the chooser was called.
        WallFileAction asked = WallFileAction::kImport;
        std::optional<std::string> answer = (folder + "/walls.qoa").toStdString();
        page->SetFileChooser([&](WallFileAction a) {
            asked = a;
            return answer;
        });
        BoxDriver boxes;
        boxes.Then(Press(QMessageBox::Ok));  // the export's summary
        QTest::mouseClick(page->Control(kExportButton), Qt::LeftButton);
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(int(asked), int(WallFileAction::kExport));
        QCOMPARE(QString::fromStdString(model::settings::WallFileFolder()), folder);
        for (WallFileAction a : {WallFileAction::kImport, WallFileAction::kExport})
            QCOMPARE(MakeWallFileDialog(a)->directory().absolutePath(), folder);
        // A cancelled dialog changes nothing.
        answer.reset();
        QTest::mouseClick(page->Control(kImportButton), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(model::settings::WallFileFolder()), folder);
        // Gone: the documents folder again.
        QVERIFY(QDir(folder).removeRecursively());
        QCOMPARE(WallFileStartFolder(), documents);
        QCOMPARE(MakeWallFileDialog(WallFileAction::kImport)->directory().absolutePath(),
                 QString::fromStdString(documents));
    }

    void fileDialogsStartInTheDocumentsFolder() {
        for (WallFileAction a : {WallFileAction::kImport, WallFileAction::kExport}) {
            auto d = MakeWallFileDialog(a);
            QCOMPARE(d->directory().absolutePath(), QString::fromStdString(WallFileStartFolder()));
            QCOMPARE(d->nameFilters(), QStringList{QStringLiteral("qoa (*.qoa)")});
            // The dialogs must not simply start in the folder the program runs in. The exception
            // covers a run from the home folder, where the two may be the same.
            QVERIFY(d->directory().absolutePath() != QDir::currentPath() || QDir::currentPath() == QDir::homePath());
        }
        auto save = MakeWallFileDialog(WallFileAction::kExport);
        QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(save->defaultSuffix(), QStringLiteral("qoa"));
        // Leaving this option off makes Qt ask before an existing file is replaced, the question
        // that saveDialogAsksBeforeReplacing answers.
        QVERIFY(!save->testOption(QFileDialog::DontConfirmOverwrite));
        auto open = MakeWallFileDialog(WallFileAction::kImport);
        QCOMPARE(open->fileMode(), QFileDialog::ExistingFile);
    }
};

// Supplies main() with the application object the widgets need and runs the private slots in the
// order they are declared, each between init() and cleanup().
QTEST_MAIN(ManagementPageTest)
#include "management_page_test.moc"
