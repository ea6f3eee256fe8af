// SPDX-License-Identifier: GPL-3.0-or-later
// The per-device address timers: one per StationID, started when the device is
// given an address. When a timer runs out it is gone (it fires once), the
// address hold of its host is released and, if the device has still not
// connected (State 1), its State goes back to 0 so that its next announce is
// given an address again. Starting a timer for a StationID that has one
// replaces it (and releases the old hold).
//
// The timers run on one small service thread of their own.
#pragma once

#include <cstdint>

namespace jyt::net {

inline constexpr int kAddressTimerMs = 7000;

void StartAddressTimer(uint32_t stationId, int host);
// Drops the device's timer, if any, and releases its address hold.
void CancelAddressTimer(uint32_t stationId);
// Ends the service thread; pending timers are dropped with their holds released.
void StopAddressTimers();
// Timers pending now.
int PendingAddressTimers();
// The period (7000 ms unless a test sets another).
void SetAddressTimerPeriodMs(int ms);

}  // namespace jyt::net
