// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the wire, written plainly for lab tests that check the
// extender simulator on its own: a UDP socket on 44888 and a TCP listener in
// the PC namespace, with bounded waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/extender-sim/device_frames.h"

namespace jyt::lab {

using sim::Bytes;

class PeerSockets {
public:
    // Call inside the PC namespace.
    explicit PeerSockets(uint32_t pcAddress, const char* interface);
    ~PeerSockets();
    bool ok() const { return udp_ >= 0 && listener_ != -1; }
    // For tests where the connection server takes the TCP port.
    void CloseListener();

    // The next announce (type 7) within timeout.
    std::optional<Bytes> NextAnnounce(std::chrono::milliseconds timeout);
    // Broadcasts an address assignment for mac.
    bool SendAssignment(const uint8_t mac[6], uint32_t address, uint32_t port = 28888);
    // Accepts one connection; its socket (and the peer's address), -1 on time-out.
    int Accept(std::chrono::milliseconds timeout, uint32_t* peer = nullptr);

private:
    int udp_ = -1, listener_ = -1;
};

Bytes Assignment(const uint8_t mac[6], uint32_t address, uint32_t port, uint8_t seq);
Bytes Query(uint64_t mask, uint8_t seq);
Bytes Set(uint8_t property, const Bytes& data, uint8_t seq, uint8_t byte7 = 0x14);

bool SendAll(int fd, const Bytes& bytes);
// Frames from a connection; frames that arrive together are kept for the next call.
class FrameReader {
public:
    explicit FrameReader(int fd) : fd_(fd) {}
    // Receives until n frames arrived or the time is up.
    std::vector<Bytes> Read(size_t n, std::chrono::milliseconds timeout);

private:
    int fd_;
    sim::FrameStream stream_;
};
// Receives raw bytes until size bytes arrived, the peer closed or the time is up.
Bytes ReadBytes(int fd, size_t size, std::chrono::milliseconds timeout, bool* closed = nullptr);

}  // namespace jyt::lab
