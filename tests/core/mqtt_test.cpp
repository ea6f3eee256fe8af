// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT bridge without a broker: the broker URL and topic texts it takes,
// the commands it makes of topics and payloads, the state and Home Assistant
// configs it publishes, its stored settings and options, its credentials file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

#include "app/command_line.h"
#include "app/mqtt_bridge.h"
#include "common/broker_url.h"
#include "control/handler.h"
#include "model/device_record.h"
#include "model/mqtt_record.h"
#include "mqtt/bridge.h"
#include "mqtt/commands.h"
#include "mqtt/topics.h"
#include "store/store.h"
#include "tests/core/temp_store.h"

using namespace jyt;
using nlohmann::json;

namespace {

// Calls the bridge's parsing and message-building functions directly, with JSON devices from
// Receiver and Transmitter and small lambdas in place of live lookups. Incoming topics become
// either a control line or a refusal; device state goes the other way, into messages that are
// checked by topic. Stored settings are written through the control handler with Ask while a
// TempStore is alive, then merged with command line options into BridgeOptions. The expected
// topics are spelled out from the prefix, site and discovery prefix given here, so changing one of
// them breaks those texts.
const mqtt::Topics kTopics = mqtt::MakeTopics("jytqoax", "hall-b", "homeassistant");

// A connected receiver as the message builders take it. The MAC has capital letters, while the
// discovery test expects it in lower case.
json Receiver(uint32_t id, int channel, const std::string& name = "Left") {
    return {{"device", id}, {"role", "rx"}, {"name", name}, {"state", "Connected"}, {"connected", true},
            {"mac", "02:4A:59:00:00:01"}, {"channel", channel}, {"firmware", "2.1.4.3"}, {"model", "JYT-EX100"},
            {"serial", "SN000001"}, {"identify", false}, {"audio", true}};
}
// Unlike a receiver it carries no serial, identify or audio field, and the discovery test expects
// neither a source select nor an identify button for it.
json Transmitter(uint32_t id, int channel, const std::string& name) {
    return {{"device", id}, {"role", "tx"}, {"name", name}, {"state", "Connected"}, {"connected", true},
            {"mac", "02:4A:59:00:01:01"}, {"channel", channel}, {"firmware", "2.1.4.3"}, {"model", "JYT-EX100"}};
}

// A topic that occurs twice keeps its last payload, and the retain flag is lost, so checks on
// either must walk the messages themselves.
std::map<std::string, std::string> ByTopic(const std::vector<mqtt::Message>& v) {
    std::map<std::string, std::string> m;
    for (const mqtt::Message& x : v) m[x.topic] = x.payload;
    return m;
}

// Takes the path of a real control line, from text to text. The session is new for each request,
// so what one request leaves for the next must be in the store or the process, not in the session.
json Ask(const json& request) {
    control::Session s;
    return json::parse(control::HandleLine(request.dump(), s));
}

}  // namespace

TEST(MqttUrl, SchemesHostsAndPorts) {
    // Refused rows give only the text and false; the remaining members are zero and are not read.
    // Without a port the scheme decides: 1883 for mqtt, 8883 for mqtts. The brackets of an IPv6
    // address are dropped from the host, so "[::1]:1884/" gives "::1" and 1884. Ports 0 and 65536
    // lie just outside the accepted range.
    struct Case {
        const char* text;
        bool ok;
        bool tls;
        const char* host;
        int port;
    } cases[] = {
        {"mqtt://broker", true, false, "broker", 1883},
        {"mqtts://broker.example.org", true, true, "broker.example.org", 8883},
        {"mqtt://127.0.0.1:18830", true, false, "127.0.0.1", 18830},
        {"mqtt://[::1]:1884/", true, false, "::1", 1884},
        {"mqtts://[fd00::5]", true, true, "fd00::5", 8883},
        {"mqtt://broker:0", false},
        {"mqtt://broker:65536", false},
        {"mqtt://broker:", false},
        {"mqtt://:1883", false},
        {"mqtt://", false},
        {"http://broker", false},
        {"broker:1883", false},
        {"mqtt://user:pw@broker", false},  // credentials come from a file, never a URL
        {"mqtt://bro ker", false},
        {"mqtt://[::1", false},
        {"mqtt://[::1]x", false},
        {"mqtt://-broker", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto u = ParseBrokerUrl(c.text);
        // An ASSERT, because the lines below dereference the result: a URL wrongly refused must
        // end the test here.
        ASSERT_EQ(u.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(u->tls, c.tls);
        EXPECT_EQ(u->host, c.host);
        EXPECT_EQ(u->port, c.port);
    }
}

TEST(MqttUrl, TopicPrefixesLevelsAndClientIds) {
    // A prefix may span several levels, a level may not hold a slash: "site/floor-2" passes as the
    // first and fails as the second. Wildcards, empty levels, a leading $, control characters and
    // bytes that are not UTF-8 fail as both. The length limit lies between 128 and 129.
    struct Case {
        // A std::string rather than a char pointer, so that the row with a NUL inside keeps its
        // three characters; a pointer would end at "a", which is valid.
        std::string text;
        bool prefix, level;
    } cases[] = {
        {"jytqoax", true, true},
        {"site/floor-2", true, false},
        {"Hall B", true, true},
        {"Säle", true, true},
        {"", false, false},
        {"/jytqoax", false, false},
        {"jytqoax/", false, false},
        {"a//b", false, false},
        {"a/+/b", false, false},
        {"a#", false, false},
        {"$SYS", false, false},
        {std::string("a\0b", 3), false, false},
        {"a\tb", false, false},
        {"\xff\xfe", false, false},
        {std::string(128, 'a'), true, true},
        {std::string(129, 'a'), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ValidTopicPrefix(c.text), c.prefix);
        EXPECT_EQ(ValidTopicLevel(c.text), c.level);
    }
    EXPECT_TRUE(ValidClientId("jytqoax-hall_b.1"));
    EXPECT_FALSE(ValidClientId(""));
    EXPECT_FALSE(ValidClientId("with space"));
    // Client IDs have a length limit of their own: 65 characters are too many here, though a topic
    // prefix may have 128.
    EXPECT_FALSE(ValidClientId(std::string(65, 'a')));
}

TEST(MqttCommands, TopicsAndPayloadsBecomeControlRequests) {
    mqtt::CommandLookup lookup;
    // Sources arrive as labels and leave as StationIDs: "Camera" becomes transmitter 257, and a
    // label without a match is refused as unknown-source.
    lookup.transmitterNamed = [](std::string_view label) -> std::optional<uint32_t> {
        if (label == "Camera") return 257;
        return std::nullopt;
    };
    // Three answers are needed, because PRESS toggles. Device 1 is not identifying, so the request
    // says on; device 2 is, so it says off; device 9 is not known and is refused rather than taken
    // as off.
    lookup.identifying = [](uint32_t id) -> std::optional<bool> {
        if (id == 1) return false;
        if (id == 2) return true;
        return std::nullopt;
    };
    // An empty path stands for no remembered image, which turns INSTALL for device 3 into
    // no-image.
    lookup.rememberedImage = [](uint32_t id) { return id == 1 ? std::string("/srv/fw/rx.bin") : std::string(); };
    // The expected id is the topic below the site, so "jytqoax/hall-b/walls/apply" gives
    // "walls/apply" and an answer can be matched to the topic that caused it.
    struct Case {
        std::string topic, payload;
        json request;        // the control request made, null when refused
        const char* error;   // the refusal's code
    } cases[] = {
        {"jytqoax/hall-b/device/1/source/set", "Camera",
         {{"request", "route"}, {"id", "device/1/source/set"}, {"receiver", 1}, {"transmitter", 257}}, ""},
        {"jytqoax/hall-b/device/1/source/set", "Nobody", nullptr, "unknown-source"},
        {"jytqoax/hall-b/device/1/channel/set", "7",
         {{"request", "route"}, {"id", "device/1/channel/set"}, {"receiver", 1}, {"channel", 7}}, ""},
        // Out of range is left to the control handler's own check.
        {"jytqoax/hall-b/device/1/channel/set", "12",
         {{"request", "route"}, {"id", "device/1/channel/set"}, {"receiver", 1}, {"channel", 12}}, ""},
        {"jytqoax/hall-b/device/1/channel/set", "seven", nullptr, "bad-value"},
        {"jytqoax/hall-b/device/1/name/set", "Stage",
         {{"request", "rename"}, {"id", "device/1/name/set"}, {"device", 1}, {"name", "Stage"}}, ""},
        {"jytqoax/hall-b/device/1/identify/set", "PRESS",
         {{"request", "identify"}, {"id", "device/1/identify/set"}, {"device", 1}, {"on", true}}, ""},
        {"jytqoax/hall-b/device/2/identify/set", "PRESS",
         {{"request", "identify"}, {"id", "device/2/identify/set"}, {"device", 2}, {"on", false}}, ""},
        {"jytqoax/hall-b/device/9/identify/set", "PRESS", nullptr, "unknown-device"},
        {"jytqoax/hall-b/device/1/identify/set", "OFF",
         {{"request", "identify"}, {"id", "device/1/identify/set"}, {"device", 1}, {"on", false}}, ""},
        {"jytqoax/hall-b/device/1/audio/set", "ON",
         {{"request", "audio"}, {"id", "device/1/audio/set"}, {"device", 1}, {"on", true}}, ""},
        {"jytqoax/hall-b/device/1/audio/set", "loud", nullptr, "bad-value"},
        {"jytqoax/hall-b/device/1/reboot/set", "PRESS",
         {{"request", "reboot"}, {"id", "device/1/reboot/set"}, {"device", 1}}, ""},
        {"jytqoax/hall-b/device/1/reboot/set", "", nullptr, "bad-value"},
        {"jytqoax/hall-b/device/1/update/set", "INSTALL",
         {{"request", "upgrade"}, {"id", "device/1/update/set"}, {"device", 1}, {"image", "/srv/fw/rx.bin"}}, ""},
        {"jytqoax/hall-b/device/3/update/set", "INSTALL", nullptr, "no-image"},
        {"jytqoax/hall-b/walls/apply", "3", {{"request", "apply"}, {"id", "walls/apply"}, {"wall", 3}}, ""},
        {"jytqoax/hall-b/walls/apply", "-1", nullptr, "bad-value"},
        {"jytqoax/hall-b/scenes/apply", "Concert",
         {{"request", "scene-apply"}, {"id", "scenes/apply"}, {"scene", "Concert"}}, ""},
        {"jytqoax/hall-b/device/x/reboot/set", "PRESS", nullptr, "unknown-device"},
        {"jytqoax/hall-b/device/0/reboot/set", "PRESS", nullptr, "unknown-device"},
        {"jytqoax/hall-b/device/1/fly/set", "PRESS", nullptr, "unknown-topic"},
        {"jytqoax/hall-b/device/1/a/b/set", "PRESS", nullptr, "unknown-topic"},
        {"jytqoax/hall-b/device/1/reboot", "PRESS", nullptr, "unknown-topic"},
        {"jytqoax/other-site/device/1/reboot/set", "PRESS", nullptr, "unknown-topic"},
        {"jytqoax/hall-b", "PRESS", nullptr, "unknown-topic"},
        {"elsewhere", "PRESS", nullptr, "unknown-topic"},
        {"jytqoax/hall-b/device/1/name/set", std::string(mqtt::kMaxSetPayloadBytes + 1, 'a'), nullptr, "too-long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic + " " + c.payload.substr(0, 40));
        const mqtt::Command cmd = mqtt::ParseCommand(kTopics, c.topic, c.payload, lookup);
        // A command has either a line or a refusal. The refused branch also proves that no line
        // was left behind, since a caller that looks at the line alone would run it.
        if (c.request.is_null()) {
            EXPECT_TRUE(cmd.line.empty()) << cmd.line;
            EXPECT_EQ(cmd.refusal.value("error", ""), c.error) << cmd.refusal.dump();
            // The default is true, so a refusal without an "ok" member fails as well.
            EXPECT_FALSE(cmd.refusal.value("ok", true));
        } else {
            // Compared as parsed JSON, so the order of the members in the line does not matter.
            EXPECT_EQ(json::parse(cmd.line), c.request);
            // Every line made is one the control interface takes as it stands.
            EXPECT_TRUE(control::ParseRequest(cmd.line).request.has_value() || c.payload == "12") << cmd.line;
        }
    }
}

TEST(MqttCommands, TheRequestTopicTakesOneControlLineAsItStands) {
    // No lookup is filled in: a line from the request topic already names its devices by ID and
    // must be handled without asking for one.
    const mqtt::CommandLookup none;
    const std::string topic = "jytqoax/hall-b/request";
    mqtt::Command c = mqtt::ParseCommand(kTopics, topic, R"({"id":7,"request":"status"})", none);
    // Compared as text, not as JSON: the line is handed on unchanged, with its members in the
    // order they came.
    EXPECT_EQ(c.line, R"({"id":7,"request":"status"})");
    EXPECT_TRUE(c.fromRequestTopic);
    // Here the range is checked at once, so channel 10 is refused, while the channel/set topic
    // passes 12 on. The overlong payload is nothing but spaces and still reports too-long, so its
    // length is judged before its JSON.
    struct Bad {
        std::string payload;
        const char* error;
    } bad[] = {
        {"{not json", "bad-json"},
        {"", "bad-json"},
        {R"({"id":"x","request":"fly"})", "unknown-request"},
        {R"({"id":"x","request":"route","receiver":1,"channel":10})", "out-of-range"},
        {std::string(control::kMaxRequestBytes + 1, ' '), "too-long"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.payload.substr(0, 60));
        c = mqtt::ParseCommand(kTopics, topic, b.payload, none);
        EXPECT_TRUE(c.line.empty());
        EXPECT_EQ(c.refusal.value("error", ""), b.error) << c.refusal.dump();
    }
    // The id of a request that parses far enough comes back with its refusal.
    c = mqtt::ParseCommand(kTopics, topic, R"({"id":"x","request":"fly"})", none);
    EXPECT_EQ(c.refusal["id"], "x");
}

// Labels are what an operator picks and what comes back in source/set, so two must not be equal.
// The shared name "Camera" gets the StationID added on both transmitters, an empty name is
// replaced by "Transmitter 259", and "Desk", being unique, stays as it is.
TEST(MqttTopics, SourceOptionsNameEachTransmitterOnce) {
    const auto options = mqtt::SourceOptions(
        {Transmitter(257, 5, "Camera"), Transmitter(258, 6, "Camera"), Transmitter(259, 7, ""), Transmitter(260, 5, "Desk"),
         Transmitter(261, 8, "None")});
    ASSERT_EQ(options.size(), 5u);
    EXPECT_EQ(options[0].label, "Camera (257)");
    EXPECT_EQ(options[1].label, "Camera (258)");
    EXPECT_EQ(options[2].label, "Transmitter 259");
    EXPECT_EQ(options[3].label, "Desk");
    EXPECT_EQ(options[4].label, "None (261)") << "\"None\" is the state of no source";
    // Two on one channel: the receiver shows the first.
    EXPECT_EQ(mqtt::SourceOf(options, 5), "Camera (257)");
    // No transmitter sends on channel 9, which gives no value rather than an empty label.
    EXPECT_EQ(mqtt::SourceOf(options, 9), std::nullopt);
}

TEST(MqttTopics, DeviceStateAsRetainedTopics) {
    const auto sources = mqtt::SourceOptions({Transmitter(257, 5, "Camera")});
    json rx = Receiver(1, 5);
    // The last two arguments are the version of the remembered image and the upgrade progress; {}
    // means that no upgrade is running.
    auto m = ByTopic(mqtt::DeviceMessages(kTopics, rx, sources, "2.1.5.3", {}));
    // The whole record goes out as JSON under state, and single fields go out again as plain text
    // under value/, for subscribers that do not parse JSON.
    EXPECT_EQ(json::parse(m.at("jytqoax/hall-b/device/1/state")), rx);
    EXPECT_EQ(m.at("jytqoax/hall-b/device/1/value/name"), "Left");
    EXPECT_EQ(m.at("jytqoax/hall-b/device/1/value/channel"), "5");
    EXPECT_EQ(m.at("jytqoax/hall-b/device/1/value/state"), "Connected");
    EXPECT_EQ(m.at("jytqoax/hall-b/device/1/value/firmware"), "2.1.4.3");
    EXPECT_EQ(m.at("jytqoax/hall-b/device/1/connectivity"), "online");
    EXPECT_EQ(m.at("jytqoax/hall-b/device/1/source"), "Camera");
    const json update = json::parse(m.at("jytqoax/hall-b/device/1/update"));
    EXPECT_EQ(update["installed_version"], "2.1.4.3");
    EXPECT_EQ(update["latest_version"], "2.1.5.3");
    EXPECT_EQ(update["in_progress"], false);
    EXPECT_FALSE(update.contains("update_percentage"));
    // Walks the messages directly, because ByTopic drops the retain flag. Without it a subscriber
    // that connects later would see nothing until the next change.
    for (const mqtt::Message& x : mqtt::DeviceMessages(kTopics, rx, sources, "", {})) EXPECT_TRUE(x.retain) << x.topic;

    // No remembered image: nothing newer to offer. An upgrade running: its percentage.
    rx["connected"] = false;
    // The one source is on channel 5, so moving the receiver to 3 leaves it without a transmitter.
    rx["channel"] = 3;
    m = ByTopic(mqtt::DeviceMessages(kTopics, rx, sources, "", {true, 140}));
    EXPECT_EQ(m.at("jytqoax/hall-b/device/1/connectivity"), "offline");
    EXPECT_EQ(m.at("jytqoax/hall-b/device/1/source"), "None") << "no transmitter on channel 3";
    EXPECT_EQ(json::parse(m.at("jytqoax/hall-b/device/1/update"))["latest_version"], "2.1.4.3");
    // 140 went in and 100 comes out: the percentage is capped.
    EXPECT_EQ(json::parse(m.at("jytqoax/hall-b/device/1/update"))["update_percentage"], 100);
    // A transmitter has no source.
    m = ByTopic(mqtt::DeviceMessages(kTopics, Transmitter(257, 5, "Camera"), sources, "", {}));
    // The topic is absent altogether, not published with "None".
    EXPECT_FALSE(m.count("jytqoax/hall-b/device/257/source"));
    EXPECT_EQ(m.at("jytqoax/hall-b/device/257/value/channel"), "5");
}

TEST(MqttTopics, HomeAssistantConfigsOfAReceiverATransmitterAndScenes) {
    const auto sources = mqtt::SourceOptions({Transmitter(257, 5, "Camera"), Transmitter(258, 6, "Desk")});
    std::map<std::string, json> rx;
    for (const mqtt::Message& x : mqtt::DeviceDiscovery(kTopics, Receiver(1, 5), sources)) {
        EXPECT_TRUE(x.retain);
        rx[x.topic] = json::parse(x.payload);
    }
    // Builds the config topic of receiver 1, for example
    // "homeassistant/select/jytqoax_hall-b/1_source/config": component, node made of prefix and
    // site, then StationID and job.
    const auto topic = [](const char* component, const char* job) {
        return std::string("homeassistant/") + component + "/jytqoax_hall-b/1_" + job + "/config";
    };
    // Must stop the test when the topic is missing, because operator[] on the next line would
    // insert a null entry instead of failing.
    ASSERT_TRUE(rx.count(topic("select", "source")));
    const json& select = rx[topic("select", "source")];
    EXPECT_EQ(select["name"], "Source");
    // The options are the labels of SourceOptions, so what Home Assistant sends back is text that
    // the source/set topic can resolve.
    EXPECT_EQ(select["options"], json::array({"Camera", "Desk"}));
    EXPECT_EQ(select["command_topic"], "jytqoax/hall-b/device/1/source/set");
    EXPECT_EQ(select["state_topic"], "jytqoax/hall-b/device/1/source");
    EXPECT_EQ(select["unique_id"], "jytqoax_hall-b_1_source");
    // The first availability topic is the status of the whole site, not of this one device.
    EXPECT_EQ(select["availability"][0]["topic"], "jytqoax/hall-b/status");
    EXPECT_EQ(select["device"]["identifiers"], json::array({"jytqoax_hall-b_1"}));
    EXPECT_EQ(select["device"]["connections"], json::array({json::array({"mac", "02:4a:59:00:00:01"})}));
    EXPECT_EQ(rx.at(topic("button", "identify"))["command_topic"], "jytqoax/hall-b/device/1/identify/set");
    EXPECT_EQ(rx.at(topic("button", "reboot"))["device_class"], "restart");
    EXPECT_EQ(rx.at(topic("binary_sensor", "connectivity"))["device_class"], "connectivity");
    EXPECT_EQ(rx.at(topic("binary_sensor", "connectivity"))["payload_on"], "online");
    EXPECT_EQ(rx.at(topic("update", "firmware"))["device_class"], "firmware");
    EXPECT_EQ(rx.at(topic("update", "firmware"))["payload_install"], "INSTALL");
    // Every unique ID differs, every entity is of one device.
    std::set<std::string> ids;
    for (const auto& [t, c] : rx) {
        ids.insert(c["unique_id"].get<std::string>());
        EXPECT_EQ(c["device"], select["device"]) << t;
    }
    // A set drops repeats, so two entities sharing a unique ID would leave it smaller than the
    // map.
    EXPECT_EQ(ids.size(), rx.size());

    std::set<std::string> txTopics;
    for (const mqtt::Message& x : mqtt::DeviceDiscovery(kTopics, Transmitter(257, 5, "Camera"), sources))
        txTopics.insert(x.topic);
    EXPECT_TRUE(txTopics.count("homeassistant/sensor/jytqoax_hall-b/257_channel/config"));
    EXPECT_TRUE(txTopics.count("homeassistant/sensor/jytqoax_hall-b/257_state/config"));
    EXPECT_FALSE(txTopics.count("homeassistant/select/jytqoax_hall-b/257_source/config"));
    EXPECT_FALSE(txTopics.count("homeassistant/button/jytqoax_hall-b/257_identify/config"));

    // Another site, the same StationID: other topics and IDs.
    const mqtt::Topics other = mqtt::MakeTopics("jytqoax", "hall a", "ha");
    const auto o = mqtt::DeviceDiscovery(other, Receiver(1, 5), sources);
    // The space in "hall a" becomes an underscore in the config topic and the unique ID. The
    // source select is expected as the first message.
    EXPECT_EQ(o[0].topic, "ha/select/jytqoax_hall_a/1_source/config");
    EXPECT_EQ(json::parse(o[0].payload)["unique_id"], "jytqoax_hall_a_1_source");

    // Scenes: one entity each; names that differ in case only are one scene, so one ID.
    const auto scenes = mqtt::SceneDiscovery(kTopics, {"Concert", "Lecture / Talk"});
    ASSERT_EQ(scenes.size(), 2u);
    const json s = json::parse(scenes[1].payload);
    EXPECT_EQ(s["command_topic"], "jytqoax/hall-b/scenes/apply");
    // The name travels in the payload untouched, so its slash and spaces cannot disturb the topic.
    EXPECT_EQ(s["payload_on"], "Lecture / Talk");
    EXPECT_EQ(scenes[0].topic, mqtt::SceneDiscovery(kTopics, {"CONCERT"})[0].topic);
    // Folding case must not go so far that different names share a topic.
    EXPECT_NE(scenes[0].topic, scenes[1].topic);
}

TEST(MqttSettings, StoredCheckedKeptOverThePurgeAndOverriddenByTheCommandLine) {
    // Must outlive the whole test: the settings written by Ask are read again by the purge and by
    // MqttBridgeOptions.
    TempStore store;
    // Rows run in order against one store. A refused value after an accepted one, as with mqtt and
    // mqtt-prefix, must leave the accepted one in place, and the checks after the loop look for
    // exactly that.
    struct Case {
        const char* name;
        const char* value;
        const char* error;  // "" stored
    } cases[] = {
        {"mqtt", "mqtt://10.0.0.5:1884", ""},
        {"mqtt", "http://10.0.0.5", "bad-value"},
        {"mqtt-ca", "ca.pem", "bad-path"},
        {"mqtt-credentials", "/etc/jytqoax/mqtt.cred", ""},
        {"mqtt-prefix", "plant/av", ""},
        {"mqtt-prefix", "plant/#", "bad-value"},
        {"mqtt-site", "hall/b", "bad-value"},
        {"mqtt-site", "Hall B", ""},
        {"mqtt-client-id", "jyt one", "bad-value"},
        {"mqtt-discovery-prefix", "$SYS", "bad-value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        const json r = Ask({{"request", "set-setting"}, {"name", c.name}, {"value", c.value}});
        if (*c.error) EXPECT_EQ(r["error"], c.error) << r.dump();
        else EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
    }
    const json listed = Ask({{"request", "settings"}})["settings"];
    EXPECT_EQ(listed["mqtt"], "mqtt://10.0.0.5:1884");
    EXPECT_EQ(listed["mqtt-site"], "Hall B");
    // The relative path was refused, so the setting is listed as empty, not left out.
    EXPECT_EQ(listed["mqtt-ca"], "");
    // The purge removes stale records from the same store; the bridge's settings must not count
    // among them.
    model::PurgeStaleRecords();
    EXPECT_EQ(model::mqtt::ReadSetting("mqtt-prefix"), "plant/av");

    // The credentials file named is missing: the bridge cannot start, and says why.
    mqtt::BridgeOptions b;
    bool wanted = false;
    std::string error;
    // False together with wanted set means that a bridge was asked for and cannot start. The last
    // calls of this test show the other case, true with wanted cleared: nothing asked for and no
    // error.
    EXPECT_FALSE(MqttBridgeOptions(ProgramOptions{}, &b, &wanted, &error));
    EXPECT_TRUE(wanted);
    EXPECT_NE(error.find("/etc/jytqoax/mqtt.cred"), std::string::npos) << error;
    // An empty value clears the setting. Without this step the missing credentials file would make
    // the next MqttBridgeOptions call fail too.
    ASSERT_TRUE(Ask({{"request", "set-setting"}, {"name", "mqtt-credentials"}, {"value", ""}})["ok"].get<bool>());

    // Uses both spellings, the value as the next argument and after an equals sign.
    ProgramOptions o = ParseProgramOptions({"--mqtt", "mqtt://127.0.0.1:18830", "--mqtt-site=east"});
    ASSERT_EQ(o.error, "");
    ASSERT_TRUE(MqttBridgeOptions(o, &b, &wanted, &error)) << error;
    EXPECT_EQ(b.host, "127.0.0.1");
    EXPECT_EQ(b.port, 18830);
    // The command line wins over the stored "Hall B".
    EXPECT_EQ(b.site, "east");
    EXPECT_EQ(b.prefix, "plant/av") << "the stored prefix, the command line names none";
    EXPECT_EQ(b.discoveryPrefix, "homeassistant");
    // No client ID was stored, as "jyt one" was refused, so a default is made from the site. The
    // stored prefix "plant/av" has no part in it.
    EXPECT_EQ(b.clientId, "jytqoax-east");

    // Nothing stored, nothing given: no bridge.
    ASSERT_TRUE(Ask({{"request", "set-setting"}, {"name", "mqtt"}, {"value", ""}})["ok"].get<bool>());
    EXPECT_TRUE(MqttBridgeOptions(ProgramOptions{}, &b, &wanted, &error));
    // The flag still held true from the call before, so this also shows that it is written on the
    // way out without a bridge.
    EXPECT_FALSE(wanted);
}

TEST(MqttSettings, CommandLineOptions) {
    // An option without its value gives the same message as one with a bad value. An empty path is
    // an error here, although set-setting takes an empty value to clear the credentials.
    struct Case {
        std::vector<std::string> args;
        const char* error;  // a part of the error, "" none
    } cases[] = {
        {{"--mqtt", "mqtts://broker", "--mqtt-ca", "/etc/ssl/ca.pem"}, ""},
        {{"--mqtt", "tcp://broker"}, "--mqtt needs"},
        {{"--mqtt"}, "--mqtt needs"},
        {{"--mqtt-ca", "ca.pem"}, "--mqtt-ca needs an absolute path"},
        {{"--mqtt-credentials="}, "--mqtt-credentials needs an absolute path"},
        {{"--mqtt-prefix", "a/+"}, "--mqtt-prefix needs"},
        {{"--mqtt-discovery-prefix", "/ha"}, "--mqtt-discovery-prefix needs"},
        {{"--mqtt-site", "a/b"}, "--mqtt-site needs"},
        {{"--mqtt-client-id", "a b"}, "--mqtt-client-id needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ProgramOptions o = ParseProgramOptions(c.args);
        // Looks for a part of the message, so the wording after the option's name can change
        // without breaking the row.
        if (*c.error) EXPECT_NE(o.error.find(c.error), std::string::npos) << o.error;
        else EXPECT_EQ(o.error, "");
    }
}

TEST(MqttSettings, CredentialsFileReadableByThisUserAlone) {
    TempDir dir;
    const std::string file = dir.path + "/cred";
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the file is read. The first line ends in CR LF and the second in LF, to be read
    // alike.
    std::ofstream(file) << "panel\r\ns3cret pass\n";
    // Sets the mode outright, so the result does not depend on the umask the tests run under.
    chmod(file.c_str(), 0644);
    std::string user, password, error;
    EXPECT_FALSE(mqtt::ReadCredentials(file, &user, &password, &error));
    EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    chmod(file.c_str(), 0600);
    ASSERT_TRUE(mqtt::ReadCredentials(file, &user, &password, &error)) << error;
    EXPECT_EQ(user, "panel");
    // The line ending goes, the space inside the password stays.
    EXPECT_EQ(password, "s3cret pass");
    // Truncating keeps the file and its mode 0600, so this refusal comes from the empty user line
    // and not from the permissions.
    std::ofstream(file, std::ios::trunc) << "\nonly a password\n";
    EXPECT_FALSE(mqtt::ReadCredentials(file, &user, &password, &error));
    EXPECT_FALSE(mqtt::ReadCredentials(dir.path, &user, &password, &error)) << "a folder";
    EXPECT_FALSE(mqtt::ReadCredentials(dir.path + "/missing", &user, &password, &error));
    ASSERT_EQ(symlink(file.c_str(), (dir.path + "/link").c_str()), 0);
    EXPECT_FALSE(mqtt::ReadCredentials(dir.path + "/link", &user, &password, &error)) << "a symlink";
}
