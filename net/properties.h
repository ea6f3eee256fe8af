// SPDX-License-Identifier: GPL-3.0-or-later
// Property queries and settings over a device's connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace jyt::net {

// Property numbers.
enum Property : uint8_t {
    kPropMonitorStatus = 5,
    kPropDisplayGeometry = 6,
    kPropMonitorChange = 13,
    kPropRestart = 19,
    kPropFirmwareBlock = 20,
    kPropAddressAssignment = 22,
    kPropIdentity = 23,
    kPropControlMode = 24,
    kPropChannelIds = 25,
    kPropAudioMode = 27,
    kPropIdentify = 28,
    kPropDeviceNames = 29,
    kPropWallTile = 30,
    kPropCanvasWindow = 31,
};

// General SET: one SET of the property to the device (through the connection
// in its record's Socket, with its Role), then a QUERY of the same property.
// True when the SET went out (the device has a live connection).
bool GeneralSet(uint32_t stationId, uint8_t property, const uint8_t* data, size_t size);
// Property 24 with mode 1, then property 25 with the HDMI ID in byte 1 and the
// channel ID in byte 4.
void SetChannels(uint32_t stationId, uint8_t channelId, uint8_t hdmiId);
// Property 24 with mode 0.
void ReleaseToHardwareControl(uint32_t stationId);
// One QUERY frame on a connection, with its log line.
void Query(uint32_t connection, uint64_t mask);

// The program's last reported audio mode (one value for all devices).
extern std::atomic<uint32_t> g_lastAudioMode;

}  // namespace jyt::net
