// SPDX-License-Identifier: GPL-3.0-or-later
// Failed authentications per client address: after kMaxFailures within
// kWindow an address is refused (429) until its oldest failure is a window old.
// Bounded: at most kMaxAddresses are remembered (the least recent goes).
// Thread-safe.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace jyt::http {

class AuthLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxFailures = 10;
    static constexpr std::chrono::seconds kWindow{60};
    static constexpr size_t kMaxAddresses = 4096;

    // Seconds until the address may try again, 0 when it may now.
    int RetryAfter(const std::string& address, Clock::time_point now);
    // Notes a failure; true when it is the one that reaches the limit.
    bool Fail(const std::string& address, Clock::time_point now);
    void Clear();

private:
    void Expire(std::deque<Clock::time_point>& times, Clock::time_point now);
    std::mutex mutex_;
    std::map<std::string, std::deque<Clock::time_point>> failures_;
};

}  // namespace jyt::http
