// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/arp_probe.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "common/log.h"

namespace jyt::net {
namespace {

using Clock = std::chrono::steady_clock;

// Finds which hosts of a /24 answer ARP, in one of two ways behind the ArpProber interface.
// RawProber sends a request over a socket to a helper process and reads back a reply and a block
// of MACs. NeighbourProber makes the kernel resolve the addresses by sending datagrams, and reads
// the verdicts from its neighbour table over netlink. MakeBestProber tries the helper first, and a
// RawProber whose exchange breaks off passes later sweeps to a neighbour prober. A sweep that
// returns false leaves the caller's answered set untouched.
std::mutex g_pathMutex;
std::string g_helperPath;

// Clamped at 0, because poll takes a negative timeout as waiting forever.
int MsUntil(Clock::time_point t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return ms < 0 ? 0 : int(ms);
}

// Reads n bytes before the deadline; false on timeout, error or stop.
bool ReadFor(int fd, uint8_t* p, size_t n, Clock::time_point deadline, const std::function<bool()>& stop) {
    while (n) {
        if (stop && stop()) return false;
        int wait = MsUntil(deadline);
        if (wait == 0) return false;
        pollfd pf{fd, POLLIN, 0};
        int rc = poll(&pf, 1, wait < 100 ? wait : 100);  // look at stop() every 100 ms
        if (rc < 0 && errno != EINTR) return false;
        // A slice that ran out or a signal is no failure; the top of the loop checks stop and the
        // deadline again.
        if (rc <= 0) continue;
        ssize_t r = recv(fd, p, n, MSG_DONTWAIT);
        if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // A result of 0 means that the other end has closed the socket.
        if (r <= 0) return false;
        // A stream may deliver only part of the data, so the rest is read in further rounds under
        // the same deadline.
        p += r, n -= size_t(r);
    }
    return true;
}

// ---- Raw ARP through the helper ----

class RawProber : public ArpProber {
public:
    RawProber(int fd, pid_t pid, uint16_t waitMs) : fd_(fd), pid_(pid), waitMs_(waitMs) {}
    ~RawProber() override { End(); }

    bool Sweep(int ifindex, uint32_t local, const arp::HostSet& hosts, const std::function<bool()>& stop,
               arp::HostSet* answered) override {
        // fd_ is negative only after End, and the failed sweep that called End also set fallback_,
        // so the pointer is not null here.
        if (fd_ < 0) {
            const bool ok = fallback_->Sweep(ifindex, local, hosts, stop, answered);
            if (ok) macs_ = fallback_->AnsweredMacs();
            return ok;
        }
        arp::Request rq;
        rq.ifindex = uint32_t(ifindex);
        rq.source = local;
        rq.waitMs = waitMs_;
        rq.flags = arp::kWantMacs;
        rq.hosts = hosts;
        // The network and broadcast addresses and the local host itself are not asked.
        rq.hosts[0] = rq.hosts[255] = rq.hosts[arp::HostOf(local)] = false;
        if (!arp::Valid(rq)) return false;  // nothing to ask, or no usable interface yet
        auto b = arp::EncodeRequest(rq);
        uint8_t reply[arp::kReplySize];
        uint8_t macs[arp::kMaxMacBytes];
        arp::Reply r;
        // One deadline covers the reply and the MAC block: with waitMs_ at 500, both must arrive
        // within 2500 ms.
        const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs_ + 2000);
        // The order matters: the decoded reply tells how long the MAC block is, and that length is
        // checked against the buffer before the block is read into it.
        if (send(fd_, b.data(), b.size(), MSG_NOSIGNAL) != ssize_t(b.size()) ||
            !ReadFor(fd_, reply, sizeof reply, deadline, stop) || !arp::DecodeReply(reply, sizeof reply, &r) ||
            arp::MacBlockSize(r) > sizeof macs || !ReadFor(fd_, macs, arp::MacBlockSize(r), deadline, stop) ||
            !arp::DecodeMacs(macs, arp::MacBlockSize(r), &r)) {
            // Stopped mid-sweep, or the helper failed: either way it is ended,
            // and any later sweep goes through the neighbour table.
            if (!(stop && stop())) Log("ARP helper failed; probing through the neighbour table");
            // A broken-off exchange may leave bytes in the stream that the next sweep would take
            // for its own reply, so the helper is not used again.
            End();
            fallback_ = MakeNeighbourProber();
            return false;
        }
        // The exchange was completed here, so the stream is still in step and the helper is kept.
        if (r.status != 0) return false;  // e.g. the interface lost its address: try again later
        *answered = r.answered & hosts;
        // Hosts that did not answer get a zero MAC, which also clears what an earlier sweep left.
        for (unsigned i = 0; i < 256; ++i) macs_[i] = (*answered)[i] ? r.macs[i] : arp::Mac{};
        return true;
    }
    const char* Name() const override { return fd_ >= 0 ? "raw" : "neighbour"; }

private:
    // A second call does nothing, as fd_ is then -1; waitpid collects the child so that it does
    // not stay behind as a zombie.
    void End() {
        if (fd_ < 0) return;
        close(fd_);
        fd_ = -1;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    int fd_;
    pid_t pid_;
    uint16_t waitMs_;
    std::unique_ptr<ArpProber> fallback_;
};

// ---- Unprivileged: the kernel's neighbour table ----

class NeighbourProber : public ArpProber {
public:
    explicit NeighbourProber(int waitMs) : waitMs_(waitMs) {}

    bool Sweep(int ifindex, uint32_t local, const arp::HostSet& hosts, const std::function<bool()>& stop,
               arp::HostSet* answered) override {
        int nl = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (nl < 0) return false;
        // A sweep can cause hundreds of updates in a burst; 1 MiB is requested so that fewer are
        // lost, and a refusal is tolerated.
        int rcvbuf = 1 << 20;
        setsockopt(nl, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_nl sa{};
        sa.nl_family = AF_NETLINK;
        // The group is joined before the datagrams go out, so that the changes they cause arrive
        // as events.
        sa.nl_groups = RTMGRP_NEIGH;
        if (bind(nl, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            close(nl);
            return false;
        }
        arp::HostSet asked = hosts;
        asked[0] = asked[255] = asked[arp::HostOf(local)] = false;
        for (unsigned i = 1; i < 255; ++i)
            if (asked[i]) Provoke(ifindex, arp::HostAddress(local, i));

        // decided marks hosts with a verdict, alive those with a positive one: if host 10 is
        // reachable and host 11 failed, both are decided but only 10 is alive.
        arp::HostSet alive, decided;
        macs_ = {};
        const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs_);
        // An entry that was already settled may cause no event, so the table is asked for as well.
        bool ok = Dump(nl, ifindex);
        while (ok && (decided & asked) != asked) {
            if (stop && stop()) ok = false;
            int wait = MsUntil(deadline);
            // The deadline ends the wait with ok still true, so silent hosts do not fail the
            // sweep; a stop does.
            if (!ok || wait == 0) break;
            pollfd pf{nl, POLLIN, 0};
            if (poll(&pf, 1, wait < 100 ? wait : 100) > 0) Read(nl, ifindex, local, &alive, &decided, &macs_);
        }
        // Events may have been dropped under load: the table as it stands decides.
        if (ok && (decided & asked) != asked && Dump(nl, ifindex)) {
            // This second reading has its own 500 ms, on top of waitMs_.
            const auto end = Clock::now() + std::chrono::milliseconds(500);
            // A dump can span several messages and each Read receives once, so this repeats until
            // the end marker or the time limit.
            while (Read(nl, ifindex, local, &alive, &decided, &macs_, end) != kDumpDone) {
                if (MsUntil(end) == 0) break;
            }
        }
        close(nl);
        if (!ok) return false;
        *answered = alive & asked;
        for (unsigned i = 0; i < 256; ++i)
            if (!(*answered)[i]) macs_[i] = {};
        return true;
    }
    const char* Name() const override { return "neighbour"; }

private:
    enum ReadResult { kMore, kDumpDone, kError };

    // A datagram to an on-link address makes the kernel resolve it by ARP, which needs no
    // privilege. Whether it is delivered does not matter, so errors are ignored.
    static void Provoke(int ifindex, uint32_t target) {
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0) return;
        // IP_UNICAST_IF takes the index in network byte order; it selects the interface the
        // datagram leaves by.
        uint32_t idx = htonl(uint32_t(ifindex));
        setsockopt(s, IPPROTO_IP, IP_UNICAST_IF, &idx, sizeof idx);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);  // discard
        to.sin_addr.s_addr = target;
        if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            uint8_t byte = 0;
            send(s, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        close(s);
    }

    static bool Dump(int nl, int ifindex) {
        struct {
            nlmsghdr h;
            ndmsg n;
        } req{};
        // The 16-byte header and the 12-byte ndmsg follow each other without padding, 28 bytes in
        // all.
        req.h.nlmsg_len = sizeof req;
        req.h.nlmsg_type = RTM_GETNEIGH;
        req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        req.h.nlmsg_seq = 1;
        req.n.ndm_family = AF_INET;
        req.n.ndm_ifindex = ifindex;
        sockaddr_nl to{};
        to.nl_family = AF_NETLINK;
        return sendto(nl, &req, sizeof req, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == ssize_t(sizeof req);
    }

    // Reads what is there (or waits until `until` for a dump's end).
    static ReadResult Read(int nl, int ifindex, uint32_t local, arp::HostSet* alive, arp::HostSet* decided,
                           arp::MacTable* macs, Clock::time_point until = {}) {
        // Static to keep 64 KiB off the stack, and per thread so that sweeps on different threads
        // do not share it.
        alignas(nlmsghdr) static thread_local uint8_t buf[64 * 1024];
        int flags = MSG_DONTWAIT;
        // Without a time limit the call takes what is there and returns; with one it first waits
        // for data.
        if (until != Clock::time_point{}) {
            pollfd pf{nl, POLLIN, 0};
            if (poll(&pf, 1, MsUntil(until)) <= 0) return kError;
        }
        ssize_t n = recv(nl, buf, sizeof buf, flags);
        // ENOBUFS says that messages were lost while the socket still works, so it is not reported
        // as an error.
        if (n <= 0) return errno == ENOBUFS ? kMore : kError;
        ReadResult result = kMore;
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, size_t(n)); h = NLMSG_NEXT(h, n)) {
            // An error reply ends a dump too; otherwise the caller would wait for an end marker
            // that does not come.
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                result = kDumpDone;
                continue;
            }
            if (h->nlmsg_type != RTM_NEWNEIGH && h->nlmsg_type != RTM_DELNEIGH) continue;
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) continue;
            auto* nd = static_cast<ndmsg*>(NLMSG_DATA(h));
            // The group delivers changes for all interfaces and address families, so they are
            // filtered here.
            if (nd->ndm_family != AF_INET || nd->ndm_ifindex != ifindex) continue;
            int len = int(h->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
            bool haveDst = false, haveMac = false;
            uint32_t dst = 0;
            arp::Mac mac{};
            for (auto* a = reinterpret_cast<rtattr*>(reinterpret_cast<uint8_t*>(nd) + NLMSG_ALIGN(sizeof(ndmsg)));
                 RTA_OK(a, len); a = RTA_NEXT(a, len)) {
                if (a->rta_type == NDA_DST && RTA_PAYLOAD(a) == 4) {
                    std::memcpy(&dst, RTA_DATA(a), 4);
                    haveDst = true;
                } else if (a->rta_type == NDA_LLADDR && RTA_PAYLOAD(a) == 6) {
                    std::memcpy(mac.data(), RTA_DATA(a), 6);
                    haveMac = true;
                }
            }
            if (!haveDst || !arp::SameNetwork(dst, local)) continue;
            unsigned host = arp::HostOf(dst);
            // A deleted entry says nothing about the host, so an earlier verdict stands.
            if (h->nlmsg_type == RTM_DELNEIGH) continue;
            // REACHABLE answers; STALE, DELAY and PROBE were answered before and
            // are being confirmed; FAILED stayed silent; INCOMPLETE is pending.
            if (nd->ndm_state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT | NUD_NOARP)) {
                (*alive)[host] = true;
                (*decided)[host] = true;
                // When the message has no link-layer address, the MAC from an earlier one is kept.
                if (haveMac) (*macs)[host] = mac;
            } else if (nd->ndm_state & NUD_FAILED) {
                (*alive)[host] = false;
                (*decided)[host] = true;
            }
        }
        return result;
    }

    int waitMs_;
};

}  // namespace

void SetArpHelperPath(std::string path) {
    std::lock_guard lock(g_pathMutex);
    g_helperPath = std::move(path);
}

std::string ArpHelperPath() {
    std::lock_guard lock(g_pathMutex);
    return g_helperPath;
}

std::unique_ptr<ArpProber> StartRawProber(const std::string& helperPath, uint16_t waitMs) {
    if (helperPath.empty() || access(helperPath.c_str(), X_OK) != 0) return nullptr;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
    // The helper gets the same socket as standard input and output; copies made by dup2 do not
    // carry close-on-exec, while the original descriptors do and are closed in the child.
    posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
    char* argv[] = {const_cast<char*>(helperPath.c_str()), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, helperPath.c_str(), &fa, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&fa);
    // With the parent's copy closed, a helper that exits closes the last holder of its end, and
    // ReadFor notices at once instead of running into its deadline.
    close(sv[1]);
    if (rc != 0) {
        close(sv[0]);
        return nullptr;
    }
    // The helper speaks first: a reply with status 0 within 2 seconds means it is ready; otherwise
    // it is ended and the caller gets null.
    uint8_t hello[arp::kReplySize];
    arp::Reply r;
    if (!ReadFor(sv[0], hello, sizeof hello, Clock::now() + std::chrono::seconds(2), nullptr) ||
        !arp::DecodeReply(hello, sizeof hello, &r) || r.status != 0) {
        close(sv[0]);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return nullptr;
    }
    // From here the prober owns the descriptor and the process, and its End releases both.
    return std::make_unique<RawProber>(sv[0], pid, waitMs);
}

std::unique_ptr<ArpProber> MakeNeighbourProber(int waitMs) { return std::make_unique<NeighbourProber>(waitMs); }

std::unique_ptr<ArpProber> MakeBestProber() {
    // A null result, for example from an empty helper path, leads to the neighbour table.
    if (auto raw = StartRawProber(ArpHelperPath())) return raw;
    return MakeNeighbourProber();
}

}  // namespace jyt::net
