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
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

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

jyt::lab::Process StartDaemon(jyt::lab::Lab& lab, const std::string& home, const std::string& conf) {
    return lab.Start(lab.PcNs(),
                     {"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
                      "XDG_STATE_HOME=" + home + "/state", kDaemon, "--config", conf},
                     "jytqoaxd");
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
