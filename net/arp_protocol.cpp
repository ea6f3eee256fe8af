// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/arp_protocol.h"

#include <cstring>

namespace jyt::net::arp {
namespace {

// Converts sweep requests and replies to and from the fixed byte layouts of the helper's pipe.
// Each fixed-size decoder checks length and magic first, and a request must also pass Valid. The
// MAC block's length depends on the reply's status and bitmap, so DecodeReply has to fill the
// Reply before DecodeMacs runs.
constexpr uint8_t kRequestMagic[4] = {'J', 'A', 'R', 'Q'};
constexpr uint8_t kReplyMagic[4] = {'J', 'A', 'R', 'A'};

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutHosts(uint8_t* p, const HostSet& hosts) {
    // Bits are only ever set, so the caller must pass zeroed bytes; host 10 sets bit 2 of byte 1.
    for (unsigned i = 0; i < 256; ++i)
        if (hosts[i]) p[i / 8] |= uint8_t(1u << (i % 8));
}
HostSet GetHosts(const uint8_t* p) {
    HostSet h;
    for (unsigned i = 0; i < 256; ++i) h[i] = (p[i / 8] >> (i % 8)) & 1;
    return h;
}

}  // namespace

bool Valid(const Request& r) {
    // Network order puts the address's last octet at s[3] on any CPU.
    const uint8_t* s = reinterpret_cast<const uint8_t*>(&r.source);
    const unsigned own = s[3];
    // The upper bound keeps the index positive as a signed 32-bit int.
    if (r.ifindex == 0 || r.ifindex > 0x7FFFFFFFu) return false;
    if (s[0] == 0 || s[0] == 127 || s[0] >= 224) return false;
    if (own == 0 || own == 255) return false;
    if (r.waitMs == 0 || r.waitMs > kMaxWaitMs) return false;
    if (r.flags & ~kWantMacs) return false;
    if (r.hosts.none() || r.hosts[0] || r.hosts[255] || r.hosts[own]) return false;
    return true;
}

std::array<uint8_t, kRequestSize> EncodeRequest(const Request& r) {
    std::array<uint8_t, kRequestSize> b{};
    std::memcpy(&b[0], kRequestMagic, 4);
    PutLe32(&b[4], r.ifindex);
    std::memcpy(&b[8], &r.source, 4);
    b[12] = uint8_t(r.waitMs), b[13] = uint8_t(r.waitMs >> 8);
    b[14] = r.flags;
    PutHosts(&b[16], r.hosts);
    return b;
}

bool DecodeRequest(const uint8_t* data, size_t size, Request* out) {
    if (size != kRequestSize || std::memcmp(data, kRequestMagic, 4) != 0) return false;
    // Request has no field for the reserved byte, so Valid cannot check it.
    if (data[15] != 0) return false;
    Request r;
    r.ifindex = GetLe32(data + 4);
    std::memcpy(&r.source, data + 8, 4);
    r.waitMs = uint16_t(data[12] | data[13] << 8);
    r.flags = data[14];
    r.hosts = GetHosts(data + 16);
    // A refused request leaves *out untouched.
    if (!Valid(r)) return false;
    *out = r;
    return true;
}

std::array<uint8_t, kReplySize> EncodeReply(const Reply& r) {
    std::array<uint8_t, kReplySize> b{};
    std::memcpy(&b[0], kReplyMagic, 4);
    PutLe32(&b[4], r.status);
    PutHosts(&b[8], r.answered);
    return b;
}

bool DecodeReply(const uint8_t* data, size_t size, Reply* out) {
    if (size != kReplySize || std::memcmp(data, kReplyMagic, 4) != 0) return false;
    // out->macs keeps its old contents here; only DecodeMacs writes it.
    out->status = GetLe32(data + 4);
    out->answered = GetHosts(data + 8);
    return true;
}

std::vector<uint8_t> EncodeMacs(const Reply& r) {
    std::vector<uint8_t> b;
    if (r.status != 0) return b;
    for (unsigned i = 0; i < 256; ++i)
        if (r.answered[i]) b.insert(b.end(), r.macs[i].begin(), r.macs[i].end());
    return b;
}

bool DecodeMacs(const uint8_t* data, size_t size, Reply* reply) {
    // Three answered hosts need exactly 18 bytes; 255 would need 1530, above the 1524 limit.
    if (size != MacBlockSize(*reply) || size > kMaxMacBytes) return false;
    for (unsigned i = 0; i < 256; ++i) {
        // Silent hosts take no bytes: with hosts 5 and 9 answered, bytes 6 to 11 belong to 9.
        if (!reply->answered[i]) continue;
        std::memcpy(reply->macs[i].data(), data, 6);
        data += 6;
    }
    return true;
}

}  // namespace jyt::net::arp
