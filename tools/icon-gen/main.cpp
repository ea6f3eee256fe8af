// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the program's icon from one table of shapes, twice: as a scalable SVG
// and, with QPainter, as PNGs of the hicolor sizes. Both come from the same
// table, so the menu icon and the window icon always look alike.
//   icon-gen OUTDIR NAME SIZE...
// writes OUTDIR/NAME.svg and OUTDIR/SIZExSIZE/NAME.png for every SIZE.
//
// The picture: a 2 x 2 video wall of four screens on a blue tile, fed by an
// extender box below it (what the program does: one source, many displays).
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kCanvas = 256;  // the table's coordinates; the SVG's view box

struct Shape {
    enum Kind { kRoundRect, kLine } kind;
    double x, y, w, h;  // a line runs from (x, y) to (x + w, y + h)
    double radius;      // corner radius of a rectangle
    const char* fill;   // "none" for no fill
    const char* stroke; // "none" for no outline
    double strokeWidth;
};

// Drawn in order, back to front.
constexpr Shape kShapes[] = {
    // the tile
    {Shape::kRoundRect, 8, 8, 240, 240, 40, "#2c75ba", "#1d4f80", 6},
    // the wall: four screens with thin bezels between them
    {Shape::kRoundRect, 36, 40, 88, 62, 6, "#eaf4fe", "#0f2f4f", 6},
    {Shape::kRoundRect, 132, 40, 88, 62, 6, "#76b6f3", "#0f2f4f", 6},
    {Shape::kRoundRect, 36, 110, 88, 62, 6, "#76b6f3", "#0f2f4f", 6},
    {Shape::kRoundRect, 132, 110, 88, 62, 6, "#eaf4fe", "#0f2f4f", 6},
    // the link from the extender up to the wall
    {Shape::kLine, 128, 172, 0, 28, 0, "none", "#0f2f4f", 10},
    // the extender box with its status light
    {Shape::kRoundRect, 84, 196, 88, 30, 8, "#efc960", "#0f2f4f", 6},
    {Shape::kRoundRect, 150, 205, 12, 12, 6, "#3fbf5f", "none", 0},
};

QString Svg() {
    QString s = QStringLiteral(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                    "viewBox=\"0 0 %1 %1\">\n")
                    .arg(kCanvas);
    for (const Shape& sh : kShapes) {
        const QString paint = QStringLiteral("fill=\"%1\" stroke=\"%2\" stroke-width=\"%3\"")
                                  .arg(QLatin1String(sh.fill), QLatin1String(sh.stroke))
                                  .arg(sh.strokeWidth);
        if (sh.kind == Shape::kRoundRect)
            s += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" %6/>\n")
                     .arg(sh.x).arg(sh.y).arg(sh.w).arg(sh.h).arg(sh.radius).arg(paint);
        else
            s += QStringLiteral("  <line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke-linecap=\"round\" %5/>\n")
                     .arg(sh.x).arg(sh.y).arg(sh.x + sh.w).arg(sh.y + sh.h).arg(paint);
    }
    return s + QStringLiteral("</svg>\n");
}

QImage Png(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kCanvas, size / kCanvas);
    for (const Shape& sh : kShapes) {
        const bool stroked = QLatin1String(sh.stroke) != QLatin1String("none") && sh.strokeWidth > 0;
        QPen pen = stroked ? QPen(QColor(QLatin1String(sh.stroke)), sh.strokeWidth) : QPen(Qt::NoPen);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        if (sh.kind == Shape::kRoundRect) {
            const bool filled = QLatin1String(sh.fill) != QLatin1String("none");
            p.setBrush(filled ? QBrush(QColor(QLatin1String(sh.fill))) : QBrush(Qt::NoBrush));
            p.drawRoundedRect(QRectF(sh.x, sh.y, sh.w, sh.h), sh.radius, sh.radius);
        } else {
            p.drawLine(QPointF(sh.x, sh.y), QPointF(sh.x + sh.w, sh.y + sh.h));
        }
    }
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: icon-gen OUTDIR NAME SIZE...\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);
    QFile svg(dir + QLatin1Char('/') + name + QStringLiteral(".svg"));
    if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate) || svg.write(Svg().toUtf8()) < 0) {
        std::fprintf(stderr, "icon-gen: cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "icon-gen: bad size %s\n", argv[i]);
            return 2;
        }
        const QString sub = QStringLiteral("%1/%2x%2").arg(dir).arg(size);
        QDir().mkpath(sub);
        const QString file = sub + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!Png(size).save(file, "PNG")) {
            std::fprintf(stderr, "icon-gen: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
