// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/shared_reply.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace jyt::http {
namespace {

using namespace std::chrono_literals;

// Callers that ask while a computation runs get a later one, never the one
// that began before they asked, and share it instead of queueing one each.
TEST(SharedReply, CallersDuringAComputationShareTheNextOne) {
    std::atomic<int> computations{0};
    std::promise<void> firstStarted, releaseFirst;
    std::shared_future<void> release = releaseFirst.get_future().share();
    SharedReply<int> reply([&] {
        const int n = ++computations;
        if (n == 1) {
            firstStarted.set_value();
            release.wait();
        } else {
            std::this_thread::sleep_for(5ms);
        }
        return n;
    });
    auto first = std::async(std::launch::async, [&] { return reply.Get(); });
    firstStarted.get_future().wait();
    std::vector<std::future<int>> later;
    for (int i = 0; i < 8; ++i) later.push_back(std::async(std::launch::async, [&] { return reply.Get(); }));
    std::this_thread::sleep_for(50ms);  // let them queue up (only the sharing depends on it)
    releaseFirst.set_value();
    EXPECT_EQ(first.get(), 1);
    for (auto& f : later) EXPECT_GE(f.get(), 2) << "a reply older than its request";
    EXPECT_LE(computations.load(), 9);
    EXPECT_LT(computations.load(), 5) << "the waiting callers did not share";
}

TEST(SharedReply, AFailedComputationLetsTheNextCallerCompute) {
    int calls = 0;
    SharedReply<int> reply([&] {
        if (++calls == 1) throw std::runtime_error("store gone");
        return calls;
    });
    EXPECT_THROW(reply.Get(), std::runtime_error);
    EXPECT_EQ(reply.Get(), 2);
    EXPECT_EQ(reply.Get(), 3) << "each call sees a computation that started after it";
}

}  // namespace
}  // namespace jyt::http
