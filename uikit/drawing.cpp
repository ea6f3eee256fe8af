// SPDX-License-Identifier: GPL-3.0-or-later
#include "uikit/drawing.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QPainter>

#include "uikit/controls.h"
#include "uikit/fonts.h"

namespace jyt::ui {
namespace {

// Loads a numbered bitmap for each call, paints it with its text, and splits texts into TextBand
// lines that the paint functions then draw one by one. ButtonTextLayout and FitTextLayout only
// compute lines and rectangles, so the same layout can be had without a painter. Both guess a line
// count first, to centre the block vertically, and then break the text character by character. The
// number a control shows is kept in its "jytBitmap" property, which SetControlBitmap and
// DrawBitmapButton write and ControlBitmap reads.
constexpr int kMaxButtonText = 255;
constexpr int kMaxFitLine = 10;
constexpr int kMaxFitBuffer = 255;

// Division rounded up: a text 250 wide in a width of 100 gives 349 / 100 = 3 lines. A zero width
// gives 0 lines instead of a division by zero.
int DivUp(int a, int b) { return b == 0 ? 0 : (a + b - 1) / b; }

// The width of a text measured as one line; line feeds take no room.
int LineWidth(const QFontMetrics& fm, QString s) {
    s.remove(QLatin1Char('\n'));
    return fm.horizontalAdvance(s);
}

}  // namespace

QImage LoadBitmap(int number) { return QImage(QStringLiteral(":/bitmaps/%1.png").arg(number)); }

void DrawKeyedBitmap(QPainter& p, int x, int y, const QImage& image, const QColor& key) {
    if (image.isNull()) return;
    // The 32-bit format lets each pixel be read as one QRgb and gives it an alpha to clear,
    // whatever the format of the file. Writing through scanLine detaches img, so the caller's
    // image keeps its pixels.
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    // The alpha byte is masked off here and in the loop, so only red, green and blue decide a
    // match. It must match exactly: a shade next to the key colour stays visible.
    const QRgb k = key.rgb() & 0xFFFFFF;
    for (int row = 0; row < img.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(row));
        for (int col = 0; col < img.width(); ++col)
            if ((line[col] & 0xFFFFFF) == k) line[col] = 0;
    }
    p.drawImage(x, y, img);
}

void DrawKeyedBitmap(QPainter& p, int x, int y, int bitmap, const QColor& key) {
    DrawKeyedBitmap(p, x, y, LoadBitmap(bitmap), key);
}

std::vector<TextBand> ButtonTextLayout(const QFontMetrics& fm, const QString& text, int W, int H,
                                       const QRect& item) {
    std::vector<TextBand> out;
    // With a width of 250, W 100, cy 16 and H 80, lines is 3 and y starts at (80 - 48) / 2 = 16,
    // so the bands lie at 16, 32 and 48. A block taller than H starts at 0.
    const int cx = LineWidth(fm, text), cy = fm.height();
    const int lines = DivUp(cx, W);
    int y = std::max(0, (H - lines * cy) / 2);
    auto put = [&](const QString& line) {
        out.push_back({line, QRect(item.left(), y, item.width(), cy)});
        y += cy;
    };
    QString line;
    for (QChar ch : text) {
        // Breaks between characters, not words, as soon as the next one would pass W. A line feed
        // adds no width and starts no new line here.
        if (LineWidth(fm, line + ch) > W) {
            put(line);
            line = ch;
        } else {
            line += ch;
        }
    }
    put(line);
    return out;
}

void SetControlBitmap(QWidget* control, int bitmap) {
    if (!control) return;
    // Stored even when the bitmap is missing; the control then keeps its size.
    control->setProperty("jytBitmap", bitmap);
    const QImage img = LoadBitmap(bitmap);
    if (!img.isNull()) control->resize(img.size());
}

int ControlBitmap(const QWidget* control) {
    const QVariant v = control ? control->property("jytBitmap") : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

void SetPicture(QLabel* picture, const QPixmap& pixmap) {
    if (!picture) return;
    picture->setPixmap(pixmap);
    // A pixmap 200 pixels wide with a device pixel ratio of 2 makes the label 100 wide.
    if (!pixmap.isNull()) picture->resize(pixmap.deviceIndependentSize().toSize());
}

void DrawBitmapButton(QAbstractButton* button, QPainter& p, int bitmap) {
    QImage img = LoadBitmap(bitmap);
    if (img.isNull() || !button) return;
    // Taken before the resize below: the bands use this left edge and width, while the wrapping
    // and centring use the button's size after it.
    const QRect item = button->rect();  // the rectangle this paint was asked for
    button->setProperty("jytBitmap", bitmap);  // what it shows, for the size checks
    if (button->size() != img.size()) button->resize(img.size());
    button->show();
    p.drawImage(0, 0, img);
    p.setFont(DialogFont());
    p.setPen(kTextOnButton);
    const QFontMetrics fm(p.font());
    const QString text = button->text().left(kMaxButtonText);
    for (const TextBand& b :
         ButtonTextLayout(fm, text, button->width(), button->height(), item))
        p.drawText(b.band, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, b.text);
}

void DrawFocusFrame(QPainter& p, const QRect& r) {
    p.save();
    QPen pen(kFocusFrame, 2, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen is two wide and centred on its path, so the inset of 2 makes the stroke cover the
    // pixels from 1 to 3 inside r.
    p.drawRect(QRectF(r).adjusted(2, 2, -2, -2));
    p.restore();
}

void DrawListItem(QPainter& p, const QRect& itemRect, const QString& text, int bitmap,
                  const QColor& colour) {
    QImage img = LoadBitmap(bitmap);
    if (!img.isNull())
        p.drawImage(itemRect.topLeft(), img,
                    QRect(0, 0, std::min(img.width(), itemRect.width()),
                          std::min(img.height(), itemRect.height())));
    p.setFont(DialogFont());
    p.setPen(colour);
    const QFontMetrics fm(p.font());
    const int h = fm.height();
    const int y = itemRect.top() + (itemRect.height() - h) / 2;
    // The texts carry their own indentation, so they start at the list's edge.
    p.drawText(QRect(0, y, itemRect.right() + 1, h),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

QSize MeasureListItem(ListBox* list, int bitmap) {
    const QImage img = LoadBitmap(bitmap);
    // The empty QSize is (-1, -1), which isValid() tells apart from a measured one.
    if (!list || img.isNull()) return {};
    list->SetItemHeight(img.height());
    list->resize(img.width() + 4, list->height());
    return {list->width(), img.height()};
}

std::vector<TextBand> FitTextLayout(const QFontMetrics& fm, const QString& text,
                                    const QRect& rect) {
    std::vector<TextBand> out;
    const int cy = text.isEmpty() ? 0 : fm.height();
    if (cy == 0) return out;
    const int W = rect.width();
    const int cx = LineWidth(fm, text);
    const int rowsByWidth = DivUp(cx, W);
    const int wrapped = fm.boundingRect(rect, Qt::TextWordWrap, text).height();
    // Adds the lines from word wrapping and line feeds to those from the width, less the one both
    // count. Two short lines with cy 16 give 32 / 16 + 1 - 1 = 2. The count only places the block;
    // the loop decides the real breaks.
    const int rows = wrapped / cy + rowsByWidth - 1;
    int y = std::max(0, (rect.height() - rows * cy) / 2);
    auto put = [&](const QString& line) {
        out.push_back({line, QRect(rect.left(), rect.top() + y, W, cy)});
        y += cy;
    };
    QString line;
    for (QChar ch : text) {
        if (ch == QLatin1Char('\n')) {
            put(line);
            line.clear();
        } else if (line.size() >= kMaxFitLine || fm.horizontalAdvance(line + ch) >= W) {
            put(line);
            line = ch;
        } else if (line.size() < kMaxFitBuffer) {
            line += ch;
        }
    }
    put(line);
    return out;
}

void FitText(QPainter& p, const QString& text, const QRect& rect) {
    const QFontMetrics fm(p.font());
    for (const TextBand& b : FitTextLayout(fm, text, rect)) {
        // Saved and restored for each line because clips intersect: without it, the second band
        // would be cut by the first one's clip and vanish.
        p.save();
        p.setClipRect(b.band, Qt::IntersectClip);
        p.drawText(b.band, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, b.text);
        p.restore();
    }
}

QBrush WhiteListBrush(QWidget* list) {
    const QBrush white(Qt::white);
    if (list) {
        QPalette pal = list->palette();
        pal.setBrush(QPalette::Base, white);
        list->setPalette(pal);
    }
    return white;
}

}  // namespace jyt::ui
