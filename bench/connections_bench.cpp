// SPDX-License-Identifier: GPL-3.0-or-later
// Scale of the connection server: a lab with the server in the PC namespace
// (in this process) and 253 simulated receivers (every free host of the /24)
// in one device namespace. Measures the time until all are served (State 2 and
// their replies stored), this process's resident memory, and its CPU use while
// the devices keep their connections alive with echo requests. Needs root.
#include <arpa/inet.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "net/connection_server.h"
#include "common/log.h"
#include "net/runtime.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_peer.h"

using namespace std::chrono_literals;
using namespace jyt;
using Clock = std::chrono::steady_clock;

namespace {

// Provisions each simulated device over the peer sockets, then watches the store while the
// connection server in this process serves them. The order carries the measurement: memory is
// first read with the server running but no simulator yet, and the CPU window opens only after the
// wait for all devices has ended. The provisioning loop fills ids, which every later check counts
// over. The exit code is 0 only if as many devices were served as were asked for.
long ResidentKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// User plus system time of all threads of this process. The simulator is a process of its own, so
// its work is not counted.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    int devices = argc > 1 ? std::atoi(argv[1]) : 253;
    // Text that is no number becomes 0 in atoi and is raised to 1. The upper bound leaves out host
    // 254, which is the PC.
    devices = std::clamp(devices, 1, 253);
    if (std::string why = lab::Unavailable(); !why.empty()) {
        std::printf("connections_bench: skipped (%s)\n", why.c_str());
        return 0;
    }
    TempStore store;
    lab::Lab lab({.devices = 1, .subnet = "10.77.0", .pcHost = 254});
    if (!lab.ok()) {
        std::fprintf(stderr, "lab: %s\n", lab.error().c_str());
        return 1;
    }
    // A socket belongs to the network namespace it was created in, so this comes before the peer
    // sockets and the listener.
    lab::EnterNetns pc(lab.PcNs());
    lab::PeerSockets peer(lab.PcAddress(), lab::Lab::Interface());
    peer.CloseListener();
    net::g_localAddress = lab.PcAddress();
    net::ListenerOptions o;
    o.bindAddress = lab.PcAddress();
    if (!pc.ok() || !peer.ok() || !net::StartConnectionListener(o)) {
        std::fprintf(stderr, "cannot start the server in the lab\n");
        return 1;
    }
    long rssBefore = ResidentKb();
    lab::Process sim = lab.StartSimulator(
        1, {"--announce-ms", "1000", "--echo-ms", "2000", "--rx", "mac=02:4a:59:10:00:01,count=" + std::to_string(devices)});

    // Provisioning as discovery does it: SetIP, State 1, the assignment twice.
    std::vector<uint32_t> ids;
    Clock::time_point firstAssignment{}, lastAssignment{};
    // Devices announce again and again, so the loop allows 20 announces for each device (5060 for
    // 253) and gives up earlier after 3 s of silence.
    for (int i = 0; i < 20 * devices && int(ids.size()) < devices; ++i) {
        auto a = peer.NextAnnounce(3s);
        if (!a) break;
        const uint8_t* p = a->data() + 32;
        // The StationID is three bytes, high byte first: 10 00 01 gives 0x100001.
        uint32_t id = uint32_t(p[7]) << 16 | p[8] << 8 | p[9];
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        // Hosts are handed out in order of first announce, from 1 to at most 253, so the PC's 254
        // is never given away.
        int host = int(ids.size()) + 1;
        std::string text = lab.Subnet() + "." + std::to_string(host);
        in_addr addr{};
        inet_pton(AF_INET, text.c_str(), &addr);
        // The record is complete before the assignment goes out, so it is there when the device
        // connects.
        store::WriteDword("", id, "Role", 1);
        store::WriteString("", id, "SetIP", text);
        store::WriteDword("", id, "State", 1);
        peer.SendAssignment(p + 4, addr.s_addr);
        peer.SendAssignment(p + 4, addr.s_addr);
        if (ids.empty()) firstAssignment = Clock::now();
        lastAssignment = Clock::now();
        ids.push_back(id);
    }
    auto served = [&](uint32_t id) {
        // MonitorName is not written by the bench, so a non-empty one shows that the device's own
        // answer has been stored.
        return store::ReadDword("", id, "State") == 2 && !store::ReadString("", id, "MonitorName").empty();
    };
    size_t done = 0;
    // On a timeout done keeps the last count; the figures are still printed and the exit code
    // becomes 1.
    lab::WaitUntil([&] {
        done = size_t(std::count_if(ids.begin(), ids.end(), served));
        return done == size_t(devices);
    }, 20s);
    auto allServed = Clock::now();
    long rssServed = ResidentKb();

    double cpu0 = CpuSeconds();
    auto idle0 = Clock::now();
    std::this_thread::sleep_for(10s);
    double cpu = CpuSeconds() - cpu0;
    double wall = std::chrono::duration<double>(Clock::now() - idle0).count();
    // Counted again after the idle period to show connections lost meanwhile. It is only printed
    // and does not affect the exit code.
    size_t still = size_t(std::count_if(ids.begin(), ids.end(), served));

    std::printf("devices provisioned: %zu of %d, served: %zu\n", ids.size(), devices, done);
    std::printf("first assignment -> all served: %.0f ms (assignments spread over %.0f ms by the announces)\n",
                Ms(allServed - firstAssignment), Ms(lastAssignment - firstAssignment));
    std::printf("last assignment -> all served: %.0f ms\n", Ms(allServed - lastAssignment));
    std::printf("resident memory: %.1f MB before, %.1f MB with all connected\n", rssBefore / 1024.0,
                rssServed / 1024.0);
    std::printf("CPU while keeping alive (echo every 2 s each): %.2f %% of one core over %.0f s; still connected: %zu\n",
                100.0 * cpu / wall, wall, still);
    net::StopConnectionListener();
    return done == size_t(devices) ? 0 : 1;
}
