// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/announce_bound.h"

#include <list>
#include <mutex>
#include <unordered_map>

#include "model/device_record.h"
#include "net/address_timer.h"
#include "common/log.h"
#include "common/metrics.h"
#include "model/events.h"

namespace jyt::net {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps waiting devices in a list ordered by last announce, with a hash index from id to list
// node. NoteAnnounce moves an id to the end, or takes it out once the device holds a connection,
// and evicts from the front for room and for age. Drop removes the table entry and then, through
// RemoveWaiting, the device's record. List, index, counter and expiry share one mutex, which stays
// held during removals.
struct Entry {
    uint32_t id;
    Clock::time_point seen;
};

std::mutex g_mutex;
std::list<Entry> g_order;  // least recently announced first
std::unordered_map<uint32_t, std::list<Entry>::iterator> g_index;
int g_expiryMs = kWaitingExpiryMs;
size_t g_removedSinceLog = 0;
Clock::time_point g_lastLog;

// Removes the record of a device that never connected (the connection server
// may have taken it meanwhile: then it stays).
void RemoveWaiting(uint32_t id) {
    if (!model::DeviceExists(id) || model::HoldsConnection(model::Read(id, model::device::kState))) return;
    // Read before DeleteDevice, because the event published afterwards carries the role.
    const model::Role role = model::Read(id, model::device::kRole);
    // Cancelled before the deletion, so that the address hold is released now and no timer is left
    // to run out for a deleted record.
    CancelAddressTimer(id);
    model::DeleteDevice(id);
    model::Publish(model::DeviceRemoved(id, role));
    metrics::Add("jytqoax_waiting_records_removed_total");
    ++g_removedSinceLog;
}

void Drop(std::list<Entry>::iterator it) {
    // Copied because the erase below destroys the entry that it points to.
    const uint32_t id = it->id;
    g_index.erase(id);
    g_order.erase(it);
    RemoveWaiting(id);
}

}  // namespace

void NoteAnnounce(uint32_t id) {
    const model::LinkState state = model::Read(id, model::device::kState);
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(g_mutex);
    auto at = g_index.find(id);
    if (model::HoldsConnection(state)) {
        if (at != g_index.end()) {
            g_order.erase(at->second);
            g_index.erase(at);
        }
    } else if (at != g_index.end()) {
        // splice relinks the node without copying it, so the iterator stored in g_index stays
        // valid.
        g_order.splice(g_order.end(), g_order, at->second);
        // The newest time goes with the last place, so the expiry loop below can stop at the first
        // entry that is recent enough.
        at->second->seen = now;
    } else {
        // Room for this one: the device that announced least recently goes.
        while (g_order.size() >= kMaxWaitingDevices) Drop(g_order.begin());
        // With 254 waiting, the loop above has dropped one to leave 253, and this brings the list
        // back to 254.
        g_order.push_back({id, now});
        g_index[id] = std::prev(g_order.end());
    }
    // A device that fell silent before it ever connected.
    while (!g_order.empty() && now - g_order.front().seen >= std::chrono::milliseconds(g_expiryMs) &&
           g_order.front().id != id)
        Drop(g_order.begin());
    // Removals within the same second add up, and a later call logs their sum.
    if (g_removedSinceLog > 0 && now - g_lastLog >= std::chrono::seconds(1)) {
        Log("Discovery: %zu records of devices that never connected removed (at most %zu wait)",
            g_removedSinceLog, kMaxWaitingDevices);
        g_removedSinceLog = 0;
        g_lastLog = now;
    }
}

size_t WaitingDevices() {
    std::lock_guard lock(g_mutex);
    return g_order.size();
}

void ResetAnnounceBound() {
    std::lock_guard lock(g_mutex);
    g_order.clear();
    g_index.clear();
    g_removedSinceLog = 0;
    g_lastLog = {};
}

void SetWaitingExpiryMs(int ms) {
    std::lock_guard lock(g_mutex);
    g_expiryMs = ms;
}

}  // namespace jyt::net
