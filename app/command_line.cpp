// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include "common/broker_url.h"
#include "common/endpoint.h"
#include "common/version.h"

#include <charconv>

namespace jyt {

namespace {

// "--name VALUE" or "--name=VALUE": true when a is the option; *value empty when missing.
bool ValueOption(const std::vector<std::string>& args, size_t& i, std::string_view name, std::string* value) {
    const std::string& a = args[i];
    // An exact match takes the next argument as the value, whatever it looks like, and moves i
    // onto it so the caller's loop skips it. With nothing left the value becomes empty but the
    // result is still true: judging an empty value is up to the caller.
    if (a == name) {
        *value = i + 1 < args.size() ? args[++i] : std::string();
        return true;
    }
    // The character after the name must be '=', which keeps options with a common beginning apart:
    // for "--mqtt-ca=/x" and the name "--mqtt", a[6] is '-', so there is no match. The size test
    // comes first so that this index exists. "--listen=" matches with an empty value.
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
        *value = a.substr(name.size() + 1);
        return true;
    }
    // Neither i nor *value has been touched here, so calls for several names can be chained on one
    // argument.
    return false;
}

// Accepts a whole decimal number from 1 to 100000 and leaves *out alone otherwise. Zero is refused
// because ProgramOptions uses 0 for "take the default".
bool Count(const std::string& text, int* out) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character that does not fit, so end is compared with the end
    // of the text: "64x" gives v = 64 and is still refused. A number too large for int comes back
    // as an error in ec, not as a wrapped value.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < 1 || v > 100000) return false;
    *out = v;
    return true;
}

}  // namespace

// Walks the arguments once, left to right. The first fault fills o.error and returns at once with
// o half filled, so callers test error before any other field. A repeated option overwrites its
// earlier value, except --listen, which collects them.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
    ProgramOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        // a stays bound to the option's own word after i has moved on to the value, so the
        // branches below can still tell which name was given.
        const std::string& a = args[i];
        std::string value;
        if (ValueOption(args, i, "--listen", &value)) {
            if (!ParseEndpoint(value)) {
                o.error = "--listen needs ADDR:PORT (for example 127.0.0.1:8443, 0.0.0.0:8443 or [::1]:8443), not \"" +
                          value + "\"";
                return o;
            }
            // ParseEndpoint serves only as a check here; the list keeps the text as it was typed.
            o.listen.push_back(value);
        } else if (ValueOption(args, i, "--tls-cert", &o.tlsCert) || ValueOption(args, i, "--tls-key", &o.tlsKey)) {
            if (o.tlsCert.empty() && o.tlsKey.empty()) {
                o.error = "--tls-cert and --tls-key need a file";
                return o;
            }
        } else if (ValueOption(args, i, "--http-max-connections", &value)) {
            if (!Count(value, &o.httpMaxConnections)) {
                o.error = "--http-max-connections needs a number from 1 to 100000";
                return o;
            }
        } else if (ValueOption(args, i, "--http-max-event-clients", &value)) {
            if (!Count(value, &o.httpMaxEventClients)) {
                o.error = "--http-max-event-clients needs a number from 1 to 100000";
                return o;
            }
        } else if (ValueOption(args, i, "--mqtt", &o.mqttUrl)) {
            if (!ParseBrokerUrl(o.mqttUrl)) {
                o.error = "--mqtt needs mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not \"" + o.mqttUrl + "\"";
                return o;
            }
        } else if (ValueOption(args, i, "--mqtt-ca", &o.mqttCa) ||
                   ValueOption(args, i, "--mqtt-credentials", &o.mqttCredentials)) {
            // Two options share this branch, and || tries the second name only when the first did
            // not match, so at most one value is consumed. "--mqtt-ca" and "--mqtt-credentials"
            // part at the ninth character, a against r, so the prefix test cannot confuse them.
            const std::string& file = a.rfind("--mqtt-ca", 0) == 0 ? o.mqttCa : o.mqttCredentials;
            // Only the form is tested: "/etc/ca.pem" passes, "ca.pem" is refused because its
            // meaning would change with the working directory.
            if (file.empty() || file[0] != '/') {
                o.error = std::string(a.rfind("--mqtt-ca", 0) == 0 ? "--mqtt-ca" : "--mqtt-credentials") +
                          " needs an absolute path";
                return o;
            }
        } else if (ValueOption(args, i, "--mqtt-client-id", &o.mqttClientId)) {
            if (!ValidClientId(o.mqttClientId)) {
                o.error = "--mqtt-client-id needs 1 to 64 of A-Z a-z 0-9 . _ -";
                return o;
            }
        } else if (ValueOption(args, i, "--mqtt-site", &o.mqttSite)) {
            if (!ValidTopicLevel(o.mqttSite)) {
                o.error = "--mqtt-site needs one topic level (no / + # or control characters)";
                return o;
            }
        } else if (ValueOption(args, i, "--mqtt-prefix", &o.mqttPrefix) ||
                   ValueOption(args, i, "--mqtt-discovery-prefix", &o.mqttDiscoveryPrefix)) {
            const bool discovery = a.rfind("--mqtt-discovery-prefix", 0) == 0;
            if (!ValidTopicPrefix(discovery ? o.mqttDiscoveryPrefix : o.mqttPrefix)) {
                o.error = std::string(discovery ? "--mqtt-discovery-prefix" : "--mqtt-prefix") +
                          " needs a topic prefix (levels split by /, none empty, no + #, not starting with $)";
                return o;
            }
        } else if (a == "--allow-plain-http") {
            o.allowPlainHttp = true;
        } else if (a == "--metrics-public") {
            o.metricsPublic = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--help" || a == "-h") {
            // Noted only, and the scan goes on: "--help --bogus" comes back with both help and
            // error set.
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--interface" || a.rfind("--interface=", 0) == 0) {
            std::string value;
            if (a == "--interface") {
                if (i + 1 >= args.size()) {
                    o.error = "--interface needs an interface name";
                    return o;
                }
                value = args[++i];
            } else {
                // 12 is the length of "--interface=", so "--interface=eth1" gives "eth1".
                value = a.substr(12);
            }
            if (value.empty()) {
                o.error = "--interface needs an interface name";
                return o;
            }
            o.interfaceName = value;
        } else if (a == "--control-socket" || a.rfind("--control-socket=", 0) == 0) {
            std::string value;
            if (a == "--control-socket") {
                // Without a next argument value stays empty, and the test below refuses it along
                // with relative paths.
                if (i + 1 < args.size()) value = args[++i];
            } else {
                value = a.substr(17);
            }
            if (value.empty() || value[0] != '/') {
                o.error = "--control-socket needs an absolute path";
                return o;
            }
            o.controlSocket = value;
        } else {
            // ReadConfigFile compares against this exact text to recognise an unknown key. Change
            // the wording in both places, or such a key is no longer reported as an unknown
            // setting.
            o.error = "unknown argument: " + a;
            return o;
        }
    }
    // Tested after the loop because --headless may come later than --control-socket. With --help
    // or --version the rule is waived, so the text asked for is still shown.
    if (!o.controlSocket.empty() && !o.headless && !o.help && !o.version)
        o.error = "--control-socket is an option of --headless";
    return o;
}

ProgramOptions ParseProgramOptions(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 to leave out the program's name; an argc of 0 gives an empty list.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return ParseProgramOptions(args);
}

std::string ProgramVersionText() { return "JytQoax " + ProgramVersion() + "\n"; }

// DaemonHelpText cuts its option list out of this text, so the layout matters: a line that is
// exactly "Options:", entries that start with two blanks and "--", continuation lines indented
// further, and an empty line after the last entry. It also removes "(with --headless) " by its
// exact spelling.
std::string ProgramHelpText(const std::string& command) {
    return "Usage: " + command + " [--headless] [--interface NAME] [--listen ADDR:PORT]...\n"
           "Manage HDMI-over-Ethernet extenders: find them on one network interface,\n"
           "give them addresses, route, rename, reboot and upgrade them, and compose\n"
           "and apply video walls.\n"
           "\n"
           "Without options JytQoax opens its window. The first start asks for the\n"
           "network interface and remembers it; later starts take it again while it is\n"
           "there. Only one copy runs per user: a second start brings the running\n"
           "window to the front and exits.\n"
           "\n"
           "Options:\n"
           "  --headless        run without windows: discovery, connections, firmware\n"
           "                    upgrades and the control socket, until SIGTERM or SIGINT\n"
           "  --interface NAME  the network interface of the extenders, for example\n"
           "                    eth1: the window does not ask (and remembers nothing);\n"
           "                    needed with --headless when the machine has more than one\n"
           "  --control-socket PATH  (with --headless) serve the control socket at PATH,\n"
           "                    mode 0660 for the program's group (the system service:\n"
           "                    /run/jytqoax/control.sock, group jytqoax)\n"
           "  --listen ADDR:PORT  serve the network API (HTTP, see docs/http.md) on this\n"
           "                    address; repeatable; off unless given here or stored\n"
           "                    (jytq settings set listen ADDR:PORT)\n"
           "  --tls-cert FILE, --tls-key FILE\n"
           "                    serve the network API over TLS with this certificate\n"
           "                    (chain, PEM) and key\n"
           "  --allow-plain-http  allow plain HTTP on an address other than loopback\n"
           "                    (tokens and requests are readable on the network)\n"
           "  --metrics-public  serve /metrics without a token\n"
           "  --http-max-connections N, --http-max-event-clients N\n"
           "                    the network API's bounds (default 256 and 64)\n"
           "  --mqtt URL        publish to and take commands from an MQTT broker\n"
           "                    (mqtt://HOST[:PORT] or mqtts://HOST[:PORT], see docs/mqtt.md);\n"
           "                    off unless given here or stored (jytq settings set mqtt URL)\n"
           "  --mqtt-ca FILE    the CA certificate (PEM) that signed an mqtts:// broker\n"
           "  --mqtt-credentials FILE  the broker's user name (first line) and password\n"
           "                    (second line); the file must be readable by this user alone\n"
           "  --mqtt-client-id ID  the client ID (default jytqoax-SITE)\n"
           "  --mqtt-prefix TOPIC  the topics' prefix (default jytqoax)\n"
           "  --mqtt-site NAME  this program's site below the prefix (default the host name)\n"
           "  --mqtt-discovery-prefix TOPIC  Home Assistant's discovery prefix\n"
           "                    (default homeassistant)\n"
           "  --help            show this text and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "Control socket: $XDG_RUNTIME_DIR/JytQoax.control (newline-delimited JSON,\n"
           "this user only); the jytq command drives it. See docs/control.md (installed:\n"
           "/usr/share/doc/jytqoax/control.md).\n"
           "\n"
           "Files:\n"
           "  $XDG_DATA_HOME/JYT/JytQoax/store.sqlite3   devices, walls, firmware images\n"
           "  $XDG_STATE_HOME/JYT/JytQoax/jytqoax.log    the log\n"
           "  $XDG_RUNTIME_DIR/JytQoax.lock              the single-instance lock\n"
           "\n"
           "Exit status: 0 after a clean stop (also for a second start), 1 when the\n"
           "program cannot start (store, interface, socket), 2 on bad usage.\n";
}

}  // namespace jyt
