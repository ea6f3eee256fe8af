/*
 * Takes stored walls apart and binds transmitters to them. ReleaseWall picks the receivers out of
 * the wall's record by its stored type, sends each the stand-alone control mode and blanks its
 * membership. Both delete functions call it before removing the wall's key, because the list of
 * receivers is in that key and a missing key makes ReleaseWall return at once. BindTransmitter
 * stores the binding first and then applies the wall by its number. No state is held here between
 * calls; it is all in the store.
 */
#include "manage/wall_commands.h"

#include <algorithm>
#include <string>

#include "net/properties.h"
#include "store/store.h"
#include "store/utf8.h"
#include "walls/apply.h"
#include "walls/wall_records.h"

namespace jyt::manage {
namespace {

void SendStandAlone(uint32_t stationId) {
    const auto payload = walls::ControlModePayload(walls::kModeHardware);
    net::GeneralSet(stationId, net::kPropControlMode, payload.data(), payload.size());
}

void ClearMembership(uint32_t stationId) {
    walls::SetWallMembership(std::to_string(stationId), "", 0);
}

}  // namespace

void ReleaseWall(uint32_t n) {
    const std::string path = walls::WallPath(n);
    if (!store::KeyExists(path)) return;
    // A missing Type reads as 0, and a type without a case below releases nothing.
    const uint32_t type = store::GetDword(path, "Type").value_or(0);
    switch (type) {
    case walls::kStandardWall: {
        const size_t cells = walls::CellCount(store::GetDword(path, "Rows").value_or(0),
                                              store::GetDword(path, "Columns").value_or(0));
        for (size_t k = 0; k < cells; ++k) {
            const std::string name = "RxName" + std::to_string(k);
            const std::string text = store::GetString(path, name).value_or("");
            uint32_t id = 0;
            // A cell whose text is no StationID is still emptied, but no device is touched for it.
            const bool station = ParseStationId(text, &id);
            if (station) ClearMembership(id);
            store::SetString(path, name, "");
            if (station) SendStandAlone(id);
        }
        break;
    }
    case walls::kMirrorWall: {
        walls::MirrorWall w;
        if (!walls::ReadMirrorWall(n, &w)) return;
        // The smaller of the two bounds the loop: a count of 5 with 3 receivers gives 3 passes.
        const size_t count = std::min<size_t>(w.count, w.receivers.size());
        for (size_t i = 0; i < count; ++i) {
            if (!walls::IsStationId(w.receivers[i])) continue;
            SendStandAlone(w.receivers[i]);
            ClearMembership(w.receivers[i]);
        }
        break;
    }
    case walls::kCustomizedWall: {
        walls::CustomizedWall w;
        if (!walls::ReadCustomizedWall(n, &w)) return;
        for (const walls::MonitorRecord& m : w.monitors) {
            if (!walls::IsStationId(m.stationId)) continue;
            SendStandAlone(m.stationId);
            ClearMembership(m.stationId);
        }
        break;
    }
    default:
        break;
    }
}

bool DeleteWall(uint32_t n) {
    const std::string path = walls::WallPath(n);
    if (!store::KeyExists(path)) return false;
    ReleaseWall(n);
    store::DeleteKeyTree(path);
    return true;
}

int DeleteAllWalls() {
    std::vector<std::string> names = store::Subkeys(walls::kWallsKey);
    int released = 0;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        // A subkey that names no wall number goes with the Walls key below.
        const uint32_t n = walls::ParseDecimal(*it);
        // The number written back must give the same name, so "007" is skipped here instead of
        // being taken for wall 7.
        if (n >= walls::kWallNumbers || std::to_string(n) != *it) continue;
        ReleaseWall(n);
        store::DeleteKeyTree(walls::WallPath(n));
        ++released;
    }
    store::DeleteKeyTree(walls::kWallsKey);
    return released;
}

bool BindTransmitter(uint32_t n, uint32_t transmitter) {
    const std::string path = walls::WallPath(n);
    if (!store::KeyExists(path)) return false;
    {
        // The inner block ends the batch before ApplyStoredWall runs.
        store::Batch batch;
        store::WriteString(walls::kWallsKey, n, "TxName", std::to_string(transmitter));
        store::WriteDword(walls::kWallsKey, n, "TxId", transmitter);
    }
    walls::ApplyStoredWall(n);
    return true;
}

}  // namespace jyt::manage
