// SPDX-License-Identifier: GPL-3.0-or-later
// Spoofed announces against the headless program in a namespace lab: another
// host claims a connected device's StationID from inside and from outside the
// /24 (without an address, with other names, channel and an older firmware);
// the device stays connected with its values, the program logs at most a line
// a second for it, and a real reboot of the device is still handled.
#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "net/udp_interface.h"
#include "tests/lab/jytq_run.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using nlohmann::json;
using namespace jyt::lab;

namespace {

// Runs the headless program in the PC namespace and a simulator in device namespace 1, and uses
// device namespace 2 as the host that sends false announces. AnnounceOf builds a frame from a
// Claim, Spoof broadcasts it, and DeviceOf asks the program what it now holds for the device. The
// test takes a reference state once the device is connected, then compares against it after each
// spoofing case and counts what the case added to the program's log. The reboot comes last,
// because it ends the connection that the cases must leave intact.
const std::string kProgram = std::string(JYT_BINARY_DIR) + "/JytQoax";
// The last three bytes of the MAC, 00:09:01, read as a number: 9 * 256 + 1 = 2305. The MAC in
// AnnounceOf, the simulator's option and the log texts searched for below must change together
// with it.
constexpr uint32_t kDevice = 0x000901;  // mac=02:4a:59:00:09:01

struct Claim {
    uint8_t address[4] = {};
    std::string name = "Real", model = "JYT-EX100";
    uint8_t channel = 0;
    uint32_t version = 0x03041002;  // 2.1.4.3, the simulator's
};

// An announce frame (type 7) claiming the device.
std::vector<uint8_t> AnnounceOf(const Claim& c) {
    // A 32-byte header and a 148-byte payload, all zero at first, so a field not set below goes
    // out as zero. The payload length fits the single byte d[12].
    std::vector<uint8_t> d(32 + 148, 0);
    std::memcpy(d.data(), "C264", 4);
    d[4] = 7, d[5] = 0x20, d[7] = 1, d[12] = 148;
    uint8_t* p = d.data() + 32;
    p[0] = c.channel;
    const uint8_t mac[6] = {0x02, 0x4a, 0x59, 0x00, 0x09, 0x01};
    std::memcpy(p + 4, mac, 6);
    std::memcpy(p + 12, c.address, 4);
    std::memcpy(p + 32, &c.version, 4);
    // At most 31 bytes are copied, so a zero byte still ends the text. The name starts at 116, so
    // its last possible byte is 146 and p[147] stays zero.
    std::memcpy(p + 52, c.model.data(), std::min<size_t>(c.model.size(), 31));
    std::memcpy(p + 116, c.name.data(), std::min<size_t>(c.name.size(), 31));
    return d;
}

// Broadcasts the frame count times, every 500 ms, from an address of device
// namespace ns (added to its lab0 for the purpose).
bool Spoof(Lab& lab, const std::string& ns, const std::string& from, const std::vector<uint8_t>& frame, int count) {
    if (!lab.Run(ns, {"ip", "addr", "replace", from + "/24", "dev", Lab::Interface()})) return false;
    bool ok = true;
    // A network namespace is entered per thread, so a thread of its own keeps the test's thread
    // where it is. The socket and the interface index belong to the namespace they are made in, so
    // EnterNetns has to come first. ok is read only after the join.
    std::thread t([&] {
        EnterNetns in(ns);
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        in_addr source{};
        inet_pton(AF_INET, from.c_str(), &source);
        const int ifindex = int(if_nametoindex(Lab::Interface()));
        for (int i = 0; i < count && ok; ++i) {
            ok = in.ok() && jyt::net::SendBroadcastOn(s, ifindex, source.s_addr, 44888, frame.data(), frame.size()) ==
                                ssize_t(frame.size());
            std::this_thread::sleep_for(500ms);
        }
        close(s);
    });
    t.join();
    return ok;
}

json DeviceOf(const std::string& ns, const std::string& home) {
    Result r = Jytq(ns, home, {"devices", "--json"});
    // Parsing without exceptions turns broken output into a value that is no object. That, a
    // failed command and an unlisted device all give null, which Connected takes as not connected,
    // so the polling loops simply try again.
    json d = json::parse(r.out, nullptr, false);
    if (r.status != 0 || !d.is_object()) return {};
    for (const json& x : d["devices"])
        if (x["device"] == kDevice) return x;
    return {};
}

// The type is checked first because value() throws on anything but an object, and DeviceOf may
// return null.
bool Connected(const json& d) { return d.is_object() && d.value("state", "") == "Connected"; }

int Lines(const std::string& file, const std::string& needle) {
    int n = 0;
    for (const std::string& l : ReadLines(file)) n += l.find(needle) != std::string::npos;
    return n;
}

}  // namespace

TEST(AnnounceAuthorityLab, SpoofedAnnouncesLeaveAConnectedDeviceAlone) {
    JYT_LAB_REQUIRE();
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "no JytQoax build (JYT_WITH_QT=OFF)";
    Lab lab({.devices = 2});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string home = lab.Dir() + "/home";
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    auto sim = lab.StartSimulator(1, {"--announce-ms", "500", "--echo-ms", "1000", "--restart-ms", "500", "--rx",
                                      "name=Real,mac=02:4a:59:00:09:01"});
    auto program = lab.Start(lab.PcNs(),
                             {"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
                              "XDG_STATE_HOME=" + home + "/state", kProgram, "--headless", "--interface",
                              Lab::Interface()},
                             "headless");
    ASSERT_TRUE(WaitForLine(program.log, "headless on", 10s)) << "the headless program did not start";
    const std::string ns = lab.PcNs(), log = home + "/state/JYT/JytQoax/jytqoax.log";
    json before;
    for (int i = 0; i < 60 && !Connected(before); ++i) {
        before = DeviceOf(ns, home);
        if (!Connected(before)) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(Connected(before)) << "the device did not connect";
    const std::string address = before["address"];
    uint8_t real[4];
    inet_pton(AF_INET, address.c_str(), real);

    struct Case {
        const char* what;
        std::string from;  // the spoofer's source address
        Claim claim;
    };
    Claim noAddress;
    Claim other;
    std::memcpy(other.address, real, 4);
    other.name = "Spoof", other.model = "X-1", other.channel = 9, other.version = 0x01000001;
    const Case cases[] = {
        {"no address, from inside the /24", lab.Subnet() + ".150", noAddress},
        {"no address, from outside the /24", "192.168.77.5", noAddress},
        {"the real address with other values, from inside", lab.Subnet() + ".151", other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t simFrom = ReadLines(sim.log).size();
        const int linesBefore = Lines(log, "Announce : 2305 differs from its connection");
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(Spoof(lab, lab.DeviceNs(2), c.from, AnnounceOf(c.claim), 6));  // 3 s
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const json after = DeviceOf(ns, home);
        ASSERT_TRUE(Connected(after)) << after.dump();
        EXPECT_EQ(after["address"], address);
        EXPECT_EQ(after["name"], "Real");
        EXPECT_EQ(after["model"], before["model"]);
        EXPECT_EQ(after["channel"], before["channel"]);
        EXPECT_EQ(after["firmware"], before["firmware"]);
        // A very short wait is enough to show absence here, because Spoof has already taken about
        // 3 s in which the line could appear.
        EXPECT_FALSE(WaitForLine(sim.log, "event disconnected", 10ms, &simFrom))
            << "the device's connection was ended";
        const int lines = Lines(log, "Announce : 2305 differs from its connection") - linesBefore;
        EXPECT_GE(lines, 1);
        // Six frames go out in about 3 s. With 3.1 s measured the bound is 3 + 1 = 4 lines, so
        // logging each frame would fail; the extra one allows for a line right at the start of the
        // span.
        EXPECT_LE(lines, int(seconds) + 1) << "at most a line a second";
        EXPECT_EQ(Lines(log, "no answer on its connection"), 0);
        EXPECT_GE(Lines(log, "Announce : 2305, the device answered on its connection"), 1);
    }

    // A real reboot: the device goes and comes back with its address.
    size_t simFrom = ReadLines(sim.log).size();
    Result r = Jytq(ns, home, {"reboot", std::to_string(kDevice)});
    ASSERT_EQ(r.status, 0) << r.out;
    // Waiting for the simulator to be back before polling keeps the loop below from accepting a
    // Connected state that dates from before the reboot. The simulator's own connect event is
    // checked afterwards for the same reason.
    ASSERT_TRUE(WaitForLine(sim.log, "event up again", 10s, &simFrom));
    json back;
    for (int i = 0; i < 75 && !Connected(back); ++i) {
        std::this_thread::sleep_for(200ms);
        back = DeviceOf(ns, home);
    }
    EXPECT_TRUE(Connected(back)) << back.dump();
    EXPECT_TRUE(WaitForLine(sim.log, "event connected", 1s, &simFrom));
}
