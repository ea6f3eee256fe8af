// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/address_timer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "common/metrics.h"
#include "model/device_record.h"
#include "net/probe.h"

namespace jyt::net {
namespace {

using Clock = std::chrono::steady_clock;

// Runs one deadline per StationID on a single thread that sleeps until the earliest of them.
// StartAddressTimer creates the thread when none is running, stores the deadline and wakes it;
// Service takes a due timer out of the map and hands it to Expire, which releases the hold and may
// reset the device's state. One mutex guards the map, the stop flag, the thread handle and the
// period.
struct Timer {
    Clock::time_point due;
    int host;
};

std::mutex g_mutex;
std::condition_variable g_changed;
std::map<uint32_t, Timer> g_timers;  // by StationID; at most one per held address
std::thread g_thread;
bool g_stop = false;
int g_periodMs = kAddressTimerMs;

// A process that ends without StopAddressTimers still ends cleanly.
struct StopAtExit {
    // Defined after the other globals, so it is destroyed first, while the mutex, map and thread
    // it needs still exist; destroying a joinable std::thread would terminate the process.
    ~StopAtExit() { StopAddressTimers(); }
} g_stopAtExit;

void Expire(uint32_t stationId, int host) {
    ReleaseAddressHold(host);
    using model::LinkState;
    // In any other state the device has moved on, and its record is left alone.
    if (model::Read(stationId, model::device::kState) == LinkState::IpSetting) {
        model::Write(stationId, model::device::kState, LinkState::Init);
        metrics::Add("jytqoax_address_assignments_expired_total");
    }
}

void Service() {
    std::unique_lock lock(g_mutex);
    while (!g_stop) {
        auto next = g_timers.end();
        for (auto it = g_timers.begin(); it != g_timers.end(); ++it)
            if (next == g_timers.end() || it->second.due < next->second.due) next = it;
        if (next == g_timers.end()) {
            g_changed.wait(lock);
            continue;
        }
        const Clock::time_point due = next->second.due;  // a copy: the map may change while waiting
        if (Clock::now() < due) {
            // A wake-up may mean a new timer, a stop or nothing at all; the loop looks for the
            // earliest deadline again in each case.
            g_changed.wait_until(lock, due);
            continue;
        }
        const uint32_t id = next->first;
        const int host = next->second.host;
        g_timers.erase(next);
        // Expire runs without the mutex; the timer has already left the map, so it cannot fire
        // twice.
        lock.unlock();
        Expire(id, host);
        lock.lock();
    }
}

}  // namespace

void StartAddressTimer(uint32_t stationId, int host) {
    {
        std::lock_guard lock(g_mutex);
        if (!g_thread.joinable()) {
            g_stop = false;
            g_thread = std::thread(Service);
        }
        auto it = g_timers.find(stationId);
        // A renewed timer for the same host keeps the hold; on a change from host 20 to 21, the
        // hold on 20 is released.
        if (it != g_timers.end() && it->second.host != host) ReleaseAddressHold(it->second.host);
        g_timers[stationId] = {Clock::now() + std::chrono::milliseconds(g_periodMs), host};
    }
    g_changed.notify_all();
}

void CancelAddressTimer(uint32_t stationId) {
    std::lock_guard lock(g_mutex);
    auto it = g_timers.find(stationId);
    if (it == g_timers.end()) return;
    ReleaseAddressHold(it->second.host);
    g_timers.erase(it);
}

void StopAddressTimers() {
    std::thread t;
    {
        std::lock_guard lock(g_mutex);
        g_stop = true;
        for (auto& [id, timer] : g_timers) ReleaseAddressHold(timer.host);
        g_timers.clear();
        // The handle moves out under the lock, and the join comes after unlocking, because Service
        // needs the mutex to see g_stop and finish.
        t.swap(g_thread);
    }
    g_changed.notify_all();
    if (t.joinable()) t.join();
}

int PendingAddressTimers() {
    std::lock_guard lock(g_mutex);
    return int(g_timers.size());
}

void SetAddressTimerPeriodMs(int ms) {
    std::lock_guard lock(g_mutex);
    g_periodMs = ms;
}

}  // namespace jyt::net
