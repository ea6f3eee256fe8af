// SPDX-License-Identifier: GPL-3.0-or-later
// The ARP helper's own limits, whatever its caller asks: back-to-back sweeps
// of the whole /24 with a 1 ms wait are spaced by the minimum gap, and the ARP
// requests that reach the segment stay within the frame budget.
#include <arpa/inet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/arp_probe.h"
#include "net/arp_protocol.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using namespace jyt;
using namespace jyt::lab;

TEST(ArpHelperLab, SweepsAreSpacedAndFramesBudgetedWhateverTheCallerAsks) {
    JYT_LAB_REQUIRE();
    Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    // Counts the ARP requests that arrive in the device namespace.
    std::atomic<bool> counting{true}, ready{false};
    std::atomic<int> frames{0};
    std::thread counter([&] {
        EnterNetns in(lab.DeviceNs(1));
        const int s = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ARP);
        at.sll_ifindex = int(if_nametoindex(Lab::Interface()));
        if (!in.ok() || s < 0 || bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return;
        ready = true;
        uint8_t buf[256];
        while (counting) {
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && recv(s, buf, sizeof buf, 0) > 0) ++frames;
        }
        close(s);
    });
    ASSERT_TRUE(WaitUntil([&] { return ready.load(); }, 2s));

    EnterNetns pc(lab.PcNs());
    ASSERT_TRUE(pc.ok());
    auto prober = net::StartRawProber(std::string(JYT_BINARY_DIR) + "/jyt-arp-helper", 1);
    ASSERT_TRUE(prober) << "the helper cannot send ARP here";
    ASSERT_STREQ(prober->Name(), "raw") << "not the helper";
    net::arp::HostSet hosts;
    for (int i = 1; i < 255; ++i) hosts[i] = i != 250;  // the PC is host 250
    const int ifindex = int(if_nametoindex(Lab::Interface()));
    constexpr int kSweeps = 12;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSweeps; ++i) {
        net::arp::HostSet answered;
        ASSERT_TRUE(prober->Sweep(ifindex, lab.PcAddress(), hosts, [] { return false; }, &answered));
        EXPECT_EQ(answered.count(), 0u);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(100ms);  // the last frames arrive
    counting = false;
    counter.join();
    std::printf("%d sweeps: %.2f s, %d ARP requests on the segment\n", kSweeps, seconds, frames.load());
    EXPECT_GE(seconds, (kSweeps - 1) * net::arp::kMinGapMs / 1000.0 + kSweeps * net::arp::kMinWaitMs / 1000.0 - 0.05)
        << "sweeps not spaced";
    EXPECT_GT(frames.load(), 253) << "the first sweep went out whole";
    EXPECT_LE(frames.load(), net::arp::kFrameBurst + int(net::arp::kMaxFramesPerSecond * seconds) + 10)
        << frames.load() << " frames in " << seconds << " s";
}
