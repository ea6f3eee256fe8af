// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/topics.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace jyt::mqtt {
namespace {

using nlohmann::json;

// Builds the MQTT messages for devices and scenes from their JSON objects: current values on the
// site's own topics, and configs that tell Home Assistant which of those topics to read and write.
// SourceOptions makes the labels that DeviceDiscovery offers and DeviceMessages reports, so both
// need the same list, or a receiver may show a source its select does not offer. Config completes
// each discovery payload, and NodeId keeps the IDs of one site apart from those of another base.
std::string Safe(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
    return out;
}

// A stable 32-bit FNV-1a of the lower-cased name: scene names are unique
// without regard to case, their safe forms need not be.
std::string NameHash(const std::string& name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        // Lower-casing each byte first gives "A" and "a" the same hash, e40c292c. The hash is part
        // of a scene's unique_id, so a change here would make Home Assistant see new entities.
        h ^= uint32_t(std::tolower(c));
        h *= 16777619u;
    }
    // Eight hex digits, with leading zeros, and the terminating null.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", h);
    return buf;
}

bool IsReceiver(const json& d) { return d.value("role", "") == "rx"; }

// A missing key, a null or a value of another type reads as empty. d.value() would throw on a
// null, as it falls back on its default just for a missing key.
std::string Text(const json& d, const char* key) {
    const json* v = d.contains(key) ? &d[key] : nullptr;
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

json Availability(const Topics& t) { return json::array({{{"topic", t.Status()}}}); }

// Every entity of a device carries this same block; its identifiers are what lets Home Assistant
// group them under one device.
json DeviceObject(const Topics& t, const json& d) {
    const uint32_t id = d.value("device", 0u);
    const std::string name = Text(d, "name");
    json o = {
        {"identifiers", json::array({NodeId(t) + "_" + std::to_string(id)})},
        {"name", name.empty() ? (IsReceiver(d) ? "Receiver " : "Transmitter ") + std::to_string(id) : name},
        {"model", Text(d, "model")},
        {"manufacturer", "JytQoax"},
        {"sw_version", Text(d, "firmware")},
        {"suggested_area", t.site},
    };
    // The MAC is lower-cased so that one address gives the same text however the record writes it.
    // An empty MAC or serial is left out, so that devices without one do not share an empty value.
    if (const std::string mac = Text(d, "mac"); !mac.empty()) {
        std::string lower = mac;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        o["connections"] = json::array({json::array({"mac", lower})});
    }
    if (const std::string serial = Text(d, "serial"); !serial.empty()) o["serial_number"] = serial;
    return o;
}

// For component "select" and object "12_source" the topic is
// homeassistant/select/jytqoax_home/12_source/config, given the default prefixes and the site
// "home". It is retained, so a Home Assistant that subscribes later still gets it.
Message Config(const Topics& t, const std::string& component, const std::string& object, json payload) {
    payload["availability"] = Availability(t);
    payload["qos"] = 1;
    return {t.discovery + "/" + component + "/" + NodeId(t) + "/" + object + "/config", payload.dump(), true};
}

}  // namespace

Topics MakeTopics(const std::string& prefix, const std::string& site, const std::string& discovery) {
    return {prefix + "/" + site, discovery, site};
}

std::string NodeId(const Topics& t) { return Safe(t.base); }

std::vector<SourceOption> SourceOptions(const std::vector<json>& transmitters) {
    std::vector<SourceOption> out;
    std::map<std::string, int> uses;
    // The names are counted before any label is made, so the first of two equal names gets its ID
    // too: "Cam" on devices 3 and 5 becomes "Cam (3)" and "Cam (5)".
    for (const json& d : transmitters) uses[Text(d, "name")]++;
    for (const json& d : transmitters) {
        const uint32_t id = d.value("device", 0u);
        std::string name = Text(d, "name");
        if (name.empty()) name = "Transmitter " + std::to_string(id);
        else if (uses[Text(d, "name")] > 1 || name == kNoSource) name += " (" + std::to_string(id) + ")";
        out.push_back({name, id, d.value("channel", 0)});
    }
    return out;
}

std::optional<std::string> SourceOf(const std::vector<SourceOption>& options, int channel) {
    for (const SourceOption& o : options)
        if (o.channel == channel) return o.label;
    return std::nullopt;
}

std::vector<Message> DeviceMessages(const Topics& t, const json& d, const std::vector<SourceOption>& sources,
                                    const std::string& latestVersion, const UpdateProgress& progress) {
    const uint32_t id = d.value("device", 0u);
    const std::string firmware = Text(d, "firmware");
    std::vector<Message> out = {
        {t.DeviceState(id), d.dump(), true},
        {t.Value(id, "name"), Text(d, "name"), true},
        {t.Value(id, "channel"), std::to_string(d.value("channel", 0)), true},
        {t.Value(id, "state"), Text(d, "state"), true},
        {t.Value(id, "firmware"), firmware, true},
        {t.Device(id) + "/connectivity", d.value("connected", false) ? "online" : "offline", true},
    };
    // The source comes from the other devices' channels: when a transmitter changes its name or
    // channel, this value can change although the receiver's own object did not.
    if (IsReceiver(d)) out.push_back({t.Device(id) + "/source", SourceOf(sources, d.value("channel", 0)).value_or(kNoSource), true});
    out.push_back(UpdateMessage(t, id, firmware, latestVersion, progress));
    return out;
}

Message UpdateMessage(const Topics& t, uint32_t id, const std::string& installed, const std::string& latestVersion,
                      const UpdateProgress& progress) {
    // Equal versions mean no update to Home Assistant: with "1.2" installed and no latest version,
    // both fields say "1.2".
    json update = {
        {"installed_version", installed},
        {"latest_version", latestVersion.empty() ? installed : latestVersion},
        {"title", "Firmware"},
        {"in_progress", progress.inProgress},
    };
    // A percent of 130 is sent as 100; outside an upgrade the key is absent.
    if (progress.inProgress) update["update_percentage"] = std::clamp(progress.percent, 0, 100);
    return {t.Device(id) + "/update", update.dump(), true};
}

std::vector<Message> RemovedDeviceMessages(const Topics& t, uint32_t id) {
    // The broker keeps the last retained value, so without this message a removed device could go
    // on showing "online".
    return {{t.Device(id) + "/connectivity", "offline", true}};
}

std::vector<Message> DeviceDiscovery(const Topics& t, const json& d, const std::vector<SourceOption>& sources) {
    const uint32_t id = d.value("device", 0u);
    const std::string key = std::to_string(id);
    const std::string unique = NodeId(t) + "_" + key + "_";
    const json device = DeviceObject(t, d);
    std::vector<Message> out;
    // Source of device 12 at jytqoax/home gets the unique_id jytqoax_home_12_source. Home
    // Assistant knows an entity by that ID, so renaming a job makes a new one.
    const auto add = [&](const std::string& component, const std::string& job, json payload) {
        payload["unique_id"] = unique + job;
        payload["object_id"] = unique + job;
        payload["device"] = device;
        out.push_back(Config(t, component, key + "_" + job, std::move(payload)));
    };
    if (IsReceiver(d)) {
        // Starts as an array because a plain json would stay null, not [], when there are no
        // transmitters.
        json options = json::array();
        for (const SourceOption& o : sources) options.push_back(o.label);
        add("select", "source", {{"name", "Source"}, {"options", options}, {"state_topic", t.Device(id) + "/source"},
                                 {"command_topic", t.Set(id, "source")}, {"icon", "mdi:video-input-hdmi"}});
        add("button", "identify", {{"name", "Identify"}, {"device_class", "identify"},
                                   {"command_topic", t.Set(id, "identify")}, {"payload_press", "PRESS"},
                                   {"entity_category", "config"}});
    }
    // From here on the configs are for both roles. PRESS here and INSTALL below must stay the
    // words DeviceCommand accepts.
    add("button", "reboot", {{"name", "Reboot"}, {"device_class", "restart"}, {"command_topic", t.Set(id, "reboot")},
                             {"payload_press", "PRESS"}, {"entity_category", "config"}});
    // online and offline must match what DeviceMessages and RemovedDeviceMessages publish.
    add("binary_sensor", "connectivity", {{"name", "Connection"}, {"device_class", "connectivity"},
                                          {"state_topic", t.Device(id) + "/connectivity"}, {"payload_on", "online"},
                                          {"payload_off", "offline"}, {"entity_category", "diagnostic"}});
    add("update", "firmware", {{"name", "Firmware"}, {"device_class", "firmware"},
                               {"state_topic", t.Device(id) + "/update"}, {"command_topic", t.Set(id, "update")},
                               {"payload_install", "INSTALL"}, {"entity_category", "config"}});
    add("sensor", "channel", {{"name", "Channel"}, {"state_topic", t.Value(id, "channel")}, {"icon", "mdi:numeric"}});
    add("sensor", "state", {{"name", "State"}, {"state_topic", t.Value(id, "state")}, {"entity_category", "diagnostic"}});
    return out;
}

std::vector<Message> SceneDiscovery(const Topics& t, const std::vector<std::string>& scenes) {
    std::vector<Message> out;
    for (const std::string& name : scenes) {
        const std::string job = "scene_" + NameHash(name);
        // All scenes share one command topic; payload_on, the unaltered name, tells ParseCommand's
        // scene-apply request which one is meant.
        json payload = {{"name", name}, {"unique_id", NodeId(t) + "_" + job}, {"object_id", NodeId(t) + "_" + job},
                        {"command_topic", t.SceneApply()}, {"payload_on", name}, {"icon", "mdi:palette"}};
        out.push_back(Config(t, "scene", job, std::move(payload)));
    }
    return out;
}

}  // namespace jyt::mqtt
