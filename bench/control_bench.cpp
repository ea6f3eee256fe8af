// SPDX-License-Identifier: GPL-3.0-or-later
// Round trips of every control request with a full installation connected.
//
// First, in this process: the request handler (parse, run, reply text) with
// 254 device records whose connections are in-memory sinks.
// Then, in a namespace lab (root, a window build): the headless JytQoax with
// 253 simulated devices (every free host of the /24 beside the PC), each
// request sent by a client on the control socket and its reply read back.
//
// build/bench/control_bench [rounds]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/texts.h"
#include "control/client.h"
#include "control/handler.h"
#include "devices/upgrade_service.h"
#include "net/connections.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using namespace jyt;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Measure holds the one list of requests and sends it through the function it is given: InProcess
// passes one that calls the handler directly, InLab one that goes over the control socket, so the
// two tables compare row by row. Both prepare walls 0 to 2 and a list of receivers beforehand,
// because the requests refer to them by number. The order inside Measure matters, as some requests
// use what earlier ones left behind. InLab then adds a measurement of its own with a second,
// subscribed client.
struct Figures {
    std::string name;
    std::vector<double> ms;
};

void Print(const std::vector<Figures>& all) {
    std::printf("| request | runs | p50 ms | p99 ms | max ms |\n|---|---|---|---|---|\n");
    // Each entry is copied, so sorting leaves the caller's figures in the order they were
    // measured.
    for (Figures f : all) {
        // An entry without runs has no last element to print. This happens to the event figures
        // when no event was seen.
        if (f.ms.empty()) continue;
        std::sort(f.ms.begin(), f.ms.end());
        // Takes the element at q times the count, rounded down and held to the last index. With
        // 200 runs p50 is index 100 and p99 index 198; with 5 runs they are 2 and 4, so p99 equals
        // the maximum.
        auto at = [&](double q) { return f.ms[std::min(f.ms.size() - 1, size_t(q * double(f.ms.size())))]; };
        std::printf("| %s | %zu | %.3f | %.3f | %.3f |\n", f.name.c_str(), f.ms.size(), at(0.5), at(0.99), f.ms.back());
    }
    std::fflush(stdout);
}

void WriteImage(const std::string& path) {
    std::vector<uint8_t> image(64 * 1024, 0x6B);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    // Seven bytes: the six letters and the terminating zero.
    std::memcpy(image.data(), "jyt-os", 7);
    put(12, uint32_t(image.size()));
    put(24, 0x03051002);
    // This value and the next equal the VID and PID that InProcess stores for its devices.
    put(56, 0x1B3F);
    put(60, 0x2008);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
}

// One wall of each kind over the first receivers (StationIDs from first).
void StoreWalls(uint32_t first, uint32_t tx) {
    // The walls share no receiver: wall n takes the 25 StationIDs from first + 25n, so the three
    // need 75 consecutive ones. From 0x100001, wall 1 starts at 0x10001A. They are stored as
    // decimal text.
    for (uint32_t n = 0; n < 3; ++n) {
        const std::string p = "Walls/" + std::to_string(n);
        store::SetDword(p, "Type", 0);
        store::SetString(p, "WallName", "Wall" + std::to_string(n));
        store::SetDword(p, "Rows", 5);
        store::SetDword(p, "Columns", 5);
        store::SetDword(p, "sn", 1000 + n);
        store::SetDword(p, "Date", 0x07EA0C15);
        for (uint32_t k = 0; k < 25; ++k) store::SetString(p, "RxName" + std::to_string(k), std::to_string(first + n * 25 + k));
        store::SetString(p, "TxName", std::to_string(tx));
        store::SetDword(p, "TxId", tx);
    }
}

// The requests, with a round count each (state-changing ones alternate so
// each run really sends). `call` sends one request and returns its reply.
std::vector<Figures> Measure(const std::function<json(const json&)>& call, const std::vector<uint32_t>& rx,
                             uint32_t tx, const std::string& dir, int rounds) {
    std::vector<Figures> all;
    auto run = [&](const std::string& name, int n, const std::function<json(int)>& make) {
        Figures f{name, {}};
        for (int i = 0; i < n; ++i) {
            // Built before the clock starts, so only the call itself is timed.
            json request = make(i);
            auto t0 = Clock::now();
            json reply = call(request);
            f.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            // Only the presence of "ok" is checked, not its value, so a refusal counts as a normal
            // reply. Without a reply the request's remaining rounds are dropped, but the failed
            // call's time is already in the figures.
            if (!reply.is_object() || !reply.contains("ok")) {
                std::fprintf(stderr, "%s: no reply\n", name.c_str());
                break;
            }
        }
        all.push_back(std::move(f));
    };
    const std::string image = dir + "/rx.bin", file = dir + "/walls.qoa";
    // Both inspect and upgrade read this file, so it is written before any request runs.
    WriteImage(image);
    run("status", rounds, [](int) { return json{{"request", "status"}}; });
    run("devices (full list)", rounds, [](int) { return json{{"request", "devices"}}; });
    run("walls", rounds, [](int) { return json{{"request", "walls"}}; });
    run("route", rounds, [&](int i) {
        return json{{"request", "route"}, {"receiver", rx[size_t(i) % rx.size()]}, {"channel", i % 10}};
    });
    // When a receiver's turn comes again its name differs: with 244 receivers, run 244 returns to
    // the first one with "Screen 44" after "Screen 0".
    run("rename", rounds, [&](int i) {
        return json{{"request", "rename"}, {"device", rx[size_t(i) % rx.size()]}, {"name", "Screen " + std::to_string(i % 100)}};
    });
    run("identify", rounds, [&](int i) { return json{{"request", "identify"}, {"device", rx[0]}, {"on", i % 2 == 0}}; });
    run("audio", rounds, [&](int i) { return json{{"request", "audio"}, {"device", rx[0]}, {"on", i % 2 == 0}}; });
    // At least two runs, so that both on and off are sent even with few rounds; 200 rounds give
    // 20.
    run("show-ids (every receiver)", std::max(2, rounds / 10),
        [](int i) { return json{{"request", "show-ids"}, {"on", i % 2 == 0}}; });
    run("apply (25 receivers)", std::max(2, rounds / 10), [](int i) { return json{{"request", "apply"}, {"wall", i % 3}}; });
    run("bind (25 receivers)", std::max(2, rounds / 10),
        [&](int i) { return json{{"request", "bind"}, {"wall", i % 3}, {"transmitter", tx}}; });
    run("export (3 walls)", std::max(2, rounds / 10), [&](int) { return json{{"request", "export"}, {"file", file}}; });
    run("inspect", rounds, [&](int) { return json{{"request", "inspect"}, {"image", image}}; });
    // A different receiver each time, counted from the end of the list, which keeps the upgrades
    // away from the receivers rebooted and reset below.
    run("upgrade (one receiver)", 5, [&](int i) {
        return json{{"request", "upgrade"}, {"device", rx[rx.size() - 1 - size_t(i)]}, {"image", image}};
    });
    run("progress (all rows)", rounds, [](int) { return json{{"request", "progress"}}; });
    run("cancel (a finished job: refused)", rounds, [](int) { return json{{"request", "cancel"}, {"job", 1}}; });
    run("subscribe", rounds, [](int i) { return json{{"request", i % 2 ? "unsubscribe" : "subscribe"}}; });
    run("raise", rounds, [](int) { return json{{"request", "raise"}}; });
    run("bad request (refused)", rounds, [](int) { return json{{"request", "route"}, {"receiver", 0}, {"channel", 3}}; });
    // Reads the file the export above wrote, so it has to come after it.
    run("import (3 walls, replace, applied)", std::max(2, rounds / 10), [&](int) {
        return json{{"request", "import"}, {"file", file}, {"existing", "replace"}, {"conflicts", "replace"}};
    });
    // Removes walls 0, 1 and 2 in turn, so each request that needs a wall must stand before this
    // one.
    run("delete-walls (one 25-receiver wall)", 3, [](int i) { return json{{"request", "delete-walls"}, {"walls", {i}}}; });
    // Receivers 10 to 14 here and 20 to 24 in the next request; the list must therefore hold at
    // least 25.
    run("reboot (one receiver)", 5, [&](int i) { return json{{"request", "reboot"}, {"device", rx[size_t(10 + i)]}}; });
    run("reset (one receiver)", 5, [&](int i) { return json{{"request", "reset"}, {"device", rx[size_t(20 + i)]}}; });
    return all;
}

int InProcess(int rounds) {
    TempStore store;
    SetTextFilePath("");
    control::SetMode(control::Mode::Headless);
    std::vector<uint32_t> connections, rx;
    for (uint32_t k = 1; k <= 254; ++k) {
        const uint32_t id = 0x100000 + k;
        // The sink drops what is sent, so the figures contain no network time. The returned number
        // goes into the record's Socket value, which ties the record to this connection.
        connections.push_back(net::AddTestConnection([](const uint8_t*, size_t) {}));
        // Records 245 to 254 are the ten transmitters; the walls' transmitter, number 250, is one
        // of them.
        const bool isTx = k > 244;
        store::Batch b;
        store::WriteDword("", id, "StationID", id);
        store::WriteDword("", id, "Role", isTx ? 2 : 1);
        store::WriteDword("", id, "State", 2);
        store::WriteDword("", id, "Socket", connections.back());
        store::WriteString("", id, "DeviceName", "Device " + std::to_string(k));
        store::WriteString("", id, "IPAddress", "10.77.0." + std::to_string(k));
        store::WriteString("", id, "MacAddress", "02:4A:59:10:00:" + std::to_string(k));
        store::WriteString("", id, "FirmwareVersion", "2.1.4.3");
        store::WriteString("", id, "MonitorName", "Panel");
        store::WriteDword("", id, "VID", 0x1B3F);
        store::WriteDword("", id, "PID", 0x2008);
        store::WriteDword("", id, "Firmware", 0x02010403);
        if (!isTx) rx.push_back(id);
    }
    StoreWalls(rx[0], 0x100000 + 250);
    std::printf("## In-process handler, 254 device records (244 receivers, 10 transmitters)\n\n");
    control::Session session;
    auto call = [&](const json& r) { return json::parse(control::HandleLine(r.dump(), session)); };
    Print(Measure(call, rx, 0x100000 + 250, store.dir.path, rounds));
    // Upgrade jobs may still be running after their requests were answered, so they are awaited
    // and stopped before their connections end and the temporary store goes away.
    devices::WaitForUpgrades(10s);
    devices::StopUpgrades();
    for (uint32_t c : connections) net::EndTestConnection(c);
    return 0;
}

// A missing requirement counts as skipped and returns 0; a lab or program that fails to start
// returns 1.
int InLab(int rounds) {
    const std::string program = std::string(JYT_BINARY_DIR) + "/JytQoax";
    if (std::string why = lab::Unavailable(); !why.empty()) {
        std::printf("\nlab part skipped (%s)\n", why.c_str());
        return 0;
    }
    if (!std::filesystem::exists(program)) {
        std::printf("\nlab part skipped (no JytQoax build)\n");
        return 0;
    }
    lab::Lab lab({.devices = 1, .subnet = "10.80.0", .pcHost = 254});
    if (!lab.ok()) {
        std::fprintf(stderr, "lab: %s\n", lab.error().c_str());
        return 1;
    }
    const std::string home = lab.Dir() + "/home";
    std::filesystem::create_directories(home + "/run");
    // The runtime directory must be open to its owner only, and create_directories leaves the mode
    // to the umask.
    chmod((home + "/run").c_str(), 0700);
    {
        // This path lies under the XDG_DATA_HOME given to the program below. The store is closed
        // again before the program starts, so the walls are already there when it opens its own.
        store::Open(home + "/data/JYT/JytQoax/store.sqlite3");
        StoreWalls(0x100001, 0x200001);
        store::Close();
    }
    // 243 receivers and 10 transmitters: every free host of the /24.
    auto sim = lab.StartSimulator(1, {"--duration", "900", "--rx", "mac=02:4a:59:10:00:01,count=243", "--tx",
                                      "mac=02:4a:59:20:00:01,count=10"});
    auto proc = lab.Start(lab.PcNs(),
                          {"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
                           "XDG_STATE_HOME=" + home + "/state", program, "--headless"},
                          "headless");
    control::ControlClient client;
    if (!lab::WaitUntil([&] { return client.Connect(home + "/run/JytQoax.control"); }, 10s)) {
        std::fprintf(stderr, "the headless program did not start\n");
        return 1;
    }
    std::vector<uint32_t> rx;
    uint32_t tx = 0;
    size_t connected = 0;
    const auto t0 = Clock::now();
    lab::WaitUntil([&] {
        auto r = client.Call({{"request", "devices"}}, 10s);
        if (!r) return false;
        // Each poll starts the list and the count afresh; otherwise devices seen in an earlier
        // poll would be counted twice.
        rx.clear();
        connected = 0;
        for (const json& d : (*r)["devices"]) {
            if (d["state"] != "Connected") continue;
            ++connected;
            if (d["role"] == "rx") rx.push_back(d["device"]);
            else tx = d["device"];
        }
        return connected == 253;
    }, 120s);
    std::printf("\n## Headless JytQoax in the lab, control socket, %zu devices connected (%zu receivers) after %.1f s\n\n",
                connected, rx.size(), std::chrono::duration<double>(Clock::now() - t0).count());
    // The wait may have ended by timeout with fewer devices. With 40 receivers the ones Measure
    // reboots and resets (up to index 24) stay apart from the five it upgrades (35 to 39).
    if (rx.size() < 40 || !tx) {
        std::fprintf(stderr, "too few devices connected\n");
        return 1;
    }
    auto call = [&](const json& r) {
        auto reply = client.Call(r, 60s);
        // No reply becomes a null value, which fails the is_object check in Measure and ends that
        // request's rounds.
        return reply ? *reply : json();
    };
    Print(Measure(call, rx, tx, lab.Dir(), rounds));

    // The change stream: from a route request until the receiver's event.
    control::ControlClient sub;
    // Events arrive on a connection of their own, so they do not mix with the replies the first
    // client reads.
    sub.Connect(home + "/run/JytQoax.control");
    sub.Call({{"request", "subscribe"}}, 5s);
    Figures ev{"event after route (reply, device answer, event)", {}};
    for (int i = 0; i < std::min(rounds, 50); ++i) {
        // Starts at index 40, past the receivers just rebooted and reset. With all 243 connected,
        // 50 runs end at index 89, well before the upgraded ones.
        const uint32_t id = rx[size_t(40 + i) % rx.size()];
        const auto start = Clock::now();
        client.Call({{"request", "route"}, {"receiver", id}, {"channel", (i % 9) + 1}}, 10s);
        bool seen = false;
        while (!seen && Clock::now() - start < 5s) {
            auto line = sub.ReadLine(1000ms);
            if (!line) continue;
            // Parsing without exceptions yields a discarded value for a malformed line; it is no
            // object, so the loop reads on.
            json e = json::parse(*line, nullptr, false);
            // Both the device and the new channel must match, so events from other devices or
            // earlier changes do not stop the clock.
            seen = e.is_object() && e.value("device", 0u) == id && e.contains("data") &&
                   e["data"]["channel"] == (i % 9) + 1;
        }
        // A run without its event within about 5 s is left out, so the table's run count shows how
        // many were seen.
        if (seen) ev.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    Print({ev});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    std::printf("# control_bench, %d rounds per request (fewer for the heavy ones)\n\n", rounds);
    // The first part has closed its temporary store by the time it returns, so the lab part can
    // open another in the same process.
    if (int rc = InProcess(rounds); rc != 0) return rc;
    return InLab(rounds);
}
