// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/mqtt_record.h"

#include "store/store.h"

namespace jyt::model::mqtt {
namespace {

// Reads and writes the bridge's settings through one table that pairs each outer name with the
// store's value name. Every value is text; a name outside the table reads as empty and is refused
// on writing. The list of names follows the table's order.
struct Stored {
    std::string_view setting, value;
};
// The setting names on the wire and the value names in the store.
constexpr Stored kStored[] = {
    {"mqtt", "Url"},
    {"mqtt-ca", "CaFile"},
    {"mqtt-credentials", "CredentialsFile"},
    {"mqtt-client-id", "ClientId"},
    {"mqtt-prefix", "Prefix"},
    {"mqtt-site", "Site"},
    {"mqtt-discovery-prefix", "DiscoveryPrefix"},
};

const Stored* Find(std::string_view name) {
    for (const Stored& s : kStored)
        if (s.setting == name) return &s;
    return nullptr;
}

}  // namespace

const std::vector<std::string_view>& Settings() {
    // Built once, on the first call; the views point at string literals and so stay valid.
    static const std::vector<std::string_view> all = [] {
        std::vector<std::string_view> v;
        for (const Stored& s : kStored) v.push_back(s.setting);
        return v;
    }();
    return all;
}

bool IsSetting(std::string_view name) { return Find(name) != nullptr; }

std::string ReadSetting(std::string_view name) {
    const Stored* s = Find(name);
    if (!s) return {};
    return store::GetString(kMqttKey, s->value).value_or(std::string());
}

bool WriteSetting(std::string_view name, std::string_view value) {
    const Stored* s = Find(name);
    if (!s) return false;
    // A false from the delete still counts as success when the value is not there afterwards.
    if (value.empty()) return store::DeleteValue(kMqttKey, s->value) || !store::GetString(kMqttKey, s->value);
    return store::SetString(kMqttKey, s->value, value);
}

}  // namespace jyt::model::mqtt
