#include "manage/wall_release.h"

#include <string>

#include "net/properties.h"
#include "store/store.h"
#include "common/utf8.h"
#include "walls/apply.h"
#include "walls/wall_records.h"

namespace jyt::manage {
namespace st = jyt::store;

namespace {

void SendStandAlone(uint32_t stationId) {
    if (!walls::IsStationId(stationId)) return;
    const auto payload = walls::ControlModePayload(walls::kModeHardware);
    net::GeneralSet(stationId, net::kPropControlMode, payload.data(), payload.size());
}

void ClearMembership(uint32_t stationId) {
    if (walls::IsStationId(stationId)) walls::SetWallMembership(std::to_string(stationId), "", 0);
}

}  // namespace

void ReleaseWall(uint32_t n) {
    const std::string path = walls::WallPath(n);
    if (!st::KeyExists(path)) return;
    switch (st::GetDword(path, "Type").value_or(0)) {
    case walls::kStandardWall: {
        const size_t cells = walls::CellCount(st::GetDword(path, "Rows").value_or(0),
                                              st::GetDword(path, "Columns").value_or(0));
        for (size_t k = 0; k < cells; ++k) {
            const std::string value = "RxName" + std::to_string(k);
            const std::string text = st::GetString(path, value).value_or("");
            if (text.empty() || text == "0") continue;
            walls::SetWallMembership(text, "", 0);
            st::SetString(path, value, "");
            uint32_t id;
            if (ParseStationId(text, &id)) SendStandAlone(id);
        }
        break;
    }
    case walls::kMirrorWall: {
        walls::MirrorWall wall;
        walls::ReadMirrorWall(n, &wall);
        const size_t count = std::min<size_t>(wall.count, wall.receivers.size());
        for (size_t i = 0; i < count; ++i) {
            SendStandAlone(wall.receivers[i]);
            ClearMembership(wall.receivers[i]);
        }
        break;
    }
    case walls::kCustomizedWall: {
        walls::CustomizedWall wall;
        walls::ReadCustomizedWall(n, &wall);
        for (const walls::MonitorRecord& m : wall.monitors) {
            SendStandAlone(m.stationId);
            ClearMembership(m.stationId);
        }
        break;
    }
    default:
        break;
    }
}

std::vector<uint32_t> StoredWallNumbers() {
    std::vector<uint32_t> r;
    for (const std::string& name : st::Subkeys(walls::kWallsKey)) {
        const uint32_t n = walls::ParseDecimal(name);
        if (n < walls::kWallNumbers && std::to_string(n) == name) r.push_back(n);
    }
    return r;
}

bool DeleteWall(uint32_t n) {
    if (!st::KeyExists(walls::WallPath(n))) return false;
    ReleaseWall(n);
    st::DeleteKeyTree(walls::WallPath(n));
    return true;
}

void DeleteAllWalls(const std::vector<uint32_t>& listed) {
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) DeleteWall(*it);
    st::DeleteKeyTree(walls::kWallsKey);
}

int DeleteAllWalls() {
    const std::vector<uint32_t> listed = StoredWallNumbers();
    DeleteAllWalls(listed);
    return int(listed.size());
}

void BindTransmitter(uint32_t n, uint32_t transmitter) {
    const std::string path = walls::WallPath(n);
    st::SetString(path, "TxName", std::to_string(transmitter));
    st::SetDword(path, "TxId", transmitter);
    walls::ApplyStoredWall(n);
}

void ApplyAllWalls() {
    for (uint32_t n : StoredWallNumbers()) walls::ApplyStoredWall(n);
}

}  // namespace jyt::manage
