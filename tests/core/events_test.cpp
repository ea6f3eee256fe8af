// SPDX-License-Identifier: GPL-3.0-or-later
// The domain event hub: every subscriber hears every event in order, and an
// unsubscribed one is never called again, also with publishers on several threads.
#include "model/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <chrono>
#include <thread>
#include <vector>

#include "event_recorder.h"

using namespace jyt;
using namespace std::chrono_literals;

TEST(Events, ShorthandsFillTheirFields) {
    struct Case {
        model::Event event;
        const char* text;
        bool waits;
    };
    const Case cases[] = {
        {model::DeviceChanged(7), "notify 7", true},
        {model::DeviceChanged(7, false), "notify 7", false},
        {model::DetailsChanged(8, false), "refresh 8", false},
        {model::DeviceRemoving(9, model::Role::Transmitter), "removing 9 transmitter", true},
        {model::DeviceRemoved(10, model::Role::Receiver), "removed 10 receiver", false},
        {model::ConnectionEnded(11, true), "ended 11 deleted", true},
        {model::ConnectionEnded(11, false), "ended 11 kept", true},
        {model::WallsChanged(3), "walls 3", true},
        {model::UpgradeRowChanged(12), "upgrade 12", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::EventText(c.event), c.text);
        EXPECT_EQ(c.event.publisherWaits, c.waits) << c.text;
    }
}

TEST(Events, SubscribersHearEventsInOrderUntilTheyLeave) {
    std::vector<std::string> heard;
    int a = model::Subscribe([&](const model::Event& e) { heard.push_back("a " + test::EventText(e)); });
    {
        model::Subscription b([&](const model::Event& e) { heard.push_back("b " + test::EventText(e)); });
        model::Publish(model::DeviceChanged(1));
        model::Publish(model::DetailsChanged(2));
    }
    model::Publish(model::DeviceChanged(3));
    model::Unsubscribe(a);
    model::Unsubscribe(a);  // a second time is harmless
    model::Publish(model::DeviceChanged(4));
    EXPECT_EQ(heard, (std::vector<std::string>{"a notify 1", "b notify 1", "a refresh 2", "b refresh 2", "a notify 3"}));
}

// Four publishers; one subscriber counts, one leaves from within its own call,
// one is removed from outside while calls are under way and must never be
// called once Unsubscribe has returned.
TEST(Events, UnsubscribeIsSafeWithPublishersOnSeveralThreads) {
    constexpr int kThreads = 4, kEach = 2000;
    std::atomic<int> counted{0}, selfCalls{0}, callsWhenLeft{-1};
    std::atomic<bool> removed{false}, lateCall{false}, inCall{false};
    model::Subscription counter([&](const model::Event&) { ++counted; });
    std::atomic<int> self{0};
    self = model::Subscribe([&](const model::Event&) {
        if (++selfCalls == 100) {
            model::Unsubscribe(self);
            callsWhenLeft = selfCalls.load();
        }
    });
    const int outside = model::Subscribe([&](const model::Event&) {
        if (removed) lateCall = true;
        inCall = true;
        std::this_thread::yield();
        inCall = false;
    });
    std::vector<std::thread> publishers;
    for (int t = 0; t < kThreads; ++t)
        publishers.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) model::Publish(model::DeviceChanged(uint32_t(t * kEach + i)));
        });
    std::this_thread::sleep_for(1ms);
    model::Unsubscribe(outside);
    EXPECT_FALSE(inCall);  // no call was under way any more
    removed = true;
    for (auto& p : publishers) p.join();
    EXPECT_EQ(counted, kThreads * kEach);
    EXPECT_FALSE(lateCall);
    // Other publishers may call it until the self-removal returns (it waits
    // for their calls under way), never after.
    EXPECT_GE(callsWhenLeft, 100);
    EXPECT_EQ(selfCalls, callsWhenLeft) << "a call after Unsubscribe had returned";
}

// A subscriber that throws leaves the hub as it found it: the event reaches
// the publisher's catch, and the subscriber can still leave.
TEST(Events, AThrowingSubscriberCanStillLeave) {
    const int handle = model::Subscribe([](const model::Event&) { throw std::runtime_error("no"); });
    EXPECT_THROW(model::Publish(model::WallsChanged(1)), std::runtime_error);
    model::Unsubscribe(handle);  // would wait for ever for the call that threw
    model::Publish(model::WallsChanged(1));
}
