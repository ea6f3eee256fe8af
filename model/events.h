// SPDX-License-Identifier: GPL-3.0-or-later
// Domain events: what happened to the records, told through one hub. The core
// (network code, device commands, firmware, upgrades, walls, scenes, import) publishes;
// the user interface and the control interface's change stream subscribe. An
// event names records by number, never a page or a control: each subscriber
// decides what it shows.
//
// Thread-safe. Publish calls every subscriber on the publisher's thread, in
// the order they subscribed, without a lock of the hub held; subscribers
// should return quickly and must accept calls from several threads at once.
// Unsubscribe returns once no call of that subscriber is under way on another
// thread (a subscriber may unsubscribe itself from within its call).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "model/device_record.h"

namespace jyt::model {

enum class EventKind : uint8_t {
    // A device record appeared or a value its list entries show changed.
    DeviceChanged,
    // A value of the device's details (the panel of the focused device) changed.
    DetailsChanged,
    // The device's record is about to be deleted (its connection ended, it was
    // told to restart); it still holds its values while subscribers run.
    DeviceRemoving,
    // The record of a device that never connected was deleted (it expired); by
    // the time a subscriber looks, the device may have announced again.
    DeviceRemoved,
    // A device's connection ended; recordDeleted says whether its record went
    // with it (the wall cells that showed it change).
    ConnectionEnded,
    // Wall records changed (stored, imported, released, deleted).
    WallsChanged,
    // A row of the upgrade tracker changed (job names the row).
    UpgradeRowChanged,
    // Scene records changed (saved, imported, renamed, deleted).
    ScenesChanged,
};

struct Event {
    EventKind kind = EventKind::DeviceChanged;
    uint32_t stationId = 0;
    Role role = Role::Unknown;      // DeviceRemoving, DeviceRemoved
    bool recordDeleted = false;     // ConnectionEnded
    std::optional<uint32_t> wall;   // WallsChanged: the wall, nullopt for any of them
    uint64_t job = 0;               // UpgradeRowChanged
    // Whether the publisher may be held up until the subscribers have taken
    // the event in. A connection thread may (its next store write must follow
    // what the pages show); the discovery thread may not (a busy page would
    // hold back every address assignment), so a subscriber may act on its
    // events later and merge repeated ones of a device.
    bool publisherWaits = true;
};

// Shorthands for the publishers.
Event DeviceChanged(uint32_t stationId, bool publisherWaits = true);
Event DetailsChanged(uint32_t stationId, bool publisherWaits = true);
Event DeviceRemoving(uint32_t stationId, Role role);
Event DeviceRemoved(uint32_t stationId, Role role);
Event ConnectionEnded(uint32_t stationId, bool recordDeleted);
Event WallsChanged(std::optional<uint32_t> wall = std::nullopt);
Event UpgradeRowChanged(uint64_t job);
Event ScenesChanged();

using EventSubscriber = std::function<void(const Event&)>;

// Returns a handle for Unsubscribe (never 0).
int Subscribe(EventSubscriber subscriber);
void Unsubscribe(int handle);
void Publish(const Event& event);

// A subscription for the life of a scope.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(EventSubscriber subscriber) : handle_(Subscribe(std::move(subscriber))) {}
    ~Subscription() { Reset(); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    void Reset() {
        if (handle_) Unsubscribe(handle_);
        handle_ = 0;
    }

private:
    int handle_ = 0;
};

}  // namespace jyt::model
