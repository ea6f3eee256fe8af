// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/events.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace jyt::model {
namespace {

// One subscriber and the threads that are calling it right now.
struct Slot {
    int handle = 0;
    EventSubscriber fn;
    // Guards live and calling. handle and fn are set in Subscribe and not changed after it, so
    // Call can run fn without this lock.
    std::mutex m;
    std::condition_variable idle;
    bool live = true;
    std::vector<std::thread::id> calling;
};

// m guards both members. Slots are shared because Publish works on a copy of the list, which keeps
// a slot alive after Unsubscribe has taken it out.
struct Hub {
    std::mutex m;
    std::vector<std::shared_ptr<Slot>> slots;
    int lastHandle = 0;
};

Hub& TheHub() {
    static Hub* hub = new Hub;  // never destroyed: threads may publish at exit
    return *hub;
}

// The live check and the entry in calling are made under one lock: either Unsubscribe finds this
// call and waits for it, or this call finds live false and returns.
void Call(Slot& slot, const Event& event) {
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(slot.m);
        if (!slot.live) return;
        slot.calling.push_back(self);
    }
    // Marked idle again however the call ends, so an Unsubscribe never waits
    // for a call that threw.
    struct Done {
        Slot& slot;
        std::thread::id self;
        ~Done() {
            {
                std::lock_guard lock(slot.m);
                // Takes out a single entry. A thread whose subscriber publishes again from within
                // its call is listed twice, and the end of the inner call must leave the outer one
                // marked.
                slot.calling.erase(std::find(slot.calling.begin(), slot.calling.end(), self));
            }
            slot.idle.notify_all();
        }
    } done{slot, self};
    // Runs with neither lock held, so the subscriber may itself publish, subscribe or unsubscribe.
    slot.fn(event);
}

Event Make(EventKind kind, uint32_t stationId) {
    Event e;
    e.kind = kind;
    e.stationId = stationId;
    return e;
}

}  // namespace

Event DeviceChanged(uint32_t stationId, bool publisherWaits) {
    Event e = Make(EventKind::DeviceChanged, stationId);
    e.publisherWaits = publisherWaits;
    return e;
}

Event DetailsChanged(uint32_t stationId, bool publisherWaits) {
    Event e = Make(EventKind::DetailsChanged, stationId);
    e.publisherWaits = publisherWaits;
    return e;
}

Event DeviceRemoving(uint32_t stationId, Role role) {
    Event e = Make(EventKind::DeviceRemoving, stationId);
    e.role = role;
    return e;
}

Event DeviceRemoved(uint32_t stationId, Role role) {
    Event e = Make(EventKind::DeviceRemoved, stationId);
    e.role = role;
    e.publisherWaits = false;  // published by the discovery thread
    return e;
}

Event ConnectionEnded(uint32_t stationId, bool recordDeleted) {
    Event e = Make(EventKind::ConnectionEnded, stationId);
    e.recordDeleted = recordDeleted;
    return e;
}

Event WallsChanged(std::optional<uint32_t> wall) {
    Event e = Make(EventKind::WallsChanged, 0);
    e.wall = wall;
    return e;
}

Event UpgradeRowChanged(uint64_t job) {
    Event e = Make(EventKind::UpgradeRowChanged, 0);
    e.job = job;
    return e;
}

Event ScenesChanged() { return Make(EventKind::ScenesChanged, 0); }

int Subscribe(EventSubscriber subscriber) {
    auto slot = std::make_shared<Slot>();
    slot->fn = std::move(subscriber);
    Hub& hub = TheHub();
    std::lock_guard lock(hub.m);
    // Counts up before use: the first handle is 1, which leaves 0 to mean no subscription.
    slot->handle = ++hub.lastHandle;
    hub.slots.push_back(slot);
    return slot->handle;
}

// Takes the slot off the list first, then waits with the hub unlocked so that other threads can go
// on publishing. An unknown or already removed handle returns at once. The caller must not hold a
// lock the subscriber needs, or the wait may never end.
void Unsubscribe(int handle) {
    std::shared_ptr<Slot> slot;
    {
        Hub& hub = TheHub();
        std::lock_guard lock(hub.m);
        auto it = std::find_if(hub.slots.begin(), hub.slots.end(), [handle](const auto& s) { return s->handle == handle; });
        if (it == hub.slots.end()) return;
        slot = *it;
        hub.slots.erase(it);
    }
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(slot->m);
    // Set before the wait, which releases the lock: a publisher with an older copy of the list
    // then turns back in Call.
    slot->live = false;
    // Calls on this thread (an unsubscribe from within the call) are not waited for.
    slot->idle.wait(lock, [&] {
        return std::all_of(slot->calling.begin(), slot->calling.end(), [&](std::thread::id t) { return t == self; });
    });
}

// A subscriber added during the loop misses this event; one that throws ends the loop, and those
// after it are not called.
void Publish(const Event& event) {
    std::vector<std::shared_ptr<Slot>> slots;
    {
        Hub& hub = TheHub();
        std::lock_guard lock(hub.m);
        slots = hub.slots;
    }
    for (const auto& slot : slots) Call(*slot, event);
}

}  // namespace jyt::model
