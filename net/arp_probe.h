// SPDX-License-Identifier: GPL-3.0-or-later
// ARP probing of host addresses in the local /24: which of them answer.
//
// Two methods. The raw one asks the ARP helper (tools/arp-helper, the only
// part with CAP_NET_RAW) to send real ARP requests on the chosen interface and
// collect the replies. The unprivileged one makes the kernel resolve each
// address (one UDP byte to its discard port) and reads the outcome from the
// kernel's neighbour table over rtnetlink. Both send a whole set of hosts at
// once and collect the answers together, so a sweep costs one wait, not one
// wait per silent address.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/arp_protocol.h"

namespace jyt::net {

class ArpProber {
public:
    virtual ~ArpProber() = default;
    // Probes hosts of the /24 of local (network order) on interface ifindex and
    // sets answered to those that answered. Returns false when the sweep could
    // not be made or stop() asked to end it early; answered then means nothing.
    virtual bool Sweep(int ifindex, uint32_t local, const arp::HostSet& hosts,
                       const std::function<bool()>& stop, arp::HostSet* answered) = 0;
    virtual const char* Name() const = 0;
    // The MAC that answered for each host of the last successful sweep (all
    // zero where unknown or silent).
    virtual const arp::MacTable& AnsweredMacs() const { return macs_; }

protected:
    arp::MacTable macs_{};
};

// Where the helper lives: next to the executable (set at start).
void SetArpHelperPath(std::string path);
std::string ArpHelperPath();

// The raw method through a helper process started now; null when the helper
// is missing or cannot send ARP (no CAP_NET_RAW).
std::unique_ptr<ArpProber> StartRawProber(const std::string& helperPath, uint16_t waitMs = 1000);
// The unprivileged method; waits at most waitMs for the kernel's verdicts.
std::unique_ptr<ArpProber> MakeNeighbourProber(int waitMs = 4000);
// The raw method when the helper works, else the unprivileged one; a raw
// prober whose helper fails later goes on unprivileged.
std::unique_ptr<ArpProber> MakeBestProber();

}  // namespace jyt::net
