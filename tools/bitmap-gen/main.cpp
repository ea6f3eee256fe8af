// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the program's bitmap catalogue: one PNG (24-bit, no alpha) per number,
// with the sizes, colours and key colours that the pages rely on.
//   bitmap-gen OUTDIR NUMBER...
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

// Each drawing function paints one picture into a QImage in memory, and Catalogue ties numbers to
// those functions without running them. main looks up each number from the command line, runs that
// one drawing, converts it and saves it, stopping at the first number without an entry or the
// first failed write. Canvas and Tile supply the filled background that the other drawings paint
// over. Where the fill is a key colour, the pixels left unpainted must keep that exact value, so
// no drawing turns on antialiasing.
const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kWhite(255, 255, 255);
const QColor kFrameGreyBlue(192, 195, 210), kEntryBlue(118, 182, 243), kEntryFrame(44, 117, 186);
const QColor kTakenGrey(220, 220, 220), kTileGrey(195, 195, 195), kBadge(239, 201, 96);
const QColor kGold(171, 145, 59), kPageGrey(239, 239, 239), kInk(40, 48, 64);

// The size is set in pixels, not points, so the glyphs keep their size in the bitmap whatever the
// screen's resolution.
QFont Font(int px, bool bold = false, bool serif = false) {
    QFont f(serif ? QStringLiteral("Liberation Serif") : QStringLiteral("Liberation Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    f.setStyleStrategy(QFont::NoAntialias);  // no blend with key colours
    return f;
}

// A new QImage holds undefined pixels, so the fill is what defines the parts that a drawing leaves
// alone. RGB32 has no alpha to carry into the PNG.
QImage Canvas(int w, int h, const QColor& fill) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// A frame of one pixel on the image's edge.
void Frame(QPainter& p, int w, int h, const QColor& c) {
    p.setPen(c);
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one column and row more than the size it is given, hence the
    // minus one: for a 300 x 30 bar, 299 x 29 reaches columns 0 to 299 and rows 0 to 29.
    p.drawRect(0, 0, w - 1, h - 1);
}

QImage Bar(const QColor& fill, const QColor& frame) {
    QImage img = Canvas(300, 30, fill);
    QPainter p(&img);
    Frame(p, 300, 30, frame);
    return img;
}

QImage Tab(bool selected) {
    QImage img = Canvas(150, 39, kRed);  // red is the key colour
    QPainter p(&img);
    QPainterPath path;
    // The path begins and ends at y 39, one below the last row of the 39-pixel image, so its
    // closing line falls outside and the tab has no border along the bottom.
    path.moveTo(1, 39);
    path.lineTo(1, 10);
    path.quadTo(1, 2, 9, 2);
    path.lineTo(140, 2);
    path.quadTo(148, 2, 148, 10);
    path.lineTo(148, 39);
    path.closeSubpath();
    QLinearGradient g(0, 2, 0, 39);
    g.setColorAt(0, selected ? QColor(250, 252, 255) : QColor(236, 238, 242));
    g.setColorAt(1, selected ? kEntryBlue : QColor(200, 204, 214));
    p.setBrush(g);
    p.setPen(selected ? kEntryFrame : QColor(150, 155, 170));
    p.drawPath(path);
    return img;
}

QImage Tile(int w, int h, const QColor& fill, const QColor& frame) {
    QImage img = Canvas(w, h, kPageGrey);
    QPainter p(&img);
    p.setPen(frame);
    p.setBrush(fill);
    // The outline runs from 1 to w - 2, which leaves one pixel of page grey on each side: with w
    // 80 it covers columns 1 to 78.
    p.drawRoundedRect(1, 1, w - 3, h - 3, 8, 8);
    return img;
}

QImage WasteBin() {
    QImage img = Tile(86, 55, kTileGrey, QColor(150, 150, 150));
    QPainter p(&img);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(235, 235, 235));
    // Bin, lid and handle are all centred on x 43, the middle of the 86-pixel tile.
    p.drawRect(34, 16, 18, 26);     // the bin
    p.drawLine(30, 13, 56, 13);     // its lid
    p.drawLine(39, 10, 47, 10);     // the handle
    for (int x : {39, 43, 47}) p.drawLine(x, 20, x, 38);
    return img;
}

QImage Question() {
    QImage img = Tile(80, 60, kTileGrey, QColor(150, 150, 150));
    QPainter p(&img);
    p.setPen(QColor(220, 0, 0));
    p.setFont(Font(40, true));
    p.drawText(QRect(0, 0, 80, 60), Qt::AlignCenter, QStringLiteral("?"));
    return img;
}

QImage MakerLogo() {
    QImage img = Canvas(182, 126, kWhite);  // white is the key colour
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(44, 117, 186));
    p.drawEllipse(QPoint(91, 52), 78, 44);
    // Painted over the larger ellipse, this leaves a ring 8 pixels wide at the sides and 7 at top
    // and bottom. The fill is 250, not 255, so an exact match with the white key colour does not
    // take in the inside of the logo.
    p.setBrush(QColor(250, 250, 250));
    p.drawEllipse(QPoint(91, 52), 70, 37);
    p.setPen(QColor(24, 72, 140));
    p.setFont(Font(52, true, true));
    // The rectangle's middle, 14 + 76 / 2 = 52, is the centre line of the ellipses, so the letters
    // sit in the middle of the ring.
    p.drawText(QRect(0, 14, 182, 76), Qt::AlignCenter, QStringLiteral("JYT"));
    p.setPen(QColor(64, 64, 64));
    p.setFont(Font(12, true));
    p.drawText(QRect(0, 100, 182, 20), Qt::AlignCenter, QStringLiteral("VIDEO  OVER  IP"));
    return img;
}

QImage PartnerLogo() {
    QImage img = Canvas(201, 98, kWhite);
    QPainter p(&img);
    p.setPen(QPen(QColor(120, 120, 120), 3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(10, 10, 180, 78);
    p.setFont(Font(26, true));
    // Text takes the painter's pen colour, so the word gets the same grey as the box.
    p.drawText(QRect(0, 0, 201, 98), Qt::AlignCenter, QStringLiteral("PARTNER"));
    return img;
}

QImage Pencil() {
    QImage img = Canvas(23, 17, kPageGrey);
    QPainter p(&img);
    p.setPen(kInk);
    p.setBrush(QColor(240, 190, 60));
    QPolygon body({QPoint(5, 14), QPoint(16, 3), QPoint(19, 6), QPoint(8, 17 - 1)});
    p.drawPolygon(body);
    p.setBrush(kInk);
    // The dark tip shares the corner (5, 14) with the body and is painted last, over the body's
    // lower end.
    p.drawPolygon(QPolygon({QPoint(5, 14), QPoint(4, 16), QPoint(7, 15)}));
    return img;
}

QImage Check() {
    QImage img = Canvas(23, 17, kPageGrey);
    QPainter p(&img);
    p.setPen(QPen(QColor(20, 140, 40), 3));
    p.drawPolyline(QPolygon({QPoint(5, 8), QPoint(9, 13), QPoint(18, 3)}));
    return img;
}

// Draws a line with an open head at both ends. Each pass takes one end as the tip and steps back
// towards the other, so the order of a and b does not matter.
void Arrow(QPainter& p, QPoint a, QPoint b) {
    p.drawLine(a, b);
    for (QPoint tip : {a, b}) {
        QPoint other = tip == a ? b : a;
        QPoint d = other - tip;
        // The length is the sum of both axes, which is exact for horizontal and vertical lines; a
        // slanted line gets a smaller head. The minimum of 1 prevents a division by zero when both
        // ends coincide.
        int len = std::max(1, std::abs(d.x()) + std::abs(d.y()));
        // For the tip (60, 103) and the other end (90, 103), d is (30, 0), u is (6, 0) and n is
        // (0, 3), so the head's strokes end at (66, 106) and (66, 100).
        QPoint u(d.x() * 6 / len, d.y() * 6 / len), n(-u.y() / 2, u.x() / 2);
        p.drawLine(tip, tip + u + n);
        p.drawLine(tip, tip + u - n);
    }
}

QImage Bezel() {
    QImage img = Canvas(307, 213, kWhite);
    QPainter p(&img);
    p.setPen(kInk);
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(78, 48, 150, 110);      // the monitor with its bezel
    p.setBrush(QColor(150, 200, 245));
    // The picture lies 12 pixels inside the monitor on all four sides. The arrows below start or
    // end on its edges, x 90 and 216, y 60 and 146, so they must move with it.
    p.drawRect(90, 60, 126, 86);       // the picture
    p.setPen(QPen(QColor(200, 40, 40), 2));
    Arrow(p, QPoint(60, 103), QPoint(90, 103));    // left
    Arrow(p, QPoint(153, 30), QPoint(153, 60));    // top
    Arrow(p, QPoint(216, 103), QPoint(246, 103));  // right
    Arrow(p, QPoint(153, 146), QPoint(153, 176));  // bottom
    return img;
}

QImage WallSize() {
    QImage img = Canvas(237, 155, kWhite);
    QPainter p(&img);
    p.setPen(kInk);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            p.setBrush(QColor(150, 200, 245));
            // The step of 56 x 48 is two more than the drawn size, and the outline takes one of
            // the two, so one white pixel separates neighbours. The grid ends at y 114, where the
            // height arrow ends too.
            p.drawRect(40 + c * 56, 20 + r * 48, 54, 46);
        }
    p.setPen(QPen(QColor(200, 40, 40), 2));
    Arrow(p, QPoint(40, 130), QPoint(208, 130));  // width
    Arrow(p, QPoint(22, 20), QPoint(22, 114));    // height
    return img;
}

// A negative number draws a switched-off monitor without a label, on page grey instead of the key
// colour. The monitor and foot are placed from w, so both widths in use stay centred to within a
// pixel.
QImage Display(int w, int number) {
    QImage img = Canvas(w, 75, number < 0 ? kPageGrey : kBlue);  // blue is the key colour
    QPainter p(&img);
    p.setPen(kInk);
    p.setBrush(QColor(50, 50, 56));
    p.drawRect(4, 4, w - 9, 54);  // the monitor
    p.setBrush(number < 0 ? QColor(120, 120, 120) : QColor(240, 244, 250));
    p.drawRect(9, 9, w - 19, 44);
    p.setBrush(QColor(50, 50, 56));
    p.drawRect(w / 2 - 6, 59, 12, 8);  // its foot
    p.drawRect(w / 2 - 20, 67, 40, 4);
    if (number >= 0) {
        p.setPen(QColor(24, 72, 140));
        p.setFont(Font(30, true));
        // The ID is shown as one hexadecimal digit, so 10 appears as A and 15 as F.
        p.drawText(QRect(9, 9, w - 19, 44), Qt::AlignCenter,
                   QString::number(number, 16).toUpper());
    }
    return img;
}

QImage Preview(int w, const QColor& frame, bool badge) {
    QImage img = Canvas(w, 80, kWhite);
    QPainter p(&img);
    if (badge) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBadge);
        // The badge starts at x 204 and stops 6 pixels before the right edge, so w must be well
        // above 210: 318 gives a badge 108 wide, 300 gives 90.
        p.drawRoundedRect(204, 24, w - 204 - 6, 32, 10, 10);
    }
    // Frame also switches the brush off and leaves its pen set. The second rectangle relies on
    // both; with the badge's brush still active it would fill the whole preview.
    Frame(p, w, 80, frame);
    p.drawRect(1, 1, w - 3, 77);  // two pixels thick
    return img;
}

// Numbers without an entry, such as 135, are refused by main. The lambdas made in loops capture id
// and w by value, because they run after the loops have ended.
std::map<int, std::function<QImage()>> Catalogue() {
    std::map<int, std::function<QImage()>> c;
    c[130] = [] { return Tab(false); };
    c[131] = [] { return Tab(true); };
    c[132] = [] { return Bar(kEntryBlue, kEntryFrame); };
    c[133] = [] { return Bar(kWhite, kFrameGreyBlue); };
    c[134] = [] { return Tile(80, 60, kWhite, kFrameGreyBlue); };
    c[136] = [] { return Bar(kTakenGrey, kFrameGreyBlue); };
    c[137] = [] { return Tile(80, 60, kTileGrey, QColor(150, 150, 150)); };
    c[138] = WasteBin;
    c[139] = PartnerLogo;
    c[140] = MakerLogo;
    c[143] = Pencil;
    c[144] = Check;
    c[147] = Question;
    c[149] = Bezel;
    // HDMI IDs 0..9 are 100 pixels wide, A..F 99.
    for (int id = 0; id < 16; ++id) c[150 + id] = [id] { return Display(id < 10 ? 100 : 99, id); };
    c[174] = [] { return Display(100, -1); };
    c[176] = WallSize;
    for (int scrolled = 0; scrolled < 2; ++scrolled) {
        // The two passes give 170 to 173 at 318 pixels and 180 to 183 at 300, each in the order
        // plain, badge, gold, gold with badge.
        const int base = scrolled ? 180 : 170, w = scrolled ? 300 : 318;
        c[base + 0] = [w] { return Preview(w, kFrameGreyBlue, false); };
        c[base + 1] = [w] { return Preview(w, kFrameGreyBlue, true); };
        c[base + 2] = [w] { return Preview(w, kGold, false); };
        c[base + 3] = [w] { return Preview(w, kGold, true); };
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before any text is drawn. It also removes the options it
    // knows from argc and argv, so the count below sees only what is left.
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bitmap-gen OUTDIR NUMBER...\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const auto catalogue = Catalogue();
    for (int i = 2; i < argc; ++i) {
        // Text that does not start with a number becomes 0, which has no entry and so ends in the
        // error below.
        const int n = std::atoi(argv[i]);
        auto it = catalogue.find(n);
        if (it == catalogue.end()) {
            std::fprintf(stderr, "bitmap-gen: no bitmap %d\n", n);
            return 1;
        }
        QImage img = it->second().convertToFormat(QImage::Format_RGB888);
        // Saving does not create the directory, so it must exist. Bitmaps written before a failure
        // stay in place.
        if (!img.save(QStringLiteral("%1/%2.png").arg(dir).arg(n), "PNG")) {
            std::fprintf(stderr, "bitmap-gen: cannot write bitmap %d\n", n);
            return 1;
        }
    }
    return 0;
}
