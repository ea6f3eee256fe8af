// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT bridge with a real broker: Debian's mosquitto, started by the test
// on the loopback of its lab's PC namespace (never anywhere else), and
// mosquitto_sub/mosquitto_pub in the same namespace. jytqoaxd publishes the
// simulated devices' state and Home Assistant configs, takes a route through
// MQTT to the simulator, refuses bad commands with a result and nothing sent,
// and publishes everything again after the broker restarts. Then two programs
// in two labs publish under two site names to one broker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "store/store.h"
#include "tests/lab/jytq_run.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string kDaemon = std::string(JYT_BINARY_DIR) + "/jytqoaxd";
constexpr const char* kPort = "18830";

bool HaveBroker() {
    return std::filesystem::exists("/usr/sbin/mosquitto") && std::filesystem::exists("/usr/bin/mosquitto_sub") &&
           std::filesystem::exists("/usr/bin/mosquitto_pub");
}

// A broker on the namespace's loopback (and on extra, an address of the
// namespace), retained messages in memory only.
jyt::lab::Process StartBroker(jyt::lab::Lab& lab, const std::string& extra = "") {
    const std::string conf = lab.Dir() + "/mosquitto.conf";
    std::ofstream out(conf);
    out << "listener " << kPort << " 127.0.0.1\n";
    if (!extra.empty()) out << "listener " << kPort << " " << extra << "\n";
    out << "allow_anonymous true\npersistence false\nuser root\nlog_dest stdout\n";
    out.close();
    return lab.Start(lab.PcNs(), {"/usr/sbin/mosquitto", "-c", conf}, "broker");
}

// The retained payload of one topic (at most 5 s), empty when none came.
std::string Retained(jyt::lab::Lab& lab, const std::string& ns, const std::string& topic, const std::string& host = "127.0.0.1") {
    std::string out;
    lab.Run(ns, {"mosquitto_sub", "-h", host, "-p", kPort, "-t", topic, "-C", "1", "-W", "5"}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Polls a retained topic until its payload satisfies ok (at most the count of tries, 5 s each).
bool RetainedBecomes(jyt::lab::Lab& lab, const std::string& ns, const std::string& topic,
                     const std::function<bool(const std::string&)>& ok, int tries = 8, const std::string& host = "127.0.0.1") {
    for (int i = 0; i < tries; ++i) {
        if (ok(Retained(lab, ns, topic, host))) return true;
        std::this_thread::sleep_for(300ms);
    }
    return false;
}

// Whether the broker takes connections (at most 25 tries, 200 ms apart).
bool BrokerUp(jyt::lab::Lab& lab) {
    for (int i = 0; i < 25; ++i) {
        if (lab.Run(lab.PcNs(), {"mosquitto_pub", "-h", "127.0.0.1", "-p", kPort, "-t", "probe", "-m", "x"})) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

bool Pub(jyt::lab::Lab& lab, const std::string& ns, const std::string& topic, const std::string& payload) {
    return lab.Run(ns, {"mosquitto_pub", "-h", "127.0.0.1", "-p", kPort, "-q", "1", "-t", topic, "-m", payload});
}

std::string Home(jyt::lab::Lab& lab) {
    const std::string home = lab.Dir() + "/home";
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    return home;
}

jyt::lab::Process StartDaemon(jyt::lab::Lab& lab, const std::string& home, const std::string& conf,
                              const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
                                     "XDG_STATE_HOME=" + home + "/state", kDaemon, "--config", conf};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return lab.Start(lab.PcNs(), argv, "jytqoaxd");
}

// One series of `jytq metrics` (a name with its labels, as printed), -1 when absent.
double Metric(const std::string& ns, const std::string& home, const std::string& series) {
    const Result r = Jytq(ns, home, {"metrics"});
    size_t at = 0;
    while ((at = r.out.find(series + " ", at)) != std::string::npos) {
        if (at == 0 || r.out[at - 1] == '\n') return std::stod(r.out.substr(at + series.size() + 1));
        at += series.size();
    }
    return -1;
}

std::string Text(const std::string& file) {
    std::string all;
    for (const std::string& l : jyt::lab::ReadLines(file)) all += l + "\n";
    return all;
}

int SetLines(const std::string& simLog) {
    int n = 0;
    for (const std::string& l : jyt::lab::ReadLines(simLog))
        if (l.find(" set ") != std::string::npos) ++n;
    return n;
}

// A firmware image the simulator takes: its header, the version word and the
// simulator's vendor and product IDs.
void WriteImage(const std::string& path, uint32_t versionWord) {
    std::vector<uint8_t> image(256 * 1024, 0x6B);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    std::memcpy(image.data(), "jyt-os", 7);
    put(12, uint32_t(image.size()));
    put(24, versionWord);
    put(56, 0x1B3F);
    put(60, 0x2008);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
}

// Whether a retained JSON payload becomes an object for which ok holds.
bool JsonBecomes(jyt::lab::Lab& lab, const std::string& ns, const std::string& topic,
                 const std::function<bool(const json&)>& ok, std::string* last = nullptr, int tries = 8) {
    return RetainedBecomes(
        lab, ns, topic,
        [&](const std::string& p) {
            if (last) *last = p;
            const json j = json::parse(p, nullptr, false);
            return !j.is_discarded() && ok(j);
        },
        tries);
}

}  // namespace

TEST(MqttLab, DiscoveryRouteBadCommandsAndABrokerRestart) {
    JYT_LAB_REQUIRE();
    if (!HaveBroker()) GTEST_SKIP() << "no mosquitto and mosquitto-clients (scripts/setup.sh)";
    jyt::lab::Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string ns = lab.PcNs();
    const std::string home = Home(lab);
    auto broker = StartBroker(lab);
    ASSERT_TRUE(BrokerUp(lab)) << "the broker did not start: " << Text(broker.log);

    auto sim = lab.StartSimulator(1, {"--rx", "name=Left,count=1", "--tx", "name=Camera,mac=02:4a:59:00:01:01,channel=5"});
    const std::string conf = lab.Dir() + "/jytqoax.conf";
    std::ofstream(conf) << "interface = " << jyt::lab::Lab::Interface() << "\nmqtt = mqtt://127.0.0.1:" << kPort
                        << "\nmqtt-site = lab-a\n";
    auto daemon = StartDaemon(lab, home, conf);
    ASSERT_TRUE(jyt::lab::WaitForLine(daemon.log, "MQTT to mqtt://127.0.0.1:18830 under jytqoax/lab-a", 10s))
        << "jytqoaxd did not start its bridge";
    ASSERT_EQ(Jytq(ns, home, {"wait", "--connected", "1", "257", "--timeout", "30"}).status, 0);

    EXPECT_EQ(Retained(lab, ns, "jytqoax/lab-a/status"), "online");
    // The receiver's Source select offers the transmitter; its state JSON is the control interface's object.
    std::string select;
    ASSERT_TRUE(RetainedBecomes(lab, ns, "homeassistant/select/jytqoax_lab-a/1_source/config", [&](const std::string& p) {
        select = p;
        const json j = json::parse(p, nullptr, false);
        return j.is_object() && j["options"] == json::array({"Camera"});
    })) << select;
    const json sel = json::parse(select);
    EXPECT_EQ(sel["command_topic"], "jytqoax/lab-a/device/1/source/set");
    EXPECT_EQ(sel["device"]["name"], "Left");
    for (const char* t : {"homeassistant/button/jytqoax_lab-a/1_identify/config",
                          "homeassistant/button/jytqoax_lab-a/1_reboot/config",
                          "homeassistant/binary_sensor/jytqoax_lab-a/1_connectivity/config",
                          "homeassistant/update/jytqoax_lab-a/1_firmware/config",
                          "homeassistant/sensor/jytqoax_lab-a/257_channel/config"})
        EXPECT_TRUE(json::parse(Retained(lab, ns, t), nullptr, false).is_object()) << t;
    EXPECT_EQ(Retained(lab, ns, "jytqoax/lab-a/device/1/connectivity"), "online");
    EXPECT_EQ(Retained(lab, ns, "jytqoax/lab-a/device/257/value/name"), "Camera");

    // Every result, as it comes.
    auto results = lab.Start(ns, {"mosquitto_sub", "-h", "127.0.0.1", "-p", kPort, "-t", "jytqoax/lab-a/result", "-W", "120"},
                             "results");
    std::this_thread::sleep_for(300ms);

    // A route by the control request, then by the Source select: both reach the receiver.
    size_t from = jyt::lab::ReadLines(sim.log).size();
    ASSERT_TRUE(Pub(lab, ns, "jytqoax/lab-a/request", R"({"id":"r1","request":"route","receiver":1,"channel":3})"));
    EXPECT_TRUE(jyt::lab::WaitForLine(sim.log, " 1 set 25 channel 3", 5s, &from)) << "the route did not reach the receiver";
    EXPECT_TRUE(jyt::lab::WaitForLine(results.log, std::vector<std::string>{"\"id\":\"r1\"", "\"ok\":true"}, 5s));
    EXPECT_TRUE(RetainedBecomes(lab, ns, "jytqoax/lab-a/device/1/value/channel", [](const std::string& p) { return p == "3"; }));
    EXPECT_TRUE(RetainedBecomes(lab, ns, "jytqoax/lab-a/device/1/source", [](const std::string& p) { return p == "None"; }))
        << "no transmitter on channel 3";
    ASSERT_TRUE(Pub(lab, ns, "jytqoax/lab-a/device/1/source/set", "Camera"));
    EXPECT_TRUE(jyt::lab::WaitForLine(sim.log, " 1 set 25 channel 5", 5s, &from));
    EXPECT_TRUE(RetainedBecomes(lab, ns, "jytqoax/lab-a/device/1/source", [](const std::string& p) { return p == "Camera"; }));
    EXPECT_TRUE(RetainedBecomes(lab, ns, "jytqoax/lab-a/device/1/state", [](const std::string& p) {
        const json j = json::parse(p, nullptr, false);
        return j.is_object() && j["channel"] == 5 && j["device"] == 1;
    }));

    // A scene saved by jytq becomes a scene entity; activating it applies the scene.
    ASSERT_EQ(Jytq(ns, home, {"scenes", "save", "Concert"}).status, 0);
    std::string scene;
    EXPECT_TRUE(RetainedBecomes(lab, ns, "homeassistant/scene/jytqoax_lab-a/+/config", [&](const std::string& p) {
        scene = p;
        const json j = json::parse(p, nullptr, false);
        return j.is_object() && j["payload_on"] == "Concert";
    })) << scene;
    EXPECT_TRUE(RetainedBecomes(lab, ns, "jytqoax/lab-a/scenes", [](const std::string& p) {
        const json j = json::parse(p, nullptr, false);
        return j.is_array() && j.size() == 1 && j[0]["name"] == "Concert";
    }));
    ASSERT_EQ(Jytq(ns, home, {"route", "1", "0"}).status, 0);
    EXPECT_TRUE(jyt::lab::WaitForLine(sim.log, " 1 set 25 channel 0", 5s, &from));
    ASSERT_TRUE(Pub(lab, ns, "jytqoax/lab-a/scenes/apply", "Concert"));
    EXPECT_TRUE(jyt::lab::WaitForLine(sim.log, " 1 set 25 channel 5", 5s, &from)) << "the scene did not route the receiver back";
    EXPECT_TRUE(jyt::lab::WaitForLine(results.log, std::vector<std::string>{"\"id\":\"scenes/apply\"", "\"ok\":true"}, 5s));
    // The scene entity as Home Assistant reads it: its name, the apply topic, the bridge's availability.
    {
        const json j = json::parse(scene, nullptr, false);
        ASSERT_TRUE(j.is_object()) << scene;
        EXPECT_EQ(j["name"], "Concert");
        EXPECT_EQ(j["command_topic"], "jytqoax/lab-a/scenes/apply");
        EXPECT_EQ(j["availability"], json::parse(R"([{"topic":"jytqoax/lab-a/status"}])"));
        EXPECT_EQ(j["unique_id"].get<std::string>().rfind("jytqoax_lab-a_scene_", 0), 0u) << scene;
        EXPECT_FALSE(j.contains("device")) << "a scene belongs to no device";
    }
    // A deleted scene leaves the list, and its entity goes (no retained config is left).
    ASSERT_EQ(Jytq(ns, home, {"scenes", "save", "Interval"}).status, 0);
    ASSERT_EQ(Jytq(ns, home, {"scenes", "delete", "Concert"}).status, 0);
    EXPECT_TRUE(RetainedBecomes(lab, ns, "jytqoax/lab-a/scenes", [](const std::string& p) {
        const json j = json::parse(p, nullptr, false);
        return j.is_array() && j.size() == 1 && j[0]["name"] == "Interval";
    }));
    {
        std::string configs;
        lab.Run(ns, {"mosquitto_sub", "-h", "127.0.0.1", "-p", kPort, "-t", "homeassistant/scene/#", "-v", "-W", "2"}, &configs);
        EXPECT_EQ(configs.find("Concert"), std::string::npos) << configs;
        EXPECT_NE(configs.find("\"payload_on\":\"Interval\""), std::string::npos) << configs;
    }

    // Bad commands: a result each, nothing sent to the devices, the bridge goes on.
    std::this_thread::sleep_for(500ms);
    const int sets = SetLines(sim.log);
    struct Bad {
        std::string topic, payload, error;
    } bad[] = {
        {"jytqoax/lab-a/request", "{not json", "bad-json"},
        {"jytqoax/lab-a/request", R"({"id":"r2","request":"route","receiver":1,"channel":12})", "out-of-range"},
        {"jytqoax/lab-a/request", R"({"id":"r3","request":"route","receiver":77,"channel":2})", "unknown-device"},
        {"jytqoax/lab-a/device/1/channel/set", "ten", "bad-value"},
        {"jytqoax/lab-a/device/1/source/set", "Nobody", "unknown-source"},
        {"jytqoax/lab-a/device/88/reboot/set", "PRESS", "unknown-device"},
        {"jytqoax/lab-a/device/1/name/set", std::string(4000, 'n'), "too-long"},
    };
    for (const Bad& b : bad) {
        ASSERT_TRUE(Pub(lab, ns, b.topic, b.payload)) << b.topic;
        EXPECT_TRUE(jyt::lab::WaitForLine(results.log, "\"error\":\"" + b.error + "\"", 5s)) << b.topic << " " << b.error;
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(SetLines(sim.log), sets) << "a refused command sent something";

    // The bridge's figures: every command above received once, the bad ones refused once each.
    EXPECT_EQ(Metric(ns, home, "jytqoax_mqtt_connected"), 1);
    EXPECT_EQ(Metric(ns, home, "jytqoax_mqtt_messages_received_total"), 3 + std::size(bad));
    EXPECT_EQ(Metric(ns, home, "jytqoax_mqtt_commands_refused_total"), std::size(bad));
    EXPECT_EQ(Metric(ns, home, "jytqoax_mqtt_reconnects_total"), 0);
    const double published = Metric(ns, home, "jytqoax_mqtt_messages_published_total");
    EXPECT_GE(published, 30) << "state, configs and one result per command";

    // The broker restarts with nothing retained: the bridge reconnects and publishes everything again.
    broker.Stop();
    std::this_thread::sleep_for(1s);
    broker = StartBroker(lab);
    ASSERT_TRUE(BrokerUp(lab));
    EXPECT_TRUE(RetainedBecomes(lab, ns, "jytqoax/lab-a/status", [](const std::string& p) { return p == "online"; }, 10));
    EXPECT_TRUE(RetainedBecomes(lab, ns, "homeassistant/select/jytqoax_lab-a/1_source/config",
                                [](const std::string& p) { return json::parse(p, nullptr, false).is_object(); }));
    EXPECT_EQ(Retained(lab, ns, "jytqoax/lab-a/device/1/value/channel"), "5");
    // And takes commands again.
    from = jyt::lab::ReadLines(sim.log).size();
    ASSERT_TRUE(Pub(lab, ns, "jytqoax/lab-a/device/1/channel/set", "2"));
    EXPECT_TRUE(jyt::lab::WaitForLine(sim.log, " 1 set 25 channel 2", 5s, &from));
    EXPECT_EQ(Metric(ns, home, "jytqoax_mqtt_connected"), 1);
    EXPECT_GE(Metric(ns, home, "jytqoax_mqtt_reconnects_total"), 1);
    EXPECT_GT(Metric(ns, home, "jytqoax_mqtt_messages_published_total"), published + 20) << "everything again";
    EXPECT_EQ(Metric(ns, home, "jytqoax_mqtt_messages_received_total"), 4 + std::size(bad));

    // A clean stop leaves "offline" (and exits 0: under the sanitizers, no fault and no leak either).
    EXPECT_EQ(daemon.Stop(), 0) << Text(daemon.log);
    EXPECT_EQ(Retained(lab, ns, "jytqoax/lab-a/status"), "offline");
}

TEST(MqttLab, TwoProgramsTwoSitesOneBroker) {
    JYT_LAB_REQUIRE();
    if (!HaveBroker()) GTEST_SKIP() << "no mosquitto and mosquitto-clients (scripts/setup.sh)";
    jyt::lab::Lab a({.devices = 1});
    jyt::lab::Lab b({.devices = 1, .subnet = "10.78.0"});
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    // One link between the two PC namespaces, for the broker alone; both ends inside the labs.
    ASSERT_TRUE(a.Run(a.PcNs(), {"ip", "link", "add", "mq0", "type", "veth", "peer", "name", "mq0", "netns", b.PcNs()}));
    ASSERT_TRUE(a.Run(a.PcNs(), {"ip", "addr", "add", "10.99.0.1/30", "dev", "mq0"}));
    ASSERT_TRUE(a.Run(a.PcNs(), {"ip", "link", "set", "mq0", "up"}));
    ASSERT_TRUE(b.Run(b.PcNs(), {"ip", "addr", "add", "10.99.0.2/30", "dev", "mq0"}));
    ASSERT_TRUE(b.Run(b.PcNs(), {"ip", "link", "set", "mq0", "up"}));
    auto broker = StartBroker(a, "10.99.0.1");
    ASSERT_TRUE(BrokerUp(a)) << Text(broker.log);

    auto simA = a.StartSimulator(1, {"--rx", "name=North,count=1", "--tx", "name=CamA,mac=02:4a:59:00:01:01"});
    auto simB = b.StartSimulator(1, {"--rx", "name=South,count=1", "--tx", "name=CamB,mac=02:4a:59:00:01:01"});
    const std::string homeA = Home(a), homeB = Home(b);
    const std::string confA = a.Dir() + "/a.conf", confB = b.Dir() + "/b.conf";
    std::ofstream(confA) << "interface = lab0\nmqtt = mqtt://127.0.0.1:" << kPort << "\nmqtt-site = north\n";
    std::ofstream(confB) << "interface = lab0\nmqtt = mqtt://10.99.0.1:" << kPort << "\nmqtt-site = south\n";
    auto da = StartDaemon(a, homeA, confA);
    auto db = StartDaemon(b, homeB, confB);
    ASSERT_EQ(Jytq(a.PcNs(), homeA, {"wait", "--connected", "1", "257", "--timeout", "30"}).status, 0);
    ASSERT_EQ(Jytq(b.PcNs(), homeB, {"wait", "--connected", "1", "257", "--timeout", "30"}).status, 0);

    // Both sites on the one broker, each with its own devices (the same StationIDs), and their own entities.
    const auto name = [&](const std::string& site) {
        std::string got;
        RetainedBecomes(a, a.PcNs(), "jytqoax/" + site + "/device/1/value/name", [&](const std::string& p) {
            got = p;
            return !p.empty();
        });
        return got;
    };
    EXPECT_EQ(name("north"), "North");
    EXPECT_EQ(name("south"), "South");
    EXPECT_EQ(Retained(a, a.PcNs(), "jytqoax/south/status"), "online");
    const json northSelect = json::parse(Retained(a, a.PcNs(), "homeassistant/select/jytqoax_north/1_source/config"), nullptr, false);
    const json southSelect = json::parse(Retained(a, a.PcNs(), "homeassistant/select/jytqoax_south/1_source/config"), nullptr, false);
    ASSERT_TRUE(northSelect.is_object() && southSelect.is_object());
    EXPECT_NE(northSelect["unique_id"], southSelect["unique_id"]);
    EXPECT_EQ(southSelect["options"], json::array({"CamB"}));

    // A command for one site reaches that site's receiver alone.
    size_t fromA = jyt::lab::ReadLines(simA.log).size(), fromB = jyt::lab::ReadLines(simB.log).size();
    ASSERT_TRUE(Pub(a, a.PcNs(), "jytqoax/south/device/1/channel/set", "4"));
    EXPECT_TRUE(jyt::lab::WaitForLine(simB.log, " 1 set 25 channel 4", 5s, &fromB));
    EXPECT_FALSE(jyt::lab::WaitForLine(simA.log, " 1 set 25 channel 4", 1s, &fromA)) << "the other site was routed";
}

TEST(MqttLab, NoBrokerAtTheStartThenOneThatRefusesThenOneThatTakesIt) {
    JYT_LAB_REQUIRE();
    if (!HaveBroker()) GTEST_SKIP() << "no mosquitto and mosquitto-clients (scripts/setup.sh)";
    jyt::lab::Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string ns = lab.PcNs();
    const std::string home = Home(lab);
    auto sim = lab.StartSimulator(1, {"--rx", "name=Left,count=1"});
    const std::string cred = lab.Dir() + "/cred";
    std::ofstream(cred) << "panel\nwrong\n";
    std::filesystem::permissions(cred, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string conf = lab.Dir() + "/jytqoax.conf";
    std::ofstream(conf) << "interface = lab0\nmqtt = mqtt://127.0.0.1:" << kPort << "\nmqtt-site = lab-c\nmqtt-credentials = "
                        << cred << "\n";
    auto daemon = StartDaemon(lab, home, conf);
    ASSERT_TRUE(jyt::lab::WaitForLine(daemon.log, "MQTT to mqtt://127.0.0.1:18830", 10s)) << Text(daemon.log);
    // No broker: the program serves as ever.
    ASSERT_EQ(Jytq(ns, home, {"wait", "--connected", "1", "--timeout", "30"}).status, 0);
    EXPECT_EQ(Jytq(ns, home, {"route", "1", "4"}).status, 0);

    // A broker that wants a password the program does not have: a log line, the program goes on.
    {
        const std::string passwd = lab.Dir() + "/passwd";
        std::ofstream(passwd) << "";
        const std::string bconf = lab.Dir() + "/refusing.conf";
        std::ofstream(bconf) << "listener " << kPort << " 127.0.0.1\nallow_anonymous false\npassword_file " << passwd
                             << "\npersistence false\nuser root\n";
        auto refusing = lab.Start(ns, {"/usr/sbin/mosquitto", "-c", bconf}, "refusing");
        const std::string log = home + "/state/JYT/JytQoax/jytqoax.log";
        EXPECT_TRUE(jyt::lab::WaitForLine(log, "MQTT: the broker refused the connection", 20s)) << Text(log);
        EXPECT_EQ(Jytq(ns, home, {"status"}).status, 0);
        refusing.Stop();
    }
    // One that takes it: the bridge gets there by itself (its back-off is at most 30 s).
    // Started again without credentials, before the broker.
    std::ofstream(conf, std::ios::trunc) << "interface = lab0\nmqtt = mqtt://127.0.0.1:" << kPort << "\nmqtt-site = lab-c\n";
    daemon.Stop();
    auto again = StartDaemon(lab, home, conf);
    ASSERT_TRUE(jyt::lab::WaitForLine(again.log, "MQTT to", 10s));
    std::this_thread::sleep_for(2s);  // its first tries find no broker
    auto broker = StartBroker(lab);
    ASSERT_TRUE(BrokerUp(lab));
    EXPECT_TRUE(RetainedBecomes(lab, ns, "jytqoax/lab-c/status", [](const std::string& p) { return p == "online"; }, 10));
    EXPECT_TRUE(RetainedBecomes(lab, ns, "jytqoax/lab-c/device/1/value/channel", [](const std::string& p) { return p == "4"; }));
}

// The firmware update entity end to end: no remembered image gives "no-image";
// an image accepted by receiver 1 becomes the latest of every receiver; an
// INSTALL on receiver 2's update topic upgrades it on the simulator, shows its
// progress and ends with the confirmed version installed. Then the walls list
// and walls/apply, and commands for a device that announces but cannot connect.
TEST(MqttLab, UpdateEntityWallsAndADeviceThatIsNotConnected) {
    JYT_LAB_REQUIRE();
    if (!HaveBroker()) GTEST_SKIP() << "no mosquitto and mosquitto-clients (scripts/setup.sh)";
    jyt::lab::Lab lab({.devices = 2});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string ns = lab.PcNs();
    const std::string home = Home(lab);
    // A stored 2 x 1 wall of receivers 1 and 2, fed by transmitter 257.
    ASSERT_TRUE(jyt::store::Open(home + "/data/JYT/JytQoax/store.sqlite3"));
    jyt::store::SetDword("Walls/0", "Type", 0);
    jyt::store::SetString("Walls/0", "WallName", "Lobby");
    jyt::store::SetDword("Walls/0", "Rows", 2);
    jyt::store::SetDword("Walls/0", "Columns", 1);
    jyt::store::SetString("Walls/0", "RxName0", "1");
    jyt::store::SetString("Walls/0", "RxName1", "2");
    jyt::store::SetString("Walls/0", "TxName", "257");
    jyt::store::SetDword("Walls/0", "TxId", 257);
    jyt::store::Close();

    auto broker = StartBroker(lab);
    ASSERT_TRUE(BrokerUp(lab)) << Text(broker.log);
    auto sim = lab.StartSimulator(1, {"--restart-ms", "500", "--rx", "name=Left,count=2", "--tx",
                                      "name=Camera,mac=02:4a:59:00:01:01,channel=5"});
    // Receiver 9 announces and gets an address, but its connections to the program go nowhere.
    ASSERT_TRUE(lab.Run(lab.DeviceNs(2), {"ip", "route", "add", "blackhole", lab.PcAddressText() + "/32"}));
    auto stray = lab.StartSimulator(2, {"--rx", "name=Stray,mac=02:4a:59:00:00:09"}, "stray");
    const std::string conf = lab.Dir() + "/jytqoax.conf";
    std::ofstream(conf) << "interface = lab0\nmqtt = mqtt://127.0.0.1:" << kPort << "\nmqtt-site = lab-u\n";
    auto daemon = StartDaemon(lab, home, conf);
    ASSERT_EQ(Jytq(ns, home, {"wait", "--connected", "1", "2", "257", "--timeout", "30"}).status, 0) << Text(daemon.log);
    ASSERT_EQ(Jytq(ns, home, {"firmware", "automatic", "off"}).status, 0);
    auto results = lab.Start(ns, {"mosquitto_sub", "-h", "127.0.0.1", "-p", kPort, "-t", "jytqoax/lab-u/result", "-W", "150"},
                             "results");
    std::this_thread::sleep_for(300ms);
    const std::string base = "jytqoax/lab-u/";
    const auto result = [&](const std::string& id, const std::string& what) {
        return jyt::lab::WaitForLine(results.log, std::vector<std::string>{"\"id\":\"" + id + "\"", what}, 5s).has_value();
    };

    // --- The update entity.
    std::string last;
    EXPECT_TRUE(JsonBecomes(lab, ns, base + "device/2/update", [](const json& j) {
        return j["installed_version"] == "2.1.4.3" && j["latest_version"] == "2.1.4.3" && j["in_progress"] == false;
    }, &last)) << "without a remembered image the installed version is the latest: " << last;
    ASSERT_TRUE(Pub(lab, ns, base + "device/2/update/set", "INSTALL"));
    EXPECT_TRUE(result("device/2/update/set", "\"error\":\"no-image\""));

    const std::string image = lab.Dir() + "/rx.bin";
    WriteImage(image, 0x03051002);
    const Result up = Jytq(ns, home, {"upgrade", "1", image, "--wait"});
    ASSERT_EQ(up.status, 0) << up.out;
    // Receiver 1 runs the image's version; receiver 2 is offered it (automatic upgrades are off).
    EXPECT_TRUE(JsonBecomes(lab, ns, base + "device/1/update", [](const json& j) {
        return j["installed_version"] == "2.1.5.3" && j["latest_version"] == "2.1.5.3" && j["in_progress"] == false;
    }, &last, 20)) << last;
    EXPECT_TRUE(JsonBecomes(lab, ns, base + "device/2/update", [](const json& j) {
        return j["installed_version"] == "2.1.4.3" && j["latest_version"] == "2.1.5.3" && j["in_progress"] == false &&
               !j.contains("update_percentage");
    }, &last)) << last;
    // The transmitters' role remembers nothing: still no image for them.
    ASSERT_TRUE(Pub(lab, ns, base + "device/257/update/set", "INSTALL"));
    EXPECT_TRUE(result("device/257/update/set", "\"error\":\"no-image\""));

    // INSTALL as Home Assistant sends it: the upgrade runs, its progress shows, the new version follows.
    auto updates = lab.Start(ns, {"mosquitto_sub", "-h", "127.0.0.1", "-p", kPort, "-t", base + "device/2/update", "-W", "60"},
                             "updates");
    std::this_thread::sleep_for(300ms);
    size_t from = jyt::lab::ReadLines(sim.log).size();
    ASSERT_TRUE(Pub(lab, ns, base + "device/2/update/set", "INSTALL"));
    EXPECT_TRUE(result("device/2/update/set", "\"ok\":true"));
    EXPECT_TRUE(jyt::lab::WaitForLine(sim.log, " 2 set 20 firmware block of 262144 bytes", 10s, &from))
        << "the image did not reach receiver 2";
    EXPECT_TRUE(JsonBecomes(lab, ns, base + "device/2/update", [](const json& j) {
        return j["installed_version"] == "2.1.5.3" && j["latest_version"] == "2.1.5.3" && j["in_progress"] == false;
    }, &last, 20)) << last;
    // While it runs: in progress with a percentage; the device may come back
    // with the new version before the upgrade counts as confirmed.
    bool running = false;
    for (const std::string& l : jyt::lab::ReadLines(updates.log)) {
        const json j = json::parse(l, nullptr, false);
        if (!j.is_object() || j["in_progress"] != true) continue;
        if (!running) {
            EXPECT_EQ(j["installed_version"], "2.1.4.3") << "the first shows the old version: " << l;
        }
        running = true;
        ASSERT_TRUE(j.contains("update_percentage")) << l;
        EXPECT_GE(j["update_percentage"].get<int>(), 0);
        EXPECT_LE(j["update_percentage"].get<int>(), 100);
    }
    EXPECT_TRUE(running) << "no message showed the upgrade in progress:\n" << Text(updates.log);

    // --- Walls: the list as the control interface gives it, and applying one through MQTT
    // (once receiver 2 is connected again after its restart).
    ASSERT_EQ(Jytq(ns, home, {"wait", "--connected", "1", "2", "257", "--timeout", "30"}).status, 0);
    const Result walls = Jytq(ns, home, {"walls", "--json"});
    ASSERT_EQ(walls.status, 0) << walls.out;
    const json listed = json::parse(walls.out, nullptr, false);
    ASSERT_TRUE(listed.is_object() && listed["walls"].size() == 1) << walls.out;
    EXPECT_TRUE(JsonBecomes(lab, ns, base + "walls", [&](const json& j) { return j == listed["walls"]; }, &last)) << last;
    from = jyt::lab::ReadLines(sim.log).size();
    ASSERT_TRUE(Pub(lab, ns, base + "walls/apply", "0"));
    EXPECT_TRUE(result("walls/apply", "\"ok\":true"));
    size_t tile = from;
    EXPECT_TRUE(jyt::lab::WaitForLine(sim.log, " 1 set 30 wall tile tx 257 rows 2 columns 1 tile 1", 5s, &tile));
    tile = from;
    EXPECT_TRUE(jyt::lab::WaitForLine(sim.log, " 2 set 30 wall tile tx 257 rows 2 columns 1 tile 2", 5s, &tile));

    // --- Receiver 9 has a record but no connection: a clear refusal, nothing sent.
    bool known = false;
    for (int i = 0; i < 50 && !known; ++i) {
        const Result d = Jytq(ns, home, {"devices", "--json"});
        const json j = json::parse(d.out, nullptr, false);
        if (j.is_object())
            for (const json& x : j["devices"]) known |= x.value("device", 0u) == 9;
        if (!known) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(known) << "receiver 9 has no record";
    const int sets = SetLines(sim.log);
    struct Refused {
        std::string topic, payload, id, error;
    } refused[] = {
        {"device/9/channel/set", "3", "device/9/channel/set", "not-connected"},
        {"device/9/reboot/set", "PRESS", "device/9/reboot/set", "not-connected"},
        {"request", R"({"id":"n1","request":"route","receiver":9,"channel":3})", "n1", "not-connected"},
        {"walls/apply", "7", "walls/apply", "unknown-wall"},
        {"walls/apply", "first", "walls/apply", "bad-value"},
    };
    for (const Refused& r : refused) {
        ASSERT_TRUE(Pub(lab, ns, base + r.topic, r.payload));
        EXPECT_TRUE(result(r.id, "\"error\":\"" + r.error + "\"")) << r.topic << " " << r.payload << "\n" << Text(results.log);
    }
    EXPECT_TRUE(jyt::lab::WaitForLine(results.log, std::vector<std::string>{"\"id\":\"device/9/channel/set\"",
                                                                          "device 9 is not connected"}, 1s))
        << "the refusal names the device";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(SetLines(sim.log), sets) << Text(sim.log);
    EXPECT_EQ(SetLines(stray.log), 0);

    // A deleted wall leaves the list.
    ASSERT_EQ(Jytq(ns, home, {"walls", "delete", "0"}).status, 0);
    EXPECT_TRUE(JsonBecomes(lab, ns, base + "walls", [](const json& j) { return j == json::array(); }, &last)) << last;
    EXPECT_EQ(daemon.Stop(), 0) << Text(daemon.log);
}

namespace {

constexpr const char* kTlsPort = "18883";

// Runs openssl where the test runs (it opens files only), at most 20 s.
bool OpenSsl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    const bool ok = jyt::lab::RunBounded(argv, &out, 20s) == 0;
    if (!ok) ADD_FAILURE() << "openssl " << args[0] << ": " << out;
    return ok;
}

// A test CA in dir/NAME.crt (its key beside it).
bool MakeCa(const std::string& dir, const std::string& name) {
    return OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    dir + "/" + name + ".key", "-out", dir + "/" + name + ".crt", "-days", "2", "-subj", "/CN=" + name});
}

// The broker's certificate for 127.0.0.1, signed by the CA ca.
bool MakeServerCertificate(const std::string& dir, const std::string& ca) {
    std::ofstream(dir + "/san.cnf") << "subjectAltName = IP:127.0.0.1\n";
    return OpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    dir + "/server.key", "-out", dir + "/server.csr", "-subj", "/CN=127.0.0.1"}) &&
           OpenSsl({"x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/" + ca + ".crt", "-CAkey",
                    dir + "/" + ca + ".key", "-CAcreateserial", "-out", dir + "/server.crt", "-days", "2", "-extfile",
                    dir + "/san.cnf"});
}

}  // namespace

// mqtts://: a broker with a TLS listener and a certificate of the test's own
// CA. With that CA (--mqtt-ca) the bridge publishes over TLS; with another
// CA it refuses the broker, says why in its log and publishes nothing.
TEST(MqttLab, TlsWithTheBrokersCaAndRefusedWithAnother) {
    JYT_LAB_REQUIRE();
    if (!HaveBroker()) GTEST_SKIP() << "no mosquitto and mosquitto-clients (scripts/setup.sh)";
    if (!std::filesystem::exists("/usr/bin/openssl")) GTEST_SKIP() << "no openssl";
    jyt::lab::Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string ns = lab.PcNs();
    const std::string home = Home(lab);
    const std::string pki = lab.Dir() + "/pki";
    std::filesystem::create_directories(pki);
    ASSERT_TRUE(MakeCa(pki, "lab-ca") && MakeCa(pki, "other-ca") && MakeServerCertificate(pki, "lab-ca"));

    const std::string bconf = lab.Dir() + "/tls.conf";
    std::ofstream(bconf) << "listener " << kTlsPort << " 127.0.0.1\ncafile " << pki << "/lab-ca.crt\ncertfile " << pki
                         << "/server.crt\nkeyfile " << pki << "/server.key\nallow_anonymous true\npersistence false\n"
                         << "user root\nlog_dest stdout\n";
    auto broker = lab.Start(ns, {"/usr/sbin/mosquitto", "-c", bconf}, "tls-broker");
    const std::vector<std::string> tls = {"-h", "127.0.0.1", "-p", kTlsPort, "--cafile", pki + "/lab-ca.crt"};
    const auto retained = [&](const std::string& topic, int seconds = 5) {
        std::vector<std::string> argv = {"mosquitto_sub"};
        argv.insert(argv.end(), tls.begin(), tls.end());
        for (const std::string& a : {std::string("-t"), topic, std::string("-W"), std::to_string(seconds), std::string("-v")})
            argv.push_back(a);
        std::string out;
        lab.Run(ns, argv, &out);
        return out;
    };
    bool up = false;
    for (int i = 0; i < 25 && !up; ++i) {
        std::vector<std::string> argv = {"mosquitto_pub"};
        argv.insert(argv.end(), tls.begin(), tls.end());
        for (const char* a : {"-t", "probe", "-m", "x"}) argv.push_back(a);
        up = lab.Run(ns, argv);
        if (!up) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(up) << "the TLS broker did not start: " << Text(broker.log);
    auto sim = lab.StartSimulator(1, {"--rx", "name=Left,count=1"});
    const std::string conf = lab.Dir() + "/jytqoax.conf";
    std::ofstream(conf) << "interface = lab0\nmqtt-site = lab-t\n";
    const std::string url = std::string("mqtts://127.0.0.1:") + kTlsPort;
    const std::string log = home + "/state/JYT/JytQoax/jytqoax.log";

    // Another CA: the broker's certificate does not verify; a log line, nothing published.
    {
        auto daemon = StartDaemon(lab, home, conf, {"--mqtt", url, "--mqtt-ca", pki + "/other-ca.crt"});
        ASSERT_TRUE(jyt::lab::WaitForLine(daemon.log, "MQTT to " + url + " under jytqoax/lab-t", 10s)) << Text(daemon.log);
        ASSERT_EQ(Jytq(ns, home, {"wait", "--connected", "1", "--timeout", "30"}).status, 0);
        EXPECT_TRUE(jyt::lab::WaitForLine(log, std::vector<std::string>{"MQTT: 127.0.0.1:18883:", "certificate verify failed"}, 10s))
            << Text(log);
        const std::string seen = retained("jytqoax/#", 2);
        EXPECT_EQ(seen.find("jytqoax/"), std::string::npos) << "a broker that did not verify got messages: " << seen;
        EXPECT_EQ(Metric(ns, home, "jytqoax_mqtt_connected"), 0);
        EXPECT_EQ(Metric(ns, home, "jytqoax_mqtt_messages_published_total"), 0);
        EXPECT_EQ(daemon.Stop(), 0) << Text(daemon.log);
    }
    // The broker's own CA: state and discovery over TLS, and commands back.
    auto daemon = StartDaemon(lab, home, conf, {"--mqtt", url, "--mqtt-ca", pki + "/lab-ca.crt"});
    ASSERT_TRUE(jyt::lab::WaitForLine(log, "MQTT: connected to 127.0.0.1:18883", 15s)) << Text(log);
    ASSERT_EQ(Jytq(ns, home, {"wait", "--connected", "1", "--timeout", "30"}).status, 0);
    bool named = false;
    for (int i = 0; i < 8 && !named; ++i) {
        named = retained("jytqoax/lab-t/device/1/value/name", 3).find("jytqoax/lab-t/device/1/value/name Left") !=
                std::string::npos;
        if (!named) std::this_thread::sleep_for(300ms);
    }
    EXPECT_TRUE(named);
    EXPECT_NE(retained("homeassistant/select/jytqoax_lab-t/1_source/config", 3).find("\"command_topic\""), std::string::npos);
    size_t from = jyt::lab::ReadLines(sim.log).size();
    std::vector<std::string> pub = {"mosquitto_pub"};
    pub.insert(pub.end(), tls.begin(), tls.end());
    for (const char* a : {"-q", "1", "-t", "jytqoax/lab-t/device/1/channel/set", "-m", "6"}) pub.push_back(a);
    ASSERT_TRUE(lab.Run(ns, pub));
    EXPECT_TRUE(jyt::lab::WaitForLine(sim.log, " 1 set 25 channel 6", 5s, &from));
    EXPECT_EQ(Metric(ns, home, "jytqoax_mqtt_connected"), 1);
    EXPECT_EQ(daemon.Stop(), 0) << Text(daemon.log);
}
