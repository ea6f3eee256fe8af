// Wall records: one store key per wall below "Walls", the customized editor's
// working copy under "tmp", and the wall values of a receiver's device record.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jyt::walls {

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

// ---- Wall numbers ----
// The lowest n in 0..254 without a key Walls/n; nullopt when all 255 are taken
// (the caller must not create a wall then: every number names an existing one).
std::optional<uint32_t> NextWallNumber();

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

// Monitor records from an RxName array: at most count, at most size / 20.
std::vector<MonitorRecord> DecodeMonitors(const std::vector<uint8_t>& array, uint32_t count);
std::vector<uint8_t> EncodeMonitors(const std::vector<MonitorRecord>& monitors);

// Save of the mirror editor: Rows 1, Columns 1, Date, sn, Type 1, WallName, the
// bezels, Count and RxName (0 bytes when empty). False when the key cannot be
// written.
bool StoreMirrorWall(uint32_t n, const MirrorWall& wall);

// ---- The customized editor's working copy, tmp/<StationID> ----
bool WriteWorkingMonitor(const MonitorRecord& monitor);
// One record per subkey in enumeration order (names compared as text); the
// StationID is the subkey name's decimal value.
std::vector<MonitorRecord> ReadWorkingCopy();
bool HasWorkingCopy();
void DeleteWorkingCopy();

}  // namespace jyt::walls
