// SPDX-License-Identifier: GPL-3.0-or-later
// What the Device page shows of a device, as plain data: state texts, the
// control mode text with its editor states, list entry texts, the receivers of
// the grid walls a transmitter feeds. Qt-free, so it is tested headless.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/texts.h"

namespace jyt::devices {

// The State column. Filling the lists uses the fixed word "Identify" for a
// device showing its ID; updating a row uses text 43.
enum class StateTextUse { Filling, Updating };
std::string StateText(uint32_t stationId, StateTextUse use);

// ControlMode (byte 0 of property 24) as the details panels show it.
enum class EditorState { Enabled, Disabled, Unchanged };
struct ControlModeView {
    const TextDef* text;  // null: the empty text
    EditorState editors;  // channel and HDMI drop-downs (transmitter: its channel box)
    bool showPicture;     // the HDMI picture of a receiver (when editors change)
};
ControlModeView ViewControlMode(uint32_t controlMode);

// List entry of a device on the wall and management pages: 6 blanks, the
// StationID left-aligned in 10 characters, 12 blanks, then tail (the receiver's
// MacAddress or the transmitter's DeviceName).
std::string ListEntryText(uint32_t stationId, const std::string& tail);

// The Receivers drop-down of a transmitter: the non-empty cell texts of every
// stored wall whose TxId equals the StationID or whose TxName reads as it.
// feeds is set when at least one such wall exists.
std::vector<std::string> TransmitterWallReceivers(uint32_t stationId, bool* feeds);

// The device's IP address for its details panel: the address it announced;
// while an address is being handed out (State 1) the one it was given.
std::string DeviceAddressText(uint32_t stationId);

// How the operator knows a transmitter: its DeviceName, its StationID when it
// has none.
std::string TransmitterTitle(uint32_t stationId);

// The transmitters on each channel 0..9 as their records tell (ChannelID), in
// store order: entry c is the first transmitter on channel c, 0 for none.
std::vector<uint32_t> TransmittersByChannel();

// The transmitter that owns channel c in the channel slot table, unless it is
// self; 0 when the channel is free (or self's, or c is not 0..9).
uint32_t ChannelTakenBy(int channel, uint32_t self);

}  // namespace jyt::devices
