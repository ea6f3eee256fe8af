// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/frame.h"

#include <atomic>
#include <algorithm>
#include <cstring>
#include <string>

namespace jyt::net {
namespace {

constexpr uint8_t kMagic[4] = {0x43, 0x32, 0x36, 0x34};  // "C264"
// Two fixed bytes, the property, the flag and a 32-bit data length.
constexpr size_t kRecordHeader = 8;
constexpr size_t kPayloadStart = 36;  // record count (1) + 3 zero bytes
constexpr uint32_t kListenerPort = 28888;

std::atomic<uint8_t> g_sequence{0};

// Writes byte by byte, so the result is little-endian on any host and p needs no alignment.
void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The zeroed frame with magic, control word, payload length and, for frames
// that carry records, the record count.
std::vector<uint8_t> NewFrame(size_t size, uint32_t control, uint8_t records) {
    // size must be at least kHeaderSize: the header writes need the room, and the length
    // subtraction below would wrap.
    std::vector<uint8_t> f(size, 0);
    std::memcpy(f.data(), kMagic, 4);
    Put32(&f[4], control);
    Put32(&f[12], uint32_t(size - kHeaderSize));
    if (size > kHeaderSize) f[32] = records;
    return f;
}

// Control word of the frames the program builds: type, marker, sequence,
// sender role 4 and the addressee role in the top nibble.
uint32_t BuiltControl(uint8_t type, uint32_t addresseeRole) {
    const uint32_t seq = NextSequence();
    // Example: type 4 to role 2 with sequence 5 gives 0x24052004. The mask confines the addressee
    // to bits 28 to 30, leaving bit 31 clear.
    return (addresseeRole & 7) << 28 | 0x04000000u | seq << 16 | uint32_t(kMarker) << 8 | type;
}

// One record header at offset at; returns the offset of its data.
size_t PutRecord(std::vector<uint8_t>& f, size_t at, uint8_t property, uint8_t flag, size_t n) {
    // The caller has already sized the frame for these 8 bytes and the n data bytes; nothing grows
    // here.
    f[at] = 0x43;
    f[at + 1] = 0x63;
    f[at + 2] = property;
    f[at + 3] = flag;
    Put32(&f[at + 4], uint32_t(n));
    return at + kRecordHeader;
}

}  // namespace

uint8_t NextSequence() { return g_sequence.fetch_add(1); }
void ResetSequenceForTest(uint8_t value) { g_sequence = value; }

std::vector<uint8_t> BuildQuery(uint64_t mask) {
    int highest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        if (mask >> bit & 1) {
            highest = bit;
            break;
        }
    }
    // The count byte is the number of mask bytes up to the highest set bit: bit 19 gives 19 / 8 +
    // 1 = 3. An empty mask leaves highest at 0 and still counts 1.
    auto f = NewFrame(44, BuiltControl(kXactQuery, 1), uint8_t(highest / 8 + 1));
    Put32(&f[36], uint32_t(mask));
    Put32(&f[40], uint32_t(mask >> 32));
    return f;
}

std::vector<uint8_t> BuildSet(model::Role role, uint8_t property, const uint8_t* data, size_t n) {
    auto f = NewFrame(44 + n, BuiltControl(kXactSet, uint32_t(role)), 1);
    const size_t at = PutRecord(f, kPayloadStart, property, 1, n);
    // With n = 0 the offset equals the frame's size, so f[at] would be out of range.
    if (n) std::memcpy(&f[at], data, n);
    return f;
}

std::vector<uint8_t> BuildRestart(model::Role role, uint8_t mode) {
    auto f = NewFrame(48, BuiltControl(kXactSet, uint32_t(role)), 1);
    const size_t at = PutRecord(f, kPayloadStart, 19, 0, 4);
    // Only the lowest bit counts, so mode 2 would be sent as 0.
    f[at] = mode & 1;
    return f;
}

std::vector<uint8_t> BuildIdentify(model::Role role, bool on, uint32_t stationId) {
    auto f = NewFrame(76, BuiltControl(kXactSet, uint32_t(role)), 1);
    const size_t at = PutRecord(f, kPayloadStart, 28, 0, 32);
    f[at] = on ? 1 : 0;
    const std::string text = std::to_string(stationId);
    // The text field has 28 bytes after the on/off word; copying at most 27 leaves a terminating
    // zero from the zeroed buffer.
    std::memcpy(&f[at + 4], text.data(), std::min<size_t>(text.size(), 27));
    return f;
}

std::vector<uint8_t> BuildAddressAssignment(const uint8_t mac[6], uint32_t address) {
    auto f = NewFrame(68, BuiltControl(kXactSetIp, 1), 1);
    const size_t at = PutRecord(f, kPayloadStart, 22, 0, 24);
    f[at + 1] = 0x01;
    std::memcpy(&f[at + 4], mac, 6);
    std::memcpy(&f[at + 12], &address, 4);  // already in network order
    Put32(&f[at + 16], kListenerPort);
    return f;
}

std::vector<uint8_t> BuildEchoAnswer(const uint8_t header[kHeaderSize]) {
    std::vector<uint8_t> f(header, header + kHeaderSize);
    // Clears the addressee bits and the low two sender bits, then sets addressee 1, sender role 4
    // and the answer flag 0x80. 0x41052006 becomes 0x14052086: type and sequence stay the asker's,
    // so NextSequence is not called.
    Put32(&f[4], (Get32(&f[4]) & 0x9CFFFFFFu) | 0x14000080u);
    return f;
}

uint32_t ControlWord(const uint8_t* frame) { return Get32(frame + 4); }
uint32_t PayloadLength(const uint8_t* frame) { return Get32(frame + 12); }
bool HasMagic(const uint8_t* frame) { return std::memcmp(frame, kMagic, 4) == 0; }

}  // namespace jyt::net
