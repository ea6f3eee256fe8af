// SPDX-License-Identifier: GPL-3.0-or-later
// A host on the segment that answers every ARP request: its answers are a
// conflict, not addresses in use, and a new simulated device still gets its
// address within a few seconds, through the helper and through the kernel's
// neighbour table alike.
#include <arpa/inet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/if_ether.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "net/arp_conflict.h"
#include "provision_lab.h"

namespace {

bool HaveNetns() { return geteuid() == 0 && std::system("ip netns list >/dev/null 2>&1") == 0; }

constexpr uint8_t kResponderMac[6] = {0x02, 0x66, 0x0e, 0x00, 0x00, 0x01};

// In a child that has entered the device namespace: answers every ARP request
// on lab0 with kResponderMac, for at most `seconds` and at most 200000 answers.
void AnswerEverything(int seconds) {
    const int s = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_ARP);
    at.sll_ifindex = int(if_nametoindex("lab0"));
    if (s < 0 || at.sll_ifindex == 0 || bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return;
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int answers = 0; answers < 200000 && Clock::now() < end;) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ether_arp rq;
        sockaddr_ll from{};
        socklen_t fromLen = sizeof from;
        if (recvfrom(s, &rq, sizeof rq, 0, reinterpret_cast<sockaddr*>(&from), &fromLen) != ssize_t(sizeof rq))
            continue;
        if (from.sll_pkttype == PACKET_OUTGOING || ntohs(rq.arp_op) != ARPOP_REQUEST) continue;
        ether_arp reply = rq;
        reply.arp_op = htons(ARPOP_REPLY);
        std::memcpy(reply.arp_sha, kResponderMac, 6);
        std::memcpy(reply.arp_spa, rq.arp_tpa, 4);
        std::memcpy(reply.arp_tha, rq.arp_sha, 6);
        std::memcpy(reply.arp_tpa, rq.arp_spa, 4);
        sockaddr_ll to = at;
        to.sll_halen = 6;
        std::memcpy(to.sll_addr, rq.arp_sha, 6);
        if (sendto(s, &reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) ++answers;
    }
    close(s);
}

int ConflictLines(const std::string& dir) {
    std::ifstream log(dir + "/jytqoax.log");
    int n = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find("ARP: MAC 02:66:0e:00:00:01 answers for") != std::string::npos) ++n;
    return n;
}

void NewDeviceGetsItsAddress(bool useHelper) {
    jyt::lab::ProvisionLab lab(useHelper ? "r" : "n");
    ASSERT_TRUE(lab.ok);
    pid_t responder = fork();
    if (responder == 0) {
        if (jyt::lab::EnterNamespace(lab.dev)) AnswerEverything(30);
        _exit(0);
    }
    ASSERT_GT(responder, 0);
    ASSERT_TRUE(lab.StartSimulator(1, 30));
    jyt::lab::PcResult r;
    const bool ran = jyt::lab::RunPcSide(lab, 1, 10000, &r, useHelper);
    kill(responder, SIGTERM);  // our own child, by its id
    waitpid(responder, nullptr, 0);
    ASSERT_TRUE(ran);
    EXPECT_EQ(r.raw, useHelper);
    std::printf("with a host answering every ARP request (%s): connected %d after %.0f ms\n",
                useHelper ? "helper" : "neighbour table", r.connected, r.msAfterStartTimer);
    EXPECT_EQ(r.connected, 1);
    EXPECT_FALSE(r.badAddress);
    EXPECT_GE(r.msAfterStartTimer, 0);
    EXPECT_LT(r.msAfterStartTimer, 5000) << "the answers blocked address assignment";
    // Logged, and at most once per period: the run lasted the 2 s start timer
    // and the time until the device connected.
    const int lines = ConflictLines(lab.dir);
    EXPECT_GE(lines, 1) << "the conflict is not logged";
    EXPECT_LE(lines, 1 + int((2000 + r.msAfterStartTimer) / jyt::net::kConflictLogPeriodMs)) << "logged too often";
}

}  // namespace

TEST(ArpConflict, AHostAnsweringEveryRequestDoesNotBlockAssignmentThroughTheHelper) {
    if (!HaveNetns()) GTEST_SKIP() << "needs root and ip netns";
    NewDeviceGetsItsAddress(true);
}

TEST(ArpConflict, AHostAnsweringEveryRequestDoesNotBlockAssignmentThroughTheNeighbourTable) {
    if (!HaveNetns()) GTEST_SKIP() << "needs root and ip netns";
    NewDeviceGetsItsAddress(false);
}
