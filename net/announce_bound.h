// SPDX-License-Identifier: GPL-3.0-or-later
// The bound on devices that announce but never connect. A segment holds at
// most 254 devices, yet every announce with a new StationID makes a device
// record: a faulty or hostile device sending random StationIDs would grow the
// store without end. The announce handler tells this table of every announce;
// the records that never connected are kept to the 254 announced most
// recently, and one that has not announced for kWaitingExpiryMs is removed.
// Real devices announce every second, so they stay at the recent end and are
// never held back. What was removed is logged at most once a second.
#pragma once

#include <chrono>
#include <cstdint>

namespace jyt::net {

inline constexpr size_t kMaxWaitingDevices = 254;
inline constexpr int kWaitingExpiryMs = 10000;

// Called by the announce handler before it writes the record of id.
void NoteAnnounce(uint32_t id);
// Records that announced and have not connected, as the table knows them.
size_t WaitingDevices();
// Forgets the table (tests; a new run of the discovery thread).
void ResetAnnounceBound();
// The expiry (kWaitingExpiryMs unless a test sets another).
void SetWaitingExpiryMs(int ms);

}  // namespace jyt::net
