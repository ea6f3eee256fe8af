// SPDX-License-Identifier: GPL-3.0-or-later
// The headless program's metrics in a namespace lab of the test's own: the
// exposition `jytq metrics` prints is valid text format, its device gauges
// match the simulated devices as `jytq devices` lists them, the counters saw
// their connections, announces and assignments, and the gauges follow the
// devices going away.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/core/exposition_check.h"
#include "tests/lab/jytq_run.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using nlohmann::json;
using jyt::test::Exposition;
using jyt::test::ParseExposition;

namespace {

const std::string kProgram = std::string(JYT_BINARY_DIR) + "/JytQoax";
const char* const kRoles[] = {"receiver", "transmitter"};
const char* const kStates[] = {"init", "ip-setting", "connected", "upgrading"};

// Devices by role and stateCode as `jytq devices --json` lists them; empty on a failed call.
std::map<std::pair<std::string, int>, int> ListedDevices(const std::string& ns, const std::string& home) {
    std::map<std::pair<std::string, int>, int> n;
    Result r = Jytq(ns, home, {"devices", "--json"});
    json d = json::parse(r.out, nullptr, false);
    if (r.status != 0 || !d.is_object()) return n;
    for (const json& x : d["devices"])
        ++n[{x["role"] == "rx" ? "receiver" : "transmitter", x["stateCode"].get<int>()}];
    return n;
}

double Gauge(const Exposition& e, const char* role, const char* state) {
    return e.Value("jytqoax_devices", {{"role", role}, {"state", state}});
}

}  // namespace

TEST(MetricsLab, HeadlessProgramExposesItsDevicesAndCounts) {
    JYT_LAB_REQUIRE();
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "no JytQoax build (JYT_WITH_QT=OFF)";
    jyt::lab::Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string home = lab.Dir() + "/home";
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    const std::string ns = lab.PcNs();

    auto sim = lab.StartSimulator(1, {"--rx", "name=Wall%n,count=3", "--tx", "name=Cam%n,mac=02:4a:59:00:01:01,count=2"});
    auto program = lab.Start(ns,
                             {"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
                              "XDG_STATE_HOME=" + home + "/state", kProgram, "--headless", "--interface",
                              jyt::lab::Lab::Interface()},
                             "headless");
    ASSERT_TRUE(jyt::lab::WaitForLine(program.log, "headless on", 10s)) << "the headless program did not start";

    // Until the five devices are connected; the list is read before the
    // exposition, so its request is counted in it.
    std::map<std::pair<std::string, int>, int> listed;
    Exposition e;
    std::string text;
    bool settled = false;
    for (int i = 0; i < 100 && !settled; ++i) {
        listed = ListedDevices(ns, home);
        Result r = Jytq(ns, home, {"metrics"});
        text = r.out;
        e = ParseExposition(text);
        settled = r.status == 0 && listed[{"receiver", 2}] == 3 && listed[{"transmitter", 2}] == 2 &&
                  Gauge(e, "receiver", "connected") == 3 && Gauge(e, "transmitter", "connected") == 2;
        if (!settled) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(settled) << text;

    EXPECT_TRUE(e.problems.empty()) << ::testing::PrintToString(e.problems) << "\n" << text;
    for (const auto& [family, type] : e.types) {
        EXPECT_EQ(family.rfind("jytqoax_", 0), 0u) << family;
        EXPECT_TRUE(e.helped.count(family)) << family << " has no help line";
    }
    // Every role and state, the ones nobody is in at 0, as the list has them.
    for (const char* role : kRoles)
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(Gauge(e, role, kStates[s]), (listed[{role, s}])) << role << " " << kStates[s];
    EXPECT_EQ(e.Value("jytqoax_device_connections"), 5);
    EXPECT_EQ(e.Value("jytqoax_device_connections_unidentified"), 0);
    EXPECT_GE(e.Value("jytqoax_device_connections_accepted_total"), 5);
    EXPECT_GE(e.Value("jytqoax_announces_received_total", {{"role", "receiver"}}), 3);
    EXPECT_GE(e.Value("jytqoax_announces_received_total", {{"role", "transmitter"}}), 2);
    EXPECT_GE(e.Value("jytqoax_address_assignments_total", {{"outcome", "given"}}), 5);
    EXPECT_GE(e.Value("jytqoax_control_requests_total", {{"kind", "devices"}, {"status", "ok"}}), 1);
    EXPECT_EQ(e.Value("jytqoax_device_connections_refused_total", {{"reason", "per-peer"}}), 0);
    EXPECT_GT(e.Value("jytqoax_start_time_seconds"), 1.7e9);

    // The devices go: the gauges are read afresh at each request.
    sim.Stop();
    bool gone = false;
    for (int i = 0; i < 75 && !gone; ++i) {
        Result r = Jytq(ns, home, {"metrics"});
        e = ParseExposition(r.out);
        gone = r.status == 0 && e.Value("jytqoax_device_connections") == 0 &&
               Gauge(e, "receiver", "connected") == 0 && Gauge(e, "transmitter", "connected") == 0;
        if (!gone) std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(gone) << "the gauges still show the devices after the simulator ended";

    EXPECT_EQ(program.Stop(), 0);
}
