// SPDX-License-Identifier: GPL-3.0-or-later
// The network API's change stream: a new client's first burst, the events of
// the hub as the control socket words them, and the bound of a slow client.
#include "http/event_feed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "control/handler.h"
#include "model/device_record.h"
#include "model/events.h"
#include "tests/core/temp_store.h"

using namespace jyt;
using namespace std::chrono_literals;

namespace {

struct Waker {
    std::mutex m;
    std::condition_variable cv;
    int wakes = 0;
    void Wake() {
        {
            std::lock_guard lock(m);
            ++wakes;
        }
        cv.notify_all();
    }
};

// Takes events until n arrived or a second passed.
std::vector<http::StreamEvent> TakeAtLeast(http::EventQueue& q, Waker& w, size_t n) {
    std::vector<http::StreamEvent> all;
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (all.size() < n && std::chrono::steady_clock::now() < deadline) {
        int before;
        {
            std::lock_guard lock(w.m);
            before = w.wakes;
        }
        for (auto& e : q.Take()) all.push_back(std::move(e));
        if (all.size() >= n) break;
        std::unique_lock lock(w.m);
        w.cv.wait_for(lock, 10ms, [&] { return w.wakes != before; });
    }
    return all;
}

void Device(uint32_t id, const char* name) {
    model::Write(id, model::device::kStationId, id);
    model::Write(id, model::device::kRole, model::Role::Receiver);
    model::Write(id, model::device::kDeviceName, name);
}

TEST(HttpEvents, FirstBurstThenChangesAsTheSocketWordsThem) {
    TempStore store;
    Device(7, "Seven");
    Device(3, "Three");
    Waker w;  // outlives the feed, whose thread wakes it until the feed has ended
    http::EventFeed feed;
    auto q = std::make_shared<http::EventQueue>([&w] { w.Wake(); });
    feed.Add(q);
    auto burst = TakeAtLeast(*q, w, 2);
    ASSERT_EQ(burst.size(), 2u);
    EXPECT_EQ(burst[0].name, "device");
    EXPECT_EQ(burst[0].json, control::Dump(control::ChangeEvent(3)));
    EXPECT_EQ(burst[1].json, control::Dump(control::ChangeEvent(7)));

    model::Write(7, model::device::kDeviceName, "Renamed");
    model::Publish(model::DeviceChanged(7));
    auto changed = TakeAtLeast(*q, w, 1);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_NE(changed[0].json.find("Renamed"), std::string::npos);
    // The same object again sends nothing; a removal is told without a read.
    model::Publish(model::DeviceChanged(7));
    model::Publish(model::DeviceRemoving(3, model::Role::Receiver));
    auto removed = TakeAtLeast(*q, w, 1);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].name, "removed");
    EXPECT_EQ(removed[0].json, control::Dump(control::RemovedEvent(3)));
    feed.Remove(q);
    EXPECT_EQ(feed.Clients(), 0u);
}

TEST(HttpEvents, SlowClientIsDroppedOthersGoOn) {
    TempStore store;
    Device(5, "Five");
    Waker w;  // outlives the feed, whose thread wakes it until the feed has ended
    http::EventFeed feed;
    auto slow = std::make_shared<http::EventQueue>([] {});
    auto quick = std::make_shared<http::EventQueue>([&w] { w.Wake(); });
    feed.Add(slow);
    feed.Add(quick);
    TakeAtLeast(*quick, w, 1);
    size_t seen = 0;
    for (size_t i = 0; i < http::kMaxQueuedEvents + 10; ++i) {
        model::Write(5, model::device::kDeviceName, "n" + std::to_string(i));
        model::Publish(model::DeviceChanged(5));
        // The feed merges what piles up: wait for each change to be sent.
        seen += TakeAtLeast(*quick, w, 1).size();
    }
    EXPECT_TRUE(slow->Dropped());
    EXPECT_FALSE(quick->Dropped());
    EXPECT_EQ(seen, http::kMaxQueuedEvents + 10);
    EXPECT_TRUE(slow->Take().empty()) << "a dropped queue holds nothing";
    feed.Remove(slow);
    feed.Remove(quick);
}

TEST(HttpEvents, QueueBoundsCountAndBytes) {
    http::EventQueue byCount([] {});
    for (size_t i = 0; i < http::kMaxQueuedEvents; ++i) ASSERT_TRUE(byCount.Push({"device", "{}"}));
    EXPECT_FALSE(byCount.Push({"device", "{}"}));
    EXPECT_TRUE(byCount.Dropped());
    http::EventQueue byBytes([] {});
    const std::string big(http::kMaxQueuedEventBytes / 2, 'x');
    EXPECT_TRUE(byBytes.Push({"device", big}));
    EXPECT_TRUE(byBytes.Push({"device", big}));
    EXPECT_FALSE(byBytes.Push({"device", "x"}));
}

}  // namespace
