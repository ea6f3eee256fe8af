// SPDX-License-Identifier: GPL-3.0-or-later
// The connection server under a connection flood: a lab with the server in
// the PC namespace (in this process), 252 simulated receivers in one device
// namespace and, in another, a flooding host that opens 3000 connections to
// TCP 28888 from one address (the /24's last free host) and holds them, as
// the devices are provisioned. Reports this process's resident memory,
// threads and descriptors at the flood's height and with all devices served,
// and the time from the first assignment until every device is served (State
// 2 and its replies stored). Goal: under 64 MB, all served within 3.5 s, as
// without the flood. Needs root.
//
//   hostile_segment_bench [connections]   (3000; 0 measures without a flood)
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "net/connection_server.h"
#include "net/runtime.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_peer.h"

using namespace std::chrono_literals;
using namespace jyt;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDevices = 252;

struct Figures {
    long rssKb = 0;
    int threads = 0, fds = 0;
};

Figures Now() {
    Figures f;
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::stol(line.substr(6));
        if (line.rfind("Threads:", 0) == 0) f.threads = std::stoi(line.substr(8));
    }
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) f.fds += e->d_name[0] != '.';
        closedir(d);
    }
    return f;
}

void Print(const char* when, const Figures& f) {
    std::printf("%-28s %7.1f MB resident, %5d threads, %5d descriptors\n", when, f.rssKb / 1024.0, f.threads, f.fds);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The flooding host: a child process in namespace ns that opens n connections
// from address from to the PC and holds them until its pipe closes. Its
// descriptors are its own, not counted in this process's figures.
// It connects once it reads a byte from *go, and holds until *go closes.
pid_t StartFlood(const std::string& ns, const std::string& from, uint32_t pc, int n, int* go_, int* done) {
    int go[2], ready[2];
    if (pipe(go) != 0 || pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid != 0) {
        close(go[0]);
        close(ready[1]);
        *go_ = go[1];
        *done = ready[0];
        return pid;
    }
    close(go[1]);
    close(ready[0]);
    const int nsfd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsfd < 0 || setns(nsfd, CLONE_NEWNET) != 0) _exit(2);
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    char c;
    if (read(go[0], &c, 1) != 1) _exit(0);
    int opened = 0;
    for (int i = 0; i < n; ++i) {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in me{}, to{};
        me.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &me.sin_addr);
        to.sin_addr.s_addr = pc;
        to.sin_port = htons(28888);
        timeval tv{1, 0};
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0 ||
            connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            if (s >= 0) close(s);
            continue;
        }
        ++opened;
    }
    (void)!write(ready[1], &opened, sizeof opened);
    (void)!read(go[0], &c, 1);  // held until the bench ends
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const int flood = argc > 1 ? std::max(0, std::atoi(argv[1])) : 3000;
    if (std::string why = lab::Unavailable(); !why.empty()) {
        std::printf("hostile_segment_bench: skipped (%s)\n", why.c_str());
        return 0;
    }
    TempStore store;
    lab::Lab lab({.devices = 2, .subnet = "10.77.0", .pcHost = 254});
    if (!lab.ok()) {
        std::fprintf(stderr, "lab: %s\n", lab.error().c_str());
        return 1;
    }
    const std::string floodFrom = lab.Subnet() + ".253";
    if (flood && !lab.Run(lab.DeviceNs(2), {"ip", "addr", "add", floodFrom + "/24", "dev", lab::Lab::Interface()})) {
        std::fprintf(stderr, "cannot give the flooding host its address\n");
        return 1;
    }
    // Forked before any thread of ours runs; it starts on a byte.
    int floodGo = -1, floodDone = -1;
    const pid_t flooder =
        flood ? StartFlood(lab.DeviceNs(2), floodFrom, lab.PcAddress(), flood, &floodGo, &floodDone) : -1;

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
    Print("before", Now());
    lab::Process sim = lab.StartSimulator(
        1, {"--announce-ms", "1000", "--echo-ms", "2000", "--rx", "mac=02:4a:59:10:00:01,count=" + std::to_string(kDevices)});

    // The flood starts with the provisioning and runs beside it.
    if (floodGo >= 0) (void)!write(floodGo, "g", 1);
    Figures height{};
    std::thread watch([&] {
        for (int i = 0; i < 50; ++i) {
            const Figures f = Now();
            if (f.rssKb > height.rssKb) height.rssKb = f.rssKb;
            height.threads = std::max(height.threads, f.threads);
            height.fds = std::max(height.fds, f.fds);
            std::this_thread::sleep_for(100ms);
        }
    });
    std::vector<uint32_t> ids;
    Clock::time_point firstAssignment{};
    for (int i = 0; i < 20 * kDevices && int(ids.size()) < kDevices; ++i) {
        auto a = peer.NextAnnounce(3s);
        if (!a) break;
        const uint8_t* p = a->data() + 32;
        uint32_t id = uint32_t(p[7]) << 16 | p[8] << 8 | p[9];
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        const std::string text = lab.Subnet() + "." + std::to_string(ids.size() + 1);
        in_addr addr{};
        inet_pton(AF_INET, text.c_str(), &addr);
        store::WriteDword("", id, "Role", 1);
        store::WriteString("", id, "SetIP", text);
        store::WriteDword("", id, "State", 1);
        peer.SendAssignment(p + 4, addr.s_addr);
        peer.SendAssignment(p + 4, addr.s_addr);
        if (ids.empty()) firstAssignment = Clock::now();
        ids.push_back(id);
    }
    auto served = [&](uint32_t id) {
        return store::ReadDword("", id, "State") == 2 && !store::ReadString("", id, "MonitorName").empty();
    };
    size_t done = 0;
    lab::WaitUntil([&] {
        done = size_t(std::count_if(ids.begin(), ids.end(), served));
        return done == size_t(kDevices);
    }, 20s);
    const auto allServed = Clock::now();
    const Figures withAll = Now();
    watch.join();
    int opened = 0;
    if (floodDone >= 0) (void)!read(floodDone, &opened, sizeof opened);

    std::printf("flood: %d connections opened from %s (of %d)\n", opened, floodFrom.c_str(), flood);
    Print("at the height", height);
    Print("all devices served", withAll);
    std::printf("devices provisioned: %zu of %d, served: %zu; first assignment -> all served: %.0f ms\n", ids.size(),
                kDevices, done, Ms(allServed - firstAssignment));
    const bool goal = height.rssKb < 64 * 1024 && done == size_t(kDevices) && allServed - firstAssignment < 3500ms;
    std::printf("goal (under 64 MB, all served within 3.5 s): %s\n", goal ? "met" : "missed");
    net::StopConnectionListener();
    if (flooder > 0) {
        kill(flooder, SIGTERM);  // our own child, by its id
        waitpid(flooder, nullptr, 0);
    }
    return goal ? 0 : 1;
}
