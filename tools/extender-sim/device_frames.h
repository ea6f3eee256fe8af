// SPDX-License-Identifier: GPL-3.0-or-later
// Frames as an extender builds and reads them: the device side of the protocol
// that net/frame.h speaks from the program's side. Header constants and
// transaction types come from net/frame.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/frame.h"

namespace jyt::sim {

using Bytes = std::vector<uint8_t>;

struct Record {
    uint8_t property = 0;
    Bytes data;
};

inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void PutLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

// Byte 7 of the frames a device sends: its own Role in bits 24-26 and the
// program (1) in bits 28-30, as the devices' echo requests carry it (0x11).
inline uint8_t DeviceByte7(uint8_t role) { return uint8_t((role & 7) | 0x10); }

// A whole frame: header (magic, control bytes, payload length) and payload.
Bytes BuildFrame(uint8_t byte4, uint8_t role, uint8_t seq, const Bytes& payload);
// Record count, three zero bytes, then each record (0x43 0x63, property,
// byte3, length, data).
Bytes RecordsPayload(const std::vector<Record>& records, uint8_t byte3 = 0);

// Reply to a QUERY: type 3 with the answer flag set (the program looks at the
// type only), the records in the order given.
Bytes BuildQueryReply(const std::vector<Record>& records, uint8_t role, uint8_t seq);
// A SET the device sends on its own (monitor change, names ...), or with no
// record, a result code.
Bytes BuildDeviceSet(const std::vector<Record>& records, uint8_t role, uint8_t seq);
Bytes BuildSetResult(uint32_t code, uint8_t role, uint8_t seq);
// Header-only echo request, the keep-alive (06 20 seq 11 for a receiver).
Bytes BuildEchoRequest(uint8_t role, uint8_t seq);

// A record of a received frame, pointing into the frame.
struct RecordView {
    uint8_t property;
    const uint8_t* data;
    size_t size;
};
// Walks the records of a frame (count at 32, records from 36). Stops at a
// record that would reach past the frame; returns false then.
bool WalkRecords(const uint8_t* frame, size_t size, std::vector<RecordView>* out);

// Reassembles frames from a TCP byte stream: every complete frame exactly once
// and in order; junk before a magic is skipped, a frame larger than the limit
// is dropped and the stream re-synchronised on the next magic.
class FrameStream {
public:
    explicit FrameStream(size_t limit = 1u << 20) : limit_(limit) {}
    void Append(const uint8_t* data, size_t n);
    bool Next(Bytes* frame);
    size_t SkippedBytes() const { return skipped_; }

private:
    void Resync(size_t from);
    Bytes buf_;
    size_t limit_;
    size_t skipped_ = 0;
};

std::string Hex(const uint8_t* data, size_t n);
inline std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }
// The name of a transaction type for the log ("QUERY", "SET", ...).
const char* XactName(uint8_t type);

}  // namespace jyt::sim
