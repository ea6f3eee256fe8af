// SPDX-License-Identifier: GPL-3.0-or-later
// The upgrade service: firmware upgrades run on worker threads, one per device
// with upgrades pending, so neither the window nor the discovery thread waits
// for an image to go out. Upgrades of one device run one after the other;
// different devices are upgraded at the same time.
//
// Automatic (silent) upgrades are throttled: none is queued while an upgrade of
// the device is under way, nor sooner than the retry interval after the last
// automatic attempt with the same image ended, so a device whose upgrade failed
// is not sent the image again on every announce.
//
// Progress is observable from any thread through UpgradeStatuses().
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/firmware.h"

namespace jyt::devices {

enum class UpgradePhase { Queued, Running, Finished };

struct UpgradeStatus {
    uint64_t job = 0;
    uint32_t stationId = 0;
    model::Role role = model::Role::Unknown;
    bool automatic = false;
    UpgradePhase phase = UpgradePhase::Queued;
    uint64_t sent = 0;   // bytes of the SET frame handed to the connection
    uint64_t total = 0;  // the frame's size; 0 until the image has been read
    UpgradeResult result = UpgradeResult::Sent;  // valid once Finished
};

// Queues the upgrade of one device (silent: an automatic upgrade) and returns
// at once with its job number, or 0 when an automatic upgrade was skipped.
// Every queued upgrade gets its row in the upgrade tracker
// (devices/upgrade_tracker.h); batch names the "upgrade all" it belongs to.
// remember false keeps the role's remembered image as it is.
//
// A cancelled upgrade holds the device back from automatic upgrades with its
// image (model::firmware::HoldBack); a manual upgrade of the device releases it.
uint64_t UpgradeDevice(uint32_t stationId, const std::string& path, model::Role role, bool silent, uint64_t batch = 0,
                       bool remember = true);

// Removes a queued job, or makes a running one abandon its send (which shuts
// the connection down). False when the job is finished or unknown. The
// tracker's CancelUpgrade is the way in for the windows.
bool CancelUpgradeJob(uint64_t job);

// Points the discovery thread's automatic upgrade hook at UpgradeDevice and
// its announce hook at the upgrade tracker.
void InstallUpgradeHook();

// Every job still queued or running and the most recent finished ones, oldest first.
std::vector<UpgradeStatus> UpgradeStatuses();
std::optional<UpgradeStatus> UpgradeStatusOf(uint64_t job);
// True when no upgrade is queued or running; waits at most timeout for that.
bool WaitForUpgrades(std::chrono::milliseconds timeout);

// Least time between two automatic attempts at one device with one image
// (default one minute).
void SetAutoRetryInterval(std::chrono::milliseconds interval);

// Shutdown: abandons running sends and queued jobs and waits for the workers.
// Upgrades queued afterwards run again.
void StopUpgrades();
// Tests: stops, then forgets the finished jobs and the automatic attempts.
void ResetUpgradesForTest();

}  // namespace jyt::devices
