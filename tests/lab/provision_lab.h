// SPDX-License-Identifier: GPL-3.0-or-later
// A two-namespace lab for provisioning runs: the PC namespace and one device
// namespace holding every simulated extender, joined by a veth pair (lab0 on
// both ends). Only the PC's lab0 has an address; the simulator adds each
// assigned address to its side. Everything is removed by the destructor.
//
// RunPcSide runs the real discovery, probe threads and connection server in a
// forked child that has entered the PC namespace (with its own /sys, as
// `ip netns exec` gives), and reports how the provisioning went.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "net/adapters.h"
#include "net/address_timer.h"
#include "net/arp_probe.h"
#include "net/connection_server.h"
#include "net/discovery.h"
#include "common/log.h"
#include "net/probe.h"
#include "net/runtime.h"
#include "store/store.h"
#include "common/utf8.h"

namespace jyt::lab {

inline int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

struct ProvisionLab {
    std::string prefix, pc, dev, dir;
    pid_t sim = -1;
    bool ok = false;

    explicit ProvisionLab(const std::string& tag) {
        prefix = "jytpv" + tag + std::to_string(getpid());
        pc = prefix + "pc", dev = prefix + "dv";
        char tmpl[] = "/tmp/jyt-provision-XXXXXX";
        dir = mkdtemp(tmpl);
        ok = Sh("ip netns add " + pc) == 0 && Sh("ip netns add " + dev) == 0 &&
             Sh("ip -n " + pc + " link add lab0 type veth peer name lab0 netns " + dev) == 0 &&
             Sh("ip -n " + pc + " addr add 10.77.0.1/24 dev lab0") == 0 &&
             Sh("ip -n " + pc + " link set lab0 up") == 0 && Sh("ip -n " + dev + " link set lab0 up") == 0 &&
             Sh("ip -n " + pc + " link set lo up") == 0 && Sh("ip -n " + dev + " link set lo up") == 0;
    }
    ~ProvisionLab() {
        StopSimulator();
        if (std::getenv("JYT_LAB_KEEP_LOGS")) {
            Sh("cat " + dir + "/jytqoax.log | head -40; tail -20 " + dir + "/sim.log");
        }
        Sh("ip netns del " + pc + " 2>/dev/null");
        Sh("ip netns del " + dev + " 2>/dev/null");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Receivers with MACs 02:4a:59:00:00:01 counting up, for at most seconds;
    // options go to the simulator before the devices.
    bool StartSimulator(int count, int seconds, const std::string& extra = "",
                        const std::vector<std::string>& options = {}) {
        const std::string exe = std::string(JYT_BINARY_DIR) + "/tools/extender-sim/extender-sim";
        if (access(exe.c_str(), X_OK) != 0) return false;
        const std::string devices = "count=" + std::to_string(count) + ",mac=02:4a:59:00:00:01" + extra;
        const std::string log = dir + "/sim.log";
        std::vector<std::string> args{"ip", "netns", "exec", dev, exe};
        args.insert(args.end(), options.begin(), options.end());
        for (const char* a : {"--rx", devices.c_str(), "--interface", "lab0", "--duration"}) args.push_back(a);
        args.push_back(std::to_string(seconds));
        args.push_back("--log");
        args.push_back(log);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        sim = fork();
        if (sim == 0) {
            execvp("ip", argv.data());
            _exit(127);
        }
        return sim > 0;
    }
    void StopSimulator() {
        if (sim <= 0) return;
        kill(sim, SIGTERM);  // our own child, by its id
        waitpid(sim, nullptr, 0);
        sim = -1;
    }
};

// Enters a named network namespace with a private mount namespace whose /sys
// shows that network's interfaces.
inline bool EnterNamespace(const std::string& ns) {
    int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_SLAVE | MS_REC, nullptr) == 0 &&
              setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    if (!ok) return false;
    umount2("/sys", MNT_DETACH);
    return mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;
}

struct PcResult {
    int connected = 0;        // records in State 2 at the end
    int distinctAddresses = 0;
    bool badAddress = false;  // host 0, 255 or the PC's own handed out
    double msAfterStartTimer = -1;  // until all were connected
    bool raw = false;         // the probes used the ARP helper
};

// In the child: the PC side until `devices` are connected or limitMs passed.
inline PcResult PcSide(const std::string& dir, int devices, int limitMs, bool useHelper) {
    using Clock = std::chrono::steady_clock;
    PcResult r;
    store::Open(dir + "/store.sqlite3");
    LogOpenFile(dir);
    auto adapters = net::EnumerateAdapters();
    Log("lab: %zu adapters", adapters.size());
    if (adapters.size() != 1) return r;
    net::SetInterfaceName(adapters[0].description);
    net::SetArpHelperPath(useHelper ? std::string(JYT_BINARY_DIR) + "/jyt-arp-helper" : std::string());
    r.raw = net::StartRawProber(net::ArpHelperPath()) != nullptr;
    net::ReadLocalAddress();
    net::MarkAllAddressesTaken();
    net::StartProbeThreads();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // the start timer
    net::StartDiscovery();
    net::StartConnectionListener();
    const auto t1 = Clock::now();
    auto count = [&] {
        int n = 0;
        std::set<std::string> addresses;
        for (const std::string& key : store::Subkeys("")) {
            uint32_t id;
            if (!ParseStationId(key, &id)) continue;
            if (store::ReadDword("", id, "State") == 2) ++n;
            std::string ip = store::ReadString("", id, "SetIP");
            if (ip.empty()) continue;
            addresses.insert(ip);
            if (ip == "10.77.0.0" || ip == "10.77.0.255" || ip == "10.77.0.1") r.badAddress = true;
        }
        r.distinctAddresses = int(addresses.size());
        return n;
    };
    while (Clock::now() - t1 < std::chrono::milliseconds(limitMs)) {
        r.connected = count();
        if (r.connected >= devices) {
            r.msAfterStartTimer = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.connected = count();
    net::StopDiscovery();
    net::StopConnectionListener();
    net::StopProbeThreads();
    net::StopAddressTimers();
    store::Close();
    return r;
}

// Forks, runs side() in the child (which enters a namespace of its own) and
// hands its result, a plain struct, back through a pipe.
template <class R, class F>
bool RunForked(F side, R* out) {
    static_assert(std::is_trivially_copyable_v<R>);
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const R r = side();
        (void)!write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    bool ok = read(fds[0], out, sizeof *out) == ssize_t(sizeof *out);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return ok;
}

// Runs PcSide in the PC namespace.
inline bool RunPcSide(const ProvisionLab& lab, int devices, int limitMs, PcResult* out, bool useHelper = true) {
    return RunForked(
        [&] {
            PcResult r;
            if (EnterNamespace(lab.pc)) r = PcSide(lab.dir, devices, limitMs, useHelper);
            return r;
        },
        out);
}

}  // namespace jyt::lab
