#include "devices/firmware_commands.h"

#include "model/device_record.h"
#include "devices/upgrade_service.h"
#include "devices/upgrade_tracker.h"
#include "common/utf8.h"

namespace jyt::devices {

std::vector<uint32_t> StationsOfRole(model::Role role) {
    return model::RecordsOfRole(role);
}

std::vector<uint64_t> UpgradeAllOfRole(model::Role role, const std::string& path) {
    std::vector<uint64_t> jobs;
    const std::vector<uint32_t> stations = StationsOfRole(role);
    // One device keeps its own message; more share one summary notice.
    const uint64_t batch = stations.size() > 1 ? OpenUpgradeBatch(role) : 0;
    for (uint32_t id : stations)
        if (uint64_t job = UpgradeDevice(id, path, role, false, batch)) jobs.push_back(job);
    if (batch) CloseUpgradeBatch(batch);
    return jobs;
}

uint64_t UpgradeOneDevice(uint32_t stationId, model::Role role, const std::string& path) {
    if (model::Read(stationId, model::device::kRole) != role) return 0;
    return UpgradeDevice(stationId, path, role, false);
}

}  // namespace jyt::devices
