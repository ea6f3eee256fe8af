// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/runtime.h"

namespace jyt::net {

// Defines the process-wide atomics that the network threads share, with two helpers that update
// their tables one entry at a time, so another thread can see a table half changed.
std::atomic<uint32_t> g_runFlag{1};
// Static storage starts at zero, which reads as free, so MarkAllAddressesTaken has to run before
// the table is consulted.
std::atomic<uint8_t> g_addressInUse[kAddressTableSize];
std::atomic<uint32_t> g_localAddress{0};
std::atomic<uint32_t> g_defaultGateway{0};

std::atomic<uint32_t> g_channelSlots[kChannelSlots];
std::atomic<UpgradeDeviceFn> g_upgradeDevice{nullptr};
std::atomic<AnnounceSeenFn> g_announceSeen{nullptr};

void ReleaseChannelSlots(uint32_t stationId) {
    for (auto& slot : g_channelSlots) {
        // Set again for each slot, because a failed exchange overwrites it with the value found
        // there.
        uint32_t expected = stationId;
        // The slot is cleared only while it still holds stationId, so a channel that another
        // thread has just given to a different device stays owned.
        slot.compare_exchange_strong(expected, 0);
    }
}

void MarkAllAddressesTaken() {
    for (auto& e : g_addressInUse) e.store(1);
}

}  // namespace jyt::net
