// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/firmware_commands.h"

#include <algorithm>

#include "model/device_record.h"
#include "devices/upgrade_service.h"
#include "devices/upgrade_tracker.h"
#include "common/utf8.h"

namespace jyt::devices {

std::vector<uint32_t> StationsOfRole(model::Role role) {
    return model::RecordsOfRole(role);
}

// The batch is opened before the first job, because each job carries its number, and closed after
// the last one is queued. Devices for which UpgradeDevice returns 0 leave no entry, so with three
// stations and one such result the caller gets two job numbers.
std::vector<uint64_t> UpgradeAllOfRole(model::Role role, const std::string& path, bool remember) {
    std::vector<uint64_t> jobs;
    const std::vector<uint32_t> stations = StationsOfRole(role);
    // One device keeps its own message; more share one summary notice.
    const uint64_t batch = stations.size() > 1 ? OpenUpgradeBatch(role) : 0;
    for (uint32_t id : stations)
        if (uint64_t job = UpgradeDevice(id, path, role, false, batch, remember)) jobs.push_back(job);
    if (batch) CloseUpgradeBatch(batch);
    return jobs;
}

uint64_t UpgradeOneDevice(uint32_t stationId, model::Role role, const std::string& path, bool remember) {
    // The record's own Role decides, so an image chosen for receivers is not queued for a
    // transmitter. The batch argument of 0 below leaves the device with its own error message.
    if (model::Read(stationId, model::device::kRole) != role) return 0;
    return UpgradeDevice(stationId, path, role, false, 0, remember);
}

std::vector<uint32_t> UpgradedAlong(model::Role role, uint32_t packedVersion, const std::string& path,
                                    const std::vector<uint32_t>& targets) {
    std::vector<uint32_t> out;
    if (!model::firmware::AutomaticUpgrades()) return out;
    for (const model::DeviceRecord& r : model::ReadDevices()) {
        // Equality counts as up to date: for 0x02010403 a device at 0x02010402 stays in and one at
        // 0x02010403 drops out. A device whose version is unknown has RunningVersion 0 and so
        // counts as older than any nonzero version.
        if (r.role != role || RunningVersion(r) >= packedVersion) continue;
        if (std::find(targets.begin(), targets.end(), r.key) != targets.end()) continue;
        if (model::firmware::HeldBack(r.key, path)) continue;
        out.push_back(r.key);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string UpgradedAlongText(model::Role role, size_t count) {
    if (count == 0) return {};
    // Noun and verb switch together: 1 gives "1 other receiver runs", 2 gives "2 other receivers
    // run".
    const bool one = count == 1;
    const char* kind = role == model::Role::Transmitter ? (one ? "transmitter" : "transmitters") : (one ? "receiver" : "receivers");
    return std::to_string(count) + " other " + kind + (one ? " runs" : " run") +
           " an older version and will be upgraded too";
}

}  // namespace jyt::devices
