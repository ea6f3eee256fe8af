// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/extender-sim/device.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "devices/firmware.h"
#include "net/properties.h"

namespace jyt::sim {

using namespace jyt::net;

// Holds the state of one simulated device and turns it into protocol bytes. SetDeviceKey fills a
// DeviceConfig from text; DeviceModel then answers queries from its copy s_, applies set requests
// to it and builds the announcement. ApplySet writes the fields that PropertyData reads, so the
// offsets in the two must agree. A restart or disappearance is only returned as an Effect, for the
// caller to carry out. Text travels in fixed fields: PutField zero-fills and keeps a final NUL, so
// its size must be at least 1, and GetField reverses it.
void PutField(uint8_t* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    // One byte is kept for the NUL. With size 3, an "a" followed by two two-byte letters starts at
    // n = 2, which is inside the first letter, so the loop backs up to 1 and only "a" is stored.
    size_t n = std::min(text.size(), size - 1);
    // Never cut inside a UTF-8 sequence.
    while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, text.data(), n);
}

// A field with no NUL is taken at its full size, so the read never leaves the field.
std::string GetField(const uint8_t* field, size_t size) {
    const void* nul = std::memchr(field, 0, size);
    size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - field) : size;
    return std::string(reinterpret_cast<const char*>(field), n);
}

// Reads words joined by + into a bit mask. Any unknown word fails the whole text and leaves *out
// untouched; "none" adds no bit and does not cancel other words.
bool ParseMisbehave(const std::string& text, uint32_t* out) {
    static const struct { const char* word; uint32_t bit; } kWords[] = {
        {"silent", kSilent}, {"split", kSplit},     {"pack", kPack},           {"straddle", kStraddle},
        {"garbage", kGarbage}, {"unassigned", kUnassigned}, {"badmarker", kBadMarker},
        {"keepold", kKeepOld}, {"noreturn", kNoReturn}, {"slowread", kSlowRead}, {"none", 0},
    };
    uint32_t bits = 0;
    size_t at = 0;
    // The comparison includes the end so that an empty last word is still checked: both "" and
    // "split+" fail, while "split+pack" stops once at has moved to 11, past the size of 10.
    while (at <= text.size()) {
        size_t end = text.find('+', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        bool known = false;
        for (const auto& w : kWords)
            if (word == w.word) { bits |= w.bit; known = true; }
        if (!known) return false;
        at = end + 1;
    }
    *out = bits;
    return true;
}

bool ParseFirmware(const std::string& text, uint32_t* word) {
    unsigned a, b, c, d;
    char tail;
    // The extra %c catches trailing text: it would make the count 5, and the text then fails as a
    // plain number too, because strtoul stops at the first dot.
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4) {
        if (a > 0xFFF || b > 0xF || c > 0xFF || d > 0xFF) return false;
        *word = a | b << 12 | c << 16 | d << 24;
        return true;
    }
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // Empty text needs its own test, since strtoul reads it as 0 with nothing left over. Base 0
    // also accepts 0x for hexadecimal and a leading 0 for octal.
    if (text.empty() || *end || v > 0xFFFFFFFFul) return false;
    *word = uint32_t(v);
    return true;
}

namespace {

// The whole text must be a number no larger than max; otherwise *out keeps its value.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* out) {
    char* end = nullptr;
    if (text.empty()) return false;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end || v > max) return false;
    *out = v;
    return true;
}

bool ParseMac(const std::string& text, std::array<uint8_t, 6>* mac) {
    unsigned b[6];
    char tail;
    // Exactly six conversions are wanted: fewer means a missing part, and a seventh means text
    // after the address.
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (b[i] > 255) return false;
        (*mac)[i] = uint8_t(b[i]);
    }
    return true;
}

}  // namespace

// Applies one key to the configuration. On failure it returns false with *error set; on success
// *error is not touched, so the caller must go by the return value.
bool SetDeviceKey(DeviceConfig* c, const std::string& key, const std::string& value, std::string* error) {
    unsigned long n = 0;
    // Returning false lets the lines below write "parse || bad(...)" and pass the result straight
    // on.
    auto bad = [&](const char* what) {
        *error = "bad value for " + key + " (" + what + "): " + value;
        return false;
    };
    auto byte = [&](uint8_t* dst) {
        if (!ParseNumber(value, 255, &n)) return bad("0 to 255");
        *dst = uint8_t(n);
        return true;
    };
    // The offset counts bytes within the geometry block, where each value is a signed 16-bit
    // number, low byte first. Bezels may be negative: -5 is stored as FB FF.
    auto geo = [&](int offset) {
        char* end = nullptr;
        long v = std::strtol(value.c_str(), &end, 0);
        if (value.empty() || *end || v < -32768 || v > 32767) return bad("16-bit number");
        PutLe16(&c->geometry[offset], uint16_t(int16_t(v)));
        return true;
    };
    if (key == "role") {
        if (value == "rx" || value == "1") c->role = 1;
        else if (value == "tx" || value == "2") c->role = 2;
        else return bad("rx or tx");
        return true;
    }
    if (key == "mac") return ParseMac(value, &c->mac) || bad("aa:bb:cc:dd:ee:ff");
    if (key == "model") { c->model = value; return true; }
    if (key == "serial") { c->serial = value; return true; }
    if (key == "name") { c->name = value; return true; }
    if (key == "monitor-name") { c->monitorName = value; return true; }
    if (key == "netns") { c->netns = value; return true; }
    if (key == "if" || key == "interface") { c->interface = value; return true; }
    if (key == "fw" || key == "firmware") return ParseFirmware(value, &c->firmware) || bad("a.b.c.d or a number");
    // The comma expression yields true after the assignment, so a value of 0 still counts as
    // success.
    if (key == "vid") return ParseNumber(value, 0xFFFFFFFFul, &n) ? (c->vid = uint32_t(n), true) : bad("number");
    if (key == "pid") return ParseNumber(value, 0xFFFFFFFFul, &n) ? (c->pid = uint32_t(n), true) : bad("number");
    if (key == "channel") return byte(&c->channel);
    if (key == "vga") return byte(&c->vga);
    if (key == "hdmi") return byte(&c->hdmi);
    if (key == "monitor") return byte(&c->monitorState);
    if (key == "audio") return byte(&c->audio);
    if (key == "mode") return byte(&c->controlMode);
    if (key == "width") return geo(0);
    if (key == "height") return geo(2);
    if (key == "bezel-left") return geo(4);
    if (key == "bezel-top") return geo(6);
    if (key == "bezel-right") return geo(8);
    if (key == "bezel-bottom") return geo(10);
    // This replaces the whole mask, so a "from" key given earlier loses its kUnassigned bit unless
    // the words include "unassigned".
    if (key == "misbehave") return ParseMisbehave(value, &c->misbehave) || bad("silent, split, pack, straddle, garbage, unassigned, badmarker joined by +");
    if (key == "from") {
        in_addr a{};
        if (inet_pton(AF_INET, value.c_str(), &a) != 1) return bad("dotted IPv4 address");
        c->fromAddress = a.s_addr;
        // The bit is added to the mask, so misbehave words given before this key stay in force.
        c->misbehave |= kUnassigned;
        return true;
    }
    if (key == "identity") {
        if (value == "first") c->identity = DeviceConfig::Identity::First;
        else if (value == "always") c->identity = DeviceConfig::Identity::Always;
        else if (value == "never") c->identity = DeviceConfig::Identity::Never;
        else return bad("first, always or never");
        return true;
    }
    *error = "unknown device key: " + key;
    return false;
}

// Clears only what is kept outside s_. Names, channel and modes changed by ApplySet live in s_ and
// are not touched here.
void DeviceModel::ResetRuntime() {
    identify = false;
    identifyText.clear();
    wallTile.fill(0);
    canvasWindow.fill(0);
    firmwareBytes = 0;
}

// Builds the bytes of one property from the current state. An empty result means the property is
// not known, and AnswerQuery then leaves it out.
Bytes DeviceModel::PropertyData(uint8_t property) const {
    Bytes d;
    switch (property) {
        case kPropMonitorStatus:
            // The device's own layout: state in byte 3, the display's name from 12.
            d.assign(44, 0);
            d[3] = s_.monitorState;
            PutField(&d[12], 32, s_.monitorName);
            break;
        case kPropDisplayGeometry:
            d.assign(s_.geometry.begin(), s_.geometry.end());
            break;
        case kPropIdentity:
            d.assign(s_.mac.begin(), s_.mac.end());
            break;
        case kPropControlMode:
            d.assign(4, 0);
            d[0] = s_.controlMode;
            break;
        case kPropChannelIds:
            d.assign(8, 0);
            // The order here is vga, hdmi, then channel at byte 4. The announcement puts the
            // channel first, so the two layouts cannot share code.
            d[0] = s_.vga;
            d[1] = s_.hdmi;
            d[4] = s_.channel;
            break;
        case kPropAudioMode:
            d.assign(4, 0);
            d[0] = s_.audio;
            break;
        case kPropIdentify:
            d.assign(32, 0);
            d[0] = identify ? 1 : 0;
            PutField(&d[4], 28, identifyText);
            break;
        case kPropDeviceNames:
            d.assign(96, 0);
            PutField(&d[0], 32, s_.model);
            PutField(&d[32], 32, s_.serial);
            PutField(&d[64], 32, s_.name);
            break;
        case kPropWallTile:
            d.assign(wallTile.begin(), wallTile.end());
            break;
        case kPropCanvasWindow:
            d.assign(canvasWindow.begin(), canvasWindow.end());
            break;
        default:
            break;
    }
    return d;
}

// Bit n of the mask asks for property n, so a mask of binary 1010 asks for 1 and 3, and records
// come out in rising order. Identity is the exception: it may lead the reply even when not asked
// for, or be withheld even when asked for.
std::vector<Record> DeviceModel::AnswerQuery(uint64_t mask, bool firstReply) const {
    std::vector<Record> out;
    bool identityFirst = s_.identity == DeviceConfig::Identity::Always ||
                         (s_.identity == DeviceConfig::Identity::First && firstReply);
    if (identityFirst) out.push_back({kPropIdentity, PropertyData(kPropIdentity)});
    for (int bit = 0; bit < 64; ++bit) {
        if (!(mask >> bit & 1)) continue;
        // Already sent at the front, so it must not appear a second time.
        if (bit == kPropIdentity && identityFirst) continue;
        if (bit == kPropIdentity && s_.identity == DeviceConfig::Identity::Never) continue;
        Bytes d = PropertyData(uint8_t(bit));
        if (!d.empty()) out.push_back({uint8_t(bit), std::move(d)});
    }
    return out;
}

// Applies one set request and describes the outcome in *note. A payload that is too short stores
// nothing and returns Effect::None; bytes beyond the expected length are ignored, except in a
// firmware block, whose length must match exactly.
DeviceModel::Effect DeviceModel::ApplySet(uint8_t property, const uint8_t* d, size_t n, std::string* note) {
    char buf[160];
    note->clear();
    // True means the case must stop, with the reason already in the note.
    auto tooShort = [&](size_t need) {
        if (n >= need) return false;
        std::snprintf(buf, sizeof buf, "property %u ignored: %zu bytes, %zu expected", property, n, need);
        *note = buf;
        return true;
    };
    switch (property) {
        case kPropDisplayGeometry:
            if (tooShort(24)) break;
            std::copy(d, d + 24, s_.geometry.begin());
            // The cast to int16_t restores the sign: bytes FB FF show as -5, not 65531.
            std::snprintf(buf, sizeof buf, "geometry %d x %d bezels %d %d %d %d", int16_t(d[0] | d[1] << 8),
                          int16_t(d[2] | d[3] << 8), int16_t(d[4] | d[5] << 8), int16_t(d[6] | d[7] << 8),
                          int16_t(d[8] | d[9] << 8), int16_t(d[10] | d[11] << 8));
            *note = buf;
            break;
        case kPropRestart:
            if (tooShort(1)) break;
            *note = (d[0] & 1) ? "factory reset" : "reboot";
            // Bit 0 of the first byte chooses the factory reset. The model's own state is left
            // alone here; the caller acts on the effect.
            return (d[0] & 1) ? Effect::FactoryReset : Effect::Restart;
        case kPropFirmwareBlock: {
            if (tooShort(8)) break;
            // An 8-byte head comes before the image, with the image's length at byte 4, low byte
            // first. A request of 108 bytes must therefore state 100, or the image is not even
            // scanned. The stated length is kept even when the block is rejected.
            firmwareBytes = Le32(d + 4);
            // Accepted only whole and with a header: then the device takes the
            // image's version and reboots into it.
            auto header = firmwareBytes == n - 8 ? devices::ScanImage(d + 8, n - 8) : std::nullopt;
            // The flag in d[2] only adds "forced" to the note; it does not change whether the
            // image is accepted.
            std::snprintf(buf, sizeof buf, "firmware block of %u bytes (%zu received)%s%s", firmwareBytes, n - 8,
                          d[2] ? " forced" : "", header ? ", upgrading" : ", rejected");
            *note = buf;
            if (!header) break;
            // The current and initial configurations both take the new version, so they agree on
            // it. With kKeepOld neither changes, yet the note still says upgrading and the device
            // still restarts, or vanishes under kNoReturn.
            if (!(s_.misbehave & kKeepOld)) s_.firmware = initial_.firmware = header->versionWord;
            return (s_.misbehave & kNoReturn) ? Effect::Vanish : Effect::Restart;
        }
        case kPropControlMode:
            if (tooShort(1)) break;
            s_.controlMode = d[0];
            std::snprintf(buf, sizeof buf, "control mode %u", d[0]);
            *note = buf;
            break;
        case kPropChannelIds:
            // Five bytes are needed because the channel sits at byte 4; bytes 2 and 3 are not
            // read.
            if (tooShort(5)) break;
            s_.vga = d[0];
            s_.hdmi = d[1];
            s_.channel = d[4];
            std::snprintf(buf, sizeof buf, "channel %u hdmi %u vga %u", d[4], d[1], d[0]);
            *note = buf;
            break;
        case kPropAudioMode:
            if (tooShort(1)) break;
            s_.audio = d[0];
            std::snprintf(buf, sizeof buf, "audio %u", d[0]);
            *note = buf;
            break;
        case kPropIdentify:
            if (tooShort(1)) break;
            identify = d[0] != 0;
            // The text is optional: a request of up to 4 bytes clears it. The limit of 28 matches
            // the field that PropertyData sends back.
            identifyText = n > 4 ? GetField(d + 4, std::min<size_t>(n - 4, 28)) : "";
            *note = identify ? "identify on " + identifyText : "identify off";
            break;
        case kPropDeviceNames:
            if (tooShort(96)) break;
            // Three fields of 32 bytes, at the same offsets as in PropertyData. A name that fills
            // all 32 is stored whole, but PutField returns at most 31 bytes of it.
            s_.model = GetField(d, 32);
            s_.serial = GetField(d + 32, 32);
            s_.name = GetField(d + 64, 32);
            *note = "names model=" + s_.model + " serial=" + s_.serial + " name=" + s_.name;
            break;
        case kPropWallTile:
            if (tooShort(56)) break;
            // Stored as raw bytes, so a query returns exactly what was set; the values are decoded
            // only for the note.
            std::copy(d, d + 56, wallTile.begin());
            std::snprintf(buf, sizeof buf, "wall tile tx %u rows %u columns %u tile %u", Le32(d), d[52], d[53], d[54]);
            *note = buf + std::string(" wall ") + GetField(d + 16, 32);
            break;
        case kPropCanvasWindow:
            if (tooShort(48)) break;
            std::copy(d, d + 48, canvasWindow.begin());
            std::snprintf(buf, sizeof buf, "canvas %u x %u window %u,%u %u x %u", Le32(d), Le32(d + 4), Le32(d + 16),
                          Le32(d + 20), Le32(d + 32), Le32(d + 36));
            *note = buf;
            break;
        default:
            // An unknown property changes nothing and is reported only through the note.
            std::snprintf(buf, sizeof buf, "property %u not known", property);
            *note = buf;
            break;
    }
    return Effect::None;
}

// The size is 116 + 32 = 148, the end of the last name field, and bytes that are not set stay
// zero. The address must already be in network order, since it is copied as it stands, while the
// port is written low byte first: 9000 becomes 28 23 00 00.
Bytes DeviceModel::AnnouncePayload(uint32_t address, uint32_t port) const {
    Bytes p(148, 0);
    p[0] = s_.channel;
    p[2] = s_.vga;
    p[3] = s_.hdmi;
    std::copy(s_.mac.begin(), s_.mac.end(), p.begin() + 4);
    std::memcpy(&p[12], &address, 4);  // octets in dotted order = network order
    PutLe32(&p[16], port);
    PutLe32(&p[32], s_.firmware);
    PutLe32(&p[44], s_.vid);
    PutLe32(&p[48], s_.pid);
    PutField(&p[52], 32, s_.model);
    PutField(&p[84], 32, s_.serial);
    PutField(&p[116], 32, s_.name);
    return p;
}

}  // namespace jyt::sim
