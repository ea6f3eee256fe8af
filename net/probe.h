// SPDX-License-Identifier: GPL-3.0-or-later
// The four probe threads that keep the address-in-use table current.
//
// Thread p (0..3) owns the host numbers i of 1..254 with i mod 4 = p. Each
// sweep marks the local address and the gateway taken without asking, probes
// the rest of its share at once and writes each entry from the answer (answers
// of a MAC that answers for many addresses do not count, net/arp_conflict.h), then
// sleeps (pacing counter mod 10) seconds. Entry 0 and host 255 are never
// probed. While the local network is 0 a thread re-reads the local address
// instead of probing.
//
// An address just handed out does not answer ARP until its device has taken
// it, so the announce handler holds it: a held entry stays taken whatever a
// sweep finds, until the hold is released (the device connected, or its
// address timer ran out). Nor does a sweep that was out while the entry was
// held free it afterwards: the address was silent when that sweep asked
// because its device had not taken it yet; only a sweep begun after the
// release may. Only held-free and probed-free entries are handed out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "net/arp_probe.h"
#include "net/runtime.h"

namespace jyt::net {

inline constexpr int kProbeThreads = 4;

// Shared by the four threads; 8 bits, wraps.
extern std::atomic<uint8_t> g_probePacing;

void HoldAddress(int host);
void ReleaseAddressHold(int host);
bool AddressHeld(int host);
// Free to hand out: probed free and not held. Host numbers 1..254 only.
bool AddressFree(int host);
// The lowest free host number, 0 when none.
int LowestFreeHost();

// One pass of thread `share` (the sweep or the re-read), without the pause.
// Returns false when stop() ended it early.
bool ProbePass(int share, ArpProber& prober, const std::function<bool()>& stop);

// Cuts the pause of every thread short: each sweeps once more as soon as its
// current pass ends. For when an address may have come free (a device went
// away) or an announce found none free: the pause of up to 9 s would otherwise
// keep a returning device waiting although its address is long silent.
void SweepSoon();

// Starts the four threads (sets the run flag); each makes its prober with the
// factory (MakeBestProber unless tests set another).
void StartProbeThreads();
// Clears the run flag, wakes the threads from their pause or sweep and joins them.
void StopProbeThreads();

using ProberFactory = std::function<std::unique_ptr<ArpProber>()>;
void SetProberFactory(ProberFactory factory);
// The pause unit (1000 ms by default).
void SetProbePacingUnitMs(int ms);

}  // namespace jyt::net
