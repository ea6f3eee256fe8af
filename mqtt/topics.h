// SPDX-License-Identifier: GPL-3.0-or-later
// What the MQTT bridge publishes, as pure functions of the control
// interface's objects: the topics below PREFIX/SITE, a device's retained
// state (its JSON and one topic per value), the Source select's options and
// Home Assistant's discovery configs. The bridge (mqtt/bridge.h) only sends
// what these return, so every payload is tested without a broker.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace jyt::mqtt {

struct Message {
    std::string topic, payload;
    bool retain = true;
};

struct Topics {
    std::string base;       // PREFIX/SITE
    std::string discovery;  // Home Assistant's prefix, "homeassistant"
    std::string site;       // SITE alone, for names and IDs

    std::string Status() const { return base + "/status"; }
    std::string Request() const { return base + "/request"; }
    std::string Result() const { return base + "/result"; }
    std::string Walls() const { return base + "/walls"; }
    std::string Scenes() const { return base + "/scenes"; }
    std::string WallApply() const { return base + "/walls/apply"; }
    std::string SceneApply() const { return base + "/scenes/apply"; }
    std::string Device(uint32_t id) const { return base + "/device/" + std::to_string(id); }
    std::string DeviceState(uint32_t id) const { return Device(id) + "/state"; }
    std::string Value(uint32_t id, const std::string& name) const { return Device(id) + "/value/" + name; }
    std::string Set(uint32_t id, const std::string& what) const { return Device(id) + "/" + what + "/set"; }
    std::string HomeAssistantStatus() const { return discovery + "/status"; }
};

Topics MakeTopics(const std::string& prefix, const std::string& site, const std::string& discovery);

// One entry of a receiver's Source select: the transmitter and the text
// shown. Names that two transmitters share get their StationID added, so
// each option names one transmitter.
struct SourceOption {
    std::string label;
    uint32_t transmitter = 0;
    int channel = 0;
};
// What a receiver's source topic says when no transmitter is on its channel:
// Home Assistant's word for a select without a state (an empty payload would
// be ignored, leaving the last source shown, and would clear the retained topic).
inline constexpr const char* kNoSource = "None";
// From the "devices" objects of the transmitters, in StationID order. A
// transmitter named "None" gets its StationID added too.
std::vector<SourceOption> SourceOptions(const std::vector<nlohmann::json>& transmitters);
// The option a receiver on channel shows: the first transmitter on that channel, else none.
std::optional<std::string> SourceOf(const std::vector<SourceOption>& options, int channel);

// An upgrade's progress as the update entity shows it.
struct UpdateProgress {
    bool inProgress = false;
    int percent = 0;
};

// The retained state of a known device: PREFIX/SITE/device/ID/state (its
// JSON as "devices" lists it), value/{name,channel,state,firmware}, its
// connectivity (online/offline), for a receiver its source, for both roles
// the update entity's state (latest: the remembered image's version of the
// role, empty when none).
std::vector<Message> DeviceMessages(const Topics& t, const nlohmann::json& device,
                                    const std::vector<SourceOption>& sources, const std::string& latestVersion,
                                    const UpdateProgress& progress);
// The update entity's state: installed and latest version (latest empty:
// none newer than the installed one), an upgrade's progress.
Message UpdateMessage(const Topics& t, uint32_t id, const std::string& installed, const std::string& latestVersion,
                      const UpdateProgress& progress);
// A device whose record went: its connectivity offline, the rest stays as it was.
std::vector<Message> RemovedDeviceMessages(const Topics& t, uint32_t id);

// Home Assistant's discovery configs of a device: a receiver's Source select,
// identify and reboot buttons, connectivity, firmware update, channel and
// state sensors; a transmitter's channel, state, connectivity and update.
std::vector<Message> DeviceDiscovery(const Topics& t, const nlohmann::json& device,
                                     const std::vector<SourceOption>& sources);
// A scene entity per scene name.
std::vector<Message> SceneDiscovery(const Topics& t, const std::vector<std::string>& scenes);

// The node ID of this site's discovery topics: the prefix and site with every
// character other than A-Z a-z 0-9 _ - made '_'.
std::string NodeId(const Topics& t);

}  // namespace jyt::mqtt
