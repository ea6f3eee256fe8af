// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's event loop: many devices on one or more interfaces, each
// announcing, taking its address, connecting and answering, in one thread.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tools/extender-sim/device.h"

namespace jyt::sim {

struct SimSettings {
    int announceMs = 1000;
    int echoMs = 2000;
    int restartMs = 2000;
    int splitMs = 30;     // pause between the pieces of a split frame
    int connectMs = 5000; // give up a connection attempt after this
    bool logTx = false;
    double durationS = 0;  // 0: until SIGINT or SIGTERM
    std::string logPath;   // empty: stdout
};

class Simulator {
public:
    using Clock = std::chrono::steady_clock;

    Simulator(SimSettings settings, std::vector<DeviceConfig> devices);
    ~Simulator();
    // Opens every socket; false with a message on stderr when one fails or a
    // device would run in the machine's root network namespace.
    bool Start();
    // Runs until stop becomes non-zero or the duration has passed.
    void Run(const volatile int* stop);

private:
    struct Site;
    struct Device;
    struct Chunk {
        Bytes bytes;
        Clock::time_point due;
    };

    void Line(const Device& d, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void ReadUdp(Site& site);
    void TakeAssignment(Device& d, const uint8_t* frame, size_t n, uint32_t server);
    void BeginConnect(Device& d);
    void ConnectDone(Device& d);
    void ReadTcp(Device& d);
    void HandleFrame(Device& d, const Bytes& frame, std::vector<Bytes>* round);
    void Queue(Device& d, std::vector<Bytes> frames);
    void WriteTcp(Device& d);
    void Drop(Device& d, const char* why, int restartDelayMs);
    void Announce(Device& d);

    SimSettings settings_;
    std::vector<std::unique_ptr<Site>> sites_;
    std::vector<std::unique_ptr<Device>> devices_;
    FILE* log_ = stdout;
    Clock::time_point start_;
};

}  // namespace jyt::sim
