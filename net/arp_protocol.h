// SPDX-License-Identifier: GPL-3.0-or-later
// The pipe protocol between the program and its ARP helper (jyt-arp-helper).
//
// The helper is the only part that holds CAP_NET_RAW. It reads fixed-size
// requests on its standard input and writes fixed-size replies on its standard
// output. A request names one interface, the program's own IPv4 address on it
// and a set of host numbers of that address's /24; the helper sends ARP
// requests for exactly those addresses on exactly that interface and reports
// which of them answered. Anything that does not decode strictly is refused:
// the helper can never be made to send anything else.
//
//   request, 48 bytes:  "JARQ", ifindex (u32 LE), source address (4 bytes, network
//                       order), wait time in ms (u16 LE), flags (1 byte), 1 zero
//                       byte, 32-byte host bitmap (bit i%8 of byte i/8 = host i)
//   reply, 40 bytes:    "JARA", status (u32 LE, 0 ok, else an errno value),
//                       32-byte bitmap of the hosts that answered
//   with kWantMacs:     the reply is followed by 6 bytes for each answered host,
//                       in ascending host order: the MAC that answered for it
//                       (at most 254 x 6 bytes; a status reply has none)
//
// On start the helper writes one reply with an empty bitmap: status 0 when it
// can send ARP, else the reason (EPERM without the capability).
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace jyt::net::arp {

inline constexpr size_t kRequestSize = 48;
inline constexpr size_t kReplySize = 40;
inline constexpr uint16_t kMaxWaitMs = 3000;
// What the helper enforces whatever it is asked: a sweep waits at least
// kMinWaitMs for answers (unless all came), starts at least kMinGapMs after the
// end of the one before, and the helper sends at most kMaxFramesPerSecond ARP
// requests (a burst of up to kFrameBurst), which is of the order a real sweep
// of a whole /24 with its one resend needs. Requests it could not send within
// a sweep's wait count as unanswered.
inline constexpr uint16_t kMinWaitMs = 100;
inline constexpr int kMinGapMs = 250;
inline constexpr int kMaxFramesPerSecond = 1000;
inline constexpr int kFrameBurst = 520;

using HostSet = std::bitset<256>;  // host numbers of a /24
using Mac = std::array<uint8_t, 6>;
using MacTable = std::array<Mac, 256>;  // by host number; all zero: unknown

inline constexpr uint8_t kWantMacs = 1;  // request flag: the reply carries MACs
inline constexpr size_t kMaxMacBytes = 254 * 6;

struct Request {
    uint32_t ifindex = 0;
    uint32_t source = 0;  // network order
    uint16_t waitMs = 0;
    uint8_t flags = 0;  // kWantMacs or 0
    HostSet hosts;
};

struct Reply {
    uint32_t status = 0;
    HostSet answered;
    MacTable macs{};  // for the answered hosts, when asked with kWantMacs
};

// A request is valid when: the interface index is positive, the source is a
// unicast address (not 0.x, 127.x, multicast or above, not host 0 or 255 of
// its /24), the wait is 1..kMaxWaitMs, at least one host is asked, hosts 0 and
// 255 and the source's own host are not asked, no unknown flag is set and the
// reserved byte is 0.
bool Valid(const Request& r);

std::array<uint8_t, kRequestSize> EncodeRequest(const Request& r);
// False for anything that is not exactly one valid request.
bool DecodeRequest(const uint8_t* data, size_t size, Request* out);

std::array<uint8_t, kReplySize> EncodeReply(const Reply& r);
bool DecodeReply(const uint8_t* data, size_t size, Reply* out);
// The MAC block that follows a kWantMacs reply: its size for a decoded reply,
// its encoding, and its decoding into reply->macs (false unless exactly that size).
inline size_t MacBlockSize(const Reply& r) { return r.status == 0 ? r.answered.count() * 6 : 0; }
std::vector<uint8_t> EncodeMacs(const Reply& r);
bool DecodeMacs(const uint8_t* data, size_t size, Reply* reply);

// The address of host i in the /24 of an address (both network order).
inline uint32_t HostAddress(uint32_t anyInNetwork, unsigned host) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&anyInNetwork);
    uint32_t r;
    uint8_t* o = reinterpret_cast<uint8_t*>(&r);
    o[0] = b[0], o[1] = b[1], o[2] = b[2], o[3] = uint8_t(host);
    return r;
}
inline unsigned HostOf(uint32_t address) { return reinterpret_cast<const uint8_t*>(&address)[3]; }
inline bool SameNetwork(uint32_t a, uint32_t b) {
    return ((a ^ b) & HostAddress(0xFFFFFFFFu, 0)) == 0;
}

}  // namespace jyt::net::arp
