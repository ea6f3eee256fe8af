#include "devices/firmware_commands.h"

#include "devices/upgrade_service.h"
#include "store/store.h"
#include "store/utf8.h"

namespace jyt::devices {

std::vector<uint32_t> StationsOfRole(int role) {
    std::vector<uint32_t> out;
    for (const std::string& key : store::Subkeys("")) {
        uint32_t id = 0;
        if (!ParseStationId(key, &id) || id == 0) continue;
        if (store::ReadDword("", id, "Role") == uint32_t(role)) out.push_back(id);
    }
    return out;
}

std::vector<uint64_t> UpgradeAllOfRole(int role, const std::string& path) {
    std::vector<uint64_t> jobs;
    for (uint32_t id : StationsOfRole(role))
        if (uint64_t job = UpgradeDevice(id, path, role, false)) jobs.push_back(job);
    return jobs;
}

uint64_t UpgradeOneDevice(uint32_t stationId, int role, const std::string& path) {
    if (store::ReadDword("", stationId, "Role") != uint32_t(role)) return 0;
    return UpgradeDevice(stationId, path, role, false);
}

}  // namespace jyt::devices
