// SPDX-License-Identifier: GPL-3.0-or-later
// Discovery and address provisioning on UDP 44888.
//
// The discovery thread takes the announces that arrive on the chosen interface
// and hands each one to the announce handler, which records the device, keeps
// the transmitters' channel IDs unique, gives a new device an address of the
// local /24 (the assignment, broadcast twice out of the chosen interface from
// the PC's own address) and starts the automatic firmware upgrade of a
// connected device that announces an older firmware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "model/device_record.h"

namespace jyt::net {

inline constexpr uint16_t kDiscoveryPort = 44888;
inline constexpr size_t kMaxDatagram = 1024;
// Payload bytes an announce must carry: everything up to the texts. The texts
// themselves may be cut short by the datagram's end.
inline constexpr size_t kMinAnnouncePayload = 52;

// The announced firmware version word as text ("2.1.4.3") and packed for
// comparisons (0x02010403).
std::string FirmwareVersionText(uint32_t v);
uint32_t PackedFirmwareVersion(uint32_t v);

// A received datagram: handled when it is an announce, else ignored.
void HandleDatagram(const uint8_t* data, size_t size);
// The announce handler: role from the control word, the payload and the number
// of payload bytes that arrived (bytes past them read as 0, texts end there).
void HandleAnnounce(model::Role role, const uint8_t* payload, size_t size);

// A connected device's live connection is the authority: an announce that
// differs from its record (address, names, role, channel, an older firmware)
// changes nothing by itself. The device is asked on its connection (at most
// once every kAnnounceAskGapMs) and its reply brings the values; only when it
// does not answer within kAnnounceAnswerMs (a restart without a word) is the
// connection ended and the announce taken as any other.
inline constexpr int kAnnounceAskGapMs = 3000;
inline constexpr int kAnnounceAnswerMs = 1500;
// Settles the questions whose answer came or whose time ran out; the
// discovery thread calls it at least five times a second.
void CheckAnnounceAnswers();
void SetAnnounceAnswerMsForTest(int ms);  // 0 restores kAnnounceAnswerMs

// Where assignment frames go: by default out of the discovery socket as a
// limited broadcast on the chosen interface. Tests capture them here.
using FrameSender = std::function<void(const uint8_t* frame, size_t size)>;
void SetAssignmentSender(FrameSender sender);  // null restores the default

// The texts of the notice shown when no free channel is left for a transmitter
// whose channel another one owns. The user interface hands them in (from its
// text catalogue, looked up at the time of the notice); until then the notice
// is shown with empty texts.
struct ChannelErrorTexts {
    std::string text;
    std::string caption;
};
using ChannelErrorTextsFn = std::function<ChannelErrorTexts()>;
void SetChannelErrorTexts(ChannelErrorTextsFn texts);  // null: empty texts

// Takes UDP 44888 for this program alone (no address reuse: a second copy of
// any user finds it taken) before anything is sent; StartDiscovery then uses
// this socket. False, with why, when the port cannot be had exclusively.
bool ReserveDiscoveryPort(std::string* why);

// Opens UDP 44888 (or takes the reserved socket) and starts the discovery thread; false when the port cannot
// be opened. StopDiscovery ends the thread and closes the socket.
bool StartDiscovery();
void StopDiscovery();

}  // namespace jyt::net
