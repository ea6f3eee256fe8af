// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT bridge's stored settings below the key "Mqtt": the broker's URL,
// its CA file, the credentials file, the client ID, the topic prefix, the
// site name and the discovery prefix. `jytq settings` lists them beside the
// network API's; an option on the command line wins over the stored one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jyt::model::mqtt {

inline constexpr std::string_view kMqttKey = "Mqtt";

// The names as `jytq settings` shows them: "mqtt", "mqtt-ca", "mqtt-credentials",
// "mqtt-client-id", "mqtt-prefix", "mqtt-site", "mqtt-discovery-prefix".
const std::vector<std::string_view>& Settings();
bool IsSetting(std::string_view name);

// The stored text ("" when not set).
std::string ReadSetting(std::string_view name);
// Stores it (an empty text removes it); false when the store refused.
bool WriteSetting(std::string_view name, std::string_view value);

}  // namespace jyt::model::mqtt
