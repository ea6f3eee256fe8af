// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/lab/lab_peer.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace jyt::lab {

using Clock = std::chrono::steady_clock;

namespace {
// Clamps at 0 because poll takes a negative timeout as "wait for ever"; at 0 it still reports data
// that is already there.
int Remaining(Clock::time_point end) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return ms < 0 ? 0 : int(ms);
}
}  // namespace

// A socket that cannot be bound ends as -1, which is what ok() tests. pcAddress is in network
// order and goes into the bind address unchanged.
PeerSockets::PeerSockets(uint32_t pcAddress, const char* interface) {
    int one = 1;
    udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    setsockopt(udp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(udp_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Ties the socket to the lab's interface, so the limited broadcast in SendAssignment leaves
    // there; the bind below keeps the wildcard address.
    setsockopt(udp_, SOL_SOCKET, SO_BINDTODEVICE, interface, socklen_t(strlen(interface)));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(44888);
    if (bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(udp_);
        udp_ = -1;
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    a.sin_port = htons(28888);
    a.sin_addr.s_addr = pcAddress;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 64) != 0) {
        close(listener_);
        listener_ = -1;
    }
}

PeerSockets::~PeerSockets() {
    if (udp_ >= 0) close(udp_);
    if (listener_ >= 0) close(listener_);
}

// The UDP side keeps working. Accept then only waits out its timeout and returns -1, since poll
// ignores a negative descriptor.
void PeerSockets::CloseListener() {
    if (listener_ >= 0) close(listener_);
    listener_ = -2;  // closed on purpose: ok() stays true
}

// The deadline is fixed once, so unrelated datagrams cannot prolong the wait; at most 1000 are
// looked at.
std::optional<Bytes> PeerSockets::NextAnnounce(std::chrono::milliseconds timeout) {
    auto end = Clock::now() + timeout;
    for (int i = 0; i < 1000; ++i) {
        pollfd p{udp_, POLLIN, 0};
        if (poll(&p, 1, Remaining(end)) <= 0) return std::nullopt;
        Bytes b(2048);
        ssize_t n = recv(udp_, b.data(), b.size(), 0);
        // The length test comes first, so the fields compared were really received. Only the low
        // four bits of byte 4 count: 0x27 passes as 7.
        if (n >= 32 && memcmp(b.data(), "C264", 4) == 0 && (b[4] & 0x0F) == 7) {
            b.resize(size_t(n));
            return b;
        }
    }
    return std::nullopt;
}

bool PeerSockets::SendAssignment(const uint8_t mac[6], uint32_t address, uint32_t port) {
    Bytes f = Assignment(mac, address, port, 0x33);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(44888);
    to.sin_addr.s_addr = INADDR_BROADCAST;
    return sendto(udp_, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == ssize_t(f.size());
}

// The caller owns the returned descriptor and must close it.
int PeerSockets::Accept(std::chrono::milliseconds timeout, uint32_t* peer) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, int(timeout.count())) <= 0) return -1;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    if (peer) *peer = from.sin_addr.s_addr;
    return fd;
}

// Same layout as Set with property 22: 32 bytes, then a part whose length is at 12 (68 - 32 = 36),
// with its data length at 40 (68 - 44 = 24). The address is copied as it lies in memory, the port
// little-endian: 28888 becomes D8 70 00 00.
Bytes Assignment(const uint8_t mac[6], uint32_t address, uint32_t port, uint8_t seq) {
    Bytes f(68, 0);
    memcpy(f.data(), "C264", 4);
    f[4] = 0x08, f[5] = 0x20, f[6] = seq, f[7] = 0x14;
    f[12] = 36;
    f[32] = 1;
    f[36] = 0x43, f[37] = 0x63, f[38] = 22, f[40] = 24;
    f[45] = 0x01;
    memcpy(&f[48], mac, 6);
    memcpy(&f[56], &address, 4);
    sim::PutLe32(&f[60], port);
    return f;
}

Bytes Query(uint64_t mask, uint8_t seq) {
    Bytes f(44, 0);
    memcpy(f.data(), "C264", 4);
    f[4] = 0x03, f[5] = 0x20, f[6] = seq, f[7] = 0x14;
    f[12] = 12;
    int high = 63;
    while (high > 0 && !(mask >> high & 1)) --high;
    // Bytes needed to reach the highest set bit: bit 25 gives 25 / 8 + 1 = 4, and an empty mask
    // gives 1. All eight mask bytes are sent regardless.
    f[32] = uint8_t(high / 8 + 1);
    sim::PutLe32(&f[36], uint32_t(mask));
    sim::PutLe32(&f[40], uint32_t(mask >> 32));
    return f;
}

// For 5 data bytes the frame has 49 bytes, with 17 at offset 12 and 5 at offset 40.
Bytes Set(uint8_t property, const Bytes& data, uint8_t seq, uint8_t byte7) {
    Bytes f(44 + data.size(), 0);
    memcpy(f.data(), "C264", 4);
    f[4] = 0x04, f[5] = 0x20, f[6] = seq, f[7] = byte7;
    sim::PutLe32(&f[12], uint32_t(data.size() + 12));
    f[32] = 1;
    f[36] = 0x43, f[37] = 0x63, f[38] = property, f[39] = 1;
    sim::PutLe32(&f[40], uint32_t(data.size()));
    memcpy(&f[44], data.data(), data.size());
    return f;
}

// MSG_NOSIGNAL makes a closed peer a false result instead of a SIGPIPE that would end the test.
bool SendAll(int fd, const Bytes& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// Returns whatever arrived, perhaps less than size. closed tells the cases apart: true after an
// end of stream or a receive error, false after a time-out.
Bytes ReadBytes(int fd, size_t size, std::chrono::milliseconds timeout, bool* closed) {
    auto end = Clock::now() + timeout;
    Bytes got;
    if (closed) *closed = false;
    while (got.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, Remaining(end)) <= 0) break;
        uint8_t buf[65536];
        // Never takes more than is still wanted, so later bytes stay in the socket for the next
        // reader.
        ssize_t n = recv(fd, buf, std::min(sizeof buf, size - got.size()), 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

// Frames left in stream_ by an earlier call are handed out before polling, as the socket may have
// nothing more to report. If three arrive together and n is 1, the other two wait for later calls.
// A time-out or a closed connection gives fewer than n.
std::vector<Bytes> FrameReader::Read(size_t n, std::chrono::milliseconds timeout) {
    auto end = Clock::now() + timeout;
    std::vector<Bytes> frames;
    Bytes f;
    while (frames.size() < n && stream_.Next(&f)) frames.push_back(f);
    while (frames.size() < n) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, Remaining(end)) <= 0) break;
        uint8_t buf[65536];
        ssize_t got = recv(fd_, buf, sizeof buf, 0);
        if (got <= 0) break;
        stream_.Append(buf, size_t(got));
        while (frames.size() < n && stream_.Next(&f)) frames.push_back(f);
    }
    return frames;
}

}  // namespace jyt::lab
