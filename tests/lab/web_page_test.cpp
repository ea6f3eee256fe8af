// SPDX-License-Identifier: GPL-3.0-or-later
// The web page in a real browser: headless Chromium, driven through its
// WebDriver by tests/lab/web_page.py, both inside the lab's PC namespace,
// against the headless program and simulated devices. The script signs in,
// finds every device in the table, routes a receiver in the matrix (the
// simulator must get the channel setting), sees a jytq change within a second,
// binds and applies a stored wall, follows an upgrade to its confirmed
// version, checks that forged writes are refused,
// sees the program stop and come back (and the ended session told),
// signs out, audits every view with axe-core, and takes the
// screenshots of each view at phone, tablet and desktop sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/lab/jytq_run.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string kProgram = std::string(JYT_BINARY_DIR) + "/jytqoaxd";
constexpr char kPassword[] = "lab password 26";

// axe-core from the npm registry, where scripts/setup.sh puts it.
std::string AxeScript() {
    const char* prefix = std::getenv("JYT_AXE_PREFIX");
    const char* home = std::getenv("HOME");
    const std::string dir = prefix && *prefix ? prefix : std::string(home ? home : "/root") + "/.cache/jytqoax-axe";
    const std::string file = dir + "/node_modules/axe-core/axe.min.js";
    return std::filesystem::exists(file) ? file : std::string();
}

bool BrowserThere() {
    return std::filesystem::exists("/usr/bin/chromium") && std::filesystem::exists("/usr/bin/chromedriver") &&
           std::filesystem::exists("/usr/lib/python3/dist-packages/selenium");
}

}  // namespace

TEST(WebPageLab, SignInDevicesRoutingLiveChangesAndForgedWrites) {
    JYT_LAB_REQUIRE();
    if (!BrowserThere()) GTEST_SKIP() << "no chromium, chromium-driver and python3-selenium (scripts/setup.sh)";
    jyt::lab::Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string ns = lab.PcNs(), home = lab.Dir() + "/home";
    const std::vector<std::string> env = ProgramHome(home);

    // The password from standard input, as a script sets it.
    std::string out;
    std::string setCmd = "printf '%s\\n' '" + std::string(kPassword) + "' |";
    for (const std::string& e : env) setCmd += " '" + e + "'";
    setCmd += " '" + kJytq + "' web password";
    ASSERT_TRUE(lab.Run(ns, {"sh", "-c", setCmd}, &out)) << out;

    // A stored wall (a grid of receivers 1 and 2) for the Walls view.
    Result imported = Jytq(ns, home, {"walls", "import", std::string(JYT_SOURCE_DIR) + "/docs/examples/lobby.qoa"});
    ASSERT_EQ(imported.status, 0) << imported.out;
    const std::vector<std::string> names{"Hall 1", "Hall 2", "Hall 3", "Camera", "Lectern"};
    auto sim = lab.StartSimulator(1, {"--rx", "name=Hall %n,count=3,channel=0", "--tx",
                                      "name=Camera,mac=02:4a:59:00:01:01,channel=5", "--tx",
                                      "name=Lectern,mac=02:4a:59:00:01:02,channel=6"});
    std::vector<std::string> argv = env;
    argv.insert(argv.end(), {kProgram, "--interface", jyt::lab::Lab::Interface(), "--listen", "127.0.0.1:8080"});
    auto program = lab.Start(ns, argv, "daemon");
    ASSERT_TRUE(jyt::lab::WaitForLine(program.log, "HTTP API on 127.0.0.1:8080", 10s))
        << "the listener did not start";
    // Every device connected before the browser looks.
    bool connected = false;
    for (int i = 0; i < 100 && !connected; ++i) {
        Result r = Jytq(ns, home, {"devices", "--json"});
        json d = json::parse(r.out, nullptr, false);
        int n = 0;
        if (d.is_object())
            for (const json& x : d["devices"]) n += x.value("connected", false);
        connected = n == int(names.size());
        if (!connected) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(connected) << "the simulated devices did not connect";

    std::vector<std::string> jytq = env;
    jytq.push_back(kJytq);
    const std::string shots = std::string(JYT_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(lab.Dir() + "/profile");
    // The script asks, through files in the lab's folder, for the program to
    // stop and to start again (the page must say so and reconnect).
    const std::string ask = lab.Dir() + "/program";
    auto browser = lab.Start(ns,
                             {"/usr/bin/python3", std::string(JYT_SOURCE_DIR) + "/tests/lab/web_page.py", "--url",
                              "http://127.0.0.1:8080/", "--password", kPassword, "--sim-log", sim.log, "--jytq",
                              json(jytq).dump(), "--devices", json(names).dump(), "--shots", shots, "--profile",
                              lab.Dir() + "/profile", "--axe", AxeScript(), "--ask", ask, "--make-image",
                              std::string(JYT_SOURCE_DIR) + "/tools/extender-sim/make-test-image.sh"},
                             "browser");
    jyt::lab::Process restarted;
    std::optional<int> status;
    for (int i = 0; i < 1500 && !status; ++i) {  // 150 s at most
        status = browser.Wait(100ms);
        if (status) break;
        if (std::filesystem::remove(ask + ".stop")) {
            program.Stop();
            std::ofstream(ask + ".stopped") << "";
        }
        if (std::filesystem::remove(ask + ".start")) {
            restarted = lab.Start(ns, argv, "daemon-again");
            std::ofstream(ask + ".started") << "";
        }
    }
    std::string log;
    for (const std::string& line : jyt::lab::ReadLines(browser.log)) log += line + "\n";
    ASSERT_TRUE(status.has_value()) << "the browser script did not finish in time\n" << log;
    EXPECT_EQ(*status, 0) << log;
    std::printf("%s", log.c_str());
}
