// SPDX-License-Identifier: GPL-3.0-or-later
// Applying a wall to its receivers: the save-and-apply of the standard editor,
// the application of a stored wall of any kind, and the customized apply.
//
// Every device message is a general SET of one property (followed by its QUERY),
// sent through the connection in the receiver's record; a receiver without a
// connection receives nothing, but the store writes for it still happen.
// Per receiver, in sending order (store writes in brackets):
// (save-and-apply stores the wall record first, then goes through its cells)
//   save-and-apply, no transmitter  [Selected 1, WallName]
//   save-and-apply                  [Selected 1, WallName], 24 (5),
//                                   [Position], 30, 6, [GroupId], 25
//   stored grid, no transmitter     24 (0)
//   stored grid                     24 (5), [Position], 30, 6, [GroupId], 25
//   stored mirror                   24 (5), 30, 6, [GroupId], 25
//   stored customized               24 (3), 31, [GroupId], 25
//   customized apply with GroupId   [Mirror 0], 24 (3), 31, [GroupId], 25
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "walls/bezel.h"
#include "model/wall_record.h"

namespace jyt::walls {

// Control modes of property 24.
enum ControlMode : uint8_t { kModeHardware = 0, kModeWindow = 3, kModeTile = 5 };

inline constexpr size_t kControlModeSize = 4;
inline constexpr size_t kWallTileSize = 56;
inline constexpr size_t kDisplayBlockSize = 24;
inline constexpr size_t kCanvasWindowSize = 48;
inline constexpr size_t kChannelIdsSize = 8;
// The name field of property 30 holds at most this many UTF-8 bytes (then NUL).
inline constexpr size_t kWallTileNameBytes = 31;

// ---- Payloads (zeroed buffers, little-endian) ----
std::array<uint8_t, kControlModeSize> ControlModePayload(uint8_t mode);
// T at 0, the name at 16 (cut at a character boundary), then grid across, grid
// lines and tile at 48..50 and again at 52..54 (low bytes).
std::array<uint8_t, kWallTileSize> WallTilePayload(uint32_t transmitter, std::string_view wallName,
                                                   uint32_t across, uint32_t lines, uint32_t tile);
// The receiver's display block with the low 16 bits of the bezels at 4, 6, 8, 10.
std::array<uint8_t, kDisplayBlockSize> DisplayGeometryPayload(const uint8_t block[kDisplayBlockSize],
                                                              const model::Bezels& bezels);
// WW, WH, WW, WH, X, Y, X, Y, W, H, W, H.
std::array<uint8_t, kCanvasWindowSize> CanvasWindowPayload(uint32_t canvasWidth, uint32_t canvasHeight,
                                                           const model::MonitorRecord& window);
// The channel's low byte at 4.
std::array<uint8_t, kChannelIdsSize> ChannelPayload(uint32_t channel);

// ChannelID of the transmitter's record, 0 when missing or when there is none.
uint32_t TransmitterChannel(uint32_t transmitter);

// ---- What an application sent ----
// The counts the front ends report after an apply, a save or a bind.
struct ApplyResult {
    std::string wallName;
    int receivers = 0;     // receivers the wall lists that name a device
    int sent = 0;          // of them, those whose first SET went out on a connection
    int withoutGroup = 0;  // customized apply: receivers skipped, they have no GroupId
    bool bound = false;    // the wall has a transmitter
    bool released = false; // a grid without transmitter: its receivers were sent control mode 0
};

// ---- Save-and-apply of the standard editor ----
struct StandardEdit {
    int editedWall = -1;  // -1: a new wall
    uint32_t rows = 1, columns = 1;  // cells across a line, lines
    std::array<uint32_t, model::kMaxCells> cells{};  // StationID per cell index, 0 = empty
    std::string name;    // the wall name as typed
    std::string txName;  // the wall's TxName as loaded (empty for a new wall)
    BezelWidths bezels;  // millimetres
    // Called with each placed receiver once it is a member, so the editor can
    // redraw its entry in the receivers list.
    std::function<void(uint32_t)> redraw;
};
// Stores the wall (Date and sn from clock only for a new wall), makes each placed
// receiver a member, and configures it when the wall has a transmitter. Clears
// edit.cells at the end. Returns the wall number, or nullopt when nothing was
// stored (the key cannot be written, or a new wall finds no free number).
// result, when given, gets what was sent.
std::optional<uint32_t> SaveAndApplyStandardWall(StandardEdit& edit, const model::ClockReading& clock,
                                                 ApplyResult* result = nullptr);

// ---- Stored-wall application of wall n (does nothing when it is missing) ----
ApplyResult ApplyStoredWall(uint32_t n);

// ---- Customized apply ----
struct CustomizedEdit {
    int editedWall = -1;                      // -1: a new wall
    std::optional<uint32_t> nextWallNumber;   // NextWallNumber when the editor opened
    model::WallStamp stamp{};                        // Date and sn held by the editor
    uint32_t width = 0, height = 0;           // canvas in mm
    std::string name;                         // the wall name as typed
};
// Configures every monitor of the working copy whose receiver has a GroupId and
// stores the wall from the working copy; save deletes the working copy (Apply
// keeps it). Returns the wall number, or nullopt when nothing was done because
// a new wall has no free number, or nothing was stored because the wall key
// cannot be written. result, when given, gets what was sent.
std::optional<uint32_t> CustomizedApply(const CustomizedEdit& edit, bool save, ApplyResult* result = nullptr);

}  // namespace jyt::walls
