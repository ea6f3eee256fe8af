// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mqtt_bridge.h"

#include <unistd.h>

#include "common/broker_url.h"
#include "model/mqtt_record.h"

namespace jyt {
namespace {

// An empty option counts as not given, so an empty text on the command line falls back to the
// stored setting instead of blanking it.
std::string Either(const std::string& given, std::string_view setting) {
    return !given.empty() ? given : model::mqtt::ReadSetting(setting);
}

// The buffer starts zeroed and the call gets one byte less than its size, so the text ends in a
// null even when the name is cut. A machine called "rack1.hall" gives "rack1"; a failed call or a
// label that is no valid topic level gives "jytqoax".
std::string HostName() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return "jytqoax";
    std::string name = buf;
    // The first label: a topic level, and what people call the machine.
    name = name.substr(0, name.find('.'));
    return ValidTopicLevel(name) ? name : "jytqoax";
}

}  // namespace

// With no broker URL this returns true with *wanted false and leaves *out alone, so a caller has
// to look at *wanted before it uses *out.
bool MqttBridgeOptions(const ProgramOptions& o, mqtt::BridgeOptions* out, bool* wanted, std::string* error) {
    const std::string url = Either(o.mqttUrl, "mqtt");
    *wanted = !url.empty();
    if (url.empty()) return true;
    const std::optional<BrokerUrl> u = ParseBrokerUrl(url);
    if (!u) {
        *error = "the broker URL \"" + url + "\" is no mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
        return false;
    }
    // Filled locally and moved to *out at the end, so a failure half way leaves the caller's
    // options as they were.
    mqtt::BridgeOptions b;
    b.host = u->host;
    b.port = u->port;
    b.tls = u->tls;
    b.caFile = Either(o.mqttCa, "mqtt-ca");
    if (const std::string file = Either(o.mqttCredentials, "mqtt-credentials"); !file.empty())
        if (!mqtt::ReadCredentials(file, &b.user, &b.password, error)) return false;
    b.prefix = Either(o.mqttPrefix, "mqtt-prefix");
    if (b.prefix.empty()) b.prefix = "jytqoax";
    b.site = Either(o.mqttSite, "mqtt-site");
    if (b.site.empty()) b.site = HostName();
    b.discoveryPrefix = Either(o.mqttDiscoveryPrefix, "mqtt-discovery-prefix");
    if (b.discoveryPrefix.empty()) b.discoveryPrefix = "homeassistant";
    b.clientId = Either(o.mqttClientId, "mqtt-client-id");
    // Derived from the site, so the site must be settled first. Each character that is not valid
    // in a client ID becomes an underscore.
    if (b.clientId.empty()) {
        b.clientId = "jytqoax-" + b.site;
        for (char& c : b.clientId)
            if (!ValidClientId(std::string(1, c))) c = '_';
        // "jytqoax-" takes 8 of the 64 bytes, which leaves 56 for the site.
        if (b.clientId.size() > 64) b.clientId.resize(64);
    }
    // The stored texts were checked when stored; these checks catch an older store.
    if (!ValidTopicPrefix(b.prefix) || !ValidTopicLevel(b.site) || !ValidTopicPrefix(b.discoveryPrefix) ||
        !ValidClientId(b.clientId)) {
        *error = "the stored MQTT prefix, site, discovery prefix or client ID is unusable (jytq settings)";
        return false;
    }
    *out = std::move(b);
    return true;
}

// *notice is written only once the bridge has started, so the caller passes it in empty.
bool StartMqttBridge(const ProgramOptions& options, std::string* error, std::string* notice) {
    mqtt::BridgeOptions b;
    bool wanted = false;
    if (!MqttBridgeOptions(options, &b, &wanted, error)) return false;
    if (!wanted) return true;
    if (!mqtt::StartBridge(b, error)) return false;
    *notice = "MQTT to " + std::string(b.tls ? "mqtts://" : "mqtt://") + b.host + ":" + std::to_string(b.port) +
              " under " + b.prefix + "/" + b.site;
    return true;
}

}  // namespace jyt
