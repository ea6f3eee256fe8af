// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing routines and the bitmap catalogue.
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "uikit/controls.h"
#include "uikit/dialog.h"
#include "uikit/drawing.h"
#include "uikit/fonts.h"

using namespace jyt::ui;

// Checks drawing results by reading pixels, sizes and text bands back. Bitmaps are loaded by
// number and compared with known sizes and colours. Painting goes into plain images or into
// controls of a small dialog, which is shown before its pixels or its new size are read, and the
// layout functions are called directly with font metrics. The slots share no state, so they can
// run alone or in any order. The catalogue sheet asserts nothing and just draws a picture for
// viewing.
class DrawingTest : public QObject {
    Q_OBJECT
private slots:
    void catalogueSizesAndFormat() {
        struct Entry {
            int first, last, w, h;
        };
        // A row is an inclusive range of numbers that share one size: {150, 159, 100, 75} stands
        // for ten bitmaps of 100 x 75. Numbers in no row, such as 135, are not looked at by the
        // loop.
        const Entry entries[] = {
            {130, 131, 150, 39}, {132, 133, 300, 30}, {134, 134, 80, 60}, {136, 136, 300, 30},
            {137, 137, 80, 60},  {138, 138, 86, 55},  {139, 139, 201, 98}, {140, 140, 182, 126},
            {143, 144, 23, 17},  {147, 147, 80, 60},  {149, 149, 307, 213}, {150, 159, 100, 75},
            {160, 165, 99, 75},  {170, 173, 318, 80}, {176, 176, 237, 155}, {180, 183, 300, 80},
        };
        for (const Entry& e : entries)
            for (int n = e.first; n <= e.last; ++n) {
                const QImage img = LoadBitmap(n);
                // The message carries the bitmap's number, because the source line is the same for
                // the whole loop and would not tell which bitmap failed to load.
                QVERIFY2(!img.isNull(), qPrintable(QString::number(n)));
                QCOMPARE(img.size(), QSize(e.w, e.h));
                QVERIFY(!img.hasAlphaChannel());
            }
        QVERIFY(LoadBitmap(135).isNull());  // not in the catalogue: draws nothing
        // The colours the lists and previews are known by.
        QCOMPARE(LoadBitmap(132).pixel(150, 15), qRgb(118, 182, 243));
        QCOMPARE(LoadBitmap(132).pixel(0, 0), qRgb(44, 117, 186));
        QCOMPARE(LoadBitmap(133).pixel(150, 15), qRgb(255, 255, 255));
        QCOMPARE(LoadBitmap(133).pixel(0, 0), qRgb(192, 195, 210));
        QCOMPARE(LoadBitmap(136).pixel(150, 15), qRgb(220, 220, 220));
        QCOMPARE(LoadBitmap(172).pixel(0, 40), qRgb(171, 145, 59));
        QCOMPARE(LoadBitmap(171).pixel(250, 40), qRgb(239, 201, 96));
        // Key colours sit where the callers expect them: the corners.
        QCOMPARE(LoadBitmap(130).pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(LoadBitmap(155).pixel(0, 0), qRgb(0, 0, 255));
        QCOMPARE(LoadBitmap(140).pixel(0, 0), qRgb(255, 255, 255));
        // Sixteen different display pictures.
        for (int a = 150; a < 166; ++a)
            for (int b = a + 1; b < 166; ++b)
                if (LoadBitmap(a).size() == LoadBitmap(b).size())
                    QVERIFY(LoadBitmap(a) != LoadBitmap(b));
    }

    // Key white over red leaves red where the bitmap is white; other pixels
    // show the bitmap.
    void keyedBitmapOverRed() {
        // Drawn at (1, 1), the bitmap covers x 1 to 4 and y 1 to 2 of the target. Its pixel (1, 0)
        // therefore lands on (2, 1), and its pixel (2, 1) on (3, 2).
        QImage bmp(4, 2, QImage::Format_RGB888);
        bmp.fill(Qt::white);
        bmp.setPixelColor(1, 0, QColor(10, 20, 30));
        bmp.setPixelColor(2, 1, QColor(254, 255, 255));  // near white is not the key
        QImage dst(6, 4, QImage::Format_RGB32);
        dst.fill(QColor(255, 0, 0));
        {
            // The inner block ends the painter before the pixels of its image are read below.
            QPainter p(&dst);
            DrawKeyedBitmap(p, 1, 1, bmp, kKeyWhite);
            DrawKeyedBitmap(p, 0, 0, QImage(), kKeyWhite);  // nothing
        }
        QCOMPARE(dst.pixel(1, 1), qRgb(255, 0, 0));
        QCOMPARE(dst.pixel(2, 1), qRgb(10, 20, 30));
        QCOMPARE(dst.pixel(3, 2), qRgb(254, 255, 255));
        QCOMPARE(dst.pixel(4, 2), qRgb(255, 0, 0));
        // This pixel lies outside the bitmap's area. It also shows that drawing the null image at
        // (0, 0) left the target alone.
        QCOMPARE(dst.pixel(0, 0), qRgb(255, 0, 0));
    }

    void fitTextLayout() {
        const QFont font = DrawingFont();
        const QFontMetrics fm(font);
        const int cy = fm.height();
        const QRect rect(10, 20, 100, 80);
        struct Case {
            const char* text;
            QStringList lines;
        };
        // The expected lines cover a break at a line feed, a cut by length, and text of exactly
        // ten characters, where the cut and the line feed must not add an empty line between them.
        const Case cases[] = {
            {"Lobby\nMirror", {"Lobby", "Mirror"}},
            {"ABCDEFGHIJKLMNOP", {"ABCDEFGHIJ", "KLMNOP"}},  // 16 characters: cut after 10
            {"ABCDEFGHIJ\nK", {"ABCDEFGHIJ", "K"}},          // ten, then a line feed
            {"", {}},
        };
        for (const Case& c : cases) {
            const auto bands = FitTextLayout(fm, QString::fromUtf8(c.text), rect);
            QStringList got;
            for (const auto& b : bands) got << b.text;
            QCOMPARE(got, c.lines);
            for (const auto& b : bands) {
                QCOMPARE(b.band.left(), rect.left());
                QCOMPARE(b.band.width(), rect.width());
                QCOMPARE(b.band.height(), cy);
            }
        }
        // Lobby above Mirror, centred vertically in the rectangle.
        const auto two = FitTextLayout(fm, QStringLiteral("Lobby\nMirror"), rect);
        // The block of two lines is centred as a whole. With a line height of 15 it takes 30 of
        // the 80 pixels, so the first band starts at 20 + 25 = 45 and the second at 60.
        QCOMPARE(two[0].band.top(), rect.top() + (rect.height() - 2 * cy) / 2);
        QCOMPARE(two[1].band.top(), two[0].band.top() + cy);
        // Narrow rectangle: lines end before they reach its width.
        const auto narrow = FitTextLayout(fm, QStringLiteral("WWWWWW"), QRect(0, 0, 30, 200));
        // A single character may be wider than the rectangle, since it cannot be split any
        // further. The limit is strict: a line of several characters has to stay below 30, not
        // reach it.
        for (const auto& b : narrow) QVERIFY(fm.horizontalAdvance(b.text) < 30 || b.text.size() == 1);
        // Without this check an empty result would pass the loop above unnoticed.
        QVERIFY(narrow.size() > 1);
    }

    void fitTextDrawsNothingForEmptyText() {
        QImage img(50, 30, QImage::Format_RGB32);
        img.fill(Qt::white);
        // QImage shares its data until one side is written to, so this copy keeps the white pixels
        // whatever is painted into img later.
        const QImage before = img;
        {
            QPainter p(&img);
            p.setFont(DrawingFont());
            FitText(p, QString(), img.rect());
        }
        QCOMPARE(img, before);
    }

    // A button of 50 x 30 dialog units drawn with bitmap 138 becomes exactly
    // 86 x 55 pixels, keeps its place, and its text is centred on it.
    void bitmapButtonTakesTheBitmapSize() {
        const DialogTemplate t{1, "", 200, 100, false, "MS Shell Dlg", 8,
                               {{2125, ControlKind::kOwnerButton, "Bin", 10, 10, 50, 30}}};
        Dialog d(t);
        auto* b = d.ControlAs<OwnerButton>(2125);
        // The size must differ at first, or the comparison after painting would prove nothing.
        QVERIFY(b->size() != QSize(86, 55));
        const QPoint pos = b->pos();
        b->SetPainter([](OwnerButton* self, QPainter& p) { DrawBitmapButton(self, p, kBmpWasteBin); });
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // repaint() paints before it returns, so the painter has run, and the button has its new
        // size, when the next lines compare it.
        b->repaint();
        QCOMPARE(b->size(), QSize(86, 55));
        QCOMPARE(b->pos(), pos);

        const QFontMetrics fm(DialogFont());
        const auto one = ButtonTextLayout(fm, QStringLiteral("Bin"), 86, 55, QRect(0, 0, 86, 55));
        QCOMPARE(one.size(), size_t(1));
        // One line is centred in the 55 pixels of height: with a font height of 15 its band starts
        // at 20.
        QCOMPARE(one[0].band.top(), (55 - fm.height()) / 2);
        // Too wide for one line: broken where the next character would not fit.
        const QString longText = QStringLiteral("Receivers upgrade firmware");
        const auto lines = ButtonTextLayout(fm, longText, 60, 40, QRect(0, 0, 60, 40));
        QVERIFY(lines.size() >= 2);
        QString joined;
        for (const auto& l : lines) {
            QVERIFY(fm.horizontalAdvance(l.text) <= 60);
            joined += l.text;
        }
        // The pieces are joined without a separator, so equality proves that a break drops no
        // character, not even the space it falls on.
        QCOMPARE(joined, longText);
    }

    void measureAndDrawListItems() {
        const DialogTemplate t{1, "", 300, 200, false, "MS Shell Dlg", 8,
                               {{2014, ControlKind::kListBox, "", 5, 5, 150, 120, kOwnerDraw}}};
        Dialog d(t);
        auto* list = d.ControlAs<ListBox>(2014);
        // Taken before the measuring call, because that call also sets the list's width to 304.
        // The height has to come through unchanged.
        const int height = list->height();
        QCOMPARE(MeasureListItem(list), QSize(304, 30));
        QCOMPARE(list->width(), 304);
        QCOMPARE(list->height(), height);
        list->AddEntry(QStringLiteral("      12345     "), 12345);
        list->AddEntry(QStringLiteral("      777"), 777);
        // The painter picks bitmap and text colour from the item's selected flag, so one callback
        // draws both states compared below.
        list->SetPainter([](ListBox*, QPainter& p, const ListBox::Item& it) {
            DrawListItem(p, it.rect, it.text, it.selected ? kBmpEntrySelected : kBmpEntry,
                         it.selected ? kTextOnSelected : kTextOnEntry);
        });
        list->setCurrentRow(1);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(list->visualItemRect(list->item(0)).height(), 30);
        // Grabbing the viewport rather than the list keeps the frame out of the picture.
        // visualItemRect() uses viewport coordinates too, so its values index the image directly.
        const QImage shot = list->viewport()->grab().toImage();
        const QRect sel = list->visualItemRect(list->item(1));
        // The selected entry shows bitmap 132's light blue, the other 133's white.
        QCOMPARE(shot.pixel(sel.left() + 250, sel.top() + 3), qRgb(118, 182, 243));
        QCOMPARE(shot.pixel(250, 3), qRgb(255, 255, 255));
    }

    // A sheet of the whole catalogue for a person to look at.
    void catalogueSheet() {
        QWidget sheet;
        sheet.resize(1000, 900);
        QImage img(sheet.size(), QImage::Format_RGB32);
        img.fill(QColor(239, 239, 239));
        QPainter p(&img);
        int x = 4, y = 4, rowH = 0;
        for (int n = 130; n <= 183; ++n) {
            const QImage b = LoadBitmap(n);
            if (b.isNull()) continue;
            // Starts a new row when the bitmap would cross the right edge. After 130 to 133, x is
            // 928, and 928 + 80 for bitmap 134 exceeds 1000, so y becomes 4 + 39 + 16 = 59. The 16
            // pixels hold the number printed under the row above.
            if (x + b.width() > img.width()) x = 4, y += rowH + 16, rowH = 0;
            p.drawImage(x, y, b);
            p.drawText(x, y + b.height() + 12, QString::number(n));
            x += b.width() + 6;
            rowH = std::max(rowH, b.height());
        }
        // The painter is ended before the image is saved, so that all drawing is in it.
        p.end();
        const QString dir = qEnvironmentVariable("JYT_SCREENSHOT_DIR");
        if (!dir.isEmpty()) img.save(dir + QStringLiteral("/bitmap_catalogue.png"));
    }

    void whiteListBrush() {
        QWidget w;
        QCOMPARE(WhiteListBrush(&w).color(), QColor(Qt::white));
        // Read after the call above, which is given the widget and not just asked for a brush: the
        // palette's base colour has to be white as well.
        QCOMPARE(w.palette().color(QPalette::Base), QColor(Qt::white));
    }
};

QTEST_MAIN(DrawingTest)
#include "drawing_test.moc"
