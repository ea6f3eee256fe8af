// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware commands once the operator has chosen an image: "upgrade all"
// of a role and the upgrade of one device (the Device page's buttons and menu
// items, the control interface). Each device is checked on its own, on the
// upgrade workers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/device_record.h"

namespace jyt::devices {

// The StationIDs of the device records of the role, in store order, without 0.
std::vector<uint32_t> StationsOfRole(model::Role role);

// Queues an upgrade for every device of the role; returns the job numbers.
// With more than one device, their errors are reported in one summary notice.
// remember false keeps the role's remembered image (no automatic upgrades follow).
std::vector<uint64_t> UpgradeAllOfRole(model::Role role, const std::string& path, bool remember = true);

// Queues the upgrade of one device if its record's Role is the role; returns
// the job number, 0 when nothing was queued.
uint64_t UpgradeOneDevice(uint32_t stationId, model::Role role, const std::string& path, bool remember = true);

// The other devices of the role that an accepted image of this packed version,
// once remembered, upgrades unasked as they announce: automatic upgrades on,
// an older Firmware, not among the targets and not held back from this image.
// In StationID order; empty when automatic upgrades are off.
std::vector<uint32_t> UpgradedAlong(model::Role role, uint32_t packedVersion, const std::string& path,
                                    const std::vector<uint32_t>& targets);
// "8 other receivers run an older version and will be upgraded too" (empty for none).
std::string UpgradedAlongText(model::Role role, size_t count);

}  // namespace jyt::devices
