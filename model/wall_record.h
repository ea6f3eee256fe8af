// SPDX-License-Identifier: GPL-3.0-or-later
// Wall records: one store key per wall below "Walls", the customized editor's
// working copy under "tmp", and the wall values of a receiver's device record.
// This file and its .cpp are the only places that name these values; the rest
// of the program reads and writes walls through the functions below.
//
// Layout of Walls/n (n = wall number 0..254, decimal):
//   all kinds  Type (0 grid, 1 mirror, 2 customized), WallName, Date, sn, TxName
//              (transmitter StationID text, may be missing), TxId
//   grid       Rows (cells across a line), Columns (number of lines), RxName0 ..
//              RxName(Rows x Columns - 1) as text ("" for an empty cell), bezels
//   mirror     Rows 1, Columns 1, bezels, Count, RxName = Count LE32 StationIDs
//   customized WallWidth, WallHeight, Count, RxName = Count monitor records of
//              20 bytes (StationID, X, Y, Width, Height; LE32; 4 zero bytes when
//              the wall is empty)
// Cell index of place p on line l is l x Rows + p; its receiver is told tile
// index + 1. Every reader clamps the grid to 25 cells and takes at most what
// the RxName array really holds, whatever Count says.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jyt::model {

inline constexpr const char* kWallsKey = "Walls";
inline constexpr const char* kWorkingCopyKey = "tmp";
inline constexpr uint32_t kWallNumbers = 255;  // 0..254
inline constexpr size_t kMaxCells = 25;
inline constexpr size_t kMonitorRecordSize = 20;

enum WallType : uint32_t { kStandardWall = 0, kMirrorWall = 1, kCustomizedWall = 2 };

// "Walls/n".
std::string WallPath(uint32_t n);
// The decimal value of a text up to its first non-digit (empty or non-numeric
// text gives 0, an empty cell); values past 32 bits saturate.
uint32_t ParseDecimal(std::string_view text);
// The wall number a subkey of Walls names: canonical decimal 0..254 ("007" or
// "300" name no wall).
std::optional<uint32_t> ParseWallNumber(std::string_view text);
// The StationID a text names (canonical decimal, see ParseStationId), else 0.
uint32_t StationIdOf(std::string_view text);
// True for a number that can name a device record (1..16777215).
bool IsStationId(uint32_t id);
// Rows x Columns limited to the 25 cells a grid can have (no 32-bit wrap).
size_t CellCount(uint32_t rows, uint32_t columns);

// ---- Wall keys ----
// The subkey names of Walls as the store lists them (a name the program did
// not give, "007", is listed too); empty without a Walls key.
std::vector<std::string> WallKeyNames();
bool HasWallsKey();
size_t CountWallKeys();
bool WallExists(uint32_t n);
// The lowest n in 0..254 without a key Walls/n; nullopt when all 255 are taken
// (the caller must not create a wall then: every number names an existing one).
std::optional<uint32_t> NextWallNumber();
// The stored walls in enumeration order: subkeys of Walls named exactly by a
// wall number ("0" to "254"); any other subkey names no wall.
std::vector<uint32_t> StoredWallNumbers();
void DeleteWall(uint32_t n);
// Deletes Walls with everything below it.
void DeleteAllWallKeys();
// The WallName of every wall that has one, in store order.
std::vector<std::string> StoredWallNames();

// ---- Receiver wall values ----
// StationID texts name a device record only when ParseStationId accepts them.
// Does nothing for "0" or an invalid text; else writes Selected = flag and
// WallName, and with flag 0 deletes GroupId and Position.
void SetWallMembership(std::string_view stationId, std::string_view wallName, uint32_t flag);
// The standard editor's variant by number: nothing for 0; writes Selected and
// WallName (keeps GroupId and Position), then calls redraw with the StationID so
// the editor can redraw that receiver's list entry.
void SetCellMembership(uint32_t stationId, std::string_view wallName, uint32_t flag,
                       const std::function<void(uint32_t)>& redraw = {});
// Selected of a receiver record (Role 1), else 0.
uint32_t IsWallMember(std::string_view stationId);
// True when the record exists and its StationId is non-zero.
bool IsKnownDevice(uint32_t stationId);
// False when the record does not exist; else true, and *out = WallName when the
// record has Role 1 (out unchanged otherwise).
bool GetReceiverWallName(std::string_view stationId, std::string* out);
// Writes WallName when the record has Role 1.
void SetReceiverWallName(std::string_view stationId, std::string_view wallName);

// ---- Wall date and serial ----
struct ClockReading {
    uint32_t year, month, day, hour, minute, second, millisecond;
};
struct WallStamp {
    uint32_t date;    // Date: year << 16 | month << 8 | day
    uint32_t serial;  // sn: hour << 24 | minute << 16 | second << 8 | ms / 100
};
ClockReading ReadLocalClock();
WallStamp PackWallStamp(const ClockReading& clock);

// ---- Readers ----
struct Bezels {  // whole millimetres as stored
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct MonitorRecord {
    uint32_t stationId = 0, x = 0, y = 0, width = 0, height = 0;
};

// The values all kinds share.
struct WallHeader {
    uint32_t type = 0;
    std::string name;
    uint32_t date = 0, serial = 0;
    std::string txName;  // as stored
    uint32_t txId = 0;   // TxName as a decimal number, 0 when none
    uint32_t boundTxId = 0;  // TxId as stored (a binding on the Management page)
};

struct StandardWall {
    WallHeader header;
    uint32_t rows = 0, columns = 0;  // as stored; cells covers at most 25
    // StationID per cell; 0 = empty, also for a text that is no plain StationID
    std::array<uint32_t, kMaxCells> cells{};
    Bezels bezels;
    size_t CellCount() const;
};

struct MirrorWall {
    WallHeader header;
    Bezels bezels;
    uint32_t count = 0;               // Count as stored
    std::vector<uint32_t> receivers;  // the whole RxName array (size / 4 entries)
};

struct CustomizedWall {
    WallHeader header;
    uint32_t width = 0, height = 0;  // canvas in mm
    std::vector<MonitorRecord> monitors;  // Count records, at most what RxName holds
};

// Each returns false when Walls/n does not exist; the kind is not checked, so
// any wall can be read as any kind.
bool ReadWallHeader(uint32_t n, WallHeader* out);
bool ReadStandardWall(uint32_t n, StandardWall* out);
bool ReadMirrorWall(uint32_t n, MirrorWall* out);
bool ReadCustomizedWall(uint32_t n, CustomizedWall* out);

struct WallValues;

// A wall key's values as they are stored, read at once: texts as written (an
// imported cell may be "0012" or "12ab"), the receiver array as bytes, and every
// cell value whatever the grid says. A missing value, or one of another type,
// reads as 0, empty text or no bytes.
class StoredWall {
public:
    // nullopt when Walls/<key> does not exist; key is a subkey name of Walls.
    static std::optional<StoredWall> Read(std::string_view key);
    static std::optional<StoredWall> Read(uint32_t n);

    uint32_t Type() const;
    std::string Name() const;
    uint32_t Date() const;
    uint32_t Serial() const;
    std::string TxName() const;
    uint32_t TxId() const;
    uint32_t Rows() const;
    uint32_t Columns() const;
    Bezels BezelValues() const;
    uint32_t Width() const;   // WallWidth
    uint32_t Height() const;  // WallHeight
    uint32_t Count() const;
    // RxName<i>, for any i (a preview of a wide stored grid asks past 24).
    std::string CellText(uint64_t i) const;
    // The RxName array of a mirror or customized wall.
    std::vector<uint8_t> Array() const;
    // Every value WriteWall knows, as stored (a missing value or one of another
    // type stays unset), so WriteWall can store the wall again as it was. The
    // cells are every RxName<k> text, whatever the grid says.
    WallValues Values() const;

private:
    struct Value {
        int type = 0;  // store::ValueType
        std::vector<uint8_t> data;
    };
    const Value* Find(std::string_view name) const;
    uint32_t Dword(std::string_view name) const;
    std::string Text(std::string_view name) const;
    std::map<std::string, Value> values_;  // by lower-case name
};

// Monitor records from an RxName array: at most count, at most size / 20.
std::vector<MonitorRecord> DecodeMonitors(const std::vector<uint8_t>& array, uint32_t count);
std::vector<uint8_t> EncodeMonitors(const std::vector<MonitorRecord>& monitors);

// ---- The writer ----
// The values one store of a wall writes; a value left unset is not touched.
// Cells are RxName<k> texts; array is the RxName bytes of a mirror or
// customized wall.
struct WallValues {
    std::optional<uint32_t> type, date, serial, rows, columns;
    std::optional<std::string> name, txName;
    std::optional<uint32_t> txId;
    std::optional<Bezels> bezels;
    std::optional<uint32_t> width, height, count;
    std::vector<std::pair<size_t, std::string>> cells;
    std::optional<std::vector<uint8_t>> array;
};
enum class WallWrite { kNoKey, kIncomplete, kWritten };
// The one writer of wall records: creates Walls/n and writes the values in one
// batch. kNoKey when the key cannot be created (nothing is written),
// kIncomplete when a write failed.
WallWrite WriteWall(uint32_t n, const WallValues& values);
// Empties cell k of the wall at a subkey of Walls.
void ClearWallCell(std::string_view key, size_t k);

// Save of the standard editor: Date and sn (only with stamp, for a new wall),
// Type 0, Rows, Columns, WallName, TxName, the bezels and RxName0 .. for the
// cells of the grid ("" for an empty cell).
WallWrite StoreStandardWall(uint32_t n, const StandardWall& wall, bool stamp);
// Save of the mirror editor: Rows 1, Columns 1, Date, sn, Type 1, WallName, the
// bezels, Count and RxName (0 bytes when empty).
WallWrite StoreMirrorWall(uint32_t n, const MirrorWall& wall);
// Save of the customized editor: Date, sn, Type 2, WallWidth, WallHeight,
// WallName, Count and RxName (4 zero bytes when empty).
WallWrite StoreCustomizedWall(uint32_t n, const CustomizedWall& wall);

// The WallName of the first stored mirror or customized wall whose receiver
// array lists the receiver (grid cells are the membership index's); nullopt
// when none does.
std::optional<std::string> ArrayWallNameOf(uint32_t stationId);

// ---- Membership index ----
// Which walls list a receiver and which a transmitter feeds, from one pass over
// the stored walls (in store order, cells 0..24 of every wall as texts).
class MembershipIndex {
public:
    struct Wall {
        std::string key;   // subkey name of Walls
        std::string name;  // WallName
        std::string txName;
        uint32_t txId = 0;  // TxId as stored
        uint32_t type = 0;  // Type as stored
        std::array<std::string, kMaxCells> cells;  // RxName0..24 as stored
        // The receivers the wall lists by its kind, as its readers take them:
        // the cells of its grid that are plain StationIDs, the Count entries of
        // a mirror array, the monitors of a customized wall. Duplicates stay.
        std::vector<uint32_t> receivers;
        // The wall number the key names; nullopt for a key such as "007".
        std::optional<uint32_t> Number() const { return ParseWallNumber(key); }
    };
    struct Place {
        const Wall* wall;
        size_t cell;
    };
    static MembershipIndex Read();

    // Places and walls point into the index: ask a named index, not the
    // temporary that Read() returns (the calls on a temporary do not compile).
    const std::vector<Wall>& Walls() const& { return walls_; }
    // Every cell whose text is the receiver's StationID in decimal, wall by wall.
    std::vector<Place> PlacesOf(uint32_t stationId) const&;
    std::vector<Place> PlacesOf(std::string_view stationIdText) const&;
    // The walls whose TxId, or the number TxName starts with, is the transmitter
    // (a TxName past 32 bits names none).
    std::vector<const Wall*> FedBy(uint32_t transmitter) const&;
    // The walls of any kind that list the receiver (once each, store order).
    // One receiver belongs to one wall: more than one is a conflict to mend.
    std::vector<const Wall*> HoldersOf(uint32_t stationId) const&;
    void Walls() && = delete;
    void PlacesOf(uint32_t) && = delete;
    void PlacesOf(std::string_view) && = delete;
    void FedBy(uint32_t) && = delete;
    void HoldersOf(uint32_t) && = delete;

private:
    std::vector<Wall> walls_;
};

// ---- The customized editor's working copy, tmp/<StationID> ----
bool WriteWorkingMonitor(const MonitorRecord& monitor);
// One value of a monitor's working copy (0 when missing).
enum class WorkingValue { kX, kY, kWidth, kHeight };
uint32_t ReadWorkingValue(uint32_t stationId, WorkingValue value);
void WriteWorkingValue(uint32_t stationId, WorkingValue value, uint32_t v);
void DeleteWorkingMonitor(uint32_t stationId);
// One record per subkey in enumeration order (names compared as text); the
// StationID is the subkey name's decimal value.
std::vector<MonitorRecord> ReadWorkingCopy();
bool HasWorkingCopy();
void DeleteWorkingCopy();

}  // namespace jyt::model
