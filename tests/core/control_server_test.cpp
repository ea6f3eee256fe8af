// SPDX-License-Identifier: GPL-3.0-or-later
// The control socket: permissions, replies in order, the change stream, and
// hostile clients (garbage, an endless line, a client that never reads) that
// are dropped while the others are served.
#include "control/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/texts.h"
#include "control/client.h"
#include "control/handler.h"
#include "devices/commands.h"
#include "devices/upgrade_service.h"
#include "devices/upgrade_tracker.h"
#include "net/connections.h"
#include "model/events.h"
#include "store/store.h"
#include "tests/core/temp_store.h"

using namespace jyt;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

int RawConnect(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when the server closed the connection within the time (what it sent
// before is read and dropped).
bool ClosedByServer(int fd, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
    return false;
}

struct ControlServer : ::testing::Test {
    TempStore store;
    std::string path;
    void SetUp() override {
        SetTextFilePath("");
        control::SetMode(control::Mode::Headless);
        path = store.dir.path + "/JytQoax.control";
        std::string error;
        ASSERT_TRUE(control::StartControlServer(path, &error)) << error;
    }
    void TearDown() override {
        control::StopControlServer();
        control::SetMode(control::Mode::Offline);
    }
    bool Served() {
        control::ControlClient c;
        if (!c.Connect(path)) return false;
        auto r = c.Call({{"request", "status"}}, 5s);
        return r && (*r)["ok"] == true;
    }
};

}  // namespace

TEST_F(ControlServer, SocketForThisUserOnlyAndRepliesInOrder) {
    struct stat st{};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Several requests in one write, answered one line each, in order.
    int fd = RawConnect(path);
    ASSERT_GE(fd, 0);
    const std::string batch = "{\"request\":\"status\",\"id\":1}\n\n{\"request\":\"walls\",\"id\":2}\r\n"
                              "not json\n{\"request\":\"devices\",\"id\":3}\n";
    ASSERT_EQ(send(fd, batch.data(), batch.size(), MSG_NOSIGNAL), ssize_t(batch.size()));
    shutdown(fd, SHUT_WR);  // the replies still come, then the server closes
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, size_t(n));
    close(fd);
    std::vector<json> lines;
    for (size_t start = 0, nl; (nl = got.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(json::parse(got.substr(start, nl - start)));
    ASSERT_EQ(lines.size(), 4u) << got;
    EXPECT_EQ(lines[0]["id"], 1);
    EXPECT_EQ(lines[1]["id"], 2);
    EXPECT_EQ(lines[2]["error"], "bad-json");
    EXPECT_EQ(lines[3]["id"], 3);

    // Another user cannot even connect (needs root to become one).
    if (geteuid() == 0) {
        pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            _exit(RawConnect(path) >= 0 ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST_F(ControlServer, SubscriptionStreamsChangesOnce) {
    store::WriteDword("", 42, "StationID", 42);
    store::WriteDword("", 42, "Role", 1);
    control::ControlClient sub;
    ASSERT_TRUE(sub.Connect(path));
    ASSERT_EQ((*sub.Call({{"request", "subscribe"}}, 5s))["ok"], true);

    // Changes are read from the store when the stream goes out, so a burst
    // gives one event with the latest state; an unchanged device none.
    auto next = [&sub] {
        auto line = sub.ReadLine(2000ms);
        return line ? json::parse(*line) : json();
    };
    // The snapshot first: the device as it is, then the marker.
    json e = next();
    EXPECT_EQ(e["event"], "device");
    EXPECT_EQ(e["data"]["name"], "");
    EXPECT_EQ(next(), json({{"event", "snapshot-end"}, {"devices", 1}}));
    model::Publish(model::DeviceChanged(42));  // nothing changed since the snapshot
    std::this_thread::sleep_for(100ms);
    store::WriteString("", 42, "DeviceName", "Lobby");
    model::Publish(model::DetailsChanged(42));
    e = next();
    EXPECT_EQ(e["data"]["name"], "Lobby");
    store::DeleteTree("42");
    model::Publish(model::DeviceRemoving(42, model::Role::Receiver));
    EXPECT_EQ(next(), json({{"event", "removed"}, {"device", 42}}));
    // Requests still get their replies on a subscribed connection.
    EXPECT_EQ((*sub.Call({{"request", "status"}}, 5s))["ok"], true);
}

// Each new subscriber gets its own snapshot (every device in StationID order,
// then snapshot-end) while the others hear nothing of it; afterwards a real
// change reaches everyone once, and an announce that changes nothing no one.
// A subscribe again after unsubscribe starts with a snapshot again.
TEST_F(ControlServer, SubscriptionBeginsWithASnapshotPerSubscriber) {
    for (uint32_t id : {258u, 3u, 1193046u}) {
        store::WriteDword("", id, "StationID", id);
        store::WriteDword("", id, "Role", 1);
    }
    auto next = [](control::ControlClient& c) {
        auto line = c.ReadLine(2000ms);
        return line ? json::parse(*line) : json();
    };
    auto snapshot = [&next](control::ControlClient& c) {
        std::vector<json> ids;
        for (int i = 0; i < 10; ++i) {
            json e = next(c);
            if (e.is_null() || e["event"] == "snapshot-end") {
                if (!e.is_null()) {
                    EXPECT_EQ(e["devices"], ids.size());
                }
                break;
            }
            EXPECT_EQ(e["event"], "device");
            ids.push_back(e["device"]);
        }
        return ids;
    };
    const std::vector<json> all = {3, 258, 1193046};
    control::ControlClient first, second;
    ASSERT_TRUE(first.Connect(path));
    ASSERT_TRUE(second.Connect(path));
    ASSERT_EQ((*first.Call({{"request", "subscribe"}}, 5s))["ok"], true);
    EXPECT_EQ(snapshot(first), all);
    ASSERT_EQ((*second.Call({{"request", "subscribe"}}, 5s))["ok"], true);
    EXPECT_EQ(snapshot(second), all);
    EXPECT_FALSE(first.ReadLine(300ms)) << "the first subscriber heard the second one's snapshot";

    for (uint32_t id : {3u, 258u, 1193046u}) model::Publish(model::DeviceChanged(id));  // announces, no change
    store::WriteString("", 258, "DeviceName", "Right");
    model::Publish(model::DeviceChanged(258));
    for (control::ControlClient* c : {&first, &second}) {
        json e = next(*c);
        EXPECT_EQ(e["device"], 258);
        EXPECT_EQ(e["data"]["name"], "Right");
        EXPECT_FALSE(c->ReadLine(300ms));
    }

    ASSERT_EQ((*second.Call({{"request", "unsubscribe"}}, 5s))["ok"], true);
    ASSERT_EQ((*second.Call({{"request", "subscribe"}}, 5s))["ok"], true);
    EXPECT_EQ(snapshot(second), all);
    EXPECT_FALSE(first.ReadLine(300ms));
}

// A removal is published while the record still holds its values, and the
// record goes once every subscriber has returned; the pages may take their
// time (the UI thread removes the rows): the stream still says "removed".
TEST_F(ControlServer, RemovalReachesTheStreamWhileTheRecordStillExists) {
    store::WriteDword("", 42, "StationID", 42);
    store::WriteDword("", 42, "Role", 1);
    control::ControlClient sub;
    ASSERT_TRUE(sub.Connect(path));
    ASSERT_EQ((*sub.Call({{"request", "subscribe"}}, 5s))["ok"], true);
    auto next = [&sub] {
        auto line = sub.ReadLine(2000ms);
        return line ? json::parse(*line) : json();
    };
    ASSERT_EQ(next()["event"], "device");  // the snapshot
    ASSERT_EQ(next()["event"], "snapshot-end");

    model::Subscription slowPages([](const model::Event& e) {
        if (e.kind == model::EventKind::DeviceRemoving) std::this_thread::sleep_for(300ms);
    });
    devices::RestartDevice(42, devices::kReboot);
    ASSERT_FALSE(store::KeyExists("42"));
    EXPECT_EQ(next(), json({{"event", "removed"}, {"device", 42}}));
}

// Upgrades appear in the stream as their tracker rows change.
TEST_F(ControlServer, SubscriptionStreamsUpgrades) {
    const uint32_t conn = net::AddTestConnection([](const uint8_t*, size_t) {});
    store::WriteDword("", 42, "StationID", 42);
    store::WriteDword("", 42, "Role", 1);
    store::WriteDword("", 42, "Socket", conn);
    std::vector<uint8_t> image(4096, 0xA5);
    std::memcpy(image.data(), "jyt-os\0", 7);
    const uint32_t length = 4096;
    std::memcpy(&image[12], &length, 4);
    const uint32_t version = 0x03051002;  // newer than the record's (none); vendor and product 0 as its
    std::memcpy(&image[24], &version, 4);
    std::memset(&image[56], 0, 8);
    const std::string path = store.dir.path + "/rx.bin";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    control::ControlClient sub;
    ASSERT_TRUE(sub.Connect(path.substr(0, path.rfind('/')) + "/JytQoax.control"));
    ASSERT_EQ((*sub.Call({{"request", "subscribe"}}, 5s))["ok"], true);
    const uint64_t job = devices::UpgradeDevice(42, path, model::Role::Receiver, false);
    ASSERT_NE(job, 0u);
    std::string stage;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (stage != "sent" && std::chrono::steady_clock::now() < end) {
        auto line = sub.ReadLine(500ms);
        if (!line) continue;
        json e = json::parse(*line);
        if (e["event"] != "upgrade") continue;
        EXPECT_EQ(e["job"], job);
        EXPECT_EQ(e["data"]["device"], 42);
        stage = e["data"]["stage"];
        if (e["data"]["done"] == true) break;
    }
    EXPECT_EQ(stage, "sent");
    devices::ResetUpgradesForTest();
    devices::tracker::Reset();
    net::EndTestConnection(conn);
}

TEST_F(ControlServer, HostileClientsAreDroppedOthersServed) {
    // Garbage: each line refused, then the client dropped after too many.
    int garbage = RawConnect(path);
    ASSERT_GE(garbage, 0);
    std::string junk;
    for (int i = 0; i < control::kMaxBadLines; ++i) junk += "\x01\x02 garbage ]]\n";
    send(garbage, junk.data(), junk.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(ClosedByServer(garbage, 5s));
    close(garbage);
    EXPECT_TRUE(Served());

    // A 10 MiB line without a newline: dropped once it passes 1 MiB.
    int endless = RawConnect(path);
    ASSERT_GE(endless, 0);
    std::thread writer([endless] {
        std::string chunk(1 << 16, 'a');
        for (int i = 0; i < 160; ++i)
            if (send(endless, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
    });
    EXPECT_TRUE(ClosedByServer(endless, 10s));
    writer.join();
    close(endless);
    EXPECT_TRUE(Served());

    // A client that asks and never reads: dropped once its replies pass the bound.
    for (uint32_t id = 1; id <= 200; ++id) {
        store::WriteDword("", id, "StationID", id);
        store::WriteDword("", id, "Role", 1);
        store::WriteString("", id, "DeviceName", "Receiver with a long name " + std::to_string(id));
    }
    int deaf = RawConnect(path);
    ASSERT_GE(deaf, 0);
    int small = 4096;
    setsockopt(deaf, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string ask = "{\"request\":\"devices\"}\n";
    std::string many;
    for (int i = 0; i < 400; ++i) many += ask;
    fcntl(deaf, F_SETFL, O_NONBLOCK);
    size_t off = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    bool dropped = false;
    while (!dropped && std::chrono::steady_clock::now() < end) {
        if (off < many.size()) {
            ssize_t n = send(deaf, many.data() + off, many.size() - off, MSG_NOSIGNAL);
            if (n > 0) off += size_t(n);
            else if (n < 0 && errno != EAGAIN) dropped = true;  // reset by the server
        }
        std::this_thread::sleep_for(20ms);
        // Dropped: the server has closed its end (a read now sees the end
        // after the buffered replies, so only peek at the state).
        pollfd p{deaf, POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) dropped = true;
        if (off == many.size() && control::ControlClientCount() == 0) dropped = true;
    }
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(Served());
    close(deaf);
}

// A line over 1 MiB whose newline arrives with its last bytes is refused and
// its client dropped, as one that never ends.
TEST_F(ControlServer, OverlongLineWithItsNewlineDropsTheClient) {
    for (size_t extra : {size_t(1), size_t(40000)}) {
        int fd = RawConnect(path);
        ASSERT_GE(fd, 0);
        const std::string line = "{\"request\":\"" + std::string(control::kMaxRequestBytes + extra, 'a') + "\"}\n";
        std::thread writer([fd, &line] {
            for (size_t off = 0; off < line.size();) {
                ssize_t n = send(fd, line.data() + off, line.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += size_t(n);
            }
        });
        EXPECT_TRUE(ClosedByServer(fd, 10s)) << extra;
        writer.join();
        close(fd);
    }
    EXPECT_TRUE(Served());
}

// A last request without its newline is answered once the client closes its
// sending side; nothing follows a line cut inside its text.
TEST_F(ControlServer, LastLineWithoutNewlineIsAnsweredAtTheEnd) {
    struct Case {
        std::string sent;
        std::vector<std::string> replies;  // the "id" or "error" of each reply
    } cases[] = {
        {"{\"request\":\"status\",\"id\":1}", {"1"}},
        {"{\"request\":\"status\",\"id\":1}\n{\"request\":\"walls\",\"id\":2}", {"1", "2"}},
        {"{\"request\":\"status\",\"id\":1}\r", {"1"}},
        {"{\"request\":\"sta", {"bad-json"}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        int fd = RawConnect(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL), ssize_t(c.sent.size()));
        shutdown(fd, SHUT_WR);
        std::string got;
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 5000) > 0) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        close(fd);
        std::vector<std::string> replies;
        for (size_t start = 0, nl; (nl = got.find('\n', start)) != std::string::npos; start = nl + 1) {
            const json j = json::parse(got.substr(start, nl - start));
            replies.push_back(j.contains("id") ? j["id"].dump() : j.value("error", std::string("?")));
        }
        EXPECT_EQ(replies, c.replies) << c.sent;
    }
}

// A connection that sends nothing is told and closed after the idle time; a
// subscribed one stays, and so does one that keeps asking.
TEST_F(ControlServer, IdleConnectionsAreClosedSubscribedOnesStay) {
    control::SetIdleTimeoutForTest(400ms);
    int idle = RawConnect(path);
    ASSERT_GE(idle, 0);
    control::ControlClient subscribed, busy;
    ASSERT_TRUE(subscribed.Connect(path));
    ASSERT_TRUE(busy.Connect(path));
    auto r = subscribed.Call({{"request", "subscribe"}}, 5s);
    ASSERT_TRUE(r && (*r)["ok"] == true);
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(100ms);
        auto s = busy.Call({{"request", "status"}}, 5s);
        ASSERT_TRUE(s && (*s)["ok"] == true) << i;
    }
    // The idle one got its line, then the end.
    std::string got;
    char buf[4096];
    pollfd p{idle, POLLIN, 0};
    while (poll(&p, 1, 3000) > 0) {
        ssize_t n = recv(idle, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    close(idle);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(json::parse(got.substr(0, got.find('\n')))["error"], "idle") << got;
    auto s = subscribed.Call({{"request", "status"}}, 5s);
    EXPECT_TRUE(s && (*s)["ok"] == true);
    control::SetIdleTimeoutForTest(0ms);
}
