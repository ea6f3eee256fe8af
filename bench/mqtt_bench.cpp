// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT bridge with a real broker, in a network namespace of its own
// (root; the process unshares its network and starts Debian's mosquitto on
// that namespace's loopback): this process's bridge with 254 device records
// whose connections are in-memory sinks.
//   route via MQTT (a .../channel/set message) until the receiver's setting
//   is sent, p50/p99 (goal p99 < 50 ms);
//   messages per second published while all 254 devices change every 10 ms
//   (bounded by the coalescing: at most 10 state rounds per device and second).
//
// build/bench/mqtt_bench [routes]
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/latency_report.h"
#include "common/texts.h"
#include "control/handler.h"
#include "model/events.h"
#include "mqtt/bridge.h"
#include "net/connections.h"
#include "store/store.h"
#include "tests/core/temp_store.h"

using namespace std::chrono_literals;
using namespace jyt;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPort = 18831;

using jyt::bench::Ms;
using jyt::bench::Report;

pid_t StartBroker(const std::string& dir) {
    const std::string conf = dir + "/mosquitto.conf";
    std::ofstream(conf) << "listener " << kPort << " 127.0.0.1\nallow_anonymous true\npersistence false\nuser root\n"
                        << "max_queued_messages 100000\nlog_dest none\nset_tcp_nodelay true\n";
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/usr/sbin/mosquitto", "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    const int routes = argc > 1 ? std::max(20, std::atoi(argv[1])) : 500;
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "mqtt_bench: needs root (it runs in a network namespace of its own)\n");
        return 77;
    }
    if (access("/usr/sbin/mosquitto", X_OK) != 0) {
        std::fprintf(stderr, "mqtt_bench: needs the broker mosquitto (scripts/setup.sh)\n");
        return 77;
    }
    if (std::system("ip link set lo up") != 0) return 1;
    signal(SIGPIPE, SIG_IGN);

    TempStore store;
    SetTextFilePath("");
    control::SetMode(control::Mode::Headless);
    const pid_t broker = StartBroker(store.dir.path);

    // The time each receiver's last send went out.
    std::mutex sentMutex;
    std::map<uint32_t, Clock::time_point> sentAt;
    std::vector<uint32_t> rx, all;
    for (uint32_t k = 1; k <= 254; ++k) {
        const uint32_t id = k;
        const uint32_t c = net::AddTestConnection([id, &sentMutex, &sentAt](const uint8_t*, size_t) {
            std::lock_guard lock(sentMutex);
            sentAt[id] = Clock::now();
        });
        const bool isTx = k > 244;
        store::Batch b;
        store::WriteDword("", id, "StationID", id);
        store::WriteDword("", id, "Role", isTx ? 2 : 1);
        store::WriteDword("", id, "State", 2);
        store::WriteDword("", id, "Socket", c);
        store::WriteString("", id, "DeviceName", "Device " + std::to_string(k));
        store::WriteString("", id, "IPAddress", "10.77.0." + std::to_string(k));
        store::WriteString("", id, "MacAddress", "02:4A:59:10:00:" + std::to_string(k));
        store::WriteString("", id, "FirmwareVersion", "2.1.4.3");
        if (!isTx) rx.push_back(id);
        all.push_back(id);
    }
    std::this_thread::sleep_for(300ms);  // the broker listens

    mqtt::BridgeOptions o;
    o.host = "127.0.0.1";
    o.port = kPort;
    o.clientId = "bench-bridge";
    o.site = "bench";
    std::string error;
    if (!mqtt::StartBridge(o, &error)) {
        std::fprintf(stderr, "mqtt_bench: %s\n", error.c_str());
        kill(broker, SIGTERM);
        return 1;
    }

    // A client of the broker: sends the commands, counts what the bridge publishes.
    mosquitto_lib_init();
    struct Counter {
        std::atomic<long> messages{0}, states{0};
    } counter;
    mosquitto* client = mosquitto_new("bench-client", true, &counter);
    mosquitto_int_option(client, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_message_callback_set(client, [](mosquitto*, void* c, const mosquitto_message* m) {
        static_cast<Counter*>(c)->messages++;
        const std::string_view topic = m->topic ? m->topic : "";
        if (topic.size() > 6 && topic.substr(topic.size() - 6) == "/state" && topic.find("/value/") == std::string_view::npos)
            static_cast<Counter*>(c)->states++;
    });
    if (mosquitto_connect(client, "127.0.0.1", kPort, 30) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "mqtt_bench: no broker\n");
        kill(broker, SIGTERM);
        return 1;
    }
    mosquitto_subscribe(client, nullptr, "jytqoax/bench/device/#", 0);
    mosquitto_loop_start(client);
    std::this_thread::sleep_for(1500ms);  // the bridge's first round of every device

    std::printf("## MQTT bridge, 254 device records, a broker on loopback\n\n");
    std::printf("| measure | samples | p50 ms | p99 ms | max ms | goal |\n|---|---|---|---|---|---|\n");
    std::vector<double> latencies;
    for (int i = 0; i < routes; ++i) {
        const uint32_t r = rx[size_t(i) % rx.size()];
        {
            std::lock_guard lock(sentMutex);
            sentAt.erase(r);
        }
        const std::string topic = "jytqoax/bench/device/" + std::to_string(r) + "/channel/set";
        const std::string payload = std::to_string(i % 10);
        const auto t0 = Clock::now();
        mosquitto_publish(client, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1, false);
        // Bounded: 1 s per route at most.
        for (int k = 0; k < 1000; ++k) {
            {
                std::lock_guard lock(sentMutex);
                if (auto it = sentAt.find(r); it != sentAt.end()) {
                    latencies.push_back(Ms(it->second - t0));
                    break;
                }
            }
            std::this_thread::sleep_for(100us);
        }
    }
    Report("route via MQTT until the setting is sent", latencies, 50);

    // Churn: every device changes every 10 ms for 3 s.
    std::this_thread::sleep_for(500ms);
    const long before = counter.messages.load(), statesBefore = counter.states.load();
    const auto start = Clock::now();
    for (int round = 0; Clock::now() - start < 3s && round < 400; ++round) {
        for (uint32_t id : all) {
            store::WriteString("", id, "DeviceName", "n" + std::to_string(round % 1000));
            model::Publish(model::DeviceChanged(id));
        }
        std::this_thread::sleep_for(10ms);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(300ms);
    const double rate = double(counter.messages.load() - before) / seconds;
    const double states = double(counter.states.load() - statesBefore) / seconds;
    // At most one state message per device per 100 ms (10 % for the rounds' edges).
    const double bound = 254.0 * 10;
    std::printf("\n254 devices renamed every 10 ms for %.1f s: %.0f messages/s published in all (state, value and\n"
                "discovery topics), %.0f state messages/s (bound by the 100 ms coalescing: %.0f) %s\n",
                seconds, rate, states, bound, states <= bound * 1.1 ? "met" : "MISSED");

    mosquitto_loop_stop(client, true);
    mosquitto_destroy(client);
    mqtt::StopBridge();
    mosquitto_lib_cleanup();
    kill(broker, SIGTERM);  // our own child, by its id
    waitpid(broker, nullptr, 0);
    return 0;
}
