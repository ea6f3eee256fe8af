// SPDX-License-Identifier: GPL-3.0-or-later
// Frames of the device protocol: a 32-byte header and a payload, on UDP and TCP.
//
// Every frame the program sends is built here in a zeroed buffer, taking the
// next value of the one shared 8-bit sequence counter. All numbers are
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/device_record.h"

namespace jyt::net {

inline constexpr size_t kHeaderSize = 32;
inline constexpr uint8_t kMarker = 0x20;  // frame byte 5

enum XactType : uint8_t {
    kXactQuery = 3,     // EXCP_XACTTYPE_QUERY
    kXactSet = 4,       // EXCP_XACTTYPE_SET
    kXactEcho = 6,      // EXCP_XACTTYPE_ECHO
    kXactAnnounce = 7,  // EXCP_XACTTYPE_ANNOUNCE
    kXactSetIp = 8,     // EXCP_XACTTYPE_SETIP
};

// The shared sequence counter: returns the current value and increments it,
// wrapping 255 to 0. Thread-safe.
uint8_t NextSequence();
void ResetSequenceForTest(uint8_t value = 0);

// QUERY (44 bytes) for a 64-bit property mask.
std::vector<uint8_t> BuildQuery(uint64_t mask);
// SET of one property record as the general SET sends it (record byte 3 = 1),
// 44 + n bytes, to a device of the given Role (Unknown when its record holds
// none). The role goes into the frame as its number.
std::vector<uint8_t> BuildSet(model::Role role, uint8_t property, const uint8_t* data, size_t n);
// Restart (48 bytes): mode 0 reboot, 1 reset to factory defaults.
std::vector<uint8_t> BuildRestart(model::Role role, uint8_t mode);
// Identify (76 bytes): on/off with the StationID as decimal text.
std::vector<uint8_t> BuildIdentify(model::Role role, bool on, uint32_t stationId);
// Address assignment (68 bytes) for a MAC and an IPv4 address in network order.
std::vector<uint8_t> BuildAddressAssignment(const uint8_t mac[6], uint32_t address);
// Echo answer: the received 32-byte header with the answer flag set.
std::vector<uint8_t> BuildEchoAnswer(const uint8_t header[kHeaderSize]);

// Header fields of a received frame (at least kHeaderSize bytes present).
uint32_t ControlWord(const uint8_t* frame);
uint32_t PayloadLength(const uint8_t* frame);
inline uint8_t XactTypeOf(uint32_t control) { return uint8_t(control & 0x0F); }
inline uint32_t SenderRoleOf(uint32_t control) { return (control >> 24) & 0x07; }
bool HasMagic(const uint8_t* frame);

}  // namespace jyt::net
