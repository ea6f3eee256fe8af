// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/apply.h"

#include <cstring>

#include "model/device_record.h"
#include "common/log.h"
#include "net/properties.h"
#include "store/store.h"
#include "common/utf8.h"

namespace jyt::walls {
namespace st = jyt::store;

namespace {

// Stores v least significant byte first, whatever the host's byte order: 0x12345678 becomes 78 56
// 34 12. The caller must have four writable bytes at p.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Takes a 32-bit value but keeps only its low 16 bits: 70000 is stored as 4464, since 65536 is cut
// off.
void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The size sent comes from the array type, so each property goes out with exactly the length its
// payload function builds.
template <size_t N>
bool Set(uint32_t stationId, uint8_t property, const std::array<uint8_t, N>& payload) {
    return net::GeneralSet(stationId, property, payload.data(), payload.size());
}

// 24 (5), [Position], 30, 6, [GroupId], 25: one receiver of a standard or mirror
// wall. A mirror wall passes no position. True when the first SET went out.
bool ConfigureTile(uint32_t d, std::optional<uint32_t> position, uint32_t transmitter, uint32_t channel,
                   std::string_view wallName, uint32_t across, uint32_t lines, uint32_t tile,
                   const model::Bezels& bezels) {
    // Only this first SET decides the return value. The later steps run even when it fails, so
    // Position and GroupId are stored for a receiver without a connection too.
    const bool sent = Set(d, net::kPropControlMode, ControlModePayload(kModeTile));
    // An absent position leaves the stored Position as it was, which differs from writing 0, the
    // valid index of the first cell.
    if (position) model::Write(d, model::device::kPosition, *position);
    Set(d, net::kPropWallTile, WallTilePayload(transmitter, wallName, across, lines, tile));
    // The block starts zeroed so that the payload below never carries uninitialised bytes. It is
    // read from the store because property 6 is sent as a whole block, of which only the bezels
    // change here.
    uint8_t block[kDisplayBlockSize] = {};
    model::ReadDisplayBlock(d, block);
    Set(d, net::kPropDisplayGeometry, DisplayGeometryPayload(block, bezels));
    // The store gets the full 32-bit channel, while the property sent next carries only its low
    // byte.
    model::Write(d, model::device::kGroupId, channel);
    Set(d, net::kPropChannelIds, ChannelPayload(channel));
    return sent;
}

// 24 (3), 31, [GroupId], 25: one window of a customized wall.
bool ConfigureWindow(const model::MonitorRecord& m, uint32_t canvasWidth, uint32_t canvasHeight, uint32_t channel) {
    // Same order and same return rule as ConfigureTile: mode first, then geometry, then the
    // channel in the store and on the device.
    const bool sent = Set(m.stationId, net::kPropControlMode, ControlModePayload(kModeWindow));
    Set(m.stationId, net::kPropCanvasWindow, CanvasWindowPayload(canvasWidth, canvasHeight, m));
    model::Write(m.stationId, model::device::kGroupId, channel);
    Set(m.stationId, net::kPropChannelIds, ChannelPayload(channel));
    return sent;
}

// Counts one receiver of an application.
void Count(ApplyResult& r, bool sent) {
    // receivers rises on every call and sent only on success, so the difference between them is
    // the number of receivers not reached.
    ++r.receivers;
    if (sent) ++r.sent;
}

}  // namespace

std::array<uint8_t, kControlModeSize> ControlModePayload(uint8_t mode) {
    std::array<uint8_t, kControlModeSize> p{};
    p[0] = mode;
    return p;
}

// Bytes 4 to 15, 51 and 55 stay zero. The counts are cut to their low byte, so values up to 255
// survive; the tile number is 1-based at the callers.
std::array<uint8_t, kWallTileSize> WallTilePayload(uint32_t transmitter, std::string_view wallName,
                                                   uint32_t across, uint32_t lines, uint32_t tile) {
    std::array<uint8_t, kWallTileSize> p{};
    PutLe32(&p[0], transmitter);
    // The field covers bytes 16 to 47: 31 bytes of text at most and one for the NUL. The text is
    // made valid UTF-8 before it is cut.
    PutTextField(&p[16], 32, ValidUtf8(wallName), kWallTileNameBytes);
    p[48] = p[52] = uint8_t(across);
    p[49] = p[53] = uint8_t(lines);
    p[50] = p[54] = uint8_t(tile);
    return p;
}

std::array<uint8_t, kDisplayBlockSize> DisplayGeometryPayload(const uint8_t block[kDisplayBlockSize],
                                                              const model::Bezels& b) {
    // Needs no initialiser because the copy below fills all 24 bytes. Bytes 0 to 3 and 12 to 23
    // reach the device as they were in the block.
    std::array<uint8_t, kDisplayBlockSize> p;
    std::memcpy(p.data(), block, kDisplayBlockSize);
    PutLe16(&p[4], b.left);
    PutLe16(&p[6], b.top);
    PutLe16(&p[8], b.right);
    PutLe16(&p[10], b.bottom);
    return p;
}

std::array<uint8_t, kCanvasWindowSize> CanvasWindowPayload(uint32_t ww, uint32_t wh, const model::MonitorRecord& m) {
    // Twelve values of four bytes fill the 48 bytes exactly. The order is the layout: X lands at
    // 16 and 24, the width at 32 and 40.
    const uint32_t v[12] = {ww, wh, ww, wh, m.x, m.y, m.x, m.y, m.width, m.height, m.width, m.height};
    std::array<uint8_t, kCanvasWindowSize> p{};
    for (size_t i = 0; i < 12; ++i) PutLe32(&p[i * 4], v[i]);
    return p;
}

std::array<uint8_t, kChannelIdsSize> ChannelPayload(uint32_t channel) {
    std::array<uint8_t, kChannelIdsSize> p{};
    p[4] = uint8_t(channel);
    return p;
}

uint32_t TransmitterChannel(uint32_t transmitter) {
    // StationID 0 means no transmitter, so the store is not asked for a record of that number.
    if (transmitter == 0) return 0;
    return model::Read(transmitter, model::device::kChannelId);
}

std::optional<uint32_t> SaveAndApplyStandardWall(StandardEdit& edit, const model::ClockReading& clock,
                                                 ApplyResult* result) {
    // Any negative editedWall counts as new. Only a new wall takes a free number and a fresh
    // stamp; an edited one keeps its number.
    bool isNew = edit.editedWall < 0;
    std::optional<uint32_t> number = isNew ? model::NextWallNumber() : std::optional<uint32_t>(uint32_t(edit.editedWall));
    if (!number) {
        Log("Wall not saved: all %u wall numbers are taken", unsigned(model::kWallNumbers));
        return std::nullopt;
    }
    model::StandardWall wall;
    if (isNew) {
        const model::WallStamp stamp = model::PackWallStamp(clock);
        wall.header.date = stamp.date;
        wall.header.serial = stamp.serial;
    }
    wall.header.name = edit.name;
    wall.header.txName = edit.txName;
    wall.rows = edit.rows;
    wall.columns = edit.columns;
    wall.cells = edit.cells;
    wall.bezels = TruncateBezels(edit.bezels);
    // Storing comes before any membership change or SET, so a failure here leaves receivers,
    // edit.cells and *result untouched.
    if (model::StoreStandardWall(*number, wall, isNew) == model::WallWrite::kNoKey) return std::nullopt;

    uint32_t transmitter = model::StationIdOf(edit.txName);
    uint32_t channel = TransmitterChannel(transmitter);
    ApplyResult r;
    r.wallName = edit.name;
    r.bound = transmitter != 0;
    for (size_t i = 0; i < wall.CellCount(); ++i) {
        uint32_t d = edit.cells[i];
        if (d == 0) continue;
        // Membership and wall name are written before the transmitter is checked, so a wall
        // without a transmitter still claims its receivers.
        model::SetCellMembership(d, "", 1, edit.redraw);
        model::SetReceiverWallName(std::to_string(d), edit.name);
        if (transmitter == 0) {
            // Counted as a receiver but not as sent, because nothing goes to the device.
            Count(r, false);
            continue;
        }
        // Position is the 0-based cell index and the tile number is one higher: the fifth cell
        // gets Position 4 and tile 5.
        Count(r, ConfigureTile(d, uint32_t(i), transmitter, channel, edit.name, edit.rows, edit.columns,
                               uint32_t(i + 1), wall.bezels));
    }
    // Must stay after the loop, which reads its receivers from edit.cells. A caller that needs the
    // placement afterwards has to copy it beforehand.
    edit.cells.fill(0);
    if (result) *result = r;
    return number;
}

ApplyResult ApplyStoredWall(uint32_t n) {
    ApplyResult r;
    model::WallHeader header;
    // A missing wall gives a default result: empty name, zero counts, not bound.
    if (!model::ReadWallHeader(n, &header)) return r;
    r.wallName = header.name;
    r.bound = header.txId != 0;
    uint32_t channel = TransmitterChannel(header.txId);
    switch (header.type) {
        case model::kStandardWall: {
            model::StandardWall w;
            if (!model::ReadStandardWall(n, &w)) return r;
            // Set before the loop, so a grid without a transmitter counts as released even when
            // all its cells are empty.
            r.released = header.txId == 0;
            for (size_t i = 0; i < w.CellCount(); ++i) {
                uint32_t d = w.cells[i];
                if (d == 0) continue;
                if (header.txId == 0) {
                    Count(r, Set(d, net::kPropControlMode, ControlModePayload(kModeHardware)));
                    continue;
                }
                Count(r, ConfigureTile(d, uint32_t(i), header.txId, channel, header.name, w.rows, w.columns,
                                       uint32_t(i + 1), w.bezels));
            }
            break;
        }
        // Every receiver is configured as tile 1 of a 1 x 1 grid, so each one shows the whole
        // picture. There is no cell index, hence no Position.
        case model::kMirrorWall: {
            model::MirrorWall w;
            if (!model::ReadMirrorWall(n, &w)) return r;
            // Array entries can come from an imported file: skip what names no receiver.
            for (uint32_t d : w.receivers)
                if (model::IsStationId(d))
                    Count(r, ConfigureTile(d, std::nullopt, header.txId, channel, header.name, 1, 1, 1, w.bezels));
            break;
        }
        case model::kCustomizedWall: {
            model::CustomizedWall w;
            if (!model::ReadCustomizedWall(n, &w)) return r;
            // Here GroupId is overwritten with the transmitter's channel, 0 if there is none.
            // CustomizedApply instead uses the GroupId each receiver already has.
            for (const model::MonitorRecord& m : w.monitors)
                if (model::IsStationId(m.stationId)) Count(r, ConfigureWindow(m, w.width, w.height, channel));
            break;
        }
        // An unknown wall type sends nothing, but the result still carries the name and the bound
        // flag.
        default:
            break;
    }
    return r;
}

std::optional<uint32_t> CustomizedApply(const CustomizedEdit& edit, bool save, ApplyResult* result) {
    // A new wall uses the number reserved when the editor opened; it is not looked up again here.
    std::optional<uint32_t> number =
        edit.editedWall < 0 ? edit.nextWallNumber : std::optional<uint32_t>(uint32_t(edit.editedWall));
    if (!number) {
        Log("Wall not saved: all %u wall numbers are taken", unsigned(model::kWallNumbers));
        return std::nullopt;
    }
    model::CustomizedWall wall;
    wall.monitors = model::ReadWorkingCopy();
    ApplyResult r;
    r.wallName = edit.name;
    // bound stays false for a new wall and for one whose header cannot be read. The header must be
    // read before the wall is stored below.
    if (model::WallHeader header; edit.editedWall >= 0 && model::ReadWallHeader(*number, &header))
        r.bound = header.txId != 0;
    for (const model::MonitorRecord& m : wall.monitors) {
        // Cleared for every monitor, also for those skipped below for want of a GroupId.
        model::Write(m.stationId, model::device::kMirror, 0);
        bool hasGroup = false;
        // hasGroup separates a missing GroupId from a stored 0: a receiver with GroupId 0 is
        // configured, one without the value is skipped.
        const uint32_t group = model::Read(m.stationId, model::device::kGroupId, &hasGroup);
        if (hasGroup) {
            Count(r, ConfigureWindow(m, edit.width, edit.height, group));
        } else {
            // A skipped receiver counts in both fields, so receivers still equals the number of
            // monitors.
            ++r.receivers;
            ++r.withoutGroup;
        }
    }
    // Filled before the wall is stored, because the devices have been addressed by now even if the
    // function then returns nullopt.
    if (result) *result = r;
    // wall.monitors already holds the monitors in memory, so the record stored below does not
    // depend on the working copy.
    if (save) model::DeleteWorkingCopy();

    wall.header.date = edit.stamp.date;
    wall.header.serial = edit.stamp.serial;
    wall.header.name = edit.name;
    wall.width = edit.width;
    wall.height = edit.height;
    if (model::StoreCustomizedWall(*number, wall) == model::WallWrite::kNoKey) return std::nullopt;
    return number;
}

}  // namespace jyt::walls
