#include "manage/exchange_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/utf8.h"
#include "model/wall_record.h"

namespace jyt::manage {

namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void AppendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        *out += char(cp);
    } else if (cp < 0x800) {
        *out += char(0xC0 | cp >> 6);
        *out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += char(0xE0 | cp >> 12);
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    } else {
        *out += char(0xF0 | cp >> 18);
        *out += char(0x80 | ((cp >> 12) & 0x3F));
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    }
}

// UTF-16 units of a valid UTF-8 text.
std::vector<uint16_t> Utf16Units(std::string_view utf8) {
    std::string valid = ValidUtf8(utf8);
    std::vector<uint16_t> units;
    for (size_t i = 0; i < valid.size();) {
        unsigned char c = valid[i];
        uint32_t cp;
        size_t n;
        if (c < 0x80) cp = c, n = 1;
        else if (c < 0xE0) cp = c & 0x1F, n = 2;
        else if (c < 0xF0) cp = c & 0x0F, n = 3;
        else cp = c & 0x07, n = 4;
        for (size_t k = 1; k < n; ++k) cp = cp << 6 | (uint8_t(valid[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(uint16_t(0xD800 | cp >> 10));
            units.push_back(uint16_t(0xDC00 | (cp & 0x3FF)));
        } else {
            units.push_back(uint16_t(cp));
        }
    }
    return units;
}

// One wall as a version-2 record; nullopt for a kind the file cannot carry.
std::optional<std::vector<uint8_t>> ExportRecord(const model::StoredWall& wall) {
    std::vector<uint8_t> r(kRecordV2Size, 0);
    uint8_t* p = r.data();
    uint32_t type = wall.Type();
    if (type > model::kCustomizedWall) return std::nullopt;
    PutLe32(p + offset::kMagic, kMagicV2);
    PutLe32(p + offset::kSerial, wall.Serial());
    PutLe32(p + offset::kDate, wall.Date());
    PutLe32(p + offset::kType, type);
    PutUtf16Field(p + offset::kName, wall.Name());
    PutLe32(p + offset::kRows, wall.Rows());
    PutLe32(p + offset::kColumns, wall.Columns());
    PutUtf16Field(p + offset::kTransmitter, wall.TxName());
    if (type == model::kStandardWall) {
        // All 25 cells, whatever the grid size.
        for (size_t i = 0; i < kFileCells; ++i)
            PutUtf16Field(p + offset::kCells + i * kTextFieldSize, wall.CellText(i));
    }
    if (type != model::kCustomizedWall) {
        const model::Bezels b = wall.BezelValues();
        PutLe32(p + offset::kBezelLeft, b.left);
        PutLe32(p + offset::kBezelTop, b.top);
        PutLe32(p + offset::kBezelRight, b.right);
        PutLe32(p + offset::kBezelBottom, b.bottom);
    }
    if (type == model::kStandardWall) return r;
    if (type == model::kCustomizedWall) {
        PutLe32(p + offset::kWallWidth, wall.Width());
        PutLe32(p + offset::kWallHeight, wall.Height());
    }
    PutLe32(p + offset::kCount, wall.Count());
    const std::vector<uint8_t> array = wall.Array();
    PutLe32(r.data() + offset::kArrayLength, uint32_t(array.size()));
    r.insert(r.end(), array.begin(), array.end());
    return r;
}

}  // namespace

std::string TextFromUtf16Field(const uint8_t* field, size_t size) {
    std::string out;
    size_t units = size / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = uint32_t(field[2 * i]) | uint32_t(field[2 * i + 1]) << 8;
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            uint32_t v = uint32_t(field[2 * i + 2]) | uint32_t(field[2 * i + 3]) << 8;
            if (v >= 0xDC00 && v <= 0xDFFF) {
                AppendUtf8(&out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(&out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

void PutUtf16Field(uint8_t* field, std::string_view utf8) {
    std::memset(field, 0, kTextFieldSize);
    std::vector<uint16_t> units = Utf16Units(utf8);
    size_t n = std::min(units.size(), kTextFieldUnits);
    // Never keep the first half of a pair without its second.
    if (n > 0 && n < units.size() && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
    for (size_t i = 0; i < n; ++i) {
        field[2 * i] = uint8_t(units[i]);
        field[2 * i + 1] = uint8_t(units[i] >> 8);
    }
}

std::optional<std::vector<uint8_t>> ExportWallBytes() {
    if (!model::HasWallsKey()) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (const std::string& name : model::WallKeyNames()) {
        const std::optional<model::StoredWall> wall = model::StoredWall::Read(name);
        auto record = wall ? ExportRecord(*wall) : std::nullopt;
        if (record) bytes.insert(bytes.end(), record->begin(), record->end());
    }
    return bytes;
}

bool ExportWalls(const std::string& path) { return ExportWallsSummarized(path).written; }

ExportSummary ExportWallsSummarized(const std::string& path) {
    ExportSummary summary;
    const size_t stored = model::CountWallKeys();
    auto bytes = ExportWallBytes();
    if (!bytes) return summary;
    summary.hasWalls = true;
    summary.walls = ForEachWallRecord(*bytes, [](const WallRecord&) {});
    summary.leftOut = stored - std::min(stored, summary.walls);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return summary;
    bool ok = bytes->empty() || std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
    ok = std::fclose(f) == 0 && ok;
    summary.written = ok;
    if (ok) summary.bytes = bytes->size();
    return summary;
}

size_t ForEachWallRecord(std::span<const uint8_t> bytes, const std::function<void(const WallRecord&)>& handler) {
    size_t off = 0, handed = 0;
    while (bytes.size() - off >= 4) {
        const uint8_t* p = bytes.data() + off;
        size_t left = bytes.size() - off;
        uint32_t magic = Le32(p);
        WallRecord r;
        size_t end;
        if (magic == kMagicV2) {
            if (left < kRecordV2Size) break;
            r.version = 2;
            r.wallWidth = Le32(p + offset::kWallWidth);
            r.wallHeight = Le32(p + offset::kWallHeight);
            r.count = Le32(p + offset::kCount);
            r.arrayLength = Le32(p + offset::kArrayLength);
            // The array must lie inside the bytes; no length is trusted further.
            if (r.arrayLength > left - kRecordV2Size) break;
            r.receivers = bytes.subspan(off + kRecordV2Size, r.arrayLength);
            end = off + kRecordV2Size + r.arrayLength;
        } else if (magic == kMagicV1) {
            if (left < kRecordV1Size) break;
            r.version = 1;
            end = off + kRecordV1Size;
        } else {
            break;
        }
        r.type = Le32(p + offset::kType);
        r.serial = Le32(p + offset::kSerial);
        r.date = Le32(p + offset::kDate);
        r.name = TextFromUtf16Field(p + offset::kName, kTextFieldSize);
        r.rows = Le32(p + offset::kRows);
        r.columns = Le32(p + offset::kColumns);
        for (size_t i = 0; i < kFileCells; ++i)
            r.cells[i] = TextFromUtf16Field(p + offset::kCells + i * kTextFieldSize, kTextFieldSize);
        r.transmitter = TextFromUtf16Field(p + offset::kTransmitter, kTextFieldSize);
        r.bezelLeft = Le32(p + offset::kBezelLeft);
        r.bezelTop = Le32(p + offset::kBezelTop);
        r.bezelRight = Le32(p + offset::kBezelRight);
        r.bezelBottom = Le32(p + offset::kBezelBottom);
        handler(r);
        ++handed;
        off = end;
    }
    return handed;
}

}  // namespace jyt::manage
