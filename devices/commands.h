// SPDX-License-Identifier: GPL-3.0-or-later
// Device commands of the Device page: reboot, reset, identify, audio, names and
// channels, for one device or for all. Qt-free; the page calls these.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "model/device_record.h"

namespace jyt::devices {

inline constexpr uint8_t kReboot = 0;
inline constexpr uint8_t kResetToDefaults = 1;

// StationIDs of every device record, or of those of a Role, in store order;
// keys without a StationID (Walls, Firmware, tmp) are skipped.
std::vector<uint32_t> ListStations();
std::vector<uint32_t> ListStations(model::Role role);

// Sends the restart frame (48 bytes) and drops the device from every list and
// from the store until it announces again.
void RestartDevice(uint32_t stationId, uint8_t mode);
void RestartAll(uint8_t mode);
// RestartDevice for every device record of the role.
void RestartAllOfRole(model::Role role, uint8_t mode);

// Sends the identify frame (76 bytes), writes Identify and notifies the pages.
void ShowReceiverId(uint32_t stationId, bool on);
void ShowAllReceiverIds(bool on);

// The show-all-IDs state, shared by the Device page and the wall editors.
extern std::atomic<bool> g_showAllIds;
// Toggles the state, sends identify to every receiver and returns the new state.
bool ToggleShowAllIds();

// Audio command: complements the program's audio value (the last reported audio
// mode) and sends it as property 27 to the receiver.
void ToggleAudio(uint32_t stationId);
// Audio on (AudioMode 0) or off (1) on the receiver, whatever it was: keeps the
// value as the program's audio value and sends it as property 27.
void SetAudio(uint32_t stationId, bool on);

// Name edit: property 29 with the record's model name and serial number and the
// new name (each at most 30 bytes of UTF-8, cut at a character boundary), then
// the new DeviceName written at once.
void SendDeviceName(uint32_t stationId, const std::string& newName);

// Channel selection of a receiver; an index of -1 (nothing selected) goes out as 255.
void SelectReceiverChannels(uint32_t stationId, int channelIndex, int hdmiIndex);
// Channel change of a transmitter: frees its old slot when it held it, then
// SetChannels with HDMI ID 0.
void SelectTransmitterChannel(uint32_t stationId, int oldChannel, int newChannel);

}  // namespace jyt::devices
