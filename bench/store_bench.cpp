// SPDX-License-Identifier: GPL-3.0-or-later
// Store throughput: reads and single-value write transactions per second, on
// one thread and on 8 threads at once, in a temporary store.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "store/store.h"

using namespace jyt::store;
using Clock = std::chrono::steady_clock;

// Measures store calls per second: PerSecond runs the same function on a number of threads, joins
// them all and divides the total calls by the elapsed time, thread start included. The main
// function first fills 254 records, so that the reads find existing values, then runs the read,
// write and batch cases one after another on that one store.
template <class Fn>
double PerSecond(int threads, int perThread, Fn fn) {
    std::vector<std::thread> ts;
    auto start = Clock::now();
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] { for (int i = 0; i < perThread; ++i) fn(t, i); });
    for (auto& th : ts) th.join();
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    return threads * perThread / s;
}

int main() {
    char tmpl[] = "/tmp/jyt-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    if (!Open(dir + "/store.sqlite3")) return 1;
    for (uint32_t n = 1; n <= 254; ++n) {
        WriteDword("", n, "StationID", n);
        WriteString("", n, "DeviceName", "Receiver " + std::to_string(n));
    }
    // Totals stay equal across thread counts: 200000 reads are 8 times 25000, and 50000 writes are
    // 8 times 6250.
    const int N = 200000, W = 50000;
    double r1 = PerSecond(1, N, [](int, int i) { ReadDword("", uint32_t(i % 254 + 1), "StationID"); });
    double rs = PerSecond(1, N, [](int, int i) { ReadString("", uint32_t(i % 254 + 1), "DeviceName"); });
    double r8 = PerSecond(8, N / 4, [](int t, int i) { ReadDword("", uint32_t((i + t) % 254 + 1), "StationID"); });
    double w1 = PerSecond(1, W, [](int, int i) { WriteDword("", uint32_t(i % 254 + 1), "State", uint32_t(i)); });
    // Each thread has its own 30 records, 1 to 30 for thread 0 and 211 to 240 for thread 7, so no
    // two threads write the same value.
    double w8 = PerSecond(8, W / 4, [](int t, int i) { WriteDword("", uint32_t(t * 30 + i % 30 + 1), "State", uint32_t(i)); });
    // The rate counts batches, not values: 5000 calls write 50000 values. The Batch ends with each
    // call, so no transaction spans two calls.
    double wb = PerSecond(1, W / 10, [](int, int i) {
        Batch b;  // an announce: ten values in one transaction
        for (int k = 0; k < 10; ++k) WriteDword("", uint32_t(i % 254 + 1), "V" + std::to_string(k), uint32_t(i));
    });
    std::printf("reads (DWORD), 1 thread:       %10.0f /s\n", r1);
    std::printf("reads (string), 1 thread:      %10.0f /s\n", rs);
    std::printf("reads (DWORD), 8 threads:      %10.0f /s\n", r8);
    std::printf("write transactions, 1 thread:  %10.0f /s\n", w1);
    std::printf("write transactions, 8 threads: %10.0f /s\n", w8);
    std::printf("10-value batches, 1 thread:    %10.0f /s\n", wb);
    // The store is closed before its folder is deleted.
    Close();
    std::filesystem::remove_all(dir);
}
