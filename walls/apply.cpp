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

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

template <size_t N>
void Set(uint32_t stationId, uint8_t property, const std::array<uint8_t, N>& payload) {
    net::GeneralSet(stationId, property, payload.data(), payload.size());
}

// 24 (5), [Position], 30, 6, [GroupId], 25: one receiver of a standard or mirror
// wall. A mirror wall passes no position.
void ConfigureTile(uint32_t d, std::optional<uint32_t> position, uint32_t transmitter, uint32_t channel,
                   std::string_view wallName, uint32_t across, uint32_t lines, uint32_t tile,
                   const Bezels& bezels) {
    Set(d, net::kPropControlMode, ControlModePayload(kModeTile));
    if (position) st::WriteDword("", d, "Position", *position);
    Set(d, net::kPropWallTile, WallTilePayload(transmitter, wallName, across, lines, tile));
    uint8_t block[kDisplayBlockSize] = {};
    model::ReadDisplayBlock(d, block);
    Set(d, net::kPropDisplayGeometry, DisplayGeometryPayload(block, bezels));
    st::WriteDword("", d, "GroupId", channel);
    Set(d, net::kPropChannelIds, ChannelPayload(channel));
}

// 24 (3), 31, [GroupId], 25: one window of a customized wall.
void ConfigureWindow(const MonitorRecord& m, uint32_t canvasWidth, uint32_t canvasHeight, uint32_t channel) {
    Set(m.stationId, net::kPropControlMode, ControlModePayload(kModeWindow));
    Set(m.stationId, net::kPropCanvasWindow, CanvasWindowPayload(canvasWidth, canvasHeight, m));
    st::WriteDword("", m.stationId, "GroupId", channel);
    Set(m.stationId, net::kPropChannelIds, ChannelPayload(channel));
}

}  // namespace

std::array<uint8_t, kControlModeSize> ControlModePayload(uint8_t mode) {
    std::array<uint8_t, kControlModeSize> p{};
    p[0] = mode;
    return p;
}

std::array<uint8_t, kWallTileSize> WallTilePayload(uint32_t transmitter, std::string_view wallName,
                                                   uint32_t across, uint32_t lines, uint32_t tile) {
    std::array<uint8_t, kWallTileSize> p{};
    PutLe32(&p[0], transmitter);
    PutTextField(&p[16], 32, ValidUtf8(wallName), kWallTileNameBytes);
    p[48] = p[52] = uint8_t(across);
    p[49] = p[53] = uint8_t(lines);
    p[50] = p[54] = uint8_t(tile);
    return p;
}

std::array<uint8_t, kDisplayBlockSize> DisplayGeometryPayload(const uint8_t block[kDisplayBlockSize],
                                                              const Bezels& b) {
    std::array<uint8_t, kDisplayBlockSize> p;
    std::memcpy(p.data(), block, kDisplayBlockSize);
    PutLe16(&p[4], b.left);
    PutLe16(&p[6], b.top);
    PutLe16(&p[8], b.right);
    PutLe16(&p[10], b.bottom);
    return p;
}

std::array<uint8_t, kCanvasWindowSize> CanvasWindowPayload(uint32_t ww, uint32_t wh, const MonitorRecord& m) {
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
    if (transmitter == 0) return 0;
    return model::Read(transmitter, model::device::kChannelId);
}

std::optional<uint32_t> SaveAndApplyStandardWall(StandardEdit& edit, const ClockReading& clock) {
    bool isNew = edit.editedWall < 0;
    std::optional<uint32_t> number = isNew ? NextWallNumber() : std::optional<uint32_t>(uint32_t(edit.editedWall));
    if (!number) {
        Log("Wall not saved: all %u wall numbers are taken", unsigned(kWallNumbers));
        return std::nullopt;
    }
    std::string path = WallPath(*number);
    if (!st::CreateKey(path)) return std::nullopt;
    if (isNew) {
        WallStamp stamp = PackWallStamp(clock);
        st::SetDword(path, "Date", stamp.date);
        st::SetDword(path, "sn", stamp.serial);
    }
    st::SetDword(path, "Type", kStandardWall);
    st::SetDword(path, "Rows", edit.rows);
    st::SetDword(path, "Columns", edit.columns);
    st::SetString(path, "WallName", edit.name);
    st::SetString(path, "TxName", edit.txName);
    uint32_t transmitter = StationIdOf(edit.txName);
    uint32_t channel = TransmitterChannel(transmitter);
    Bezels bezels = TruncateBezels(edit.bezels);
    st::SetDword(path, "BezelLeft", bezels.left);
    st::SetDword(path, "BezelTop", bezels.top);
    st::SetDword(path, "BezelRight", bezels.right);
    st::SetDword(path, "BezelBottom", bezels.bottom);

    size_t cells = CellCount(edit.rows, edit.columns);
    for (size_t i = 0; i < cells; ++i) {
        uint32_t d = edit.cells[i];
        std::string value = "RxName" + std::to_string(i);
        if (d == 0) {
            st::SetString(path, value, "");
            continue;
        }
        std::string id = std::to_string(d);
        st::SetString(path, value, id);
        SetCellMembership(d, "", 1, edit.redraw);
        SetReceiverWallName(id, edit.name);
        if (transmitter == 0) continue;
        ConfigureTile(d, uint32_t(i), transmitter, channel, edit.name, edit.rows, edit.columns,
                      uint32_t(i + 1), bezels);
    }
    edit.cells.fill(0);
    return number;
}

void ApplyStoredWall(uint32_t n) {
    WallHeader header;
    if (!ReadWallHeader(n, &header)) return;
    uint32_t channel = TransmitterChannel(header.txId);
    switch (header.type) {
        case kStandardWall: {
            StandardWall w;
            if (!ReadStandardWall(n, &w)) return;
            for (size_t i = 0; i < w.CellCount(); ++i) {
                uint32_t d = w.cells[i];
                if (d == 0) continue;
                if (header.txId == 0) {
                    Set(d, net::kPropControlMode, ControlModePayload(kModeHardware));
                    continue;
                }
                ConfigureTile(d, uint32_t(i), header.txId, channel, header.name, w.rows, w.columns,
                              uint32_t(i + 1), w.bezels);
            }
            break;
        }
        case kMirrorWall: {
            MirrorWall w;
            if (!ReadMirrorWall(n, &w)) return;
            // Array entries can come from an imported file: skip what names no receiver.
            for (uint32_t d : w.receivers)
                if (IsStationId(d))
                    ConfigureTile(d, std::nullopt, header.txId, channel, header.name, 1, 1, 1, w.bezels);
            break;
        }
        case kCustomizedWall: {
            CustomizedWall w;
            if (!ReadCustomizedWall(n, &w)) return;
            for (const MonitorRecord& m : w.monitors)
                if (IsStationId(m.stationId)) ConfigureWindow(m, w.width, w.height, channel);
            break;
        }
        default:
            break;
    }
}

std::optional<uint32_t> CustomizedApply(const CustomizedEdit& edit, bool save) {
    std::optional<uint32_t> number =
        edit.editedWall < 0 ? edit.nextWallNumber : std::optional<uint32_t>(uint32_t(edit.editedWall));
    if (!number) {
        Log("Wall not saved: all %u wall numbers are taken", unsigned(kWallNumbers));
        return std::nullopt;
    }
    std::vector<MonitorRecord> monitors = ReadWorkingCopy();
    for (const MonitorRecord& m : monitors) {
        st::WriteDword("", m.stationId, "Mirror", 0);
        bool hasGroup = false;
        uint32_t group = st::ReadDword("", m.stationId, "GroupId", &hasGroup);
        if (hasGroup) ConfigureWindow(m, edit.width, edit.height, group);
    }
    if (save) DeleteWorkingCopy();

    std::string path = WallPath(*number);
    if (!st::CreateKey(path)) return std::nullopt;
    std::vector<uint8_t> array = EncodeMonitors(monitors);
    st::Batch batch;
    st::SetDword(path, "Date", edit.stamp.date);
    st::SetDword(path, "sn", edit.stamp.serial);
    st::SetDword(path, "Type", kCustomizedWall);
    st::SetDword(path, "WallWidth", edit.width);
    st::SetDword(path, "WallHeight", edit.height);
    st::SetString(path, "WallName", edit.name);
    st::SetDword(path, "Count", uint32_t(monitors.size()));
    st::SetBinary(path, "RxName", array.data(), array.size());
    return number;
}

}  // namespace jyt::walls
