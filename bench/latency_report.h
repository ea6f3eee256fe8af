// SPDX-License-Identifier: GPL-3.0-or-later
// One table row of latencies in milliseconds (count, p50, p99, max) against a
// p99 goal, as the network benches print them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace jyt::bench {

inline double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline void Report(const char* name, std::vector<double> ms, double goal) {
    if (ms.empty()) {
        std::printf("| %s | 0 | - | - | - | p99 < %.0f ms |\n", name, goal);
        return;
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    std::printf("| %s | %zu | %.3f | %.3f | %.3f | %s (p99 < %.0f ms) |\n", name, ms.size(), at(0.5), at(0.99), ms.back(),
                at(0.99) < goal ? "met" : "MISSED", goal);
    std::fflush(stdout);
}

}  // namespace jyt::bench
