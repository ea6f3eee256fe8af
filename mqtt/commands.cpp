// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/commands.h"

#include <charconv>

#include "common/utf8.h"
#include "control/handler.h"
#include "control/request.h"

namespace jyt::mqtt {
namespace {

using nlohmann::json;

// Turns one MQTT message into a Command that holds either a control request line or an error
// reply, and runs nothing itself. ParseCommand strips the base from the topic; a whole request
// passes on as it came, while wall, scene and device topics are rebuilt as JSON requests. Device
// topics go on to DeviceCommand, which asks the CommandLookup where the payload alone does not
// settle the request.
Command Refused(const json& id, std::string_view code, std::string message) {
    Command c;
    c.refusal = control::ErrorReply(id, code, message);
    return c;
}

// dump() without an indent writes no line breaks and escapes those inside strings, so a name with
// a newline still gives one line.
Command Line(json request) {
    Command c;
    c.line = request.dump();
    return c;
}

// The whole text must be one decimal integer from lo to hi, both included. from_chars skips no
// spaces and takes no plus sign, and end must reach the text's end, so "12a" gives nullopt, as
// does a number too big for int.
std::optional<int> Number(std::string_view text, int lo, int hi) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return std::nullopt;
    return v;
}

// ON/OFF as home automation sends it, also true/false and 1/0.
std::optional<bool> OnOff(std::string_view text) {
    // The match is exact: "On" fits neither list and gives nullopt, which callers can tell from
    // false.
    for (const char* w : {"ON", "on", "true", "1"})
        if (text == w) return true;
    for (const char* w : {"OFF", "off", "false", "0"})
        if (text == w) return false;
    return std::nullopt;
}

Command DeviceCommand(uint32_t device, std::string_view what, std::string_view payload, const json& id,
                      const CommandLookup& lookup) {
    // Replies and names use this text, since dump() throws on invalid UTF-8; fixed words and
    // numbers are matched on the raw payload.
    const std::string text = ValidUtf8(payload);
    if (what == "source") {
        // An unset lookup counts as finding nothing; calling an empty std::function would throw.
        const std::optional<uint32_t> tx = lookup.transmitterNamed ? lookup.transmitterNamed(text) : std::nullopt;
        if (!tx) return Refused(id, "unknown-source", "no transmitter is shown as \"" + text + "\"");
        return Line({{"request", "route"}, {"id", id}, {"receiver", device}, {"transmitter", *tx}});
    }
    if (what == "channel") {
        // Out of range is the control handler's refusal; a word is ours.
        int v = 0;
        // 42 parses and goes on as a channel; "4x" or a number too big for int is refused here.
        auto [end, ec] = std::from_chars(payload.data(), payload.data() + payload.size(), v);
        if (payload.empty() || ec != std::errc() || end != payload.data() + payload.size())
            return Refused(id, "bad-value", "a channel is a number from 0 to 9, not \"" + text + "\"");
        return Line({{"request", "route"}, {"id", id}, {"receiver", device}, {"channel", v}});
    }
    if (what == "name") return Line({{"request", "rename"}, {"id", id}, {"device", device}, {"name", text}});
    if (what == "identify") {
        std::optional<bool> on = OnOff(payload);
        // PRESS carries no state of its own, so the request asks for the opposite of the present
        // one: a device that identifies now gets on = false.
        if (!on && payload == "PRESS") {
            const std::optional<bool> now = lookup.identifying ? lookup.identifying(device) : std::nullopt;
            if (!now) return Refused(id, "unknown-device", "no device " + std::to_string(device) + " is known");
            on = !*now;
        }
        if (!on) return Refused(id, "bad-value", "identify takes ON, OFF or PRESS, not \"" + text + "\"");
        return Line({{"request", "identify"}, {"id", id}, {"device", device}, {"on", *on}});
    }
    if (what == "audio") {
        const std::optional<bool> on = OnOff(payload);
        if (!on) return Refused(id, "bad-value", "audio takes ON or OFF, not \"" + text + "\"");
        return Line({{"request", "audio"}, {"id", id}, {"device", device}, {"on", *on}});
    }
    if (what == "reboot") {
        if (payload != "PRESS") return Refused(id, "bad-value", "reboot takes PRESS, not \"" + text + "\"");
        return Line({{"request", "reboot"}, {"id", id}, {"device", device}});
    }
    if (what == "update") {
        if (payload != "INSTALL") return Refused(id, "bad-value", "update takes INSTALL, not \"" + text + "\"");
        const std::string image = lookup.rememberedImage ? lookup.rememberedImage(device) : std::string();
        if (image.empty())
            return Refused(id, "no-image", "no firmware image is remembered for device " + std::to_string(device) +
                                               "'s role; upgrade it once with an image");
        return Line({{"request", "upgrade"}, {"id", id}, {"device", device}, {"image", image}});
    }
    return Refused(id, "unknown-topic", "no command " + ValidUtf8(what));
}

}  // namespace

Command ParseCommand(const Topics& t, std::string_view topic, std::string_view payload, const CommandLookup& lookup) {
    const std::string base = t.base + "/";
    // base ends in a slash, so "jytqoax/home" does not match "jytqoax/home2/request", and at least
    // one character must follow it.
    if (topic.size() <= base.size() || topic.compare(0, base.size(), base) != 0)
        return Refused(nullptr, "unknown-topic", "the topic " + ValidUtf8(topic.substr(0, 256)) + " is outside " + t.base);
    const std::string_view rel = topic.substr(base.size());
    const json id = std::string(rel.substr(0, control::kMaxIdBytes));  // a set command's result names its topic
    if (rel == "request") {
        if (payload.size() > control::kMaxRequestBytes)
            return Refused(nullptr, "too-long", "a request is at most " + std::to_string(control::kMaxRequestBytes) + " bytes");
        Command c;
        c.fromRequestTopic = true;
        // Parsed just to refuse a malformed request at once; the payload itself goes on unchanged.
        const control::ParsedRequest parsed = control::ParseRequest(payload);
        if (!parsed.request) {
            c.refusal = control::ParseErrorReply(parsed);
            return c;
        }
        c.line = std::string(payload);
        return c;
    }
    if (payload.size() > kMaxSetPayloadBytes)
        return Refused(id, "too-long", "a command payload is at most " + std::to_string(kMaxSetPayloadBytes) + " bytes");
    if (rel == "walls/apply") {
        const std::optional<int> wall = Number(payload, 0, 1 << 30);
        if (!wall) return Refused(id, "bad-value", "walls/apply takes a wall number, not \"" + ValidUtf8(payload) + "\"");
        return Line({{"request", "apply"}, {"id", id}, {"wall", *wall}});
    }
    if (rel == "scenes/apply") return Line({{"request", "scene-apply"}, {"id", id}, {"scene", ValidUtf8(payload)}});
    // device/ID/WHAT/set
    if (rel.rfind("device/", 0) == 0 && rel.size() > 11 && rel.substr(rel.size() - 4) == "/set") {
        // "device/" has 7 characters and "/set" 4, hence 11. "device/12/source/set" has 20, so
        // middle is the 9 from position 7, "12/source", which splits into device 12 and "source".
        // The size test keeps out "device/set", where both parts would share one slash.
        const std::string_view middle = rel.substr(7, rel.size() - 11);
        const size_t slash = middle.find('/');
        if (slash != std::string_view::npos) {
            const std::optional<int> device = Number(middle.substr(0, slash), 1, 0x7fffffff);
            const std::string_view what = middle.substr(slash + 1);
            if (!device) return Refused(id, "unknown-device", "no device " + ValidUtf8(middle.substr(0, slash)));
            // A further slash, as in device/12/a/b/set, falls through to the refusal below.
            if (what.find('/') == std::string_view::npos) return DeviceCommand(uint32_t(*device), what, payload, id, lookup);
        }
    }
    return Refused(id, "unknown-topic", "no command on " + ValidUtf8(rel.substr(0, 256)));
}

}  // namespace jyt::mqtt
