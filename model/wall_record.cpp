// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/wall_record.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "common/utf8.h"
#include "model/device_record.h"
#include "model/events.h"
#include "store/store.h"

namespace jyt::model {
namespace st = jyt::store;

namespace {

// The values of a wall key.
namespace wall {
// Reads and writes the wall records in the store, along with the wall values in receiver records
// and the editor's working copy of monitors. A standard wall keeps its receivers as one text value
// per cell, mirror and customized walls as one binary array. The Store functions fill a WallValues
// and pass it to WriteWall, which writes the values that are set and then publishes WallsChanged.
// StoredWall and MembershipIndex are snapshots: they read the store once and answer later
// questions from memory.
constexpr std::string_view kType = "Type", kWallName = "WallName", kDate = "Date", kSerial = "sn",
                           kTxName = "TxName", kTxId = "TxId", kRows = "Rows", kColumns = "Columns",
                           kBezelLeft = "BezelLeft", kBezelTop = "BezelTop", kBezelRight = "BezelRight",
                           kBezelBottom = "BezelBottom", kWidth = "WallWidth", kHeight = "WallHeight",
                           kCount = "Count", kReceivers = "RxName";
// The bare name holds the binary array; with a number appended, as in RxName0, it holds the text
// of one cell.
std::string CellName(uint64_t i) { return std::string(kReceivers) + std::to_string(i); }
}  // namespace wall

// The values of a monitor in the working copy.
std::string_view WorkingName(WorkingValue v) {
    switch (v) {
    case WorkingValue::kX: return "X";
    case WorkingValue::kY: return "Y";
    case WorkingValue::kWidth: return "Width";
    case WorkingValue::kHeight: return "Height";
    }
    // Reached only by a value that matches none of the cases above.
    return "X";
}

// Each byte is widened before its shift, so a top byte of 0x80 or more does not overflow a signed
// int. Four bytes must be readable at p.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Writes in place, so the buffer must already have room for four bytes at p.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Device records sit directly below the root of the store, hence the empty parent key.
std::string DevicePath(uint32_t id) { return st::RecordPath("", id); }

// The device record a StationID text names, or nullopt for texts that name none.
std::optional<std::string> RecordOf(std::string_view stationId) {
    uint32_t id;
    if (!ParseStationId(stationId, &id)) return std::nullopt;
    return DevicePath(id);
}

bool IsReceiverRecord(const std::string& path) {
    return st::GetDword(path, device::kRole.name).value_or(0) == uint32_t(Role::Receiver);
}

// Takes the key text as it stands, so it also reaches subkeys whose name is no wall number;
// WallPath cannot.
std::string SubkeyPath(std::string_view key) { return std::string(kWallsKey) + "/" + std::string(key); }

Bezels ReadBezels(const std::string& path) {
    Bezels b;
    b.left = st::GetDword(path, wall::kBezelLeft).value_or(0);
    b.top = st::GetDword(path, wall::kBezelTop).value_or(0);
    b.right = st::GetDword(path, wall::kBezelRight).value_or(0);
    b.bottom = st::GetDword(path, wall::kBezelBottom).value_or(0);
    return b;
}

void ReadHeader(const std::string& path, WallHeader* h) {
    h->type = st::GetDword(path, wall::kType).value_or(0);
    h->name = st::GetString(path, wall::kWallName).value_or("");
    h->date = st::GetDword(path, wall::kDate).value_or(0);
    h->serial = st::GetDword(path, wall::kSerial).value_or(0);
    h->txName = st::GetString(path, wall::kTxName).value_or("");
    // There are two transmitter IDs: txId is parsed from the TxName text, boundTxId is the TxId
    // value. They can differ, and either is 0 when it is absent.
    h->txId = StationIdOf(h->txName);
    h->boundTxId = st::GetDword(path, wall::kTxId).value_or(0);
}

// The decimal number a text starts with; nullopt past 32 bits.
std::optional<uint32_t> LeadingNumber(std::string_view s) {
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + uint64_t(c - '0');
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return uint32_t(v);
}


}  // namespace

std::string WallPath(uint32_t n) { return st::RecordPath(kWallsKey, n); }

// Differs from LeadingNumber in that a number past 32 bits is clamped to 4294967295 instead of
// refused. "12ab" gives 12 and an empty text 0, so a caller that needs an exact number must
// compare the text as well.
uint32_t ParseDecimal(std::string_view text) {
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        v = std::min<uint64_t>(v * 10 + uint64_t(c - '0'), UINT32_MAX);
    }
    return uint32_t(v);
}

std::optional<uint32_t> ParseWallNumber(std::string_view text) {
    uint32_t n;
    if (!ParseStationId(text, &n) || n >= kWallNumbers) return std::nullopt;
    return n;
}

// 0 stands for no StationID, so a text that does not parse and the number 0 look the same to the
// caller.
uint32_t StationIdOf(std::string_view text) {
    uint32_t id = 0;
    return ParseStationId(text, &id) ? id : 0;
}

// A StationID has 24 bits: 1 to 16777215.
bool IsStationId(uint32_t id) { return id != 0 && id <= 0xFFFFFF; }

// The product is taken in 64 bits, as 65536 by 65536 would wrap to 0 in 32. The cap keeps damaged
// row and column values from driving loops past kMaxCells.
size_t CellCount(uint32_t rows, uint32_t columns) {
    return size_t(std::min<uint64_t>(uint64_t(rows) * columns, kMaxCells));
}

// The qualifier is needed because the member hides the free function of the same name.
size_t StandardWall::CellCount() const { return model::CellCount(rows, columns); }

// ---- Wall keys ----

std::vector<std::string> WallKeyNames() { return st::Subkeys(kWallsKey); }
bool HasWallsKey() { return st::KeyExists(kWallsKey); }
size_t CountWallKeys() { return st::CountSubkeys(kWallsKey); }
bool WallExists(uint32_t n) { return st::KeyExists(WallPath(n)); }

// The lowest free number, so gaps are filled: with 0, 1 and 3 stored it is 2. Nothing is reserved;
// the same number comes back until a key is created under it.
std::optional<uint32_t> NextWallNumber() {
    for (uint32_t n = 0; n < kWallNumbers; ++n)
        if (!st::KeyExists(WallPath(n))) return n;
    return std::nullopt;
}

std::vector<uint32_t> StoredWallNumbers() {
    std::vector<uint32_t> r;
    for (const std::string& name : WallKeyNames()) {
        const uint32_t n = ParseDecimal(name);
        // Writing the number back must give the same text, so "07", "12ab" and an empty name are
        // left out although ParseDecimal reads a number from each.
        if (n < kWallNumbers && std::to_string(n) == name) r.push_back(n);
    }
    return r;
}

// Published after the deletion, and also when there was no such wall. The wall values in the
// receivers' own records are not touched.
void DeleteWall(uint32_t n) {
    st::DeleteKeyTree(WallPath(n));
    Publish(WallsChanged(n));
}
// The event carries no number, as it concerns all walls.
void DeleteAllWallKeys() {
    st::DeleteKeyTree(kWallsKey);
    Publish(WallsChanged());
}

std::vector<std::string> StoredWallNames() {
    std::vector<std::string> r;
    // Goes through every subkey, including those that are no wall number. A wall without a stored
    // name is left out, so the list can be shorter than CountWallKeys.
    for (const std::string& key : WallKeyNames())
        if (auto n = st::GetString(SubkeyPath(key), wall::kWallName)) r.push_back(std::move(*n));
    return r;
}

// ---- Receiver wall values ----

void SetWallMembership(std::string_view stationId, std::string_view wallName, uint32_t flag) {
    auto path = RecordOf(stationId);
    // A text of "0" parses but names no device; without this test a record 0 would be written.
    if (!path || *path == "0") return;
    st::Batch batch;
    st::SetDword(*path, device::kSelected.name, flag);
    st::SetString(*path, device::kWallName.name, wallName);
    // Group and position mean something only inside a wall, so leaving one removes them.
    // SetCellMembership leaves both values alone.
    if (flag == 0) {
        st::DeleteValue(*path, device::kGroupId.name);
        st::DeleteValue(*path, device::kPosition.name);
    }
}

void SetCellMembership(uint32_t stationId, std::string_view wallName, uint32_t flag,
                       const std::function<void(uint32_t)>& redraw) {
    if (stationId == 0) return;
    std::string path = DevicePath(stationId);
    {
        st::Batch batch;
        st::SetDword(path, device::kSelected.name, flag);
        st::SetString(path, device::kWallName.name, wallName);
    }
    // Called after the batch has gone out of scope, so the callback does not run inside it. The
    // callback may be empty.
    if (redraw) redraw(stationId);
}

// Returns the stored flag itself, not just 0 or 1. A text that names no record and a device that
// is no receiver both give 0.
uint32_t IsWallMember(std::string_view stationId) {
    auto path = RecordOf(stationId);
    if (!path || !IsReceiverRecord(*path)) return 0;
    return st::GetDword(*path, device::kSelected.name).value_or(0);
}

// A record without a StationID value counts as unknown, just like a missing record.
bool IsKnownDevice(uint32_t stationId) {
    return st::GetDword(DevicePath(stationId), device::kStationId.name).value_or(0) != 0;
}

// There are three outcomes: false without a record; true with *out untouched when the device is no
// receiver; true with the name, empty if none is stored. The caller should therefore initialize
// *out.
bool GetReceiverWallName(std::string_view stationId, std::string* out) {
    auto path = RecordOf(stationId);
    if (!path || !st::KeyExists(*path)) return false;
    if (IsReceiverRecord(*path)) *out = st::GetString(*path, device::kWallName.name).value_or("");
    return true;
}

void SetReceiverWallName(std::string_view stationId, std::string_view wallName) {
    auto path = RecordOf(stationId);
    if (path && IsReceiverRecord(*path)) st::SetString(*path, device::kWallName.name, wallName);
}

// ---- Wall date and serial ----

ClockReading ReadLocalClock() {
    // Seconds and milliseconds come from one clock reading, so they belong to the same instant. In
    // tm, years count from 1900 and months from 0.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    return ClockReading{uint32_t(t.tm_year + 1900), uint32_t(t.tm_mon + 1), uint32_t(t.tm_mday),
                        uint32_t(t.tm_hour),        uint32_t(t.tm_min),     uint32_t(t.tm_sec),
                        uint32_t(ts.tv_nsec / 1000000)};
}

// Packs one field per byte, the year taking the upper two: 2024-03-15 is 0x07E8030F, and
// 14:30:05.678 is 0x0E1E0506. The last byte holds tenths of a second, so two stamps within the
// same tenth are equal.
WallStamp PackWallStamp(const ClockReading& c) {
    return WallStamp{c.year << 16 | c.month << 8 | c.day,
                     c.hour << 24 | c.minute << 16 | c.second << 8 | c.millisecond / 100};
}

// ---- Readers ----

bool ReadWallHeader(uint32_t n, WallHeader* out) {
    // Returns before touching *out when the wall is missing. The wall readers below do the same,
    // and none of them checks that the stored type is the one it reads.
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
    // Rows and columns must be set before the cell loop, which takes its bound from them through
    // CellCount.
    out->rows = st::GetDword(path, wall::kRows).value_or(0);
    out->columns = st::GetDword(path, wall::kColumns).value_or(0);
    out->bezels = ReadBezels(path);
    // A cell text can come from an imported file: only a plain StationID names a
    // receiver ("12/3" or "12ab" must not reach record 12).
    for (size_t i = 0; i < out->CellCount(); ++i) {
        uint32_t id = 0;
        ParseStationId(st::GetString(path, wall::CellName(i)).value_or(""), &id);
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
    // The count is kept as stored and may disagree with the array, so users of the result take the
    // smaller of count and receivers.size().
    out->count = st::GetDword(path, wall::kCount).value_or(0);
    auto array = st::GetBinary(path, wall::kReceivers).value_or(std::vector<uint8_t>{});
    // Takes whole entries only: 10 bytes give two receivers.
    for (size_t off = 0; off + 4 <= array.size(); off += 4) out->receivers.push_back(Le32(&array[off]));
    return true;
}

bool ReadCustomizedWall(uint32_t n, CustomizedWall* out) {
    std::string path = WallPath(n);
    if (!st::KeyExists(path)) return false;
    *out = CustomizedWall{};
    ReadHeader(path, &out->header);
    out->width = st::GetDword(path, wall::kWidth).value_or(0);
    out->height = st::GetDword(path, wall::kHeight).value_or(0);
    uint32_t count = st::GetDword(path, wall::kCount).value_or(0);
    out->monitors =
        DecodeMonitors(st::GetBinary(path, wall::kReceivers).value_or(std::vector<uint8_t>{}), count);
    return true;
}

// ---- The stored view ----

std::optional<StoredWall> StoredWall::Read(std::string_view key) {
    const std::string path = SubkeyPath(key);
    if (!st::KeyExists(path)) return std::nullopt;
    StoredWall w;
    // The names are stored folded and Find folds the name it is asked for, so both sides must go
    // through FoldName to meet.
    for (st::Value& v : st::Values(path))
        w.values_.emplace(st::FoldName(v.name), Value{int(v.type), std::move(v.data)});
    return w;
}

std::optional<StoredWall> StoredWall::Read(uint32_t n) { return Read(std::to_string(n)); }

const StoredWall::Value* StoredWall::Find(std::string_view name) const {
    auto it = values_.find(st::FoldName(name));
    return it == values_.end() ? nullptr : &it->second;
}

uint32_t StoredWall::Dword(std::string_view name) const {
    const Value* v = Find(name);
    // A value of another type or with fewer than four bytes reads as 0, the same as a missing one.
    // Values() is the way to tell a missing value from a stored 0.
    if (!v || v->type != int(st::ValueType::Dword) || v->data.size() < 4) return 0;
    return Le32(v->data.data());
}

std::string StoredWall::Text(std::string_view name) const {
    const Value* v = Find(name);
    if (!v || v->type != int(st::ValueType::String)) return {};
    return std::string(v->data.begin(), v->data.end());
}

uint32_t StoredWall::Type() const { return Dword(wall::kType); }
std::string StoredWall::Name() const { return Text(wall::kWallName); }
uint32_t StoredWall::Date() const { return Dword(wall::kDate); }
uint32_t StoredWall::Serial() const { return Dword(wall::kSerial); }
std::string StoredWall::TxName() const { return Text(wall::kTxName); }
uint32_t StoredWall::TxId() const { return Dword(wall::kTxId); }
uint32_t StoredWall::Rows() const { return Dword(wall::kRows); }
uint32_t StoredWall::Columns() const { return Dword(wall::kColumns); }
Bezels StoredWall::BezelValues() const {
    return Bezels{Dword(wall::kBezelLeft), Dword(wall::kBezelTop), Dword(wall::kBezelRight),
                  Dword(wall::kBezelBottom)};
}
uint32_t StoredWall::Width() const { return Dword(wall::kWidth); }
uint32_t StoredWall::Height() const { return Dword(wall::kHeight); }
uint32_t StoredWall::Count() const { return Dword(wall::kCount); }
std::string StoredWall::CellText(uint64_t i) const { return Text(wall::CellName(i)); }
std::vector<uint8_t> StoredWall::Array() const {
    const Value* v = Find(wall::kReceivers);
    if (!v || v->type != int(st::ValueType::Binary)) return {};
    return v->data;
}

// Unlike the getters, this leaves a missing value unset. WriteWall skips unset values, so a copy
// made from the result does not gain zeros the source never had.
WallValues StoredWall::Values() const {
    WallValues v;
    auto dword = [this](std::string_view name, std::optional<uint32_t>* out) {
        const Value* x = Find(name);
        if (x && x->type == int(st::ValueType::Dword) && x->data.size() >= 4) *out = Le32(x->data.data());
    };
    auto text = [this](std::string_view name, std::optional<std::string>* out) {
        const Value* x = Find(name);
        if (x && x->type == int(st::ValueType::String)) *out = std::string(x->data.begin(), x->data.end());
    };
    dword(wall::kType, &v.type);
    dword(wall::kDate, &v.date);
    dword(wall::kSerial, &v.serial);
    dword(wall::kRows, &v.rows);
    dword(wall::kColumns, &v.columns);
    text(wall::kWallName, &v.name);
    text(wall::kTxName, &v.txName);
    dword(wall::kTxId, &v.txId);
    dword(wall::kWidth, &v.width);
    dword(wall::kHeight, &v.height);
    dword(wall::kCount, &v.count);
    // Bezels are one unit: if just one of the four is stored, all four are set and the missing
    // ones become 0.
    if (Find(wall::kBezelLeft) || Find(wall::kBezelTop) || Find(wall::kBezelRight) || Find(wall::kBezelBottom))
        v.bezels = BezelValues();
    if (const Value* x = Find(wall::kReceivers); x && x->type == int(st::ValueType::Binary)) v.array = x->data;
    // Folded because the names in values_ are folded too.
    const std::string prefix = st::FoldName(wall::kReceivers);
    for (const auto& [name, value] : values_) {
        // A name no longer than the prefix is the bare array name or something unrelated; past
        // this test at least one character follows the prefix.
        if (value.type != int(st::ValueType::String) || name.size() <= prefix.size() ||
            name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        // Digits only, and nine at most, keep std::stoul from throwing: 999999999 fits even in 32
        // bits.
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const size_t k = std::stoul(digits);
        if (st::FoldName(wall::CellName(k)) != name) continue;  // "RxName007" is not cell 7
        v.cells.emplace_back(k, std::string(value.data.begin(), value.data.end()));
    }
    return v;
}

// Looks at mirror and customized walls only; a receiver that sits just in a standard wall gives
// nullopt. The first match in the order of StoredWallNumbers wins.
std::optional<std::string> ArrayWallNameOf(uint32_t stationId) {
    if (!IsStationId(stationId)) return std::nullopt;
    for (uint32_t n : StoredWallNumbers()) {
        WallHeader header;
        if (!ReadWallHeader(n, &header)) continue;
        if (header.type == kMirrorWall) {
            MirrorWall w;
            ReadMirrorWall(n, &w);
            // Entries past the stored count do not belong to the wall, and a count larger than the
            // array must not carry the search past its end.
            const size_t count = std::min<size_t>(w.count, w.receivers.size());
            if (std::find(w.receivers.begin(), w.receivers.begin() + ptrdiff_t(count), stationId) !=
                w.receivers.begin() + ptrdiff_t(count))
                return header.name;
        } else if (header.type == kCustomizedWall) {
            CustomizedWall w;
            ReadCustomizedWall(n, &w);
            for (const MonitorRecord& m : w.monitors)
                if (m.stationId == stationId) return header.name;
        }
    }
    return std::nullopt;
}

std::vector<MonitorRecord> DecodeMonitors(const std::vector<uint8_t>& array, uint32_t count) {
    // The smaller of the stored count and the whole records present: a count of 5 with bytes for 3
    // gives 3. The 4 bytes of an empty customized wall hold no whole record and give none.
    size_t n = std::min<size_t>(count, array.size() / kMonitorRecordSize);
    std::vector<MonitorRecord> r(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &array[i * kMonitorRecordSize];
        r[i] = MonitorRecord{Le32(p), Le32(p + 4), Le32(p + 8), Le32(p + 12), Le32(p + 16)};
    }
    return r;
}

std::vector<uint8_t> EncodeMonitors(const std::vector<MonitorRecord>& monitors) {
    // An empty customized wall keeps 4 zero bytes, as the editor always stored it.
    std::vector<uint8_t> r(monitors.empty() ? 4 : monitors.size() * kMonitorRecordSize, 0);
    for (size_t i = 0; i < monitors.size(); ++i) {
        // The field order must stay the same as in DecodeMonitors: StationID, x, y, width, height.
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

// ---- The writer ----

WallWrite WriteWall(uint32_t n, const WallValues& v) {
    // Changes only the values that are set in v; the rest of an existing wall stays stored.
    // Storing a 2 by 2 wall over a 3 by 3 one leaves RxName4 to RxName8 as they were.
    const std::string path = WallPath(n);
    if (!st::CreateKey(path)) return WallWrite::kNoKey;
    bool ok = true;
    auto dword = [&](std::string_view name, const std::optional<uint32_t>& value) {
        // The store call stands before "&& ok" on purpose: the other way round, the first failure
        // would skip every later write.
        if (value) ok = st::SetDword(path, name, *value) && ok;
    };
    auto text = [&](std::string_view name, const std::optional<std::string>& value) {
        if (value) ok = st::SetString(path, name, *value) && ok;
    };
    {
        st::Batch batch;
        dword(wall::kRows, v.rows);
        dword(wall::kColumns, v.columns);
        dword(wall::kDate, v.date);
        dword(wall::kSerial, v.serial);
        dword(wall::kType, v.type);
        text(wall::kWallName, v.name);
        text(wall::kTxName, v.txName);
        dword(wall::kTxId, v.txId);
        if (v.bezels) {
            dword(wall::kBezelLeft, v.bezels->left);
            dword(wall::kBezelTop, v.bezels->top);
            dword(wall::kBezelRight, v.bezels->right);
            dword(wall::kBezelBottom, v.bezels->bottom);
        }
        dword(wall::kWidth, v.width);
        dword(wall::kHeight, v.height);
        dword(wall::kCount, v.count);
        for (const auto& [k, cell] : v.cells) ok = st::SetString(path, wall::CellName(k), cell) && ok;
        if (v.array) ok = st::SetBinary(path, wall::kReceivers, v.array->data(), v.array->size()) && ok;
    }
    // Published for an incomplete write as well, since some values may have changed. Without a key
    // nothing was written, and the early return publishes nothing.
    Publish(WallsChanged(n));
    return ok ? WallWrite::kWritten : WallWrite::kIncomplete;
}

void ClearWallCell(std::string_view key, size_t k) {
    // Sets an empty text, which is how StoreStandardWall also writes a cell without a receiver.
    st::SetString(SubkeyPath(key), wall::CellName(k), "");
    // For a key that is no wall number the parse gives nullopt, and the event goes out without a
    // number.
    Publish(WallsChanged(ParseWallNumber(key)));
}

WallWrite StoreStandardWall(uint32_t n, const StandardWall& w, bool stamp) {
    WallValues v;
    // Without stamp the two values stay unset, so an existing wall keeps its stored date and
    // serial.
    if (stamp) {
        v.date = w.header.date;
        v.serial = w.header.serial;
    }
    v.type = kStandardWall;
    v.rows = w.rows;
    v.columns = w.columns;
    v.name = w.header.name;
    // Only the transmitter's name is passed on; txId stays unset, so a stored TxId is not changed
    // here.
    v.txName = w.header.txName;
    v.bezels = w.bezels;
    // Every cell inside the wall is written, the empty ones too, so that an old receiver does not
    // survive in a cell that is now free.
    for (size_t i = 0; i < w.CellCount(); ++i)
        v.cells.emplace_back(i, w.cells[i] == 0 ? std::string() : std::to_string(w.cells[i]));
    return WriteWall(n, v);
}

WallWrite StoreMirrorWall(uint32_t n, const MirrorWall& w) {
    WallValues v;
    v.rows = 1;
    v.columns = 1;
    v.date = w.header.date;
    v.serial = w.header.serial;
    v.type = kMirrorWall;
    v.name = w.header.name;
    v.bezels = w.bezels;
    // Taken from the list itself, not from w.count, so that count and array agree in the store.
    v.count = uint32_t(w.receivers.size());
    // Sized up front because PutLe32 writes in place: three receivers take 12 bytes.
    v.array.emplace(w.receivers.size() * 4);
    for (size_t i = 0; i < w.receivers.size(); ++i) PutLe32(&(*v.array)[i * 4], w.receivers[i]);
    return WriteWall(n, v);
}

WallWrite StoreCustomizedWall(uint32_t n, const CustomizedWall& w) {
    WallValues v;
    v.date = w.header.date;
    v.serial = w.header.serial;
    v.type = kCustomizedWall;
    v.width = w.width;
    v.height = w.height;
    v.name = w.header.name;
    // For a wall without monitors this is 0 although the array still has 4 bytes, so the count is
    // what says the wall is empty.
    v.count = uint32_t(w.monitors.size());
    v.array = EncodeMonitors(w.monitors);
    return WriteWall(n, v);
}

// ---- Membership index ----

MembershipIndex MembershipIndex::Read() {
    MembershipIndex index;
    for (const std::string& key : WallKeyNames()) {
        const std::string path = SubkeyPath(key);
        Wall w;
        w.key = key;
        w.name = st::GetString(path, wall::kWallName).value_or("");
        w.txName = st::GetString(path, wall::kTxName).value_or("");
        w.txId = st::GetDword(path, wall::kTxId).value_or(0);
        w.type = st::GetDword(path, wall::kType).value_or(0);
        // Reads all possible cells whatever the wall's type and size. PlacesOf therefore also
        // finds texts outside rows by columns, while w.receivers holds just the valid StationIDs
        // that belong to the wall.
        for (size_t i = 0; i < kMaxCells; ++i) w.cells[i] = st::GetString(path, wall::CellName(i)).value_or("");
        if (w.type == kStandardWall) {
            const size_t cells = CellCount(st::GetDword(path, wall::kRows).value_or(0),
                                           st::GetDword(path, wall::kColumns).value_or(0));
            for (size_t i = 0; i < cells; ++i)
                if (const uint32_t id = StationIdOf(w.cells[i]); IsStationId(id)) w.receivers.push_back(id);
        } else if (const std::optional<uint32_t> n = ParseWallNumber(key)) {
            // The array readers need a wall number, so a mirror or customized wall under any other
            // key is still listed, but with no receivers.
            if (w.type == kMirrorWall) {
                MirrorWall m;
                ReadMirrorWall(*n, &m);
                // The same limit as in ArrayWallNameOf, so both agree on who belongs to a mirror
                // wall.
                const size_t count = std::min<size_t>(m.count, m.receivers.size());
                for (size_t i = 0; i < count; ++i)
                    if (IsStationId(m.receivers[i])) w.receivers.push_back(m.receivers[i]);
            } else if (w.type == kCustomizedWall) {
                CustomizedWall c;
                ReadCustomizedWall(*n, &c);
                for (const MonitorRecord& m : c.monitors)
                    if (IsStationId(m.stationId)) w.receivers.push_back(m.stationId);
            }
        }
        index.walls_.push_back(std::move(w));
    }
    return index;
}

// Compares the whole text: "012" is not found when asking for "12", and an empty text finds each
// cell that is empty or not stored. The places point into walls_, so the index must outlive them.
std::vector<MembershipIndex::Place> MembershipIndex::PlacesOf(std::string_view text) const& {
    std::vector<Place> r;
    for (const Wall& w : walls_)
        for (size_t i = 0; i < kMaxCells; ++i)
            if (w.cells[i] == text) r.push_back(Place{&w, i});
    return r;
}

std::vector<MembershipIndex::Place> MembershipIndex::PlacesOf(uint32_t stationId) const& {
    return PlacesOf(std::to_string(stationId));
}

// A wall matches by its bound TxId or by the number its TxName starts with, and is listed once
// even if both fit. Asking for 0 also matches walls without a TxId, which read as 0. The pointers
// are valid as long as the index.
std::vector<const MembershipIndex::Wall*> MembershipIndex::FedBy(uint32_t transmitter) const& {
    std::vector<const Wall*> r;
    for (const Wall& w : walls_)
        if (w.txId == transmitter || LeadingNumber(w.txName) == std::optional<uint32_t>(transmitter))
            r.push_back(&w);
    return r;
}

std::vector<const MembershipIndex::Wall*> MembershipIndex::HoldersOf(uint32_t stationId) const& {
    std::vector<const Wall*> r;
    // Anything outside the StationID range is held by no wall. A wall that shows the receiver in
    // several cells is listed once.
    if (!IsStationId(stationId)) return r;
    for (const Wall& w : walls_)
        if (std::find(w.receivers.begin(), w.receivers.end(), stationId) != w.receivers.end()) r.push_back(&w);
    return r;
}

// ---- The working copy ----

bool WriteWorkingMonitor(const MonitorRecord& m) {
    std::string path = st::RecordPath(kWorkingCopyKey, m.stationId);
    st::Batch batch;
    // The chain stops at the first write that fails, so the values after it are not attempted.
    return st::SetDword(path, WorkingName(WorkingValue::kX), m.x) &&
           st::SetDword(path, WorkingName(WorkingValue::kY), m.y) &&
           st::SetDword(path, WorkingName(WorkingValue::kWidth), m.width) &&
           st::SetDword(path, WorkingName(WorkingValue::kHeight), m.height);
}

uint32_t ReadWorkingValue(uint32_t stationId, WorkingValue value) {
    return st::ReadDword(kWorkingCopyKey, stationId, WorkingName(value));
}

void WriteWorkingValue(uint32_t stationId, WorkingValue value, uint32_t v) {
    st::WriteDword(kWorkingCopyKey, stationId, WorkingName(value), v);
}

void DeleteWorkingMonitor(uint32_t stationId) { st::DeleteKeyTree(st::RecordPath(kWorkingCopyKey, stationId)); }

std::vector<MonitorRecord> ReadWorkingCopy() {
    std::vector<MonitorRecord> r;
    for (const std::string& name : st::Subkeys(kWorkingCopyKey)) {
        const uint32_t id = StationIdOf(name);
        if (id == 0) continue;  // a key the editor did not name
        // Built from the key's own name rather than from the parsed ID, so the values come from
        // exactly the key that was listed.
        std::string path = std::string(kWorkingCopyKey) + "/" + name;
        // A missing value reads as 0, so a partly stored monitor is still returned.
        auto value = [&](WorkingValue v) { return st::GetDword(path, WorkingName(v)).value_or(0); };
        r.push_back(MonitorRecord{id, value(WorkingValue::kX), value(WorkingValue::kY),
                                  value(WorkingValue::kWidth), value(WorkingValue::kHeight)});
    }
    return r;
}

bool HasWorkingCopy() { return st::KeyExists(kWorkingCopyKey); }

// Deletes the parent key together with the monitors below it; that key is what HasWorkingCopy
// looks for.
void DeleteWorkingCopy() { st::DeleteKeyTree(kWorkingCopyKey); }

}  // namespace jyt::model
