// SPDX-License-Identifier: GPL-3.0-or-later
// One simulated extender: its settings and how it answers the program. Pure
// logic without sockets, so the layouts can be tested on their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tools/extender-sim/device_frames.h"

namespace jyt::sim {

// Ways a device can be told to misbehave (a set of bits).
enum Misbehave : uint32_t {
    kSilent = 1,       // after connecting, sends nothing at all
    kSplit = 2,        // every frame in two sends: 20 bytes, then the rest
    kPack = 4,         // every frame of one round in a single send
    kStraddle = 8,     // one round in two sends cut inside its last frame
    kGarbage = 16,     // junk bytes before every frame
    kUnassigned = 32,  // connects from an address the program did not assign
    kBadMarker = 64,   // every reply carries 0x21 in byte 5
    kKeepOld = 128,    // takes a firmware image, restarts, comes back with its old version
    kNoReturn = 256,   // takes a firmware image and never comes back
    kSlowRead = 512,   // reads what the program sends at about 3 MB/s
};
// Parses "silent+split" style lists; false on an unknown word.
bool ParseMisbehave(const std::string& text, uint32_t* out);

struct DeviceConfig {
    uint8_t role = 1;  // 1 receiver, 2 transmitter
    std::array<uint8_t, 6> mac{0x02, 0x4A, 0x59, 0x00, 0x00, 0x01};
    std::string model = "JYT-EX100";
    std::string serial = "SN000001";
    std::string name = "Extender";
    uint32_t firmware = 0x03041002;  // version word: 2.1.4.3
    uint32_t vid = 0x1B3F;
    uint32_t pid = 0x2008;
    uint8_t channel = 0;
    uint8_t vga = 0;
    uint8_t hdmi = 0;
    uint8_t monitorState = 1;
    std::string monitorName = "Monitor";
    // Width 1920, height 1080, no bezels; bytes 12-23 are the device's own
    // (the program passes them through), here a 60 Hz refresh rate in byte 12.
    std::array<uint8_t, 24> geometry{0x80, 0x07, 0x38, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 60};
    uint8_t audio = 0;
    uint8_t controlMode = 0;
    uint32_t misbehave = 0;
    uint32_t fromAddress = 0;  // for kUnassigned: network order, 0 = assigned + 100
    std::string netns;         // namespace to open sockets in; empty = current
    std::string interface;     // interface to announce from; empty = the first one up
    enum class Identity { First, Always, Never } identity = Identity::First;

    uint32_t StationId() const { return uint32_t(mac[3]) << 16 | mac[4] << 8 | mac[5]; }
};

// Sets one configuration key ("mac", "name", "channel", ...); false with a
// message when the key or value is not valid.
bool SetDeviceKey(DeviceConfig* c, const std::string& key, const std::string& value, std::string* error);
// "2.1.4.3" or a number (0x03041002) into the version word.
bool ParseFirmware(const std::string& text, uint32_t* word);

class DeviceModel {
public:
    explicit DeviceModel(const DeviceConfig& config) : initial_(config), s_(config) { ResetRuntime(); }

    const DeviceConfig& State() const { return s_; }
    uint32_t StationId() const { return s_.StationId(); }

    // The data of one property as a QUERY reply carries it; empty when the
    // device does not know the property.
    Bytes PropertyData(uint8_t property) const;
    // The records answering a QUERY mask, ascending by number; identity first
    // when asked for or as the identity policy wants for the first reply.
    std::vector<Record> AnswerQuery(uint64_t mask, bool firstReply) const;

    enum class Effect { None, Restart, FactoryReset, Vanish };
    // Applies one record of a SET from the program; note says what changed.
    Effect ApplySet(uint8_t property, const uint8_t* data, size_t size, std::string* note);

    // Announce payload with the device's current address and port.
    Bytes AnnouncePayload(uint32_t address, uint32_t port) const;
    Bytes BuildAnnounce(uint32_t address, uint32_t port, uint8_t seq) const {
        return BuildFrame(net::kXactAnnounce, s_.role, seq, AnnouncePayload(address, port));
    }

    void FactoryReset() { s_ = initial_; ResetRuntime(); }

    bool identify = false;
    std::string identifyText;
    std::array<uint8_t, 56> wallTile{};
    std::array<uint8_t, 48> canvasWindow{};
    uint32_t firmwareBytes = 0;  // length of the last firmware block received

private:
    void ResetRuntime();
    DeviceConfig initial_;
    DeviceConfig s_;
};

// A NUL-terminated text field of size bytes: at most size - 1 bytes of text.
void PutField(uint8_t* field, size_t size, const std::string& text);
std::string GetField(const uint8_t* field, size_t size);

}  // namespace jyt::sim
