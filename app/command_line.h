// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line: `JytQoax [--headless] [--interface NAME]
// [--control-socket PATH]`, the network API's options,
// `--help` and `--version`. Parsed before anything else starts, so --help and
// --version work without a display and without touching the store.
#pragma once

#include <string>
#include <vector>

namespace jyt {

struct ProgramOptions {
    bool headless = false;
    bool help = false;
    bool version = false;
    std::string interfaceName;  // --interface NAME; empty: remembered or asked (window), the only one (headless)
    // --control-socket PATH (headless): a socket shared with the program's
    // group at PATH instead of the user's own; empty: the user's.
    std::string controlSocket;
    // The network API (docs/http.md); an option given here wins over the stored setting.
    std::vector<std::string> listen;  // --listen ADDR:PORT, repeatable
    std::string tlsCert, tlsKey;      // --tls-cert FILE, --tls-key FILE
    bool allowPlainHttp = false;      // --allow-plain-http
    bool metricsPublic = false;       // --metrics-public
    int httpMaxConnections = 0;       // --http-max-connections N (0: the default)
    int httpMaxEventClients = 0;      // --http-max-event-clients N (0: the default)
    // The MQTT bridge (docs/mqtt.md); as for the network API, an option given
    // here wins over the stored setting of the same name.
    std::string mqttUrl;              // --mqtt mqtt://HOST[:PORT] | mqtts://HOST[:PORT]
    std::string mqttCa;               // --mqtt-ca FILE (mqtts://: the broker's CA, PEM)
    std::string mqttCredentials;      // --mqtt-credentials FILE (user, password; this user's alone)
    std::string mqttClientId;         // --mqtt-client-id ID
    std::string mqttPrefix;           // --mqtt-prefix TOPIC (default jytqoax)
    std::string mqttSite;             // --mqtt-site NAME (default the host name)
    std::string mqttDiscoveryPrefix;  // --mqtt-discovery-prefix TOPIC (default homeassistant)
    std::string error;          // non-empty: bad usage, with what was wrong
};

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);
ProgramOptions ParseProgramOptions(int argc, char** argv);

// The help text; its usage line names the command as it was started (jytqoax
// when installed, JytQoax in the build folder).
std::string ProgramHelpText(const std::string& command = "JytQoax");
// "JytQoax VERSION" (the build's version).
std::string ProgramVersionText();

}  // namespace jyt
