// SPDX-License-Identifier: GPL-3.0-or-later
// One computation for many clients asking the same thing at once: a listing
// of every device costs milliseconds of store reads, and twenty dashboards
// polling together would otherwise queue twenty of them behind each other.
// A caller gets the result of a computation that started after it asked, so
// a reply is never older than its request; at most one computation runs at a
// time and every caller waiting for it shares its result.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace jyt::http {

template <typename T>
class SharedReply {
public:
    explicit SharedReply(std::function<T()> compute) : compute_(std::move(compute)) {}

    T Get() {
        std::unique_lock lock(mutex_);
        // A computation running now started before this request: wait for the next.
        const uint64_t need = started_ + 1;
        for (;;) {
            if (finished_ >= need) return last_;
            if (!running_) {
                running_ = true;
                const uint64_t mine = ++started_;
                lock.unlock();
                T result;
                try {
                    result = compute_();
                } catch (...) {
                    lock.lock();
                    running_ = false;
                    changed_.notify_all();
                    throw;
                }
                lock.lock();
                last_ = result;
                finished_ = mine;
                running_ = false;
                changed_.notify_all();
                return result;
            }
            changed_.wait(lock);
        }
    }

private:
    std::function<T()> compute_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t started_ = 0, finished_ = 0;  // computations begun and the last one ended
    bool running_ = false;
    T last_{};
};

}  // namespace jyt::http
