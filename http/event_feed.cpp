// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/event_feed.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>

#include "common/log.h"
#include "control/handler.h"
#include "model/device_record.h"
#include "model/events.h"

namespace jyt::http {

// Turns model events into JSON lines and hands them to each connected client through a bounded
// queue of its own. The publisher's thread only notes which devices and upgrades changed; the
// feed's thread then builds the events, skips those that repeat the last line sent, and pushes the
// rest. A client that joins first gets a burst with the state of the devices, then the changes. A
// queue that overflows is emptied and stays dropped, so a slow reader holds up neither thread.
bool EventQueue::Push(StreamEvent e) {
    {
        std::lock_guard lock(mutex_);
        if (dropped_) return false;
        if (events_.size() >= kMaxQueuedEvents || bytes_ + e.json.size() > kMaxQueuedEventBytes) {
            dropped_ = true;
            events_.clear();
            bytes_ = 0;
        } else {
            bytes_ += e.json.size();
            events_.push_back(std::move(e));
        }
    }
    // Called with the lock released, so the callback may itself call Take or Dropped. It also runs
    // on the push that overflows, which lets the reader learn of the drop.
    wake_();
    return !Dropped();
}

// An empty result can mean nothing new or a dropped queue; Dropped tells them apart.
std::vector<StreamEvent> EventQueue::Take() {
    std::lock_guard lock(mutex_);
    std::vector<StreamEvent> out(std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
    events_.clear();
    bytes_ = 0;
    return out;
}

bool EventQueue::Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

namespace {

// The device number stays 0 except in FirstBurst, whose events Publish files in lastEvent under
// it.
StreamEvent Make(const nlohmann::json& e, uint32_t device = 0) {
    return {e.value("event", std::string()), control::Dump(e), device};
}

}  // namespace

std::vector<StreamEvent> FirstBurst() {
    std::vector<uint32_t> ids;
    for (const model::DeviceRecord& r : model::ReadDevices())
        if (r.stationId) ids.push_back(r.stationId);
    std::sort(ids.begin(), ids.end());
    std::vector<StreamEvent> out;
    // Each event is built afresh from the id, so a device that no longer yields a "device" event
    // by then is left out.
    for (uint32_t id : ids)
        if (nlohmann::json e = control::ChangeEvent(id); e.value("event", "") == "device") out.push_back(Make(e, id));
    return out;
}

struct EventFeed::State {
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    // Sets merge repeats: five changes of one device between two passes become one event with its
    // state at publishing time.
    std::set<uint32_t> ids, removed;
    std::set<uint64_t> jobs;
    std::vector<std::shared_ptr<EventQueue>> clients, fresh;
    std::thread thread;
    int subscription = 0;
    // The last line per device and upgrade: an announce that changes nothing sends nothing.
    std::map<uint32_t, std::string> lastEvent;
    std::map<uint64_t, std::string> lastUpgrade;

    // On the publisher's thread: notes what changed, never waits for the clients.
    void Take(const model::Event& e) {
        {
            std::lock_guard lock(mutex);
            switch (e.kind) {
            case model::EventKind::DeviceChanged:
            case model::EventKind::DetailsChanged:
            case model::EventKind::DeviceRemoved:
                if (e.stationId == 0) return;
                ids.insert(e.stationId);
                break;
            case model::EventKind::DeviceRemoving:
                if (e.stationId == 0) return;
                // A change noted before the removal is void. One that comes after it goes into ids
                // again and is published after the removal, as Publish handles gone before
                // changed.
                ids.erase(e.stationId);
                removed.insert(e.stationId);
                break;
            case model::EventKind::UpgradeRowChanged:
                jobs.insert(e.job);
                break;
            default:
                return;
            }
        }
        wake.notify_one();
    }

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            // The condition is checked before sleeping, so whatever Take or Add noted while the
            // lock was released for Publish starts the next pass at once.
            wake.wait(lock, [this] { return stop || !ids.empty() || !removed.empty() || !jobs.empty() || !fresh.empty(); });
            if (stop) return;
            std::set<uint32_t> changed, gone;
            std::set<uint64_t> rows;
            changed.swap(ids);
            gone.swap(removed);
            rows.swap(jobs);
            std::vector<std::shared_ptr<EventQueue>> joining;
            joining.swap(fresh);
            // A copy, because Add and Remove may change the lists during Publish; the shared
            // pointers keep a queue alive that is removed meanwhile.
            std::vector<std::shared_ptr<EventQueue>> now = clients;
            lock.unlock();
            Publish(changed, gone, rows, now, joining);
            lock.lock();
            // Joining queues become clients only after their burst. Changes noted during the burst
            // are still in the sets, so the next pass brings them.
            for (auto& q : joining)
                if (!q->Dropped()) clients.push_back(q);
        }
    }

    void Publish(const std::set<uint32_t>& changed, const std::set<uint32_t>& gone, const std::set<uint64_t>& rows,
                 const std::vector<std::shared_ptr<EventQueue>>& now, const std::vector<std::shared_ptr<EventQueue>>& joining) {
        // The running clients first: a joining one reads the store after, so
        // it misses nothing of what they were told.
        if (now.empty()) {
            // With nobody listening, remembered lines are stale: kept, they could suppress an
            // event that a later client has never heard.
            lastEvent.clear();
            lastUpgrade.clear();
        } else {
            const auto send = [&now](const StreamEvent& e) {
                for (const auto& q : now)
                    if (!q->Push(e)) Log("HTTP: event client dropped, it does not read its events");
            };
            for (uint64_t job : rows) {
                const nlohmann::json e = control::UpgradeEvent(job);
                // Skipped before lastUpgrade gets an entry for the job.
                if (e.is_null()) continue;
                StreamEvent s = Make(e);
                std::string& last = lastUpgrade[job];
                if (last == s.json) continue;
                last = s.json;
                send(s);
            }
            const auto device = [&](uint32_t id, const nlohmann::json& e) {
                StreamEvent s = Make(e);
                // Removals and changes share this entry, so a device that goes and returns with
                // the same text is sent again: the removal line has replaced the old one.
                std::string& last = lastEvent[id];
                if (last == s.json) return;
                last = s.json;
                send(s);
            };
            for (uint32_t id : gone) device(id, control::RemovedEvent(id));
            for (uint32_t id : changed) device(id, control::ChangeEvent(id));
        }
        if (!joining.empty()) {
            const std::vector<StreamEvent> burst = FirstBurst();
            // What the burst told needs no event until it changes; with
            // running clients the store may be ahead of what they were told,
            // so then the joining one may hear a device twice instead.
            if (now.empty())
                for (const StreamEvent& e : burst) lastEvent[e.device] = e.json;
            for (const auto& q : joining)
                for (const StreamEvent& e : burst)
                    if (!q->Push(e)) break;
        }
    }
};

EventFeed::EventFeed() : state_(std::make_shared<State>()) {
    // The callback and the thread each hold the State by shared pointer, so it outlives any call
    // still using it.
    state_->subscription = model::Subscribe([s = state_](const model::Event& e) { s->Take(e); });
    state_->thread = std::thread([s = state_] { s->Run(); });
}

EventFeed::~EventFeed() {
    model::Unsubscribe(state_->subscription);
    {
        std::lock_guard lock(state_->mutex);
        // Set under the mutex, so the thread cannot miss it between checking its condition and
        // sleeping. Changes still waiting are not published.
        state_->stop = true;
    }
    state_->wake.notify_one();
    state_->thread.join();
}

void EventFeed::Add(const std::shared_ptr<EventQueue>& q) {
    {
        std::lock_guard lock(state_->mutex);
        // The burst is built and pushed on the feed's thread, not the caller's.
        state_->fresh.push_back(q);
    }
    state_->wake.notify_one();
}

// A pass already running works on its own copy of the list and may still push to q after this
// returns.
void EventFeed::Remove(const std::shared_ptr<EventQueue>& q) {
    std::lock_guard lock(state_->mutex);
    auto drop = [&q](std::vector<std::shared_ptr<EventQueue>>& v) { v.erase(std::remove(v.begin(), v.end(), q), v.end()); };
    drop(state_->clients);
    drop(state_->fresh);
}

size_t EventFeed::Clients() const {
    std::lock_guard lock(state_->mutex);
    return state_->clients.size() + state_->fresh.size();
}

}  // namespace jyt::http
