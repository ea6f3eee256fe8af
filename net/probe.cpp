// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/probe.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "net/adapters.h"
#include "net/arp_conflict.h"
#include "common/log.h"

namespace jyt::net {
namespace {

std::atomic<uint8_t> g_held[kAddressTableSize];

// A sweep's silence frees an entry only when the entry was not held at any
// time since the sweep began: an address handed out, taken by its device and
// connected while a sweep was out (a device's connection releases its hold)
// was silent when that sweep asked, and counts as taken until a sweep that
// began afterwards finds it silent. g_holdMark[i] is the hold count at the
// last hold or release of entry i; a sweep notes the count as it begins.
std::mutex g_tableMutex;  // orders the holds and a sweep's writes of the table
uint64_t g_holdCount = 0;
uint64_t g_holdMark[kAddressTableSize] = {};

std::mutex g_mutex;  // guards the threads, the wake-up and the settings below
std::condition_variable g_wake;
bool g_stopping = false;
bool g_sweepSoon[kProbeThreads] = {};  // a pass right after the current one
std::vector<std::thread> g_threads;
ProberFactory g_factory;
int g_pacingUnitMs = 1000;

struct StopAtExit {
    ~StopAtExit() { StopProbeThreads(); }
} g_stopAtExit;

uint32_t LocalNetwork() { return arp::HostAddress(g_localAddress.load(), 0); }

bool ValidHost(int host) { return host >= 1 && host <= 254; }

void ProbeThread(int share, ProberFactory factory) {
    std::unique_ptr<ArpProber> prober = factory ? factory() : MakeBestProber();
    if (share == 0) Log("ARP probing: %s", prober->Name());  // which method this run uses
    auto stop = [] { return g_runFlag.load() == 0; };
    while (!stop()) {
        {
            std::lock_guard lock(g_mutex);
            g_sweepSoon[share] = false;  // this pass answers every earlier request
        }
        if (!ProbePass(share, *prober, stop)) break;
        const int pause = (g_probePacing.fetch_add(1) + 1) % 10;
        std::unique_lock lock(g_mutex);
        g_wake.wait_for(lock, std::chrono::milliseconds(pause * g_pacingUnitMs),
                        [share] { return g_stopping || g_sweepSoon[share]; });
    }
}

}  // namespace

std::atomic<uint8_t> g_probePacing{0};

void HoldAddress(int host) {
    if (!ValidHost(host)) return;
    std::lock_guard lock(g_tableMutex);
    g_held[host] = 1;
    g_holdMark[host] = ++g_holdCount;
}
void ReleaseAddressHold(int host) {
    if (!ValidHost(host)) return;
    std::lock_guard lock(g_tableMutex);
    if (g_held[host]) g_holdMark[host] = ++g_holdCount;
    g_held[host] = 0;
}
bool AddressHeld(int host) { return ValidHost(host) && g_held[host]; }
bool AddressFree(int host) { return ValidHost(host) && g_addressInUse[host] == 0 && !g_held[host]; }

int LowestFreeHost() {
    for (int i = 1; i <= 254; ++i)
        if (AddressFree(i)) return i;
    return 0;
}

bool ProbePass(int share, ArpProber& prober, const std::function<bool()>& stop) {
    uint32_t network = LocalNetwork();
    if (network == 0) {
        ReadLocalAddress();
        return true;
    }
    const uint32_t local = g_localAddress, gateway = g_defaultGateway;
    arp::HostSet ask;
    for (int i = 1; i <= 254; ++i) {
        if (i % kProbeThreads != share) continue;
        uint32_t address = arp::HostAddress(network, unsigned(i));
        if (address == local || address == gateway) g_addressInUse[i] = 1;
        else ask[size_t(i)] = true;
    }
    if (ask.none()) return true;
    uint64_t begun;
    {
        std::lock_guard lock(g_tableMutex);
        begun = g_holdCount;
    }
    arp::HostSet answered;
    if (!prober.Sweep(LocalInterfaceIndex(), local, ask, stop, &answered)) return !stop();
    answered &= ~ConflictingAnswers(network, answered, prober.AnsweredMacs());
    std::lock_guard lock(g_tableMutex);
    for (int i = 1; i <= 254; ++i) {
        if (!ask[size_t(i)]) continue;
        const bool heldSince = g_held[i] || g_holdMark[i] > begun;
        g_addressInUse[i] = (answered[size_t(i)] || heldSince) ? 1 : 0;
    }
    return true;
}

void SweepSoon() {
    {
        std::lock_guard lock(g_mutex);
        for (bool& soon : g_sweepSoon) soon = true;
    }
    g_wake.notify_all();
}

void StartProbeThreads() {
    std::lock_guard lock(g_mutex);
    if (!g_threads.empty()) return;
    g_stopping = false;
    g_runFlag = 1;
    for (int p = 0; p < kProbeThreads; ++p) g_threads.emplace_back(ProbeThread, p, g_factory);
}

void StopProbeThreads() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(g_mutex);
        g_runFlag = 0;
        g_stopping = true;
        threads.swap(g_threads);
    }
    g_wake.notify_all();
    for (auto& t : threads) t.join();
}

void SetProberFactory(ProberFactory factory) {
    std::lock_guard lock(g_mutex);
    g_factory = std::move(factory);
}

void SetProbePacingUnitMs(int ms) {
    std::lock_guard lock(g_mutex);
    g_pacingUnitMs = ms;
}

}  // namespace jyt::net
