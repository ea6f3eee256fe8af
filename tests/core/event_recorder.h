// SPDX-License-Identifier: GPL-3.0-or-later
// Records the domain events (model/events.h) published while it lives, from
// any thread, as lines such as "notify 7", "refresh 7", "removing 7 receiver",
// "removed 7 transmitter", "ended 7 deleted", "walls 3", "upgrade 12", "scenes".
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "model/events.h"

namespace jyt::test {

inline std::string EventText(const model::Event& e) {
    const std::string id = std::to_string(e.stationId);
    const char* role = e.role == model::Role::Transmitter ? " transmitter" : e.role == model::Role::Receiver ? " receiver" : " unknown";
    switch (e.kind) {
    case model::EventKind::DeviceChanged: return "notify " + id;
    case model::EventKind::DetailsChanged: return "refresh " + id;
    case model::EventKind::DeviceRemoving: return "removing " + id + role;
    case model::EventKind::DeviceRemoved: return "removed " + id + role;
    case model::EventKind::ConnectionEnded: return "ended " + id + (e.recordDeleted ? " deleted" : " kept");
    case model::EventKind::WallsChanged: return e.wall ? "walls " + std::to_string(*e.wall) : std::string("walls");
    case model::EventKind::UpgradeRowChanged: return "upgrade " + std::to_string(e.job);
    case model::EventKind::ScenesChanged: return "scenes";
    }
    return "?";
}

class EventRecorder {
public:
    std::vector<model::Event> Events() {
        std::lock_guard lock(m_);
        return events_;
    }
    // Every event but the upgrade rows' (which tests of devices follow on their own).
    std::vector<std::string> Calls() {
        std::vector<std::string> r;
        for (const model::Event& e : Events())
            if (e.kind != model::EventKind::UpgradeRowChanged) r.push_back(EventText(e));
        return r;
    }
    std::vector<uint32_t> Ids(model::EventKind kind) {
        std::vector<uint32_t> r;
        for (const model::Event& e : Events())
            if (e.kind == kind) r.push_back(e.stationId);
        return r;
    }
    std::vector<uint32_t> Notified() { return Ids(model::EventKind::DeviceChanged); }
    std::vector<uint32_t> Refreshed() { return Ids(model::EventKind::DetailsChanged); }
    void Clear() {
        std::lock_guard lock(m_);
        events_.clear();
    }

private:
    std::mutex m_;
    std::vector<model::Event> events_;
    model::Subscription subscription_{[this](const model::Event& e) {
        std::lock_guard lock(m_);
        events_.push_back(e);
    }};
};

}  // namespace jyt::test
