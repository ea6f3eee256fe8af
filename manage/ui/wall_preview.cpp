#include "manage/ui/wall_preview.h"

#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <map>
#include <string>
#include <unordered_map>

#include "model/device_record.h"
#include "uikit/drawing.h"
#include "uikit/fonts.h"
#include "store/store.h"
#include "common/utf8.h"
#include "walls/wall_records.h"

namespace jyt::ui {
namespace {

constexpr size_t kMaxNameBytes = 255;
// The icon area holds at most a 5 x 5 grid; larger stored sizes draw no more
// cells than fit in it.
constexpr int kMaxGridSide = 5;

QRect Ltrb(int l, int t, int r, int b) { return QRect(QPoint(l, t), QSize(r - l, b - t)); }

// The wall's values in one store read, by lower-case name (names ignore case).
class WallValues {
public:
    explicit WallValues(const std::string& path) {
        for (store::Value& v : store::Values(path)) {
            std::string key = v.name;
            for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
            values_.emplace(std::move(key), std::move(v));
        }
    }
    uint32_t Dword(const char* name) const {
        const store::Value* v = Find(name);
        if (!v || v->type != store::ValueType::Dword || v->data.size() < 4) return 0;
        return uint32_t(v->data[0]) | uint32_t(v->data[1]) << 8 | uint32_t(v->data[2]) << 16 |
               uint32_t(v->data[3]) << 24;
    }
    std::string Text(const std::string& name) const {
        const store::Value* v = Find(name);
        if (!v || v->type != store::ValueType::String) return {};
        return std::string(CutUtf8(std::string_view(reinterpret_cast<const char*>(v->data.data()), v->data.size()),
                                   kMaxNameBytes));
    }

private:
    const store::Value* Find(std::string name) const {
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        auto it = values_.find(name);
        return it == values_.end() ? nullptr : &it->second;
    }
    std::unordered_map<std::string, store::Value> values_;
};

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
    const std::string path = walls::WallPath(n);
    if (!store::KeyExists(path)) return std::nullopt;
    const WallValues wall(path);
    WallPreview w;
    const uint32_t type = wall.Dword("Type");
    const QString name = Q(wall.Text("WallName"));
    w.name = name;
    uint32_t transmitter;
    if (ParseStationId(wall.Text("TxName"), &transmitter))
        w.transmitterName = Q(model::Read(transmitter, model::device::kDeviceName));
    w.bitmap = (selected ? kBmpWallEntrySelected : kBmpWallEntry) +
               (w.transmitterName.isEmpty() ? 0 : kBmpWallBadge) + (scrolled ? kBmpWallScrolled : 0);
    const int64_t rows = wall.Dword("Rows"), columns = wall.Dword("Columns");
    switch (type) {
    case walls::kCustomizedWall:
        w.icon = {{Ltrb(15, 15, 45, 40), kPreviewSilver},
                  {Ltrb(45, 35, 75, 60), kPreviewSilver},
                  {Ltrb(30, 25, 60, 50), kPreviewSilver}};
        w.count = QString::number(int32_t(wall.Dword("Count")));
        w.countRect = Ltrb(30, 25, 60, 50);
        w.label = name + QStringLiteral("\nCustomize");
        break;
    case walls::kMirrorWall:
        w.icon = {{Ltrb(20, 20, 70, 50), kPreviewSilver}, {Ltrb(25, 25, 75, 55), kPreviewSilver}};
        w.count = QString::number(int32_t(wall.Dword("Count")));
        w.countRect = Ltrb(25, 25, 75, 55);
        w.label = name + QStringLiteral("\nMirror");
        break;
    default: {
        const int across = int(std::min<int64_t>(rows, kMaxGridSide)),
                  lines = int(std::min<int64_t>(columns, kMaxGridSide));
        for (int i = 0; i < lines; ++i)
            for (int j = 0; j < across; ++j) {
                const bool taken = !wall.Text("RxName" + std::to_string(i * rows + j)).empty();
                w.icon.push_back({GridCellRect(rows, columns, i, j), taken ? kPreviewSilver : kPreviewWhite});
            }
        // In one pass, so a "%2" in the wall's name stays as it is.
        w.label = QStringLiteral("%1\n%2 X %3")
                      .arg(name, QString::number(int32_t(rows)), QString::number(int32_t(columns)));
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
    FitText(p, w.transmitterName, PreviewTransmitterRect(entry.height()));
    p.restore();
}

QString WallPreviewAccessibleText(const WallPreview& w) {
    QString text = w.label;
    text.replace(QLatin1Char('\n'), QStringLiteral(", "));
    if (!w.transmitterName.isEmpty()) text += QStringLiteral(", ") + w.transmitterName;
    return text;
}

}  // namespace jyt::ui
