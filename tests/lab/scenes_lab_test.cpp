// SPDX-License-Identifier: GPL-3.0-or-later
// Scenes in a namespace lab of the test's own: jytq saves the routing of three
// simulated receivers, the receivers are routed elsewhere, and applying the
// scene sends every receiver its saved channel again (seen in the simulator's
// log); an imported scene naming a receiver the program does not know lists
// it as unknown and still routes the rest.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/lab/jytq_run.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string kProgram = std::string(JYT_BINARY_DIR) + "/JytQoax";

// The channel of each receiver as the program reports it, once all of them
// show the wanted ones (at most 10 s).
bool ChannelsAre(const std::string& ns, const std::string& home, const std::map<uint32_t, uint32_t>& wanted) {
    for (int i = 0; i < 50; ++i) {
        Result r = Jytq(ns, home, {"devices", "--json"});
        json d = json::parse(r.out, nullptr, false);
        size_t matching = 0;
        if (r.status == 0 && d.is_object())
            for (const json& x : d["devices"]) {
                auto it = wanted.find(x.value("device", 0u));
                if (it != wanted.end() && x.value("channel", 99u) == it->second) ++matching;
            }
        if (matching == wanted.size()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

}  // namespace

TEST(ScenesLab, ASavedSceneRoutesEveryReceiverBack) {
    JYT_LAB_REQUIRE();
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "no JytQoax build (JYT_WITH_QT=OFF)";
    jyt::lab::Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string home = lab.Dir() + "/home";
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);

    auto sim = lab.StartSimulator(1, {"--rx", "name=Rx,count=3", "--tx", "name=Camera,mac=02:4a:59:00:01:01,channel=5"});
    auto program = lab.Start(lab.PcNs(),
                             {"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
                              "XDG_STATE_HOME=" + home + "/state", kProgram, "--headless", "--interface",
                              jyt::lab::Lab::Interface()},
                             "headless");
    ASSERT_TRUE(jyt::lab::WaitForLine(program.log, "headless on", 10s)) << "the headless program did not start";
    const std::string ns = lab.PcNs();
    ASSERT_EQ(Jytq(ns, home, {"wait", "--connected", "1", "2", "3", "--timeout", "30"}).status, 0);

    const std::map<uint32_t, uint32_t> saved = {{1, 3}, {2, 4}, {3, 6}};
    for (const auto& [rx, channel] : saved)
        ASSERT_EQ(Jytq(ns, home, {"route", std::to_string(rx), std::to_string(channel)}).status, 0);
    ASSERT_TRUE(ChannelsAre(ns, home, saved)) << "the receivers did not take their channels";

    Result r = Jytq(ns, home, {"scenes", "save", "Concert"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = Jytq(ns, home, {"scenes", "save", "concert"});
    EXPECT_EQ(r.status, 1) << "the name is taken: " << r.out;

    for (uint32_t rx : {1, 2, 3}) ASSERT_EQ(Jytq(ns, home, {"route", std::to_string(rx), "0"}).status, 0);
    ASSERT_TRUE(ChannelsAre(ns, home, {{1, 0}, {2, 0}, {3, 0}}));

    size_t from = jyt::lab::ReadLines(sim.log).size();
    r = Jytq(ns, home, {"scenes", "apply", "Concert", "--json"});
    ASSERT_EQ(r.status, 0) << r.out;
    const json applied = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(applied.is_object()) << r.out;
    EXPECT_EQ(applied["sent"], 3);
    for (const auto& [rx, channel] : saved) {
        size_t at = from;
        EXPECT_TRUE(jyt::lab::WaitForLine(sim.log, " " + std::to_string(rx) + " set 25 channel " + std::to_string(channel),
                                          5s, &at))
            << "receiver " << rx;
    }
    EXPECT_TRUE(ChannelsAre(ns, home, saved));

    // A scene from a file, for a receiver the program does not know and one it does.
    const std::string file = lab.Dir() + "/far.json";
    std::ofstream(file) << R"({"format": "jytqoax-scenes", "version": 1, "scenes": [
        {"name": "Far", "routes": [{"receiver": 99, "channel": 1}, {"receiver": 2, "channel": 8}]}]})";
    ASSERT_EQ(Jytq(ns, home, {"scenes", "import", file}).status, 0);
    from = jyt::lab::ReadLines(sim.log).size();
    r = Jytq(ns, home, {"scenes", "apply", "Far", "--json"});
    ASSERT_EQ(r.status, 0) << r.out;
    const json far = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(far.is_object()) << r.out;
    EXPECT_EQ(far["receivers"][0]["result"], "unknown");
    EXPECT_EQ(far["receivers"][1]["result"], "sent");
    EXPECT_TRUE(jyt::lab::WaitForLine(sim.log, std::string(" 2 set 25 channel 8"), 5s, &from));
    EXPECT_EQ(Jytq(ns, home, {"scenes", "apply", "Nowhere"}).status, 1);
    r = Jytq(ns, home, {"scenes", "list"});
    EXPECT_NE(r.out.find("Concert"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Far"), std::string::npos) << r.out;
}
