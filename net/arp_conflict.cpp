// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/arp_conflict.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "common/log.h"
#include "common/metrics.h"
#include "common/utf8.h"
#include "model/device_record.h"
#include "store/store.h"

namespace jyt::net {
namespace {

using Clock = std::chrono::steady_clock;

// Separates addresses in use from answers that one MAC gives for too many hosts.
// ConflictingAnswers groups a sweep's answers by MAC, takes the groups above the limit and
// subtracts the hosts that DeviceHosts finds in the records. What remains is returned, counted in
// a metric and logged when ShouldLog permits. The table of last log times is kept between calls,
// under its own mutex.
std::mutex g_logMutex;
std::map<arp::Mac, Clock::time_point> g_lastLogged;  // at most kMaxRemembered entries
constexpr size_t kMaxRemembered = 16;

bool ShouldLog(const arp::Mac& mac) {
    std::lock_guard lock(g_logMutex);
    const auto now = Clock::now();
    const auto period = std::chrono::milliseconds(kConflictLogPeriodMs);
    auto it = g_lastLogged.find(mac);
    if (it != g_lastLogged.end()) {
        // The stored time is not renewed here, so a MAC in constant conflict is still logged once
        // per period.
        if (now - it->second < period) return false;
        it->second = now;
        return true;
    }
    // Making room before the insertion keeps the table at 16 or fewer; a MAC pushed out counts as
    // new and is logged at once when it returns.
    if (g_lastLogged.size() >= kMaxRemembered) {
        auto oldest = g_lastLogged.begin();
        for (auto i = g_lastLogged.begin(); i != g_lastLogged.end(); ++i)
            if (i->second < oldest->second) oldest = i;
        g_lastLogged.erase(oldest);
    }
    g_lastLogged.emplace(mac, now);
    return true;
}

// Host numbers of the /24 that device records hold as their own.
arp::HostSet DeviceHosts(uint32_t network) {
    arp::HostSet held;
    for (const std::string& key : store::Subkeys("")) {
        uint32_t id;
        if (!ParseStationId(key, &id)) continue;
        for (const auto& value : {model::device::kSetIp, model::device::kIpAddress}) {
            in_addr a{};
            const std::string text = model::Read(id, value);
            if (!text.empty() && inet_pton(AF_INET, text.c_str(), &a) == 1 && arp::SameNetwork(a.s_addr, network))
                held[arp::HostOf(a.s_addr)] = true;
        }
    }
    return held;
}

}  // namespace

arp::HostSet ConflictingAnswers(uint32_t network, const arp::HostSet& answered, const arp::MacTable& macs) {
    arp::HostSet conflicting;
    std::map<arp::Mac, arp::HostSet> byMac;
    for (unsigned i = 1; i < 255; ++i)
        if (answered[i] && macs[i] != arp::Mac{}) byMac[macs[i]][i] = true;
    bool readRecords = false;
    arp::HostSet owned;
    for (const auto& [mac, hosts] : byMac) {
        if (hosts.count() <= size_t(kMaxAddressesPerMac)) continue;
        // The store is read at most once per call, and only after some MAC has gone over the
        // limit.
        if (!readRecords) owned = DeviceHosts(network), readRecords = true;
        // A MAC answering for hosts 10 to 14 has 5, above the limit of 4; if a record holds 12,
        // the other 4 are dropped.
        const arp::HostSet dropped = hosts & ~owned;
        if (dropped.none()) continue;
        conflicting |= dropped;
        metrics::Add("jytqoax_arp_conflict_answers_total", {}, dropped.count());
        if (ShouldLog(mac)) {
            // Six pairs of digits, five colons and the terminator make 18.
            char text[18];
            std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                          mac[4], mac[5]);
            Log("ARP: MAC %s answers for %zu addresses; %zu of them not counted as in use (conflict)",
                text, hosts.count(), dropped.count());
        }
    }
    return conflicting;
}

}  // namespace jyt::net
