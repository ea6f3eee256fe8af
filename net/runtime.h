// SPDX-License-Identifier: GPL-3.0-or-later
// Process-wide network state shared by the threads: the run flag, the
// address-in-use table of the local /24 and the chosen interface's addresses.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/device_record.h"

namespace jyt::net {

inline constexpr int kAddressTableSize = 255;  // index = last octet in the local /24

// 1 while the program runs; the probe threads loop while it is non-zero.
extern std::atomic<uint32_t> g_runFlag;
// Entry i (1..254) is 1 when host i of the local network is taken, 0 when free;
// entry 0 is never probed and stays 1.
extern std::atomic<uint8_t> g_addressInUse[kAddressTableSize];
// The chosen interface's first IPv4 address and default gateway, network byte
// order; 0 until found.
extern std::atomic<uint32_t> g_localAddress;
extern std::atomic<uint32_t> g_defaultGateway;

// Channel slot table of transmitters: entry c holds the StationID of the
// transmitter that owns channel c (0..9), 0 when free.
inline constexpr int kChannelSlots = 10;
extern std::atomic<uint32_t> g_channelSlots[kChannelSlots];
// Frees every slot that holds the StationID.
void ReleaseChannelSlots(uint32_t stationId);

// The firmware upgrade as the discovery thread calls it (silent automatic
// upgrades); set by the firmware code at start, null until then.
using UpgradeDeviceFn = void (*)(uint32_t stationId, const char* path, model::Role role, bool silent);
extern std::atomic<UpgradeDeviceFn> g_upgradeDevice;
// Every announce with its firmware version word, for the firmware code that
// follows upgrades to the device's return; null until set.
using AnnounceSeenFn = void (*)(uint32_t stationId, uint32_t versionWord);
extern std::atomic<AnnounceSeenFn> g_announceSeen;

// Start-up: every address counts as taken until a probe proves it free.
void MarkAllAddressesTaken();

}  // namespace jyt::net
