// SPDX-License-Identifier: GPL-3.0-or-later
// The frame handler: interprets one frame a device sent on its connection
// (QUERY replies, SETs from the device, echo requests) and writes what it
// learns into the device record.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace jyt::net {

// One accepted connection, as the connection thread and the frame handler share it.
struct ConnectionBlock {
    uint32_t connection = 0;           // the connection number; the record's Socket value
    std::atomic<uint32_t> stationId{0};  // 0 until known; an identity reply changes it
    uint32_t peerAddress = 0;          // IPv4, network order
    std::string peerText;              // the peer address as dotted text
    std::atomic<uint32_t> active{0};   // 1 while the receive loop runs
};

// Handles the frame at frame, of which size bytes are present (the whole frame
// as the reassembler found it). Returns the frame's total size (length field +
// 32), or 0 when it is rejected (fewer than 32 bytes, wrong magic or marker).
// Never reads past frame + size.
size_t HandleFrame(ConnectionBlock& b, const uint8_t* frame, size_t size);

}  // namespace jyt::net
