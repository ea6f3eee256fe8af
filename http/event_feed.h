// SPDX-License-Identifier: GPL-3.0-or-later
// The change stream of the network API: the same event objects as the control
// socket's subscription (control/handler.h ChangeEvent, RemovedEvent,
// UpgradeEvent), fed by the event hub and fanned out to every event client
// (Server-Sent Events and WebSocket alike) by one thread of its own. A new
// client first gets a "device" event for every known device (its first
// burst, FirstBurst below), then the changes. Each client's queue is bounded:
// a client that falls kMaxQueuedEvents behind is dropped, the others go on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace jyt::http {

inline constexpr size_t kMaxQueuedEvents = 2048;
inline constexpr size_t kMaxQueuedEventBytes = 8u << 20;

struct StreamEvent {
    std::string name;  // "device", "removed", "upgrade"
    std::string json;  // one line, as the control socket sends it
    uint32_t device = 0;  // the device it tells of, 0: none
};

// One client's queue. The feed pushes on its thread and calls wake; the
// client takes on its own.
class EventQueue {
public:
    explicit EventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}
    // False (and the queue marked dropped) when it is full.
    bool Push(StreamEvent e);
    std::vector<StreamEvent> Take();
    bool Dropped() const;
    void Wake() { wake_(); }

private:
    mutable std::mutex mutex_;
    std::deque<StreamEvent> events_;
    size_t bytes_ = 0;
    bool dropped_ = false;
    std::function<void()> wake_;
};

// The events a new client starts with: every known device, in StationID
// order. A marker that ends the burst goes at its end.
std::vector<StreamEvent> FirstBurst();

class EventFeed {
public:
    EventFeed();
    ~EventFeed();
    EventFeed(const EventFeed&) = delete;
    EventFeed& operator=(const EventFeed&) = delete;

    // The client gets its first burst, then every change, until Remove.
    void Add(const std::shared_ptr<EventQueue>& q);
    void Remove(const std::shared_ptr<EventQueue>& q);
    size_t Clients() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace jyt::http
