// SPDX-License-Identifier: GPL-3.0-or-later
// The connection server with simulated devices on the lab network: opening
// sequence, replies into the record, keep-alive, cut and packed frames,
// time-out, restart and connections from unassigned addresses.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <algorithm>
#include <set>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/connection_server.h"
#include "net/frame.h"
#include "net/connections.h"
#include "common/log.h"
#include "tests/core/event_recorder.h"
#include "net/properties.h"
#include "net/runtime.h"
#include "model/device_record.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_peer.h"

using namespace std::chrono_literals;
using namespace jyt;
using namespace jyt::lab;

namespace {

bool LogHas(const std::string& text) {
    for (const LogLine& l : LogLinesSince(0))
        if (l.text.find(text) != std::string::npos) return true;
    return false;
}
int LogCount(const std::string& text) {
    int n = 0;
    for (const LogLine& l : LogLinesSince(0)) n += l.text.find(text) != std::string::npos;
    return n;
}

// The lab with the connection server running in its PC namespace (threads
// started here stay there) and a plain provisioner standing in for discovery.
class ServerLab : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string why = Unavailable(); !why.empty()) GTEST_SKIP() << "lab unavailable: " << why;
        lab_ = std::make_unique<Lab>(LabOptions{.devices = devices_});
        ASSERT_TRUE(lab_->ok()) << lab_->error();
        pc_ = std::make_unique<EnterNetns>(lab_->PcNs());
        ASSERT_TRUE(pc_->ok());
        peer_ = std::make_unique<PeerSockets>(lab_->PcAddress(), Lab::Interface());
        ASSERT_TRUE(peer_->ok());
        LogClear();
        net::g_localAddress = lab_->PcAddress();
        // The provisioner's stand-in needs the TCP port: the plain peer's
        // listener is closed again and the server takes 28888.
        peer_->CloseListener();
    }
    void TearDown() override {
        net::StopConnectionListener();
        peer_.reset();
        pc_.reset();
        lab_.reset();
    }
    void StartServer(int timeoutMs = 7000) {
        net::ListenerOptions o;
        o.bindAddress = lab_->PcAddress();
        o.receiveTimeoutMs = timeoutMs;
        ASSERT_TRUE(net::StartConnectionListener(o));
    }
    std::string HostText(int host) { return lab_->Subnet() + "." + std::to_string(host); }
    uint32_t HostAddr(int host) {
        in_addr a{};
        inet_pton(AF_INET, HostText(host).c_str(), &a);
        return a.s_addr;
    }
    // Answers n announces of distinct devices with addresses from firstHost
    // on, writing the record as discovery does (Role, SetIP, State 1).
    std::vector<uint32_t> Provision(size_t n, int firstHost) {
        std::vector<uint32_t> ids;
        for (int i = 0; i < 500 && ids.size() < n; ++i) {
            auto a = peer_->NextAnnounce(3s);
            if (!a) break;
            const uint8_t* p = a->data() + 32;
            uint32_t id = uint32_t(p[7]) << 16 | p[8] << 8 | p[9];
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
            int host = firstHost + int(ids.size());
            store::WriteDword("", id, "Role", (*a)[7] & 7);
            store::WriteString("", id, "SetIP", HostText(host));
            store::WriteDword("", id, "State", 1);
            peer_->SendAssignment(p + 4, HostAddr(host));
            peer_->SendAssignment(p + 4, HostAddr(host));
            ids.push_back(id);
        }
        return ids;
    }
    static bool RecordIs(uint32_t id, const char* name, uint32_t value) {
        return store::ReadDword("", id, name) == value;
    }

    int devices_ = 1;  // device namespaces of the lab
    TempStore store_;
    test::EventRecorder events_;
    std::unique_ptr<Lab> lab_;
    std::unique_ptr<EnterNetns> pc_;
    std::unique_ptr<PeerSockets> peer_;
};

TEST_F(ServerLab, DeviceConnectsIsQueriedAndFillsItsRecord) {
    StartServer();
    Process sim = lab_->StartSimulator(
        1, {"--announce-ms", "100", "--echo-ms", "300", "--restart-ms", "300", "--rx",
            "mac=02:4a:59:12:34:56,name=Lobby,serial=S-9,model=M-2,channel=4,hdmi=1,audio=1,mode=5,"
            "monitor-name=Panel,width=3840,height=2160"});
    auto ids = Provision(1, 20);
    ASSERT_EQ(ids.size(), 1u);
    uint32_t id = ids[0];
    EXPECT_EQ(id, 0x123456u);
    ASSERT_TRUE(WaitUntil([&] { return store::ReadString("", id, "MonitorName") == "Panel"; }, 5s))
        << "record not filled; device log " << sim.log;
    EXPECT_EQ(store::ReadDword("", id, "State"), 2u);
    EXPECT_EQ(store::ReadString("", id, "IPAddress"), HostText(20));
    EXPECT_EQ(store::ReadString("", id, "MacAddress"), "02:4A:59:12:34:56");
    EXPECT_TRUE(RecordIs(id, "ChannelID", 4));
    EXPECT_TRUE(RecordIs(id, "HdmiID", 1));
    EXPECT_TRUE(RecordIs(id, "ControlMode", 5));
    EXPECT_TRUE(RecordIs(id, "AudioMode", 1));
    EXPECT_TRUE(RecordIs(id, "MonitorWidth", 3840));
    EXPECT_TRUE(RecordIs(id, "MonitorHeight", 2160));
    EXPECT_TRUE(RecordIs(id, "MonitorState", 1));
    uint8_t block[24];
    ASSERT_EQ(model::ReadDisplayBlock(id, block), 24);
    EXPECT_EQ(block[12], 60);  // the device's own bytes are kept

    // Identify off with exact bytes (the sequence number aside), then its QUERY.
    auto line = WaitForLine(sim.log, "rx SET props 28", 3s);
    ASSERT_TRUE(line);
    std::string hex = line->substr(line->find("hex=") + 4);
    ASSERT_EQ(hex.size(), 152u);
    hex.replace(12, 2, "ss");
    EXPECT_EQ(hex, "433236340420ss14" "00000000" "2c000000" + std::string(32, '0') +
                       "01000000" "43631c0120000000" + std::string(64, '0'));
    size_t from = 0;
    EXPECT_TRUE(WaitForLine(sim.log, "rx QUERY mask 0x0000000009000000", 1s, &from));
    EXPECT_TRUE(WaitForLine(sim.log, "rx QUERY mask 0x0000000042000060", 1s, &from));
    EXPECT_TRUE(WaitForLine(sim.log, "rx QUERY mask 0x0000000010000000", 1s, &from));
    EXPECT_TRUE(LogHas("IDENTIFY_STATE_STOP"));

    // Names (not in the opening queries) through the general SET and its QUERY.
    uint8_t names[96] = {};
    memcpy(names, "M-3", 3);
    memcpy(names + 32, "\xff", 1);
    memcpy(names + 64, "Stage left", 10);
    net::GeneralSet(id, net::kPropDeviceNames, names, sizeof names);
    EXPECT_TRUE(WaitUntil([&] { return store::ReadString("", id, "DeviceName") == "Stage left"; }, 3s));
    EXPECT_EQ(store::ReadString("", id, "ModelName"), "M-3");
    EXPECT_TRUE(WaitForLine(sim.log, "set 29 names model=M-3", 1s));

    // Keep-alive: echo requests answered 86 20 seq 14.
    line = WaitForLine(sim.log, "rx ECHO answer", 3s);
    ASSERT_TRUE(line);
    hex = line->substr(line->find("hex=") + 4);
    EXPECT_EQ(hex.substr(8, 4) + hex.substr(14, 2), "862014");

    // A restart ends the connection; the record goes.
    auto restart = net::BuildRestart(model::Role::Receiver, 0);
    ASSERT_TRUE(net::SendOnConnection(store::ReadDword("", id, "Socket"), restart.data(), restart.size()));
    EXPECT_TRUE(WaitUntil([&] { return !store::KeyExists(std::to_string(id)); }, 3s));
    EXPECT_TRUE(WaitUntil([&] { return LogHas("=== Disconnect  : 1193046, " + HostText(20)); }, 1s));
    EXPECT_TRUE(WaitForLine(sim.log, "event up again", 2s));
    const std::vector<std::string> calls = events_.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "removing " + std::to_string(id) + " receiver"), 1);
    EXPECT_GE(events_.Ids(model::EventKind::ConnectionEnded).size(), 1u);
}

TEST_F(ServerLab, CutPackedAndJunkFramesAreEachHandledOnce) {
    StartServer();
    // One device per manner; the one with a wrong marker byte is never heard.
    const char* manners[] = {"split", "pack", "straddle", "garbage", "split+garbage", "badmarker"};
    std::vector<std::string> args{"--announce-ms", "100", "--echo-ms", "0"};
    for (size_t i = 0; i < std::size(manners); ++i) {
        char device[160];
        snprintf(device, sizeof device, "mac=02:4a:59:00:02:%02zx,name=Dev %s,channel=%zu,misbehave=%s", i + 1,
                 manners[i], i + 1, manners[i]);
        args.push_back("--rx");
        args.push_back(device);
    }
    Process sim = lab_->StartSimulator(1, args);
    auto ids = Provision(std::size(manners), 30);
    ASSERT_EQ(ids.size(), std::size(manners));
    auto filled = [&](uint32_t id) { return store::KeyExists(std::to_string(id)) &&
                                            store::ReadDword("", id, "Rows") == 0 &&
                                            !store::ReadString("", id, "MonitorName").empty(); };
    ASSERT_TRUE(WaitUntil([&] {
        for (uint32_t id : ids)
            if ((id & 0xFF) != std::size(manners) && !filled(id)) return false;
        return true;
    }, 6s)) << "device log " << sim.log;
    for (uint32_t id : ids) {
        size_t i = (id & 0xFF) - 1;
        SCOPED_TRACE(manners[i]);
        EXPECT_EQ(store::ReadDword("", id, "State"), 2u);
        if (std::string(manners[i]) == "badmarker") {
            EXPECT_EQ(store::ReadString("", id, "MonitorName"), "");
            continue;
        }
        EXPECT_EQ(store::ReadDword("", id, "ChannelID"), i + 1);
        EXPECT_EQ(store::ReadString("", id, "MacAddress").substr(9), "00:02:0" + std::to_string(i + 1));
    }
    // Every reply handled exactly once: three QUERYs per heard device.
    std::this_thread::sleep_for(300ms);  // cut frames finish arriving
    EXPECT_EQ(LogCount("EXCP_XACTTYPE_QUERY : NumProperties"), 3 * int(std::size(manners) - 1));
}

TEST_F(ServerLab, SilentDeviceIsRemovedAfterTheTimeOut) {
    StartServer(1500);
    Process sim = lab_->StartSimulator(1, {"--announce-ms", "100", "--rx", "mac=02:4a:59:00:03:01,misbehave=silent"});
    auto ids = Provision(1, 40);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return RecordIs(ids[0], "State", 2); }, 3s));
    auto connected = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return !store::KeyExists(std::to_string(ids[0])); }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - connected, 1200ms);
    EXPECT_TRUE(LogHas("=== Disconnect (TimeOut) : 769, " + HostText(40)));
    EXPECT_TRUE(WaitForLine(sim.log, "event disconnected: closed by the program", 2s));
}

TEST_F(ServerLab, UnassignedAddressWorksUnderStationZeroUntilTheIdentityReply) {
    StartServer();
    Process sim = lab_->StartSimulator(1, {"--announce-ms", "100", "--echo-ms", "0", "--rx",
                                           "mac=02:4a:59:00:04:01,name=Stray,mode=3,from=" + HostText(99)});
    auto ids = Provision(1, 50);
    ASSERT_EQ(ids.size(), 1u);
    uint32_t id = ids[0];
    ASSERT_TRUE(WaitUntil([&] { return store::ReadDword("", id, "ControlMode") == 3; }, 5s));
    EXPECT_EQ(store::ReadString("", id, "MacAddress"), "02:4A:59:00:04:01");
    // The opening sequence wrote record 0; the identity reply moved on to the real one.
    EXPECT_EQ(store::ReadDword("", 0, "State"), 2u);
    EXPECT_EQ(store::ReadString("", 0, "IPAddress"), HostText(99));
    EXPECT_EQ(store::ReadDword("", id, "State"), 2u);
    EXPECT_EQ(store::ReadString("", id, "IPAddress"), HostText(99));
    EXPECT_EQ(store::ReadDword("", id, "ControlMode"), 3u);
    EXPECT_EQ(store::ReadDword("", 0, "ControlMode", nullptr), 0u);
}

// Another host on the segment (device namespace 2) that opens connections to
// the program from addresses of its own. Every connect is bounded (1 s).
class Intruder {
public:
    Intruder(Lab& lab, int k) : lab_(lab), ns_(lab.DeviceNs(k)) {}
    ~Intruder() {
        for (int fd : fds_) ::close(fd);
    }
    bool AddAddress(const std::string& text) {
        return lab_.Run(ns_, {"ip", "addr", "add", text + "/24", "dev", Lab::Interface()});
    }
    // Opens n connections from the address; the number that connected.
    int Connect(const std::string& from, int n) {
        int connected = 0;
        std::thread t([&] {
            EnterNetns in(ns_);
            if (!in.ok()) return;
            for (int i = 0; i < n; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in me{}, to{};
                me.sin_family = to.sin_family = AF_INET;
                inet_pton(AF_INET, from.c_str(), &me.sin_addr);
                to.sin_addr.s_addr = lab_.PcAddress();
                to.sin_port = htons(28888);
                timeval tv{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
                if (::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0 ||
                    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                    ::close(fd);
                    continue;
                }
                fds_.push_back(fd);
                ++connected;
            }
        });
        t.join();
        return connected;
    }
    const std::vector<int>& Fds() const { return fds_; }
    // Connections the program has closed (end of stream or reset), what it sent read away.
    int ClosedByProgram() {
        int n = 0;
        for (int fd : fds_) {
            uint8_t buf[4096];
            ssize_t r;
            while ((r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
            }
            n += r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        }
        return n;
    }

private:
    Lab& lab_;
    std::string ns_;
    std::vector<int> fds_;
};

class HostileServerLab : public ServerLab {
protected:
    static std::string ProgramLog() {
        std::string all;
        for (const LogLine& l : LogLinesSince(0))
            if (l.text.find("onnect") != std::string::npos || l.text.find("Refused") != std::string::npos ||
                l.text.find("SetIP") != std::string::npos)
                all += l.text + "\n";
        return all;
    }
    HostileServerLab() { devices_ = 2; }
    // Four simulated receivers, provisioned as discovery does, all connected
    // and their records filled within 5 s.
    void ExpectDevicesConnect(Process& sim, std::vector<uint32_t>* out) {
        auto ids = Provision(4, 20);
        ASSERT_EQ(ids.size(), 4u) << "device log " << sim.log;
        ASSERT_TRUE(WaitUntil([&] {
            for (uint32_t id : ids)
                if (!RecordIs(id, "State", 2) || store::ReadString("", id, "MonitorName").empty()) return false;
            return true;
        }, 5s)) << "device log " << sim.log << "\n" << ProgramLog();
        *out = ids;
    }
};

// A flood of connections that never identify themselves: the program keeps
// at most 2 per address and 16 unidentified in all, closes them after the
// receive time-out, and the real devices connect and stay as without it.
struct FloodCase {
    const char* what;
    int hosts, perHost;
    const char* refusal;
};
class ConnectionFlood : public HostileServerLab, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(ConnectionFlood, LeavesRoomForTheDevices) {
    const FloodCase& c = GetParam();
    StartServer(3000);
    Intruder intruder(*lab_, 2);
    int connected = 0;
    for (int h = 0; h < c.hosts; ++h) {
        ASSERT_TRUE(intruder.AddAddress(HostText(100 + h)));
        connected += intruder.Connect(HostText(100 + h), c.perHost);
    }
    EXPECT_EQ(connected, c.hosts * c.perHost);  // the kernel completes them; the program closes
    const net::ConnectionCounts held = net::CurrentConnectionCounts();
    EXPECT_LE(held.unidentified, 16);
    EXPECT_LE(held.total, std::min(16, 2 * c.hosts));
    EXPECT_TRUE(WaitUntil([&] { return LogHas(c.refusal); }, 1s));
    EXPECT_LE(LogCount("==== Refused"), 4) << "one line a second per reason";

    Process sim = lab_->StartSimulator(
        1, {"--announce-ms", "100", "--echo-ms", "300", "--rx", "mac=02:4a:59:00:06:01,count=4"});
    std::vector<uint32_t> ids;
    ExpectDevicesConnect(sim, &ids);
    // The intruders are closed after the time-out; the devices stay.
    EXPECT_TRUE(WaitUntil([&] { return intruder.ClosedByProgram() == connected; }, 6s));
    EXPECT_TRUE(LogHas("=== Disconnect (no identity reply) : 0, " + HostText(100)));
    EXPECT_TRUE(WaitUntil([] { return net::CurrentConnectionCounts().unidentified == 0; }, 1s));
    for (uint32_t id : ids) EXPECT_TRUE(RecordIs(id, "State", 2)) << id;
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, ConnectionFlood,
    ::testing::Values(FloodCase{"OneHost300", 1, 300, "connections from this address"},
                      FloodCase{"ThirtyHostsTwoEach", 30, 2, "connections without an identity reply"}),
    [](const ::testing::TestParamInfo<FloodCase>& i) { return std::string(i.param.what); });

// Peers that hold a connection open without being a device: junk bytes, an
// unfinished frame, frames without an identity. Each is closed after the
// receive time-out with its own log line while a real device stays connected.
TEST_F(HostileServerLab, SlowPeersAreClosedAfterTheTimeOut) {
    StartServer(1500);
    Process sim = lab_->StartSimulator(
        1, {"--announce-ms", "100", "--echo-ms", "300", "--rx", "mac=02:4a:59:00:07:01,count=4"});
    std::vector<uint32_t> ids;
    ExpectDevicesConnect(sim, &ids);

    const Bytes echo = [] {
        Bytes e(32, 0);
        e[0] = 0x43, e[1] = 0x32, e[2] = 0x36, e[3] = 0x34, e[4] = 0x06, e[5] = 0x20;
        return e;
    }();
    const Bytes unfinished = Set(24, Bytes(4000, 0), 1);
    struct Case {
        const char* what;
        int host;
        bool handedOut;  // a record holds the address as its SetIP
        std::function<Bytes(int step)> chunk;
        std::string line;
    };
    const Case cases[] = {
        {"a junk byte every 300 ms", 210, true, [](int) { return Bytes{0x55}; },
         "=== Disconnect (TimeOut, bytes but no whole frame) : 777, " + HostText(210)},
        {"an unfinished frame, a byte every 300 ms", 211, true,
         [&](int i) { return Bytes{unfinished[size_t(i)]}; },
         "=== Disconnect (TimeOut, bytes but no whole frame) : 778, " + HostText(211)},
        {"whole frames but no identity", 212, false, [&](int) { return echo; },
         "=== Disconnect (no identity reply) : 0, " + HostText(212)},
    };
    Intruder intruder(*lab_, 2);
    for (const Case& c : cases) {
        if (c.handedOut) {
            const uint32_t id = 777 + uint32_t(&c - cases);
            store::WriteString("", id, "SetIP", HostText(c.host));
            store::WriteDword("", id, "State", 1);
        }
        ASSERT_TRUE(intruder.AddAddress(HostText(c.host)));
        ASSERT_EQ(intruder.Connect(HostText(c.host), 1), 1) << c.what;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < 20; ++step) {  // 6 s, four time-outs
        for (size_t k = 0; k < std::size(cases); ++k) {
            const Bytes b = cases[k].chunk(step);
            ::send(intruder.Fds()[k], b.data(), b.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        if (intruder.ClosedByProgram() == int(std::size(cases))) break;
        std::this_thread::sleep_for(300ms);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(intruder.ClosedByProgram(), int(std::size(cases)));
    EXPECT_GE(took, 1200ms);
    EXPECT_LE(took, 4s);
    for (const Case& c : cases) EXPECT_TRUE(LogHas(c.line)) << c.what;
    for (uint32_t id : ids) EXPECT_TRUE(RecordIs(id, "State", 2)) << id;
    EXPECT_TRUE(WaitUntil([] { return net::CurrentConnectionCounts().total == 4; }, 1s));
}

}  // namespace
