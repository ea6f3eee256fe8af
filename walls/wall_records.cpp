/*
 * Turns wall settings into store values and back: grid, mirror and customized walls, the wall
 * values in a receiver's device record, and the working copy of a customized wall. Readers first
 * check that the wall's key exists, then fill the caller's struct, with a missing value becoming 0
 * or empty text instead of an error. StationID texts pass through ParseStationId before they
 * become a path, so malformed text from a list or an import reaches no record. Binary arrays are
 * packed and unpacked byte by byte as little endian. No state is held here between calls;
 * everything lives in the store, and functions that write several values open a Batch around them.
 */
#include "walls/wall_records.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "model/device_record.h"
#include "store/store.h"
#include "common/utf8.h"

namespace jyt::walls {
namespace st = jyt::store;

namespace {

// Each byte is widened to 32 bits before its shift, so a high byte of 0x80 or more cannot spill
// into a sign bit, and p needs no alignment. Bytes 01 02 00 00 give 0x0201 = 513.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

std::string DevicePath(uint32_t id) { return st::RecordPath("", id); }

// The device record a StationID text names, or nullopt for texts that name none.
std::optional<std::string> RecordOf(std::string_view stationId) {
    uint32_t id;
    if (!ParseStationId(stationId, &id)) return std::nullopt;
    return DevicePath(id);
}

// A record without a Role value counts as Role 0, so it is no receiver, just like a missing
// record.
bool IsReceiverRecord(const std::string& path) {
    return st::GetDword(path, "Role").value_or(0) == 1;
}

Bezels ReadBezels(const std::string& path) {
    Bezels b;
    b.left = st::GetDword(path, "BezelLeft").value_or(0);
    b.top = st::GetDword(path, "BezelTop").value_or(0);
    b.right = st::GetDword(path, "BezelRight").value_or(0);
    b.bottom = st::GetDword(path, "BezelBottom").value_or(0);
    return b;
}

// txId is worked out from the TxName text and not read from the stored TxId, so the two header
// fields cannot disagree; a missing or malformed name gives 0.
void ReadHeader(const std::string& path, WallHeader* h) {
    h->type = st::GetDword(path, "Type").value_or(0);
    h->name = st::GetString(path, "WallName").value_or("");
    h->date = st::GetDword(path, "Date").value_or(0);
    h->serial = st::GetDword(path, "sn").value_or(0);
    h->txName = st::GetString(path, "TxName").value_or("");
    h->txId = StationIdOf(h->txName);
}

}  // namespace

std::string WallPath(uint32_t n) { return st::RecordPath(kWallsKey, n); }

uint32_t ParseDecimal(std::string_view text) {
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // v is at most UINT32_MAX before each step, so v * 10 + 9 fits in 64 bits and the clamp
        // sees the true value. "12/3" gives 12, and "4294967296" gives 4294967295.
        v = std::min<uint64_t>(v * 10 + uint64_t(c - '0'), UINT32_MAX);
    }
    return uint32_t(v);
}

std::optional<uint32_t> ParseWallNumber(std::string_view text) {
    uint32_t n;
    if (!ParseStationId(text, &n) || n >= kWallNumbers) return std::nullopt;
    return n;
}

uint32_t StationIdOf(std::string_view text) {
    uint32_t id = 0;
    return ParseStationId(text, &id) ? id : 0;
}

bool IsStationId(uint32_t id) { return id != 0 && id <= 0xFFFFFF; }

size_t CellCount(uint32_t rows, uint32_t columns) {
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and make the grid
    // look empty, while here it is clamped to 25.
    return size_t(std::min<uint64_t>(uint64_t(rows) * columns, kMaxCells));
}

size_t StandardWall::CellCount() const { return walls::CellCount(rows, columns); }

// Numbers freed by deleted walls are handed out again: with walls 0, 1 and 3 stored the result is
// 2. Nothing is reserved, so a second call before the wall is written returns the same number.
std::optional<uint32_t> NextWallNumber() {
    for (uint32_t n = 0; n < kWallNumbers; ++n)
        if (!st::KeyExists(WallPath(n))) return n;
    return std::nullopt;
}

void SetWallMembership(std::string_view stationId, std::string_view wallName, uint32_t flag) {
    auto path = RecordOf(stationId);
    // "0" parses as a number but names no device, so it needs its own test besides the failed
    // parse.
    if (!path || *path == "0") return;
    st::Batch batch;
    st::SetDword(*path, "Selected", flag);
    st::SetString(*path, "WallName", wallName);
    // Leaving a wall also drops the receiver's place in it; with any other flag GroupId and
    // Position stay as they were.
    if (flag == 0) {
        st::DeleteValue(*path, "GroupId");
        st::DeleteValue(*path, "Position");
    }
}

void SetCellMembership(uint32_t stationId, std::string_view wallName, uint32_t flag,
                       const std::function<void(uint32_t)>& redraw) {
    if (stationId == 0) return;
    std::string path = DevicePath(stationId);
    {
        // The inner scope ends the batch before redraw runs, so the callback is not called with
        // this batch still open.
        st::Batch batch;
        st::SetDword(path, "Selected", flag);
        st::SetString(path, "WallName", wallName);
    }
    if (redraw) redraw(stationId);
}

uint32_t IsWallMember(std::string_view stationId) {
    auto path = RecordOf(stationId);
    if (!path || !IsReceiverRecord(*path)) return 0;
    return st::GetDword(*path, "Selected").value_or(0);
}

bool IsKnownDevice(uint32_t stationId) {
    return model::Read(stationId, model::device::kStationId) != 0;
}

bool GetReceiverWallName(std::string_view stationId, std::string* out) {
    auto path = RecordOf(stationId);
    if (!path || !st::KeyExists(*path)) return false;
    // A record that is no receiver still returns true, so a caller that needs to tell the cases
    // apart should set *out beforehand.
    if (IsReceiverRecord(*path)) *out = st::GetString(*path, "WallName").value_or("");
    return true;
}

void SetReceiverWallName(std::string_view stationId, std::string_view wallName) {
    auto path = RecordOf(stationId);
    if (path && IsReceiverRecord(*path)) st::SetString(*path, "WallName", wallName);
}

ClockReading ReadLocalClock() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    // tm counts years from 1900 and months from 0, hence the two offsets; the other fields are
    // used as they come.
    return ClockReading{uint32_t(t.tm_year + 1900), uint32_t(t.tm_mon + 1), uint32_t(t.tm_mday),
                        uint32_t(t.tm_hour),        uint32_t(t.tm_min),     uint32_t(t.tm_sec),
                        uint32_t(ts.tv_nsec / 1000000)};
}

// Larger units sit in higher bits, so comparing date and then serial as plain numbers follows
// clock order. 15 March 2024, 14:05:09.730 packs to date 0x07E8030F and serial 0x0E050907, the
// last byte being tenths of a second (730 / 100 = 7).
WallStamp PackWallStamp(const ClockReading& c) {
    return WallStamp{c.year << 16 | c.month << 8 | c.day,
                     c.hour << 24 | c.minute << 16 | c.second << 8 | c.millisecond / 100};
}

bool ReadWallHeader(uint32_t n, WallHeader* out) {
    std::string path = WallPath(n);
    if (!st::KeyExists(path)) return false;
    ReadHeader(path, out);
    return true;
}

bool ReadStandardWall(uint32_t n, StandardWall* out) {
    std::string path = WallPath(n);
    if (!st::KeyExists(path)) return false;
    *out = StandardWall{};
    ReadHeader(path, &out->header);
    // Rows and Columns must be filled in before the loop, because CellCount() reads them from out.
    // A stored 3 x 2 grid reads RxName0 to RxName5 and a 10 x 10 one stops at RxName24; cells
    // beyond the count keep the 0 from the reset.
    out->rows = st::GetDword(path, "Rows").value_or(0);
    out->columns = st::GetDword(path, "Columns").value_or(0);
    out->bezels = ReadBezels(path);
    // A cell text can come from an imported file: only a plain StationID names a
    // receiver ("12/3" or "12ab" must not reach record 12).
    for (size_t i = 0; i < out->CellCount(); ++i) {
        uint32_t id = 0;
        ParseStationId(st::GetString(path, "RxName" + std::to_string(i)).value_or(""), &id);
        out->cells[i] = id;
    }
    return true;
}

bool ReadMirrorWall(uint32_t n, MirrorWall* out) {
    std::string path = WallPath(n);
    if (!st::KeyExists(path)) return false;
    *out = MirrorWall{};
    ReadHeader(path, &out->header);
    out->bezels = ReadBezels(path);
    out->count = st::GetDword(path, "Count").value_or(0);
    auto array = st::GetBinary(path, "RxName").value_or(std::vector<uint8_t>{});
    // The test off + 4 <= size skips a torn tail: 10 bytes give two receivers and the last 2 bytes
    // are ignored. The stored Count does not limit this loop, so count and receivers.size() may
    // differ.
    for (size_t off = 0; off + 4 <= array.size(); off += 4) out->receivers.push_back(Le32(&array[off]));
    return true;
}

bool ReadCustomizedWall(uint32_t n, CustomizedWall* out) {
    std::string path = WallPath(n);
    if (!st::KeyExists(path)) return false;
    *out = CustomizedWall{};
    ReadHeader(path, &out->header);
    out->width = st::GetDword(path, "WallWidth").value_or(0);
    out->height = st::GetDword(path, "WallHeight").value_or(0);
    uint32_t count = st::GetDword(path, "Count").value_or(0);
    out->monitors = DecodeMonitors(st::GetBinary(path, "RxName").value_or(std::vector<uint8_t>{}), count);
    return true;
}

std::vector<MonitorRecord> DecodeMonitors(const std::vector<uint8_t>& array, uint32_t count) {
    // The smaller of the two limits wins, so a wrong Count cannot cause a read past the array:
    // Count 5 with 47 bytes gives 47 / 20 = 2 records.
    size_t n = std::min<size_t>(count, array.size() / kMonitorRecordSize);
    std::vector<MonitorRecord> r(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &array[i * kMonitorRecordSize];
        r[i] = MonitorRecord{Le32(p), Le32(p + 4), Le32(p + 8), Le32(p + 12), Le32(p + 16)};
    }
    return r;
}

// Field order and offsets must match DecodeMonitors. The 4-byte form of an empty wall decodes to
// no records, since 4 / 20 is 0.
std::vector<uint8_t> EncodeMonitors(const std::vector<MonitorRecord>& monitors) {
    // An empty customized wall keeps 4 zero bytes, as the editor always stored it.
    std::vector<uint8_t> r(monitors.empty() ? 4 : monitors.size() * kMonitorRecordSize, 0);
    for (size_t i = 0; i < monitors.size(); ++i) {
        uint8_t* p = &r[i * kMonitorRecordSize];
        const MonitorRecord& m = monitors[i];
        PutLe32(p, m.stationId);
        PutLe32(p + 4, m.x);
        PutLe32(p + 8, m.y);
        PutLe32(p + 12, m.width);
        PutLe32(p + 16, m.height);
    }
    return r;
}

bool StoreMirrorWall(uint32_t n, const MirrorWall& w) {
    std::string path = WallPath(n);
    std::vector<uint8_t> array(w.receivers.size() * 4);
    for (size_t i = 0; i < w.receivers.size(); ++i) PutLe32(&array[i * 4], w.receivers[i]);
    st::Batch batch;
    // Count comes from the receivers actually written and Type is fixed to mirror, so w.count and
    // w.header.type are ignored. The && chain stops at the first write that fails, and the later
    // values are then not attempted.
    bool ok = st::SetDword(path, "Rows", 1) && st::SetDword(path, "Columns", 1) &&
              st::SetDword(path, "Date", w.header.date) && st::SetDword(path, "sn", w.header.serial) &&
              st::SetDword(path, "Type", kMirrorWall) && st::SetString(path, "WallName", w.header.name) &&
              st::SetDword(path, "BezelLeft", w.bezels.left) && st::SetDword(path, "BezelTop", w.bezels.top) &&
              st::SetDword(path, "BezelRight", w.bezels.right) &&
              st::SetDword(path, "BezelBottom", w.bezels.bottom) &&
              st::SetDword(path, "Count", uint32_t(w.receivers.size())) &&
              st::SetBinary(path, "RxName", array.data(), array.size());
    return ok;
}

bool WriteWorkingMonitor(const MonitorRecord& m) {
    // The StationID is kept only as the key name, which is where ReadWorkingCopy gets it back;
    // writing the same receiver again replaces its position and size.
    std::string path = st::RecordPath(kWorkingCopyKey, m.stationId);
    st::Batch batch;
    return st::SetDword(path, "X", m.x) && st::SetDword(path, "Y", m.y) &&
           st::SetDword(path, "Width", m.width) && st::SetDword(path, "Height", m.height);
}

std::vector<MonitorRecord> ReadWorkingCopy() {
    std::vector<MonitorRecord> r;
    for (const std::string& name : st::Subkeys(kWorkingCopyKey)) {
        const uint32_t id = StationIdOf(name);
        if (id == 0) continue;  // a key the editor did not name
        std::string path = std::string(kWorkingCopyKey) + "/" + name;
        r.push_back(MonitorRecord{id, st::GetDword(path, "X").value_or(0),
                                  st::GetDword(path, "Y").value_or(0), st::GetDword(path, "Width").value_or(0),
                                  st::GetDword(path, "Height").value_or(0)});
    }
    return r;
}

bool HasWorkingCopy() { return st::KeyExists(kWorkingCopyKey); }

void DeleteWorkingCopy() { st::DeleteKeyTree(kWorkingCopyKey); }

}  // namespace jyt::walls
