// SPDX-License-Identifier: GPL-3.0-or-later
#include "manage/exchange_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/utf8.h"
#include "model/wall_record.h"

namespace jyt::manage {

namespace {

// Turns stored walls into exchange-file bytes and such bytes back into records. An export builds
// one record per wall, joins them in memory, walks the result once to count the records, and then
// puts the file in place by a rename. Reading walks the bytes record by record and passes each
// decoded one to a callback. Both directions share the offset table and the text field helpers, so
// a layout change has to be made in the writer and the reader together.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The ranges take 1, 2, 3 or 4 bytes: U+20AC becomes E2 82 AC. Surrogates are not checked here;
// TextFromUtf16Field replaces unpaired ones before calling.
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
    // The loop below takes the length from the lead byte and reads the following bytes without a
    // bounds check, so it depends on well-formed text here.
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
            // U+1F600 leaves 0xF600: the upper ten bits give 0xD83D, the lower ten 0xDE00.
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
    // Starts zeroed, so fields that a wall's kind does not use are written as zero.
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
    // Receiver count and array length stay zero here, so a standard wall is exactly 1784 bytes
    // long.
    if (type == model::kStandardWall) return r;
    if (type == model::kCustomizedWall) {
        PutLe32(p + offset::kWallWidth, wall.Width());
        PutLe32(p + offset::kWallHeight, wall.Height());
    }
    PutLe32(p + offset::kCount, wall.Count());
    const std::vector<uint8_t> array = wall.Array();
    // The length must be written before the insert, which may reallocate the vector and leave p
    // dangling.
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
                // Reverses the split in Utf16Units: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // U+1F600. The extra ++i consumes the second unit.
                AppendUtf8(&out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        // Only one unit is consumed after a lone surrogate, so the unit behind it is still decoded
        // on its own.
        AppendUtf8(&out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

void PutUtf16Field(uint8_t* field, std::string_view utf8) {
    std::memset(field, 0, kTextFieldSize);
    std::vector<uint16_t> units = Utf16Units(utf8);
    // The field has room for 32 units; stopping at 31 keeps the last one zero from the memset as
    // the terminator.
    size_t n = std::min(units.size(), kTextFieldUnits);
    // Never keep the first half of a pair without its second.
    if (n > 0 && n < units.size() && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
    for (size_t i = 0; i < n; ++i) {
        field[2 * i] = uint8_t(units[i]);
        field[2 * i + 1] = uint8_t(units[i] >> 8);
    }
}

std::optional<std::vector<uint8_t>> ExportWallBytes() {
    // No key gives nullopt, while a key without exportable walls gives an empty vector; the caller
    // writes a file only for the latter.
    if (!model::HasWallsKey()) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (const std::string& name : model::WallKeyNames()) {
        const std::optional<model::StoredWall> wall = model::StoredWall::Read(name);
        // A wall that cannot be read or exported is passed over, and the rest still go out.
        auto record = wall ? ExportRecord(*wall) : std::nullopt;
        if (record) bytes.insert(bytes.end(), record->begin(), record->end());
    }
    return bytes;
}

bool ExportWalls(const std::string& path) { return ExportWallsSummarized(path).written; }

namespace {

// The mode a new file gets from open(2) with 0666: the process's umask is read,
// not changed (other threads run).
mode_t NewFileMode() {
    // The value is octal: a umask of 0022 gives 0644. Without a Umask line the mode falls back to
    // 0600, the narrower choice.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return 0666 & ~mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0600;
}

// Writes all bytes to a temporary file beside path and renames it onto path:
// never through a symlink at path (the link itself is replaced), never into a
// FIFO or device, and never half a file at path after a crash. An existing
// plain file keeps its mode.
bool WriteFileByRename(const std::string& path, const std::vector<uint8_t>& bytes) {
    struct stat old{};
    mode_t mode = NewFileMode();
    // lstat looks at a symlink itself, not its target, so a link passes the checks and gets the
    // new-file mode.
    if (lstat(path.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode) || S_ISFIFO(old.st_mode) || S_ISCHR(old.st_mode) || S_ISBLK(old.st_mode) ||
            S_ISSOCK(old.st_mode))
            return false;
        if (S_ISREG(old.st_mode)) mode = old.st_mode & 0777;
    }
    // The temporary file shares the target's directory because rename cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);  // 0600, O_EXCL: a file of its own
    if (fd < 0) return false;
    bool ok = fchmod(fd, mode) == 0;
    // write may take only part of the bytes, so the loop resumes at the offset reached; a return
    // of 0 counts as failure and cannot loop forever.
    for (size_t at = 0; ok && at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) at += size_t(n);
    }
    // Flushed before the rename, so the new name does not reach the disk ahead of its data. The
    // calls stand left of && so that they run after an earlier failure too; otherwise the
    // descriptor would leak.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

}  // namespace

ExportSummary ExportWallsSummarized(const std::string& path) {
    ExportSummary summary;
    const size_t stored = model::CountWallKeys();
    auto bytes = ExportWallBytes();
    if (!bytes) return summary;
    summary.hasWalls = true;
    summary.walls = ForEachWallRecord(*bytes, [](const WallRecord&) {});
    // The min keeps the unsigned subtraction from wrapping if more walls were read than counted
    // before. With 5 stored and 4 written, 1 is left out.
    summary.leftOut = stored - std::min(stored, summary.walls);
    const bool ok = WriteFileByRename(path, *bytes);
    summary.written = ok;
    if (ok) summary.bytes = bytes->size();
    return summary;
}

size_t ForEachWallRecord(std::span<const uint8_t> bytes, const std::function<void(const WallRecord&)>& handler) {
    size_t off = 0, handed = 0;
    // off never passes the end, so the subtraction cannot wrap; one to three trailing bytes end
    // the walk.
    while (bytes.size() - off >= 4) {
        const uint8_t* p = bytes.data() + off;
        size_t left = bytes.size() - off;
        uint32_t magic = Le32(p);
        WallRecord r;
        size_t end;
        if (magic == kMagicV2) {
            // This check also keeps left - kRecordV2Size from wrapping in the array test below.
            if (left < kRecordV2Size) break;
            r.version = 2;
            r.wallWidth = Le32(p + offset::kWallWidth);
            r.wallHeight = Le32(p + offset::kWallHeight);
            r.count = Le32(p + offset::kCount);
            r.arrayLength = Le32(p + offset::kArrayLength);
            // The array must lie inside the bytes; no length is trusted further.
            if (r.arrayLength > left - kRecordV2Size) break;
            // A view, not a copy: a handler that keeps the record must keep the walked bytes alive
            // or copy the array.
            r.receivers = bytes.subspan(off + kRecordV2Size, r.arrayLength);
            // With a 12-byte array the next record starts 1784 + 12 = 1796 bytes further on.
            end = off + kRecordV2Size + r.arrayLength;
        } else if (magic == kMagicV1) {
            if (left < kRecordV1Size) break;
            r.version = 1;
            end = off + kRecordV1Size;
        } else {
            break;
        }
        // The fields from here on end at 1764 + 4 = 1768, inside the part both versions have, so
        // one set of reads serves both.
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
