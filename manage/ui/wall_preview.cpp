// SPDX-License-Identifier: GPL-3.0-or-later
#include "manage/ui/wall_preview.h"

#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <map>
#include <string>

#include "common/text_catalogue.h"
#include "model/device_record.h"
#include "uikit/controls.h"
#include "uikit/drawing.h"
#include "uikit/fonts.h"
#include "store/store.h"
#include "common/utf8.h"
#include "model/wall_record.h"

namespace jyt::ui {
namespace {

constexpr size_t kMaxNameBytes = 255;
// The icon area holds at most a 5 x 5 grid; larger stored sizes draw no more
// cells than fit in it.
constexpr int kMaxGridSide = 5;
// The badge holds a transmitter's name on at most this many lines.
constexpr int kMaxBadgeLines = 3;

QRect Ltrb(int l, int t, int r, int b) { return QRect(QPoint(l, t), QSize(r - l, b - t)); }

// A stored text as the preview shows it: at most 255 bytes.
std::string Shown(const std::string& text) { return std::string(CutUtf8(text, kMaxNameBytes)); }

// The entry bitmaps, loaded once: every entry of a repaint draws one.
const QImage& EntryBitmap(int number) {
    static std::map<int, QImage> cache;
    auto it = cache.find(number);
    if (it == cache.end()) it = cache.emplace(number, LoadBitmap(number)).first;
    return it->second;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

QRect PreviewLabelRect(int h) { return Ltrb(100, 0, 200, h); }
QRect PreviewTransmitterRect(int h) { return Ltrb(200, 0, 300, h); }

QRect GridCellRect(int64_t rows, int64_t columns, int line, int place) {
    // In 64 bits: a stored size of billions must not wrap the cell back into
    // the entry. Cells that far out are only kept far out.
    constexpr int64_t kFar = 1 << 20;
    const int64_t x = 10 + (5 - rows) * 8 + 16 * int64_t(place);
    const int64_t y = 10 + (5 - columns) * 6 + 12 * int64_t(line);
    return QRect(int(std::clamp(x, -kFar, kFar)), int(std::clamp(y, -kFar, kFar)), 17, 13);
}

std::optional<WallPreview> ReadWallPreview(uint32_t n, bool selected, bool scrolled) {
    const std::optional<model::StoredWall> wall = model::StoredWall::Read(n);
    if (!wall) return std::nullopt;
    WallPreview w;
    const uint32_t type = wall->Type();
    const QString name = Q(Shown(wall->Name()));
    w.name = name;
    uint32_t transmitter;
    if (ParseStationId(Shown(wall->TxName()), &transmitter))
        w.transmitterName = Q(model::Read(transmitter, model::device::kDeviceName));
    w.bitmap = (selected ? kBmpWallEntrySelected : kBmpWallEntry) +
               (w.transmitterName.isEmpty() ? 0 : kBmpWallBadge) + (scrolled ? kBmpWallScrolled : 0);
    const int64_t rows = wall->Rows(), columns = wall->Columns();
    switch (type) {
    case model::kCustomizedWall:
        w.icon = {{Ltrb(15, 15, 45, 40), kPreviewSilver},
                  {Ltrb(45, 35, 75, 60), kPreviewSilver},
                  {Ltrb(30, 25, 60, 50), kPreviewSilver}};
        w.count = QString::number(int32_t(wall->Count()));
        w.countRect = Ltrb(30, 25, 60, 50);
        w.label = name + QStringLiteral("\nCustomize");
        break;
    case model::kMirrorWall:
        w.icon = {{Ltrb(20, 20, 70, 50), kPreviewSilver}, {Ltrb(25, 25, 75, 55), kPreviewSilver}};
        w.count = QString::number(int32_t(wall->Count()));
        w.countRect = Ltrb(25, 25, 75, 55);
        w.label = name + QStringLiteral("\nMirror");
        break;
    default: {
        const int across = int(std::min<int64_t>(rows, kMaxGridSide)),
                  lines = int(std::min<int64_t>(columns, kMaxGridSide));
        for (int i = 0; i < lines; ++i)
            for (int j = 0; j < across; ++j) {
                const bool taken = !Shown(wall->CellText(uint64_t(i * rows + j))).empty();
                w.icon.push_back({GridCellRect(rows, columns, i, j), taken ? kPreviewSilver : kPreviewWhite});
            }
        // The name is not an argument, so a "%2" in it stays as it is. Rows is
        // stored as the cells across a line, Columns as the lines: said as drawn.
        w.label = name + QLatin1Char('\n') +
                  QString::fromStdString(LookUpText(int32_t(columns) == 1 ? text::kGridSizeOneRow : text::kGridSize))
                      .arg(QString::number(int32_t(rows)), QString::number(int32_t(columns)));
        break;
    }
    }
    return w;
}

bool WallsListScrolled(const QListWidget* list) {
    if (!list || list->count() == 0) return false;
    const int h = list->sizeHintForRow(0);
    return qint64(list->count()) * h > list->viewport()->height();
}

void DrawWallPreview(QPainter& p, const QRect& entry, const WallPreview& w) {
    p.save();
    p.setClipRect(entry, Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(DialogFont());
    const QImage& bitmap = EntryBitmap(w.bitmap);
    if (!bitmap.isNull()) p.drawImage(entry.topLeft(), bitmap);
    p.translate(entry.topLeft());
    p.setPen(QPen(Qt::black, 0));
    for (const PreviewRect& r : w.icon) {
        p.setBrush(r.fill);
        p.drawRect(r.rect.adjusted(0, 0, -1, -1));
    }
    p.setBrush(Qt::NoBrush);
    if (!w.count.isEmpty()) {
        p.setPen(Qt::black);
        FitText(p, w.count, w.countRect);
    }
    p.setPen(kTextOnEntry);
    FitText(p, w.label, PreviewLabelRect(entry.height()));
    for (const TextBand& b : PreviewTransmitterLines(p.fontMetrics(), w.transmitterName,
                                                     PreviewTransmitterRect(entry.height())))
        p.drawText(b.band, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, b.text);
    p.restore();
}

std::vector<TextBand> PreviewTransmitterLines(const QFontMetrics& fm, const QString& name, const QRect& rect) {
    std::vector<TextBand> out;
    const int lineHeight = fm.height();
    if (name.trimmed().isEmpty() || lineHeight <= 0 || rect.width() <= 0) return out;
    const int most = std::clamp(rect.height() / lineHeight, 1, kMaxBadgeLines);
    const QStringList words = name.simplified().split(QLatin1Char(' '));
    QStringList lines;
    qsizetype next = 0;  // the first word not yet on a line
    while (next < words.size() && lines.size() < most) {
        QString line = words[next++];
        while (next < words.size() && fm.horizontalAdvance(line + QLatin1Char(' ') + words[next]) <= rect.width())
            line += QLatin1Char(' ') + words[next++];
        lines << line;
    }
    // What does not fit ends the last line in "…", after its last whole word.
    if (next < words.size() || fm.horizontalAdvance(lines.back()) > rect.width()) {
        QString rest = lines.back();
        for (qsizetype i = next; i < words.size(); ++i) rest += QLatin1Char(' ') + words[i];
        lines.back() = ElideAtWords(fm, rest, rect.width());
    }
    int y = rect.top() + std::max(0, (rect.height() - int(lines.size()) * lineHeight) / 2);
    for (const QString& line : lines) {
        out.push_back({line, QRect(rect.left(), y, rect.width(), lineHeight)});
        y += lineHeight;
    }
    return out;
}

QString WallPreviewAccessibleText(const WallPreview& w) {
    QString text = w.label;
    text.replace(QLatin1Char('\n'), QStringLiteral(", "));
    if (!w.transmitterName.isEmpty()) text += QStringLiteral(", ") + w.transmitterName;
    return text;
}

}  // namespace jyt::ui
