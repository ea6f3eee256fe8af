// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/connection_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/address_timer.h"
#include "net/connections.h"
#include "net/probe.h"
#include "net/frame.h"
#include "common/log.h"
#include "event_recorder.h"
#include "net/runtime.h"
#include "store/store.h"
#include "temp_store.h"

using namespace jyt;
using namespace jyt::net;
using Bytes = std::vector<uint8_t>;

namespace {

uint32_t Ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A device end of a loopback connection, connecting from the given address.
struct Device {
    int fd = -1;
    Device(uint16_t port, const char* from = "127.0.0.1") {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = Ip(from);
        bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me);
        timeval tv{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = Ip("127.0.0.1");
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    }
    ~Device() { Close(); }
    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    void Send(const Bytes& b) { ASSERT_EQ(send(fd, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
    // The next frame the program sent, empty on time-out or close.
    Bytes ReadFrame() {
        Bytes h(32);
        if (!ReadAll(h.data(), 32)) return {};
        const uint32_t len = PayloadLength(h.data());
        h.resize(32 + len);
        if (!ReadAll(h.data() + 32, len)) return {};
        return h;
    }
    bool ReadAll(uint8_t* p, size_t n) {
        while (n) {
            const ssize_t r = recv(fd, p, n, 0);
            if (r <= 0) return false;
            p += r, n -= size_t(r);
        }
        return true;
    }
    // Reads the opening sequence's four frames.
    std::vector<Bytes> ReadOpening() {
        std::vector<Bytes> r;
        for (int i = 0; i < 4; ++i) r.push_back(ReadFrame());
        return r;
    }
};

Bytes DeviceFrame(uint8_t type, const std::vector<std::pair<uint8_t, Bytes>>& records) {
    Bytes f(36, 0);
    f[0] = 0x43, f[1] = 0x32, f[2] = 0x36, f[3] = 0x34;
    f[4] = type, f[5] = kMarker;
    f[32] = uint8_t(records.size());
    for (const auto& [prop, data] : records) {
        const uint8_t h[8] = {0x43, 0x63, prop, 0, uint8_t(data.size()), 0, 0, 0};
        f.insert(f.end(), h, h + 8);
        f.insert(f.end(), data.begin(), data.end());
    }
    f[12] = uint8_t(f.size() - 32);
    return f;
}

constexpr uint32_t kId = 1193046;  // MAC ..:12:34:56

struct ServerFixture : ::testing::Test {
    TempStore store;
    test::EventRecorder pages;
    uint64_t logMark = LogLastSeq();
    uint16_t port = 0;

    ~ServerFixture() override {
        StopConnectionListener();
    }
    void Start(int timeoutMs = 5000, const std::function<void(ListenerOptions&)>& more = {}) {
        g_localAddress = Ip("127.0.0.1");
        ListenerOptions o;
        o.port = 0;
        o.bindAddress = Ip("127.0.0.1");
        o.receiveTimeoutMs = timeoutMs;
        if (more) more(o);
        ASSERT_TRUE(StartConnectionListener(o));
        port = ConnectionListenerPort();
        ASSERT_NE(port, 0);
    }
    bool Logged(const std::string& line) {
        for (const auto& l : LogLinesSince(logMark))
            if (l.text == line) return true;
        return false;
    }
    int LoggedStarting(const std::string& start) {
        int n = 0;
        for (const auto& l : LogLinesSince(logMark)) n += l.text.rfind(start, 0) == 0;
        return n;
    }
    bool Exists(uint32_t id) { return store::KeyExists(std::to_string(id)); }
};

uint64_t MaskOf(const Bytes& query) {
    uint64_t m = 0;
    for (int i = 7; i >= 0; --i) m = m << 8 | query[36 + i];
    return m;
}

}  // namespace

TEST(ConnectionServerUnits, PeerFilterIsTheLocal24) {
    const uint32_t local = Ip("192.168.1.10");
    EXPECT_TRUE(PeerInLocalNetwork(Ip("192.168.1.1"), local));
    EXPECT_TRUE(PeerInLocalNetwork(Ip("192.168.1.254"), local));
    EXPECT_FALSE(PeerInLocalNetwork(Ip("192.168.2.10"), local));
    EXPECT_FALSE(PeerInLocalNetwork(Ip("10.168.1.10"), local));
    EXPECT_FALSE(PeerInLocalNetwork(Ip("192.168.1.10"), 0));  // no local address yet
}

TEST(ConnectionServerUnits, LookUpsByAddressAndWallName) {
    TempStore s;
    store::WriteString("", 100, "SetIP", "10.0.0.5");
    store::WriteString("", 200, "SetIP", "10.0.0.50");
    store::SetString("Walls", "SetIP", "10.0.0.6");  // not a device record
    EXPECT_EQ(LookUpByAddress("10.0.0.50"), 200u);
    EXPECT_EQ(LookUpByAddress("10.0.0.5"), 100u);
    EXPECT_EQ(LookUpByAddress("10.0.0.6"), 0u);
    // The address was handed to 300 after 100's timer ran out: 300 waits for it.
    store::WriteString("", 300, "SetIP", "10.0.0.5");
    store::WriteDword("", 300, "State", 1);
    EXPECT_EQ(LookUpByAddress("10.0.0.5"), 300u);
    store::WriteDword("", 300, "State", 2);
    EXPECT_EQ(LookUpByAddress("10.0.0.5"), 100u);
    store::DeleteTree("300");

    store::SetString("Walls/1", "WallName", "Lobby");
    store::SetString("Walls/1", "RxName3", "200");
    store::SetString("Walls/2", "WallName", "Hall");
    store::SetString("Walls/2", "RxName24", "100");
    store::SetString("Walls/2", "RxName25", "300");  // past the 25 cells
    store::WriteString("", 300, "WallName", "keep");
    EXPECT_EQ(LookUpWallName(200), 1);
    EXPECT_EQ(store::ReadString("", 200, "WallName"), "Lobby");
    EXPECT_EQ(LookUpWallName(100), 1);
    EXPECT_EQ(store::ReadString("", 100, "WallName"), "Hall");
    EXPECT_EQ(LookUpWallName(300), 0);
    EXPECT_EQ(store::ReadString("", 300, "WallName"), "keep");
}

TEST_F(ServerFixture, OpeningSequenceAndOrderlyClose) {
    store::WriteString("", kId, "SetIP", "127.0.0.1");
    store::WriteDword("", kId, "Role", 1);
    store::SetString("Walls/4", "RxName3", std::to_string(kId));
    store::SetString("Walls/4", "WallName", "Lobby");
    Start();
    Device d(port);
    const auto open = d.ReadOpening();
    ASSERT_EQ(open[0].size(), 44u);
    EXPECT_EQ(MaskOf(open[0]), 0x09000000u);
    EXPECT_EQ(MaskOf(open[1]), 0x42000060u);
    ASSERT_EQ(open[2].size(), 76u);  // identify off: SET of property 28, 32 zero bytes
    EXPECT_EQ(open[2][4], kXactSet);
    EXPECT_EQ(open[2][7], 0x14);
    EXPECT_EQ(open[2][38], 28);
    EXPECT_EQ(Bytes(open[2].begin() + 44, open[2].end()), Bytes(32, 0));
    EXPECT_EQ(MaskOf(open[3]), 1ull << 28);
    ASSERT_TRUE(WaitFor([&] { return Logged("IDENTIFY_STATE_STOP"); }));
    EXPECT_TRUE(Logged("==== Connect: 127.0.0.1"));
    EXPECT_EQ(store::ReadDword("", kId, "State"), 2u);
    EXPECT_EQ(store::ReadString("", kId, "IPAddress"), "127.0.0.1");
    EXPECT_EQ(store::ReadDword("", kId, "StationID"), kId);
    EXPECT_EQ(store::ReadString("", kId, "WallName"), "Lobby");
    bool hasIdentify = false;
    store::ReadDword("", kId, "Identify", &hasIdentify);
    EXPECT_TRUE(hasIdentify);
    const uint32_t socketValue = store::ReadDword("", kId, "Socket");
    EXPECT_NE(socketValue, 0u);

    // An echo answered through the reassembly and the handler.
    Bytes echo(32, 0);
    echo[0] = 0x43, echo[1] = 0x32, echo[2] = 0x36, echo[3] = 0x34;
    echo[4] = 0x06, echo[5] = 0x20, echo[6] = 0x7A, echo[7] = 0x11;
    d.Send(Bytes(echo.begin(), echo.begin() + 20));
    d.Send(Bytes(echo.begin() + 20, echo.end()));
    const Bytes answer = d.ReadFrame();
    ASSERT_EQ(answer.size(), 32u);
    EXPECT_EQ(answer[4], 0x86);
    EXPECT_EQ(answer[7], 0x14);

    d.Close();
    ASSERT_TRUE(WaitFor([&] { return !Exists(kId); }));
    EXPECT_TRUE(WaitFor([&] { return Logged("=== Disconnect  : 1193046, 127.0.0.1, nbytes = 0, LastError = 0"); }));
    ASSERT_TRUE(WaitFor([&] { return pages.Calls().size() >= 2; }));
    EXPECT_EQ(pages.Calls(), (std::vector<std::string>{"removing 1193046 receiver", "ended 1193046 deleted"}));
}

TEST_F(ServerFixture, UnassignedAddressWorksUnderZeroUntilIdentity) {
    Start();
    Device d(port);
    d.ReadOpening();
    ASSERT_TRUE(WaitFor([&] { return store::ReadDword("", 0, "State") == 2; }));
    EXPECT_EQ(store::ReadDword("", 0, "Socket") != 0, true);
    d.Send(DeviceFrame(kXactQuery, {{24, {3, 0, 0, 0}}, {23, {0x00, 0x1C, 0x91, 0x12, 0x34, 0x56}}, {24, {5, 0, 0, 0}}}));
    ASSERT_TRUE(WaitFor([&] { return store::ReadDword("", kId, "ControlMode") == 5; }));
    EXPECT_EQ(store::ReadDword("", 0, "ControlMode"), 3u);
    EXPECT_EQ(store::ReadString("", kId, "IPAddress"), "127.0.0.1");
    EXPECT_EQ(store::ReadDword("", kId, "Socket"), store::ReadDword("", 0, "Socket"));
    d.Close();
    // The removal works on the identity the connection learnt.
    ASSERT_TRUE(WaitFor([&] { return !Exists(kId); }));
    EXPECT_TRUE(Exists(0));
}

TEST_F(ServerFixture, SilentDeviceTimesOut) {
    store::WriteString("", kId, "SetIP", "127.0.0.1");
    store::WriteDword("", kId, "Role", 2);
    g_channelSlots[4] = kId;
    Start(200);
    // Taken before the connection: the program's time-out cannot start earlier,
    // however late this side gets to read the opening under load.
    const auto quiet = std::chrono::steady_clock::now();
    Device d(port);
    d.ReadOpening();  // sent before the receive time-out is set
    ASSERT_TRUE(WaitFor([&] {
        if (Exists(kId)) return false;
        EXPECT_GE(std::chrono::steady_clock::now() - quiet, std::chrono::milliseconds(200)) << "time-out too early";
        return true;
    }, 2000));
    EXPECT_TRUE(WaitFor([&] { return Logged("=== Disconnect (TimeOut) : 1193046, 127.0.0.1"); }));
    EXPECT_EQ(g_channelSlots[4].load(), 0u);  // the transmitter's channel is free again
    ASSERT_TRUE(WaitFor([&] { return pages.Calls().size() >= 2; }));  // the end follows the delete
    EXPECT_EQ(pages.Calls()[0], "removing 1193046 transmitter");
    EXPECT_EQ(pages.Calls()[1], "ended 1193046 deleted");
    EXPECT_TRUE(d.ReadFrame().empty());  // the program closed the connection
}

TEST_F(ServerFixture, ReconnectBeforeTheOldConnectionEnds) {
    store::WriteString("", kId, "SetIP", "127.0.0.1");
    Start();
    {
        // Same IPAddress: the old connection's end still deletes the record.
        Device a(port);
        a.ReadOpening();
        Device b(port);
        b.ReadOpening();
        // Both opening sequences done, or b could look its record up after a's end removed it.
        ASSERT_TRUE(WaitFor([&] {
            int n = 0;
            for (const auto& l : LogLinesSince(logMark)) n += l.text == "IDENTIFY_STATE_STOP";
            return n == 2;
        }));
        a.Close();
        ASSERT_TRUE(WaitFor([&] { return !Exists(kId); }));
    }
    // The second connection's end finds no record and removes nothing.
    ASSERT_TRUE(WaitFor([&] {
        int n = 0;
        for (const auto& l : LogLinesSince(logMark))
            n += l.text == "=== Disconnect  : 1193046, 127.0.0.1, nbytes = 0, LastError = 0";
        return n == 2;
    }));
    EXPECT_FALSE(Exists(kId));
    store::DeleteTree("0");
    logMark = LogLastSeq();

    // Another IPAddress: the record of the new connection is kept.
    store::WriteString("", kId, "SetIP", "127.0.0.1");
    Device a(port, "127.0.0.1");
    a.ReadOpening();
    ASSERT_TRUE(WaitFor([&] { return store::ReadDword("", kId, "State") == 2; }));
    const uint32_t first = store::ReadDword("", kId, "Socket");
    store::WriteString("", kId, "SetIP", "127.0.0.2");
    Device b(port, "127.0.0.2");
    b.ReadOpening();
    ASSERT_TRUE(WaitFor([&] { return store::ReadString("", kId, "IPAddress") == "127.0.0.2"; }));
    EXPECT_NE(store::ReadDword("", kId, "Socket"), first);  // numbers are never reused
    a.Close();
    ASSERT_TRUE(WaitFor([&] { return Logged("=== Disconnect  : 1193046, 127.0.0.1, nbytes = 0, LastError = 0"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Exists(kId));
}

TEST_F(ServerFixture, PeerOutsideTheLocalNetworkIsClosedAtOnce) {
    Start();
    Device stranger(port, "127.0.1.5");
    EXPECT_TRUE(stranger.ReadFrame().empty());
    EXPECT_TRUE(WaitFor([&] { return Logged("==== Refused: 127.0.1.5 (not in the local network)"); }));
    EXPECT_FALSE(Logged("==== Connect: 127.0.1.5"));
    EXPECT_FALSE(Exists(0));
}

TEST_F(ServerFixture, StartsAndStopsWithLiveConnections) {
    store::WriteString("", 1, "SetIP", "127.0.0.1");
    store::WriteString("", 2, "SetIP", "127.0.0.2");
    for (int round = 0; round < 5; ++round) {
        Start();
        Device a(port, "127.0.0.1"), b(port, "127.0.0.2");
        for (const auto& f : a.ReadOpening()) ASSERT_FALSE(f.empty());
        for (const auto& f : b.ReadOpening()) ASSERT_FALSE(f.empty());
        StopConnectionListener();  // unblocks and joins both connection threads
        EXPECT_TRUE(a.ReadFrame().empty());
        EXPECT_TRUE(b.ReadFrame().empty());
        EXPECT_EQ(ConnectionListenerPort(), 0);
    }
    EXPECT_TRUE(pages.Calls().empty());  // stopping is not a device disconnect
    EXPECT_TRUE(Exists(1) && Exists(2));
}

TEST_F(ServerFixture, TimeOutUnblocksASendIntoADeviceThatStoppedReading) {
    store::WriteString("", kId, "SetIP", "127.0.0.1");
    Start(200);
    Device d(port);
    d.ReadOpening();
    ASSERT_TRUE(WaitFor([&] { return store::ReadDword("", kId, "State") == 2; }));
    const uint32_t connection = store::ReadDword("", kId, "Socket");
    // Far more than the socket buffers hold: the send blocks while the device
    // neither reads nor writes.
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        const Bytes big(32u << 20, 0);
        SendOnConnection(connection, big.data(), big.size());
        returned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return !Exists(kId); }, 2000));
    // The connection's end shuts the socket down, so the blocked send returns
    // instead of holding the connection (and its sender) until the program ends.
    EXPECT_TRUE(WaitFor([&] { return returned.load(); }, 2000));
    StopConnectionListener();
    sender.join();
    EXPECT_FALSE(ConnectionAlive(connection));
}

// A device that connected answers for its address itself: its address hold
// ends at once, not when its address timer would have run out, so that a full
// segment can give the address to the next device when this one goes.
TEST_F(ServerFixture, ConnectionEndsTheAddressHold) {
    store::WriteString("", kId, "SetIP", "127.0.0.1");
    store::WriteDword("", kId, "State", 1);
    HoldAddress(77);
    StartAddressTimer(kId, 77);
    Start();
    Device d(port);
    d.ReadOpening();
    ASSERT_TRUE(WaitFor([&] { return store::ReadDword("", kId, "State") == 2; }));
    EXPECT_FALSE(AddressHeld(77));
    EXPECT_EQ(PendingAddressTimers(), 0);
}

// The server's bounds: connections over a cap are closed at once (the opening
// sequence never starts), with one log line a second per reason, while
// addresses the program handed out still find room.
TEST_F(ServerFixture, ConnectionsOverACapAreRefused) {
    store::WriteString("", kId, "SetIP", "127.0.0.100");  // handed out
    Start(5000, [](ListenerOptions& o) { o.maxUnidentified = 3; o.maxConnections = 260; });
    struct Case {
        const char* what;
        std::vector<const char*> from;  // connected in order, all kept open
        const char* refused;            // the address refused last, nullptr: none
        const char* line;               // start of the refusal's log line
        bool identify = false;          // each kept peer sends its identity reply
    };
    const Case cases[] = {
        {"a third connection from one address", {"127.0.0.2", "127.0.0.2", "127.0.0.2"}, "127.0.0.2",
         "==== Refused: 127.0.0.2 (already 2 connections from this address)"},
        {"a fourth unidentified peer", {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}, "127.0.0.6",
         "==== Refused: 127.0.0.6 (already 3 connections without an identity reply)"},
        {"a handed-out address while the unidentified places are taken",
         {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.100"}, nullptr, nullptr},
        {"only 260 - 254 places for strays",
         {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"}, "127.0.0.9",
         "==== Refused: 127.0.0.9 (already 6 connections from addresses not handed out)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logMark = LogLastSeq();
        std::vector<std::unique_ptr<Device>> open;
        for (size_t i = 0; i < c.from.size(); ++i) {
            auto d = std::make_unique<Device>(port, c.from[i]);
            const bool last = i + 1 == c.from.size();
            const Bytes first = d->ReadFrame();  // the opening sequence's first frame, or the close
            if (last && c.refused) {
                EXPECT_TRUE(first.empty()) << "not refused";
            } else {
                ASSERT_FALSE(first.empty()) << c.from[i] << " refused";
                d->ReadFrame(), d->ReadFrame(), d->ReadFrame();
                // Identified peers leave the unidentified places, but stay strays.
                if (c.identify) {
                    d->Send(DeviceFrame(kXactQuery, {{23, {0, 0x1C, 0x91, 0, 0, uint8_t(i + 1)}}}));
                    ASSERT_TRUE(WaitFor([&] { return store::ReadDword("", uint32_t(i + 1), "State") == 2; }));
                }
            }
            open.push_back(std::move(d));
        }
        if (c.line) {
            EXPECT_TRUE(WaitFor([&] { return LoggedStarting(c.line) == 1; })) << c.line;
        } else {
            EXPECT_EQ(LoggedStarting("==== Refused"), 0);
        }
        open.clear();
        ASSERT_TRUE(WaitFor([&] { return CurrentConnectionCounts().total == 0; }));
        EXPECT_EQ(LoggedStarting("=== Disconnect"), int(c.from.size()) - (c.refused ? 1 : 0));
        EXPECT_EQ(CurrentConnectionCounts().unidentified + CurrentConnectionCounts().strays, 0);
        for (const char* key : {"0", "1", "2", "3", "4", "5", "6", "1193046"}) store::DeleteTree(key);
        store::WriteString("", kId, "SetIP", "127.0.0.100");
    }
}

// The receive time-out counts whole valid frames, and an unidentified peer
// must name itself within it: a peer that keeps a connection with bytes alone,
// or with frames but no identity, is closed like a silent one.
TEST_F(ServerFixture, TimeOutCountsWholeFramesAndWantsAnIdentity) {
    store::WriteString("", kId, "SetIP", "127.0.0.1");
    Start(300);
    Bytes echo(32, 0);
    echo[0] = 0x43, echo[1] = 0x32, echo[2] = 0x36, echo[3] = 0x34, echo[4] = 0x06, echo[5] = 0x20;
    Bytes unfinished = DeviceFrame(kXactQuery, {{24, Bytes(64, 0)}});
    struct Case {
        const char* what;
        const char* from;
        std::function<Bytes(int step)> chunk;  // sent every 60 ms
        const char* ends;                      // the disconnect line, nullptr: stays
    };
    const Case cases[] = {
        {"a junk byte at a time", "127.0.0.1", [](int) { return Bytes{0x55}; },
         "=== Disconnect (TimeOut, bytes but no whole frame) : 1193046, 127.0.0.1"},
        {"an unfinished frame a byte at a time", "127.0.0.1",
         [&](int i) { return Bytes{unfinished[size_t(i) % unfinished.size()]}; },
         "=== Disconnect (TimeOut, bytes but no whole frame) : 1193046, 127.0.0.1"},
        {"frames but no identity", "127.0.0.7", [&](int) { return echo; },
         "=== Disconnect (no identity reply) : 0, 127.0.0.7"},
        {"whole frames", "127.0.0.1", [&](int) { return echo; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logMark = LogLastSeq();
        Device d(port, c.from);
        d.ReadOpening();
        const auto start = std::chrono::steady_clock::now();
        bool ended = false;
        for (int i = 0; i < 20 && !ended; ++i) {  // 1.2 s, four time-outs
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            const Bytes b = c.chunk(i);
            ended = send(d.fd, b.data(), b.size(), MSG_NOSIGNAL) != ssize_t(b.size()) ||
                    (c.ends && Logged(c.ends));
        }
        if (c.ends) {
            ASSERT_TRUE(WaitFor([&] { return Logged(c.ends); }, 1000));
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
            EXPECT_EQ(LoggedStarting("=== Disconnect"), 1);
        } else {
            EXPECT_EQ(LoggedStarting("=== Disconnect"), 0);
            EXPECT_EQ(store::ReadDword("", kId, "State"), 2u);
        }
        d.Close();
        ASSERT_TRUE(WaitFor([&] { return CurrentConnectionCounts().total == 0; }));
        EXPECT_EQ(LoggedStarting("=== Disconnect"), 1);
        store::DeleteTree("0");
        store::WriteString("", kId, "SetIP", "127.0.0.1");
    }
}
