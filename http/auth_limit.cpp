// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/auth_limit.h"

namespace jyt::http {

// Keeps the recent failure times of each client address and works out how long a blocked one must
// wait. Fail appends to the back of an address's times and RetryAfter reads the front, so the now
// that callers pass must not run backwards. Both expire old times first, under the same mutex.
void AuthLimiter::Expire(std::deque<Clock::time_point>& times, Clock::time_point now) {
    while (!times.empty() && now - times.front() >= kWindow) times.pop_front();
}

int AuthLimiter::RetryAfter(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(address);
    if (it == failures_.end()) return 0;
    Expire(it->second, now);
    if (it->second.empty()) {
        failures_.erase(it);
        return 0;
    }
    if (int(it->second.size()) < kMaxFailures) return 0;
    // Expire has dropped every time a full window old, so something above zero is left; rounding
    // up makes 0.4 s into 1, and 0 keeps meaning "not blocked".
    const auto left = kWindow - (now - it->second.front());
    return int(std::chrono::ceil<std::chrono::seconds>(left).count());
}

bool AuthLimiter::Fail(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(address);
    if (it == failures_.end()) {
        // Only an address not yet in the map can push another out.
        if (failures_.size() >= kMaxAddresses) {
            // The address whose last failure is oldest.
            auto oldest = failures_.begin();
            for (auto i = failures_.begin(); i != failures_.end(); ++i)
                if (i->second.empty() || (!oldest->second.empty() && i->second.back() < oldest->second.back())) oldest = i;
            failures_.erase(oldest);
        }
        it = failures_.emplace(address, std::deque<Clock::time_point>{}).first;
    }
    Expire(it->second, now);
    it->second.push_back(now);
    while (int(it->second.size()) > kMaxFailures) it->second.pop_front();
    return int(it->second.size()) == kMaxFailures;
}

void AuthLimiter::Clear() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

}  // namespace jyt::http
