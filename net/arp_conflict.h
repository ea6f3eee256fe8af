// SPDX-License-Identifier: GPL-3.0-or-later
// ARP answers that are a conflict rather than addresses in use.
//
// A real host answers ARP for its own address, at most a few. A MAC that
// answers for more than kMaxAddressesPerMac of the addresses one sweep asked
// (a misconfigured proxy ARP, a host answering every request) would otherwise
// make the whole /24 look taken and block address assignment for as long as it
// answers. Such answers are not counted as in use, except for an address that a
// known device record holds as its own (its SetIP or IPAddress): several
// devices may share one interface and its MAC (the lab's simulated devices do).
#pragma once

#include <cstdint>

#include "net/arp_protocol.h"

namespace jyt::net {

inline constexpr int kMaxAddressesPerMac = 4;
// A conflicting MAC is logged at most once in this time (a whole cycle of the
// probe threads' pauses).
inline constexpr int kConflictLogPeriodMs = 10000;

// Of the hosts of `network`'s /24 in answered, those whose MAC answered for
// more than kMaxAddressesPerMac of them and that no device record holds: the
// answers not to count as in use. Logs the MAC when it drops any. Hosts whose
// MAC is unknown (all zero) never count as a conflict.
arp::HostSet ConflictingAnswers(uint32_t network, const arp::HostSet& answered, const arp::MacTable& macs);

}  // namespace jyt::net
