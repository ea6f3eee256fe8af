// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/bridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "common/log.h"
#include "common/metrics.h"
#include "control/handler.h"
#include "model/events.h"
#include "mqtt/commands.h"
#include "mqtt/topics.h"

namespace jyt::mqtt {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The least pause between two state rounds for one device, counted per device in lastSent_.
// Commands, walls, scenes and upgrade jobs do not wait for it.
constexpr auto kCoalesce = std::chrono::milliseconds(100);
// A limit on what Received may pile up while the worker is busy in a round; message 257 is dropped
// and counted as refused.
constexpr size_t kMaxQueuedCommands = 256;
// By the MQTT rules a broker gives up a silent client after one and a half times this, here 45 s,
// and then sends out the last will.
constexpr int kKeepAliveSeconds = 30;

// The bridge's figures on /metrics, described when it starts.
constexpr const char* kConnected = "jytqoax_mqtt_connected";
constexpr const char* kPublished = "jytqoax_mqtt_messages_published_total";
constexpr const char* kReceived = "jytqoax_mqtt_messages_received_total";
constexpr const char* kRefused = "jytqoax_mqtt_commands_refused_total";
constexpr const char* kReconnects = "jytqoax_mqtt_reconnects_total";

// Must run before the counters are first used. Adding 0 to each counter makes it show as 0 from
// the start instead of being absent until its first event.
void DescribeMetrics() {
    metrics::Describe(kConnected, metrics::Kind::Gauge, "1 while the MQTT bridge is connected to its broker, else 0.");
    metrics::Describe(kPublished, metrics::Kind::Counter, "MQTT messages the bridge handed to its client library to publish.");
    metrics::Describe(kReceived, metrics::Kind::Counter, "MQTT messages the bridge received on its subscriptions.");
    metrics::Describe(kRefused, metrics::Kind::Counter,
                      "MQTT commands answered with a refusal (by the bridge or the control handler), or dropped unread.");
    metrics::Describe(kReconnects, metrics::Kind::Counter,
                      "MQTT reconnect attempts after a connection that failed, was refused or was lost.");
    metrics::Set(kConnected, {}, 0);
    for (const char* c : {kPublished, kReceived, kRefused, kReconnects}) metrics::Add(c, {}, 0);
}

// Returns false in every case so that a caller can write "return Fail(...)" in one step; error may
// be null when the caller wants no reason.
bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

struct Incoming {
    std::string topic, payload;
};

// Runs a control request and gives the reply object.
json Run(const std::string& line, control::Session& session) {
    // Parsing runs with exceptions off: a reply that is no JSON gives a discarded value, for which
    // is_object() is false. Callers test that before they read a member.
    return json::parse(control::HandleLine(line, session), nullptr, false);
}

// Joins three sources of work in one worker thread. The event hub calls Heard and the network
// thread calls Connected and Received; these only note what happened under mutex_ and wake the
// worker. Work takes the notes and hands them to Round, which runs commands and publishes state
// without holding the lock. The members marked as the worker's alone need no lock for that reason,
// and must not be touched from a callback.
class Bridge {
public:
    explicit Bridge(BridgeOptions o)
        : options_(std::move(o)), topics_(MakeTopics(options_.prefix, options_.site, options_.discoveryPrefix)) {}

    // Everything that shapes the connection (login, TLS, last will, callbacks) is set before the
    // connect call. On a false return some parts may already exist, so the caller must still call
    // Stop.
    bool Start(std::string* error) {
        DescribeMetrics();
        mosquitto_lib_init();
        // The value true asks for a clean session: the broker forgets the subscriptions at a
        // disconnect, which is why Connected subscribes anew each time. The last argument comes
        // back to the callbacks as self.
        mosq_ = mosquitto_new(options_.clientId.c_str(), true, this);
        if (!mosq_) return Fail(error, "the MQTT client cannot be made");
        mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        // A command's result and a small state message go out at once, not after a delayed ACK.
        mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
        // With an empty user name no login is set at all, and a password given alone is ignored.
        if (!options_.user.empty() &&
            mosquitto_username_pw_set(mosq_, options_.user.c_str(), options_.password.c_str()) != MOSQ_ERR_SUCCESS)
            return Fail(error, "the broker's user name is refused");
        if (options_.tls) {
            // Exactly one of the two places is passed: the named CA file, or the system's
            // certificate directory when none is named.
            const int rc = mosquitto_tls_set(mosq_, options_.caFile.empty() ? nullptr : options_.caFile.c_str(),
                                             options_.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) return Fail(error, std::string("TLS: ") + mosquitto_strerror(rc));
        }
        const std::string status = topics_.Status();
        // The 7 is the length of "offline". The will is retained, so a client that subscribes
        // after the bridge died still learns it is gone.
        if (mosquitto_will_set(mosq_, status.c_str(), 7, "offline", 1, true) != MOSQ_ERR_SUCCESS)
            return Fail(error, "the last will is refused");
        mosquitto_threaded_set(mosq_, true);  // the worker publishes while the network thread runs the loop
        mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int rc) { static_cast<Bridge*>(self)->Connected(rc); });
        mosquitto_disconnect_callback_set(mosq_, [](mosquitto*, void* self, int rc) { static_cast<Bridge*>(self)->Disconnected(rc); });
        // The library's own errors say why a connection failed (a TLS certificate that does not verify).
        mosquitto_log_callback_set(mosq_, [](mosquitto*, void* self, int level, const char* text) {
            if ((level & MOSQ_LOG_ERR) && text) static_cast<Bridge*>(self)->LibraryError(text);
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
            static_cast<Bridge*>(self)->Received(m);
        });
        // Changes heard before the worker runs are not lost: they stay in the pending sets, and
        // the worker tests those before it sleeps.
        subscription_ = model::Subscribe([this](const model::Event& e) { Heard(e); });
        worker_ = std::thread([this] { Work(); });
        // Refused or unreachable now: the network thread keeps trying.
        const int rc = mosquitto_connect_async(mosq_, options_.host.c_str(), options_.port, kKeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) SayConnectError(rc, errno);
        network_ = std::thread([this] { Network(); });
        // Tells Stop that there is a network thread to end and join. After an early failure in
        // Start it is still false, and Stop goes straight to freeing the client.
        loopRunning_ = true;
        Log("MQTT: bridge for %s to %s:%u as %s", topics_.base.c_str(), options_.host.c_str(), unsigned(options_.port),
            options_.clientId.c_str());
        return true;
    }

    // The order matters: first no new events, then no worker, then "offline" as the last message,
    // then the network thread, and only then the client that both threads used. Each step tests
    // whether its part exists, because this also cleans up after a failed Start. A second call
    // does nothing.
    void Stop() {
        if (stopped_) return;
        stopped_ = true;
        if (subscription_) model::Unsubscribe(subscription_);
        subscription_ = 0;
        {
            // Set under the lock so that the worker cannot test the flag, miss the change and then
            // sleep through the notification.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable()) worker_.join();
        if (mosq_) {
            if (loopRunning_) {
                // A broker discards the last will when a client disconnects in order, so "offline"
                // has to be published here by hand.
                if (connected_) Publish({topics_.Status(), "offline", true});
                mosquitto_disconnect(mosq_);
                stopNetwork_ = true;
                // The client may be destroyed only after this join, as the network thread uses it
                // until it returns.
                network_.join();
            }
            mosquitto_destroy(mosq_);
            mosq_ = nullptr;
        }
        mosquitto_lib_cleanup();
    }

private:
    // Sends a retained config again even when unchanged (a fresh Home Assistant has none).
    void Republish(const Message& m) {
        // Noting the payload lets a later PublishRetained skip the same config.
        if (Publish(m)) sent_[m.topic] = m.payload;
    }

    // The library's errors, each once until the next connection, not once per retry.
    void LibraryError(const std::string& text) {
        std::lock_guard lock(sayMutex_);
        if (text == lastError_) return;
        lastError_ = text;
        Log("MQTT: %s:%u: %s", options_.host.c_str(), unsigned(options_.port), text.c_str());
    }

    // Why there is no connection, once until it changes or a connection is
    // made, not once per retry. "Not connected" follows a failed try whose
    // reason was said; a refusal is said by Connected with the broker's words.
    void SayConnectError(int rc, int error) {
        if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_REFUSED) return;
        // MOSQ_ERR_ERRNO means that the reason is in the system's error number; the other codes
        // have a text of the library's own.
        std::string why = rc == MOSQ_ERR_ERRNO ? std::strerror(error) : mosquitto_strerror(rc);
        // The final full stop is cut because the sentence goes on with "; trying again".
        if (!why.empty() && why.back() == '.') why.pop_back();
        Say(options_.host + ":" + std::to_string(options_.port) + ": " + why + "; trying again");
    }
    void Say(const std::string& text) {
        std::lock_guard lock(sayMutex_);
        // Whole texts are compared: the same failure after 1, 2 and 4 s gives one log line, while
        // a new reason is logged and becomes the one to compare with.
        if (text == lastSaid_) return;
        lastSaid_ = text;
        Log("MQTT: %s", text.c_str());
    }

    // libmosquitto's network thread: note and wake the worker.
    void Connected(int rc) {
        // A refusal leaves connected_ false, so Network keeps lengthening its pauses.
        if (rc != 0) {
            Say(std::string("the broker refused the connection: ") + mosquitto_connack_string(rc));
            return;
        }
        connected_ = true;
        {
            // Forgetting the last texts lets a later outage with the same reason be logged again.
            std::lock_guard lock(sayMutex_);
            lastError_.clear();
            lastSaid_.clear();
        }
        lostSaid_ = false;
        metrics::Set(kConnected, {}, 1);
        // Each "+" stands for exactly one topic level, so one subscription covers the set topics
        // of all devices. The topics are asked for on every connect, not just the first.
        for (const std::string& t : {topics_.Request(), topics_.base + "/device/+/+/set", topics_.WallApply(),
                                     topics_.SceneApply(), topics_.HomeAssistantStatus()})
            mosquitto_subscribe(mosq_, nullptr, t.c_str(), 1);
        {
            std::lock_guard lock(mutex_);
            // The worker does the sending: it then forgets what it sent before and publishes
            // everything again, since this broker may hold none of it.
            republishAll_ = true;
        }
        Log("MQTT: connected to %s:%u", options_.host.c_str(), unsigned(options_.port));
        wake_.notify_one();
    }
    void Disconnected(int rc) {
        // The old value tells the two cases apart: true means a working connection was lost, false
        // means a try never got that far.
        const bool was = connected_.exchange(false);
        metrics::Set(kConnected, {}, 0);
        // A code of 0 is a disconnect this side asked for, and nothing is logged for it.
        if (rc == 0 || stopNetwork_) return;
        const int error = errno;
        if (!was) return SayConnectError(rc, error);  // a try that failed
        std::string why = rc == MOSQ_ERR_ERRNO ? std::strerror(error) : mosquitto_strerror(rc);
        if (!why.empty() && why.back() == '.') why.pop_back();
        Say("connection lost (" + why + "); reconnecting");
        lostSaid_ = true;
    }

    // The network thread: libmosquitto's loop, and a reconnect after 1 s,
    // doubling to 30 s, whenever there is no connection (a broker that was
    // never there, went away or refused us). Once stopping, it runs on until
    // the "offline" and the disconnect are out (1 s at most).
    void Network() {
        // Doubles after each pause: 1, 2, 4, 8, 16, then 30 s, since 32 is cut to 30.
        int delaySeconds = 1;
        const auto stopAt = [this] { return stopNetwork_.load(); };
        // The zero time means that no deadline is set yet; the first pass that sees the stop flag
        // sets it.
        Clock::time_point stopDeadline{};
        for (;;) {
            if (stopAt() && stopDeadline == Clock::time_point()) stopDeadline = Clock::now() + std::chrono::seconds(1);
            if (stopAt() && Clock::now() > stopDeadline) return;
            // The 100 ms limit on waiting brings the thread back to look at the stop flag even
            // when the connection is idle.
            const int rc = mosquitto_loop(mosq_, 100, 1);
            if (rc == MOSQ_ERR_SUCCESS) {
                // Reset only once the broker has accepted us. A broker that takes the network
                // connection but refuses the login therefore still gets longer and longer pauses.
                if (connected_) delaySeconds = 1;
                continue;
            }
            if (stopAt()) return;  // disconnected as asked
            // The loop's error after a lost connection is the loss, said already.
            if (!connected_ && !std::exchange(lostSaid_, false)) SayConnectError(rc, errno);
            // Slept in slices of 100 ms so that Stop does not have to wait out a pause of up to 30
            // s.
            for (int i = 0; i < delaySeconds * 10 && !stopAt(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (stopAt()) return;
            delaySeconds = std::min(delaySeconds * 2, 30);
            metrics::Add(kReconnects);
            if (const int again = mosquitto_reconnect_async(mosq_); again != MOSQ_ERR_SUCCESS) SayConnectError(again, errno);
        }
    }
    void Received(const mosquitto_message* m) {
        if (!m->topic) return;
        metrics::Add(kReceived);
        // The message belongs to the library, which frees it after the callback, so topic and
        // payload are copied. The length is passed on its own because a payload has no end mark.
        Incoming in{m->topic, std::string(static_cast<const char*>(m->payload), size_t(m->payloadlen > 0 ? m->payloadlen : 0))};
        {
            std::lock_guard lock(mutex_);
            // Home Assistant's status is no command: it takes no place in the queue and gets
            // through even when that is full. Payloads other than "online" set nothing.
            if (in.topic == topics_.HomeAssistantStatus()) {
                if (in.payload == "online") republishDiscovery_ = true;
            } else if (commands_.size() >= kMaxQueuedCommands) {
                // The newest command is dropped and the waiting ones keep their order. The sender
                // gets no message on the result topic.
                Log("MQTT: %zu commands wait; dropped one on %s", commands_.size(), in.topic.c_str());
                metrics::Add(kRefused);
                return;
            } else {
                commands_.push_back(std::move(in));
            }
        }
        wake_.notify_one();
    }

    // The hub's publisher thread: never waits for the broker.
    void Heard(const model::Event& e) {
        {
            std::lock_guard lock(mutex_);
            switch (e.kind) {
            case model::EventKind::DeviceChanged:
            case model::EventKind::DetailsChanged:
            case model::EventKind::DeviceRemoved:
            case model::EventKind::DeviceRemoving:
                // Station 0 names no device, so the worker is not even woken.
                if (e.stationId == 0) return;
                // A set, so ten changes of one device before the next round cost one publish. Only
                // the number is kept; Round reads the state as it is by then.
                changed_.insert(e.stationId);
                break;
            case model::EventKind::WallsChanged:
                wallsChanged_ = true;
                break;
            case model::EventKind::ScenesChanged:
                scenesChanged_ = true;
                break;
            case model::EventKind::UpgradeRowChanged:
                jobs_.insert(e.job);
                break;
            default:
                return;
            }
        }
        wake_.notify_one();
    }

    // True means that the library took the message, not that the broker has it. Messages go out
    // with QoS 1, so the library repeats one until it is acknowledged.
    bool Publish(const Message& m) {
        const int rc = mosquitto_publish(mosq_, nullptr, m.topic.c_str(), int(m.payload.size()), m.payload.data(), 1, m.retain);
        if (rc != MOSQ_ERR_SUCCESS) return false;
        metrics::Add(kPublished);
        return true;
    }
    // Retained topics are sent when their payload changed since the last send.
    void PublishRetained(const Message& m) {
        // After a failed send the entry is erased, so the next call for this topic tries again
        // even with the same payload.
        auto it = sent_.find(m.topic);
        if (it != sent_.end() && it->second == m.payload) return;
        if (Publish(m)) sent_[m.topic] = m.payload;
        else sent_.erase(m.topic);
    }

    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // The earliest device whose pause has ended, or none.
            std::optional<Clock::time_point> due;
            // A device never sent gets the zero time, which is long past, so the wait below ends
            // at once. One sent 30 ms ago is due in 70 ms.
            for (uint32_t id : changed_) {
                const auto it = lastSent_.find(id);
                const Clock::time_point at = it == lastSent_.end() ? Clock::time_point() : it->second + kCoalesce;
                if (!due || at < *due) due = at;
            }
            const auto ready = [this] {
                // changed_ is left out on purpose: were it part of this test, a device still in
                // its pause would end the timed wait at once and the worker would spin.
                return stop_ || republishAll_ || republishDiscovery_ || !commands_.empty() || wallsChanged_ ||
                       scenesChanged_ || !jobs_.empty();
            };
            if (due) wake_.wait_until(lock, *due, ready);
            else wake_.wait(lock, [&] { return ready() || !changed_.empty(); });
            if (stop_) return;
            // Each flag is read and cleared under the lock. An event that comes during the round
            // sets it again and leads to another round, so nothing is lost.
            const bool all = std::exchange(republishAll_, false);
            const bool discovery = std::exchange(republishDiscovery_, false) || all;
            const bool walls = std::exchange(wallsChanged_, false) || all;
            const bool scenes = std::exchange(scenesChanged_, false) || all;
            std::deque<Incoming> commands;
            commands.swap(commands_);
            std::set<uint64_t> jobs;
            jobs.swap(jobs_);
            std::set<uint32_t> now;
            // One time for the whole round; it also becomes the start of the next pause, so the
            // pause counts from before the publishing.
            const Clock::time_point t = Clock::now();
            for (auto it = changed_.begin(); it != changed_.end();) {
                const auto last = lastSent_.find(*it);
                // A device sent at 0 ms and changed at 30 ms stays in changed_ until 100 ms have
                // passed, then goes out once with its latest state. After a connect the pause is
                // ignored.
                if (all || last == lastSent_.end() || last->second + kCoalesce <= t) {
                    now.insert(*it);
                    it = changed_.erase(it);
                } else {
                    ++it;
                }
            }
            // Round must run unlocked: it takes mutex_ itself when the sources change, and the
            // callbacks would otherwise wait for the whole round.
            lock.unlock();
            Round(all, discovery, walls, scenes, now, jobs, commands);
            lock.lock();
            for (uint32_t id : now) lastSent_[id] = t;
        }
    }

    // What a round needs: the objects of the devices it publishes (every
    // device when all), the transmitters for the Source options, the
    // remembered images' versions.
    struct Snapshot {
        std::map<uint32_t, json> devices;
        std::vector<SourceOption> sources;
        std::string latest[2];  // rx, tx: the remembered image's version
    };
    Snapshot Read(bool all, const std::set<uint32_t>& ids) {
        Snapshot s;
        std::vector<json> tx;
        for (const auto& [id, e] : control::SnapshotEvents()) {
            const json& d = e["data"];
            const bool isTx = d.value("role", "") == "tx";
            if (isTx) tx.push_back(d);
            // Transmitters are kept even when nobody asked for them, because they are already at
            // hand; Round skips those it does not have to publish.
            if (all || isTx || ids.count(id)) s.devices[id] = d;
        }
        s.sources = SourceOptions(tx);
        const json r = Run(R"({"request":"remembered"})", session_);
        if (r.is_object()) {
            s.latest[0] = r.contains("rx") ? r["rx"].value("version", "") : "";
            s.latest[1] = r.contains("tx") ? r["tx"].value("version", "") : "";
        }
        return s;
    }

    void Round(bool all, bool discovery, bool walls, bool scenes, const std::set<uint32_t>& changed,
               const std::set<uint64_t>& jobs, std::deque<Incoming>& commands) {
        if (all) {
            // With nothing remembered as sent, every PublishRetained in this round really sends.
            sent_.clear();
            Publish({topics_.Status(), "online", true});
        }
        // Commands first: a route waits for no state round.
        for (const Incoming& in : commands) Execute(in);
        // The progress is brought up to date before the device messages are built from it. A job
        // that is no longer known gives null and is passed over.
        for (uint64_t job : jobs) {
            const json e = control::UpgradeEvent(job);
            if (e.is_null()) continue;
            const json& d = e["data"];
            const uint32_t id = d.value("device", 0u);
            UpdateProgress& p = progress_[id];
            // An event without "done" counts as finished, so a device is not shown as updating for
            // ever.
            p.inProgress = !d.value("done", true);
            p.percent = d.value("percent", 0);
        }
        // Devices with an upgrade step join the changed ones here and so are published without the
        // 100 ms pause.
        std::set<uint32_t> devices = changed;
        for (uint64_t job : jobs) {
            const json e = control::UpgradeEvent(job);
            if (!e.is_null()) devices.insert(e["data"].value("device", 0u));
        }
        if (all || discovery || !devices.empty()) {
            Snapshot s = Read(all || discovery, devices);
            // The Source options change with the transmitters: every receiver's select then.
            std::vector<std::string> labels;
            // The line break keeps label and channel apart: without it label "A1" with channel 2
            // and label "A" with channel 12 would both give "A12".
            for (const SourceOption& o : s.sources) labels.push_back(o.label + "\n" + std::to_string(o.channel));
            const bool sourcesChanged = labels != lastSources_;
            lastSources_ = labels;
            // The walls list shows its transmitters' names and channels.
            walls = walls || sourcesChanged;
            // In a full or discovery round the snapshot holds every device, so the receivers are
            // published below anyway.
            if (sourcesChanged && !all && !discovery) {
                // Every receiver's select and source then, each in its own coalesced turn.
                std::vector<uint32_t> receivers;
                for (const auto& [id, e] : control::SnapshotEvents())
                    if (e["data"].value("role", "") == "rx" && !devices.count(id)) receivers.push_back(id);
                // The worker does not hold the lock during a round, so it can be taken here; Work
                // finds these receivers in changed_ on its next pass.
                std::lock_guard lock(mutex_);
                changed_.insert(receivers.begin(), receivers.end());
            }
            for (const auto& [id, d] : s.devices) {
                const bool rx = d.value("role", "") == "rx";
                if (!all && !discovery && !devices.count(id)) continue;
                const auto p = progress_.find(id);
                for (const Message& m : DeviceMessages(topics_, d, s.sources, s.latest[rx ? 0 : 1],
                                                       p == progress_.end() ? UpdateProgress{} : p->second))
                    PublishRetained(m);
                // Remembered so that the progress of an upgrade can still be shown once the
                // device's record is gone.
                known_[id] = {rx, d.value("firmware", "")};
                for (const Message& m : DeviceDiscovery(topics_, d, s.sources)) {
                    // Discovery configs go out even when unchanged in a discovery round; otherwise
                    // only a changed one is sent.
                    if (discovery) Republish(m);
                    else PublishRetained(m);
                }
            }
            for (uint32_t id : devices) {
                // What is left was named as changed but has no record any more, so it was removed.
                if (s.devices.count(id)) continue;
                for (const Message& m : RemovedDeviceMessages(topics_, id)) PublishRetained(m);
                // A device restarting with a new image has no record for a while; its
                // upgrade goes on, and so does the progress shown.
                const auto p = progress_.find(id);
                const auto k = known_.find(id);
                // Both are needed: the progress itself, and the kind and firmware the device last
                // reported. The kind picks the image version to compare with.
                if (p != progress_.end() && k != known_.end())
                    PublishRetained(UpdateMessage(topics_, id, k->second.firmware, s.latest[k->second.receiver ? 0 : 1], p->second));
            }
        }
        if (walls) {
            const json r = Run(R"({"request":"walls"})", session_);
            if (r.is_object() && r.contains("walls")) PublishRetained({topics_.Walls(), r["walls"].dump(), true});
        }
        // Also runs for discovery, as the scenes' configs are built from this list. The list
        // itself is then sent only if it changed.
        if (scenes || discovery) {
            const json r = Run(R"({"request":"scenes"})", session_);
            if (r.is_object() && r.contains("scenes")) {
                PublishRetained({topics_.Scenes(), r["scenes"].dump(), true});
                std::vector<std::string> names;
                for (const json& sc : r["scenes"]) names.push_back(sc.value("name", ""));
                std::set<std::string> topics;
                for (const Message& m : SceneDiscovery(topics_, names)) {
                    topics.insert(m.topic);
                    if (discovery) Republish(m);
                    else PublishRetained(m);
                }
                // A scene gone: its entity goes with an empty retained config.
                for (const std::string& old : sceneTopics_)
                    if (!topics.count(old)) PublishRetained({old, "", true});
                // The next round compares against this set: with scenes A and B before and only A
                // now, the topic of B is cleared.
                sceneTopics_ = std::move(topics);
            }
        }
    }

    // Turns one message into a control request, runs it and publishes the reply. The lookups
    // answer what the parser cannot know from topic and payload alone, and read the current state
    // at that moment.
    void Execute(const Incoming& in) {
        CommandLookup lookup;
        lookup.transmitterNamed = [](std::string_view label) -> std::optional<uint32_t> {
            std::vector<json> tx;
            for (const auto& [id, e] : control::SnapshotEvents())
                if (e["data"].value("role", "") == "tx") tx.push_back(e["data"]);
            // Uses the same function that makes the published options, so a label chosen there
            // leads back to its transmitter.
            for (const SourceOption& o : SourceOptions(tx))
                if (o.label == label) return o.transmitter;
            return std::nullopt;
        };
        lookup.identifying = [](uint32_t id) -> std::optional<bool> {
            const json d = control::DeviceJson(id);
            // Having no value means an unknown device, which is not the same as a device that is
            // not identifying.
            if (d.is_null()) return std::nullopt;
            return d.value("identify", false);
        };
        lookup.rememberedImage = [this](uint32_t id) -> std::string {
            const json d = control::DeviceJson(id);
            if (d.is_null()) return {};
            const json r = Run(R"({"request":"remembered"})", session_);
            const std::string role = d.value("role", "");
            return r.is_object() && r.contains(role) ? r[role].value("file", "") : std::string();
        };
        const Command c = ParseCommand(topics_, in.topic, in.payload, lookup);
        std::string reply;
        // An empty request line means that the parser refused the command; its refusal is then the
        // reply, and the control handler is not called.
        if (c.line.empty()) {
            reply = control::Dump(c.refusal);
            Log("MQTT: refused a command on %s: %s", in.topic.c_str(), c.refusal.value("message", "").c_str());
            metrics::Add(kRefused);
        } else {
            reply = control::HandleLine(c.line, session_);
            const json r = json::parse(reply, nullptr, false);
            // A reply that cannot be parsed counts as a refusal too, but is still passed on as it
            // came.
            if (!r.is_object() || !r.value("ok", false)) {
                metrics::Add(kRefused);
                Log("MQTT: the command on %s was refused: %s", in.topic.c_str(),
                    r.is_object() ? r.value("message", "").c_str() : "");
            }
        }
        // Not retained, so a later subscriber does not take an old result for a new one. It also
        // skips the comparison with the last payload: two equal results are both sent.
        Publish({topics_.Result(), reply, false});
    }

    BridgeOptions options_;
    // Must stay declared after options_: the constructor moves its argument there first and builds
    // the topics from the member.
    Topics topics_;
    mosquitto* mosq_ = nullptr;
    bool loopRunning_ = false, stopped_ = false;
    std::thread network_;
    std::atomic<bool> connected_{false}, stopNetwork_{false};
    // What the log said last, to say each reason once (the library may log
    // from any thread that calls it).
    std::mutex sayMutex_;
    std::string lastError_, lastSaid_;
    bool lostSaid_ = false;  // the network thread's alone
    int subscription_ = 0;
    std::thread worker_;
    control::Session session_;  // the worker's alone

    // Guards the notes for the worker, from stop_ down to lastSent_.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false, republishAll_ = false, republishDiscovery_ = false, wallsChanged_ = false, scenesChanged_ = false;
    std::set<uint32_t> changed_;
    std::set<uint64_t> jobs_;
    std::deque<Incoming> commands_;
    std::map<uint32_t, Clock::time_point> lastSent_;

    // The worker's alone.
    std::map<std::string, std::string> sent_;
    // An entry stays after the upgrade has ended, with inProgress false, and goes on feeding the
    // device's messages.
    std::map<uint32_t, UpdateProgress> progress_;
    struct Known {
        bool receiver = false;
        std::string firmware;
    };
    std::map<uint32_t, Known> known_;  // what the last state of each device said
    std::vector<std::string> lastSources_;
    std::set<std::string> sceneTopics_;
};

// Set only while a bridge is running; a failed start leaves it null.
std::unique_ptr<Bridge> g_bridge;

}  // namespace

// Reads the user name from the first line and the password from the second. The outputs are
// written only once the file has passed its checks, but they are already set when an empty user
// name gives false.
bool ReadCredentials(const std::string& path, std::string* user, std::string* password, std::string* error) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_NONBLOCK keeps the open
    // from hanging on a named pipe, which the test for a regular file then turns away.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail(error, "cannot read " + path + ": " + std::strerror(errno));
    struct stat st{};
    std::string text;
    // Asks about the open file, not the path, so the checks and the reading concern the same file
    // even if the path is replaced meanwhile.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) {
        close(fd);
        return Fail(error, path + " is not a file");
    }
    // The mask 077 covers all rights of group and others: mode 600 gives 0 and passes, 640 leaves
    // 040 and is refused.
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        close(fd);
        return Fail(error, path + " must be this user's and readable by no one else (chmod 600)");
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < 8192) text.append(buf, size_t(n));
    close(fd);
    // Without a line break the whole text is the user name and the password is empty, which is
    // accepted.
    const size_t nl = text.find('\n');
    *user = text.substr(0, nl);
    *password = nl == std::string::npos ? std::string() : text.substr(nl + 1);
    // Anything from a third line on is ignored.
    if (const size_t end = password->find('\n'); end != std::string::npos) password->resize(end);
    // Takes off the carriage return that a file with Windows line ends leaves on each line.
    for (std::string* s : {user, password})
        if (!s->empty() && s->back() == '\r') s->pop_back();
    if (user->empty()) return Fail(error, path + ": the first line holds no user name");
    return true;
}

bool StartBridge(const BridgeOptions& options, std::string* error) {
    // A running bridge is kept as it is and the new options are not used; to change them, call
    // StopBridge first.
    if (g_bridge) return true;
    auto b = std::make_unique<Bridge>(options);
    if (!b->Start(error)) {
        // Frees what Start had set up before it failed; without it a started thread or the client
        // could be left behind.
        b->Stop();
        return false;
    }
    g_bridge = std::move(b);
    return true;
}

void StopBridge() {
    if (!g_bridge) return;
    // Stop joins the threads first, as both use the object that reset() then destroys. Afterwards
    // StartBridge can make a new one.
    g_bridge->Stop();
    g_bridge.reset();
}

}  // namespace jyt::mqtt
