// SPDX-License-Identifier: GPL-3.0-or-later
// The web page with a full installation, measured in a real browser: a
// namespace lab (root) with jytqoaxd serving the page on 127.0.0.1:8080 of the
// PC namespace, 253 simulated devices (243 receivers, 10 transmitters on
// channels 0 to 9: every host of the /24 beside the PC's own, the most one
// segment holds; device records describe one run, so no 254th can be kept
// from before), and headless Chromium driven by bench/web_bench.py in the
// same namespace:
//   bytes of the first load (goal under 200 KB), navigation to a full device
//   table (goal under 500 ms), a route on the control socket to the page
//   showing it (goal under 200 ms; also while other receivers change), where
//   the page's time goes while devices change (a CPU profile), and the page's
//   heap while devices change for the given time (goal: flat).
//
// build/bench/web_bench [seconds of churn (600)] [loads (20)] [routes (50)]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using namespace jyt;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kPassword[] = "bench password";

std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The lines a growing log file gained since the last call.
struct Tail {
    std::string path;
    std::streamoff at = 0;
    void Print() {
        std::ifstream f(path);
        if (!f) return;
        f.seekg(at);
        std::string line;
        while (std::getline(f, line)) {
            if (f.eof()) break;  // a line still being written: next time
            std::printf("%s\n", line.c_str());
            at = f.tellg();
        }
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;
    const int loads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int routes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 50;
    // A sample a minute; shorter runs get six.
    const int sample = std::min(60, std::max(5, seconds / 6));
    if (std::string why = lab::Unavailable(); !why.empty()) {
        std::printf("web_bench skipped: %s\n", why.c_str());
        return 0;
    }
    for (const char* need : {"/usr/bin/chromium", "/usr/bin/chromedriver", "/usr/lib/python3/dist-packages/selenium"})
        if (!std::filesystem::exists(need)) {
            std::printf("web_bench skipped: no %s (chromium, chromium-driver, python3-selenium)\n", need);
            return 0;
        }
    const std::string daemon = std::string(JYT_BINARY_DIR) + "/jytqoaxd", jytq = std::string(JYT_BINARY_DIR) + "/jytq";
    std::printf("# web_bench: %d s of churn, %d loads, %d routes; load average at the start %s\n\n", seconds, loads,
                routes, LoadAverage().c_str());

    lab::Lab lab({.devices = 1, .subnet = "10.84.0", .pcHost = 254});
    if (!lab.ok()) {
        std::fprintf(stderr, "lab: %s\n", lab.error().c_str());
        return 1;
    }
    const std::string home = lab.Dir() + "/home";
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    const std::vector<std::string> env{"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
                                       "XDG_STATE_HOME=" + home + "/state"};
    std::string out, setCmd = "printf '%s\\n' '" + std::string(kPassword) + "' |";
    for (const std::string& e : env) setCmd += " '" + e + "'";
    setCmd += " '" + jytq + "' web password";
    if (!lab.Run(lab.PcNs(), {"sh", "-c", setCmd}, &out)) {
        std::fprintf(stderr, "jytq web password: %s\n", out.c_str());
        return 1;
    }

    std::vector<std::string> sim{"--duration", std::to_string(seconds + 900), "--rx",
                                 "mac=02:4a:59:10:00:01,count=243,name=Screen %n,channel=0"};
    for (int k = 0; k < 10; ++k) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:4a:59:20:00:%02x", k + 1);
        sim.insert(sim.end(), {"--tx", std::string("mac=") + mac + ",name=Source " + std::to_string(k) +
                                           ",channel=" + std::to_string(k)});
    }
    auto devices = lab.StartSimulator(1, sim);
    std::vector<std::string> args = env;
    args.insert(args.end(), {daemon, "--interface", lab::Lab::Interface(), "--listen", "127.0.0.1:8080"});
    auto program = lab.Start(lab.PcNs(), args, "daemon");
    if (!lab::WaitForLine(program.log, "HTTP API on 127.0.0.1:8080", 10s)) {
        std::fprintf(stderr, "the listener did not start\n");
        return 1;
    }
    control::ControlClient client;
    if (!lab::WaitUntil([&] { return client.Connect(home + "/run/JytQoax.control"); }, 10s)) {
        std::fprintf(stderr, "no control socket\n");
        return 1;
    }
    size_t connected = 0, records = 0;
    const auto t0 = Clock::now();
    lab::WaitUntil([&] {
        auto r = client.Call({{"request", "devices"}}, 10s);
        if (!r) return false;
        connected = 0;
        records = (*r)["devices"].size();
        for (const json& d : (*r)["devices"]) connected += d.value("connected", false);
        return connected == 253;
    }, 120s);
    std::printf("%zu devices connected after %.1f s, %zu device records\n\n", connected,
                std::chrono::duration<double>(Clock::now() - t0).count(), records);
    if (connected < 253) {
        std::fprintf(stderr, "not every simulated device connected\n");
        return 1;
    }
    client.Close();

    std::filesystem::create_directories(lab.Dir() + "/profile");
    auto browser = lab.Start(lab.PcNs(),
                             {"/usr/bin/python3", std::string(JYT_SOURCE_DIR) + "/bench/web_bench.py", "--url",
                              "http://127.0.0.1:8080/", "--password", kPassword, "--socket",
                              home + "/run/JytQoax.control", "--profile", lab.Dir() + "/profile", "--devices",
                              std::to_string(records), "--loads", std::to_string(loads), "--routes",
                              std::to_string(routes), "--seconds", std::to_string(seconds), "--sample",
                              std::to_string(sample)},
                             "browser");
    // Bounded: the churn, plus the loads and routes (10 s each at most) and a margin.
    const auto deadline = Clock::now() + std::chrono::seconds(seconds + 10 * (loads + routes) + 180);
    Tail tail{browser.log};
    std::optional<int> status;
    while (!status && Clock::now() < deadline) {
        status = browser.Wait(1000ms);
        tail.Print();
    }
    tail.Print();
    std::printf("\nload average at the end %s; the program %s\n", LoadAverage().c_str(),
                program.Running() ? "still running" : "had ENDED");
    if (!status) {
        std::fprintf(stderr, "the browser script did not finish in time\n");
        return 1;
    }
    return *status;
}
