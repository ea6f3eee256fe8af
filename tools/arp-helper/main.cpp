// SPDX-License-Identifier: GPL-3.0-or-later
// jyt-arp-helper: sends ARP requests on behalf of JytQoax and reports answers.
//
// It opens its raw socket first, then gives up every capability, and only then
// reads requests (net/arp_protocol.h) from standard input. Each request is
// checked twice: it must decode strictly, and the interface must be an Ethernet
// interface that holds the request's source address. Requests go only to the
// asked hosts of that address's /24, from that address and the interface's own
// MAC. A request that does not decode ends the helper. Whatever the caller asks,
// the helper keeps to the minimum wait, the gap between sweeps and the frame
// rate of net/arp_protocol.h. Asked to, it reports for each answered host the
// MAC that answered first.
#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <linux/capability.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/if_ether.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "net/arp_protocol.h"

using namespace jyt::net::arp;

namespace {

void DropCapabilities() {
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    syscall(SYS_capset, &hdr, data);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

bool ReadExactly(int fd, uint8_t* p, size_t n) {
    while (n) {
        ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r, n -= size_t(r);
    }
    return true;
}

void WriteAll(const uint8_t* p, size_t n) {
    while (n) {
        ssize_t w = write(1, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) _exit(1);
        p += w, n -= size_t(w);
    }
}

// The reply, and after it the MAC block when the request asked for one.
void WriteReply(const Reply& r, bool withMacs = false) {
    auto b = EncodeReply(r);
    WriteAll(b.data(), b.size());
    if (!withMacs) return;
    auto m = EncodeMacs(r);
    WriteAll(m.data(), m.size());
}

long NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// The interface's MAC, when it is an Ethernet interface that holds source.
int CheckInterface(uint32_t ifindex, uint32_t source, uint8_t mac[6]) {
    char name[IF_NAMESIZE];
    if (!if_indextoname(ifindex, name)) return ENODEV;
    bool holds = false;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return errno;
    for (ifaddrs* a = list; a; a = a->ifa_next)
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && std::strcmp(a->ifa_name, name) == 0 &&
            reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == source)
            holds = true;
    freeifaddrs(list);
    if (!holds) return EADDRNOTAVAIL;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return errno;
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, name, IF_NAMESIZE);
    int rc = ioctl(s, SIOCGIFHWADDR, &ifr);
    close(s);
    if (rc != 0) return ENODEV;
    if (ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER) return EPROTONOSUPPORT;
    std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    return 0;
}

// The frame budget: kMaxFramesPerSecond, bursts up to kFrameBurst.
struct Budget {
    double tokens = kFrameBurst;
    long at = 0;
    // Takes one frame's token, waiting for it until deadline; false when the
    // deadline comes first.
    bool Take(long deadline) {
        for (;;) {
            const long now = NowMs();
            tokens = std::min<double>(kFrameBurst, tokens + double(now - at) * kMaxFramesPerSecond / 1000.0);
            at = now;
            if (tokens >= 1) {
                tokens -= 1;
                return true;
            }
            const long wait = long((1 - tokens) * 1000.0 / kMaxFramesPerSecond) + 1;
            if (now + wait > deadline) return false;
            timespec ts{wait / 1000, (wait % 1000) * 1000000};
            nanosleep(&ts, nullptr);
        }
    }
};
Budget g_budget;
long g_lastSweepEnd = 0;  // 0: none yet

void SendRequests(int sock, uint32_t ifindex, const uint8_t mac[6], uint32_t source, const HostSet& hosts,
                  long deadline) {
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_ARP);
    to.sll_ifindex = int(ifindex);
    to.sll_halen = 6;
    std::memset(to.sll_addr, 0xFF, 6);
    for (unsigned i = 1; i < 255; ++i) {
        if (!hosts[i]) continue;
        if (!g_budget.Take(deadline)) return;  // the rest count as unanswered
        ether_arp req{};
        req.arp_hrd = htons(ARPHRD_ETHER);
        req.arp_pro = htons(ETHERTYPE_IP);
        req.arp_hln = 6;
        req.arp_pln = 4;
        req.arp_op = htons(ARPOP_REQUEST);
        std::memcpy(req.arp_sha, mac, 6);
        std::memcpy(req.arp_spa, &source, 4);
        uint32_t target = HostAddress(source, i);
        std::memcpy(req.arp_tpa, &target, 4);
        sendto(sock, &req, sizeof req, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
}

Reply Sweep(int sock, const Request& rq) {
    Reply reply;
    uint8_t mac[6];
    if ((reply.status = uint32_t(CheckInterface(rq.ifindex, rq.source, mac))) != 0) return reply;
    sockaddr_ll bind_to{};
    bind_to.sll_family = AF_PACKET;
    bind_to.sll_protocol = htons(ETH_P_ARP);
    bind_to.sll_ifindex = int(rq.ifindex);
    if (bind(sock, reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) != 0) {
        reply.status = uint32_t(errno);
        return reply;
    }
    uint8_t buf[256];
    while (recv(sock, buf, sizeof buf, MSG_DONTWAIT) > 0) {}  // answers of an earlier sweep

    // The gap after the sweep before, then at least the minimum wait.
    if (g_lastSweepEnd) {
        const long gap = g_lastSweepEnd + kMinGapMs - NowMs();
        if (gap > 0) {
            timespec ts{gap / 1000, (gap % 1000) * 1000000};
            while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
        }
    }
    const long waitMs = std::max<long>(rq.waitMs, kMinWaitMs);
    const long start = NowMs(), deadline = start + waitMs;
    // One resend of the unanswered at a third of the wait covers a lost frame.
    long resendAt = start + waitMs / 3;
    SendRequests(sock, rq.ifindex, mac, rq.source, rq.hosts, deadline);
    while (reply.answered != rq.hosts) {
        long now = NowMs();
        if (now >= deadline) break;
        if (resendAt && now >= resendAt) {
            SendRequests(sock, rq.ifindex, mac, rq.source, rq.hosts & ~reply.answered, deadline);
            resendAt = 0;
        }
        pollfd p{sock, POLLIN, 0};
        long until = resendAt ? resendAt : deadline;
        if (poll(&p, 1, int(until - now)) <= 0) continue;
        ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
        if (n < ssize_t(sizeof(ether_arp))) continue;
        ether_arp a;
        std::memcpy(&a, buf, sizeof a);
        if (ntohs(a.arp_op) != ARPOP_REPLY || ntohs(a.arp_pro) != ETHERTYPE_IP || a.arp_pln != 4) continue;
        uint32_t sender;
        std::memcpy(&sender, a.arp_spa, 4);
        if (!SameNetwork(sender, rq.source)) continue;
        unsigned host = HostOf(sender);
        if (!rq.hosts[host] || reply.answered[host]) continue;
        reply.answered[host] = true;
        std::memcpy(reply.macs[host].data(), a.arp_sha, 6);
    }
    g_lastSweepEnd = NowMs();
    return reply;
}

}  // namespace

int main() {
    // Protocol 0 receives nothing until a sweep binds the socket to ARP.
    int sock = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int err = sock < 0 ? errno : 0;
    DropCapabilities();
    Reply hello;
    hello.status = uint32_t(err);
    WriteReply(hello);
    if (sock < 0) return 1;

    uint8_t buf[kRequestSize];
    while (ReadExactly(0, buf, sizeof buf)) {
        Request rq;
        if (!DecodeRequest(buf, sizeof buf, &rq)) {
            Reply bad;
            bad.status = EINVAL;
            WriteReply(bad);
            return 2;
        }
        WriteReply(Sweep(sock, rq), rq.flags & kWantMacs);
    }
    return 0;
}
