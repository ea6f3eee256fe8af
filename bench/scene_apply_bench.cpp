// SPDX-License-Identifier: GPL-3.0-or-later
// Applying a scene to 253 receivers: a lab with the connection server in the
// PC namespace (in this process) and 253 simulated receivers in one device
// namespace, provisioned as in connections_bench. Each round stores a scene
// that moves every receiver to another channel and applies it, and measures
// the time until the scene library returns (every channel setting handed to
// its connection: the last one sent) and until every receiver has confirmed
// (its reply to the QUERY after the SET stored the new ChannelID). Needs root.
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "model/scene_record.h"
#include "net/connection_server.h"
#include "net/runtime.h"
#include "scenes/scene_library.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_peer.h"

using namespace std::chrono_literals;
using namespace jyt;
using Clock = std::chrono::steady_clock;

namespace {

// Measures how fast applied scenes reach up to 253 simulated receivers served by the connection
// server in this process. Receivers are first provisioned from their announcements: each gets a
// store record and an address, and the rounds begin only when all are served. The store is the
// meeting point: main writes the records and scenes there, then polls it for the state and channel
// that come back. The exit code is 0 only when each round was confirmed and the slowest hand-over
// met the goal.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    int devices = argc > 1 ? std::atoi(argv[1]) : 253;
    devices = std::clamp(devices, 1, 253);
    // atoi gives 0 for text that is no number, which the clamp raises to 1, so the figures
    // summarised at the end are never empty.
    const int rounds = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 50) : 10;
    if (std::string why = lab::Unavailable(); !why.empty()) {
        std::printf("scene_apply_bench: skipped (%s)\n", why.c_str());
        return 0;
    }
    TempStore store;
    lab::Lab lab({.devices = 1, .subnet = "10.82.0", .pcHost = 254});
    if (!lab.ok()) {
        std::fprintf(stderr, "lab: %s\n", lab.error().c_str());
        return 1;
    }
    // A socket belongs to the network namespace in which it is created, so the thread enters the
    // PC namespace before the peer sockets and the server's listener are opened.
    lab::EnterNetns pc(lab.PcNs());
    lab::PeerSockets peer(lab.PcAddress(), lab::Lab::Interface());
    peer.CloseListener();
    net::g_localAddress = lab.PcAddress();
    net::ListenerOptions o;
    o.bindAddress = lab.PcAddress();
    if (!pc.ok() || !peer.ok() || !net::StartConnectionListener(o)) {
        std::fprintf(stderr, "cannot start the server in the lab\n");
        return 1;
    }
    lab::Process sim = lab.StartSimulator(
        1, {"--announce-ms", "1000", "--echo-ms", "2000", "--rx", "mac=02:4a:59:20:00:01,count=" + std::to_string(devices)});

    std::vector<uint32_t> ids;
    // Receivers announce repeatedly, so the loop reads up to 20 announcements per device (5060 for
    // 253) to find the distinct ones. Three seconds without one ends it early; the shortage then
    // fails the check of allServed.
    for (int i = 0; i < 20 * devices && int(ids.size()) < devices; ++i) {
        auto a = peer.NextAnnounce(3s);
        if (!a) break;
        const uint8_t* p = a->data() + 32;
        // Three bytes, most significant first, form the record number: 20 00 01 gives 0x200001,
        // which is 2097153.
        uint32_t id = uint32_t(p[7]) << 16 | p[8] << 8 | p[9];
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        // Hosts are numbered from 1 in order of discovery, so 253 receivers take .1 to .253 and
        // never collide with the PC at .254.
        std::string text = lab.Subnet() + "." + std::to_string(ids.size() + 1);
        in_addr addr{};
        inet_pton(AF_INET, text.c_str(), &addr);
        // The record is complete before the assignment goes out, so it already exists when the
        // receiver uses its new address. State starts at 1, which the served check below does not
        // accept.
        store::WriteDword("", id, "Role", 1);
        store::WriteDword("", id, "StationID", id);
        store::WriteString("", id, "SetIP", text);
        store::WriteDword("", id, "State", 1);
        peer.SendAssignment(p + 4, addr.s_addr);
        peer.SendAssignment(p + 4, addr.s_addr);
        ids.push_back(id);
    }
    // Nothing in this function writes State 2 or MonitorName, so both together show that the
    // receiver has really been connected and queried.
    auto served = [&](uint32_t id) {
        return store::ReadDword("", id, "State") == 2 && !store::ReadString("", id, "MonitorName").empty();
    };
    // The count is compared with devices, not with ids.size(), so a receiver that was never
    // discovered also makes this wait run out.
    const bool allServed = lab::WaitUntil(
        [&] { return size_t(std::count_if(ids.begin(), ids.end(), served)) == size_t(devices); }, 30s);
    std::printf("receivers provisioned: %zu of %d, all served: %s\n", ids.size(), devices, allServed ? "yes" : "no");
    if (!allServed) {
        net::StopConnectionListener();
        return 1;
    }

    std::vector<double> sentMs, confirmedMs;
    int unconfirmed = 0;
    for (int round = 0; round < rounds; ++round) {
        // Channels run 1 to 9 and then start again at 1. Two successive rounds always differ, so a
        // ChannelID left from the round before cannot pass as a confirmation.
        const uint32_t channel = uint32_t(1 + round % 9);
        model::Scene scene{"Bench " + std::to_string(channel), {}, {}};
        for (uint32_t id : ids) scene.routes.push_back({id, channel, 0});
        // Stored before the clock starts, so the figures cover applying the scene and not saving
        // it.
        model::StoreScenes({scene});
        const Clock::time_point start = Clock::now();
        const std::optional<scenes::ApplyResult> result = scenes::ApplySceneNamed(scene.name);
        const Clock::time_point sent = Clock::now();
        // Without a result the count stays 0, and the round still goes on to the wait and is
        // reported.
        size_t sentCount = 0;
        if (result)
            for (const scenes::RouteResult& r : result->routes) sentCount += r.outcome == scenes::RouteOutcome::Sent;
        const bool confirmed = lab::WaitUntil(
            [&] {
                return std::all_of(ids.begin(), ids.end(),
                                   [&](uint32_t id) { return store::ReadDword("", id, "ChannelID") == channel; });
            },
            10s);
        // After a timeout this is about 10 s past the hand-over. The value still enters the
        // summary, while unconfirmed makes the exit code 1.
        const Clock::time_point all = Clock::now();
        if (!confirmed) ++unconfirmed;
        sentMs.push_back(Ms(sent - start));
        confirmedMs.push_back(Ms(all - start));
        std::printf("round %2d, channel %u: %zu sent, last setting sent after %.1f ms, all confirmed after %.1f ms%s\n",
                    round + 1, channel, sentCount, sentMs.back(), confirmedMs.back(), confirmed ? "" : " (NOT all)");
    }
    // Takes a copy, so sorting leaves the caller's round order alone. With an even count the
    // median is the upper of the middle two: for 10 rounds, index 5, the sixth smallest.
    auto summary = [](std::vector<double> v, const char* what) {
        std::sort(v.begin(), v.end());
        std::printf("%s: min %.1f ms, median %.1f ms, max %.1f ms\n", what, v.front(), v[v.size() / 2], v.back());
    };
    summary(sentMs, "last setting sent");
    summary(confirmedMs, "every receiver confirmed");
    // The slowest round decides, not the median, and exactly 100.0 ms does not meet the goal.
    const bool goal = *std::max_element(sentMs.begin(), sentMs.end()) < 100.0;
    std::printf("goal (last setting sent under 100 ms): %s\n", goal ? "met" : "NOT met");
    net::StopConnectionListener();
    return unconfirmed == 0 && goal ? 0 : 1;
}
