// SPDX-License-Identifier: GPL-3.0-or-later
// ARP sweep time of the local /24, on the raw path (the ARP helper) and on the
// unprivileged path (the kernel's neighbour table), with 254 silent addresses
// and with 50 answering hosts. Four threads sweep their shares at once, as the
// probe threads do.
//
// Needs root: the bench builds its own two-namespace lab (the PC and one host
// namespace that answers for its addresses), joins the PC namespace and removes
// the lab at the end. Nothing leaves the namespaces.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/arp_probe.h"
#include "net/probe.h"

using namespace jyt::net;

namespace {

std::string g_prefix = "jytab" + std::to_string(getpid());

int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

struct Lab {
    std::string pc = g_prefix + "pc", hosts = g_prefix + "h";
    bool ok = false;
    Lab() {
        ok = Sh("ip netns add " + pc) == 0 && Sh("ip netns add " + hosts) == 0 &&
             Sh("ip -n " + pc + " link add pc0 type veth peer name h0 netns " + hosts) == 0 &&
             Sh("ip -n " + pc + " addr add 10.77.0.1/24 dev pc0") == 0 &&
             Sh("ip -n " + pc + " link set pc0 up") == 0 && Sh("ip -n " + hosts + " link set h0 up") == 0 &&
             Sh("ip -n " + pc + " link set lo up") == 0;
    }
    ~Lab() {
        Sh("ip netns del " + pc + " 2>/dev/null");
        Sh("ip netns del " + hosts + " 2>/dev/null");
    }
    void AddAnswering(int count) {
        // Hosts 101.. answer (the host namespace holds their addresses).
        for (int i = 0; i < count; ++i)
            Sh("ip -n " + hosts + " addr add 10.77.0." + std::to_string(101 + i) + "/24 dev h0");
    }
    bool Join() {
        int fd = open(("/var/run/netns/" + pc).c_str(), O_RDONLY | O_CLOEXEC);
        bool r = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) close(fd);
        return r;
    }
};

// One full sweep of hosts 1..254 (without the PC's own) by four threads;
// returns the seconds it took and the number of answers.
double FullSweep(const std::function<std::unique_ptr<ArpProber>()>& make, int ifindex, uint32_t local,
                 int* answeredCount) {
    std::vector<std::unique_ptr<ArpProber>> probers;
    for (int p = 0; p < kProbeThreads; ++p) probers.push_back(make());
    std::vector<int> counts(kProbeThreads, 0);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int p = 0; p < kProbeThreads; ++p)
        threads.emplace_back([&, p] {
            arp::HostSet ask, answered;
            for (int i = 1; i <= 254; ++i)
                if (i % kProbeThreads == p && i != 1) ask[size_t(i)] = true;
            if (probers[p] && probers[p]->Sweep(ifindex, local, ask, nullptr, &answered))
                counts[p] = int(answered.count());
            else
                counts[p] = -1000;
        });
    for (auto& t : threads) t.join();
    *answeredCount = 0;
    for (int c : counts) *answeredCount += c;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::printf("arp_sweep_bench needs root (it builds a namespace lab); skipped\n");
        return 0;
    }
    std::string helper = argc > 1 ? argv[1] : std::string(JYT_BENCH_BINARY_DIR) + "/jyt-arp-helper";
    Lab lab;
    if (!lab.ok || !lab.Join()) {
        std::printf("cannot build the namespace lab\n");
        return 1;
    }
    const int ifindex = int(if_nametoindex("pc0"));
    const uint32_t local = arp::HostAddress(0x01004D0Au /* 10.77.0.x */, 1);

    auto raw = [&] { return StartRawProber(helper); };
    auto neighbour = [] { return MakeNeighbourProber(); };
    if (!raw()) std::printf("warning: the ARP helper %s cannot send ARP\n", helper.c_str());

    std::printf("%-12s %-22s %8s %8s\n", "path", "hosts", "seconds", "answers");
    int n;
    for (int answering : {0, 50}) {
        if (answering) lab.AddAnswering(answering);
        const char* what = answering ? "50 answer, 203 silent" : "253 silent";
        double t = FullSweep(raw, ifindex, local, &n);
        std::printf("%-12s %-22s %8.2f %8d\n", "raw", what, t, n);
        t = FullSweep(neighbour, ifindex, local, &n);
        std::printf("%-12s %-22s %8.2f %8d\n", "neighbour", what, t, n);
    }
    return 0;
}
