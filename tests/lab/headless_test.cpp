// SPDX-License-Identifier: GPL-3.0-or-later
// The headless program in a namespace lab of the test's own, driven by jytq as
// an integrator's script would: simulated receivers and a transmitter are
// found and connected, routed, renamed, given a wall, upgraded with --wait and
// rebooted; a subscription sees the rebooted device go and come back; hostile
// clients leave the program serving; SIGTERM stops it cleanly.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "store/store.h"
#include "tests/lab/jytq_run.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string kProgram = std::string(JYT_BINARY_DIR) + "/JytQoax";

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

bool Find(const std::string& file, const std::vector<std::string>& needles, std::chrono::milliseconds limit) {
    return jyt::lab::WaitForLine(file, needles, limit).has_value();
}

void WriteImage(const std::string& path, uint32_t versionWord) {
    std::vector<uint8_t> image(64 * 1024, 0x6B);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    std::memcpy(image.data(), "jyt-os", 7);
    put(12, uint32_t(image.size()));
    put(24, versionWord);
    put(56, 0x1B3F);  // the simulator's vendor and product
    put(60, 0x2008);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
}

}  // namespace

TEST(HeadlessLab, JytqDrivesTheHeadlessProgram) {
    JYT_LAB_REQUIRE();
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "no JytQoax build (JYT_WITH_QT=OFF)";
    jyt::lab::Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string home = lab.Dir() + "/home";
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);

    // A stored 2 x 1 wall of receivers 1 and 2 fed by transmitter 257 (walls
    // survive the start-up purge).
    const std::string storePath = home + "/data/JYT/JytQoax/store.sqlite3";
    ASSERT_TRUE(jyt::store::Open(storePath));
    jyt::store::SetDword("Walls/0", "Type", 0);
    jyt::store::SetString("Walls/0", "WallName", "Lobby");
    jyt::store::SetDword("Walls/0", "Rows", 2);
    jyt::store::SetDword("Walls/0", "Columns", 1);
    jyt::store::SetString("Walls/0", "RxName0", "1");
    jyt::store::SetString("Walls/0", "RxName1", "2");
    jyt::store::SetString("Walls/0", "TxName", "257");
    jyt::store::SetDword("Walls/0", "TxId", 257);
    jyt::store::Close();

    auto sim = lab.StartSimulator(1, {"--restart-ms", "500", "--rx", "name=Left,count=2", "--tx",
                                      "name=Camera,mac=02:4a:59:00:01:01,channel=5"});
    auto program = lab.Start(lab.PcNs(),
                             {"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
                              "XDG_STATE_HOME=" + home + "/state", kProgram, "--headless", "--interface",
                              jyt::lab::Lab::Interface()},
                             "headless");
    ASSERT_TRUE(Find(program.log, {"headless on"}, 10s)) << "the headless program did not start";
    const std::string ns = lab.PcNs();

    // One copy per user, also headless; a wrong interface name is refused.
    {
        auto second = lab.Start(ns,
                                {"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
                                 "XDG_STATE_HOME=" + home + "/state", kProgram, "--headless"},
                                "second");
        EXPECT_EQ(second.Wait(5s), std::optional<int>(1));
        EXPECT_TRUE(Find(second.log, {"another copy already runs"}, 1s));
        const std::string other = lab.Dir() + "/other";
        std::filesystem::create_directories(other);
        auto wrong = lab.Start(ns,
                               {"env", "XDG_RUNTIME_DIR=" + other, "XDG_DATA_HOME=" + other,
                                "XDG_STATE_HOME=" + other, kProgram, "--headless", "--interface", "nope0"},
                               "wrong");
        EXPECT_EQ(wrong.Wait(5s), std::optional<int>(1));
        EXPECT_TRUE(Find(wrong.log, {"no network interface nope0", "lab0"}, 1s));
    }

    // Waits until all three devices are connected.
    bool connected = false;
    for (int i = 0; i < 100 && !connected; ++i) {
        Result r = Jytq(ns, home, {"devices", "--json"});
        if (r.status == 0) {
            json d = json::parse(r.out, nullptr, false);
            int n = 0;
            if (d.is_object())
                for (const json& x : d["devices"]) n += x["state"] == "Connected";
            connected = n == 3;
        }
        if (!connected) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(connected) << "the devices did not connect";

    // The change stream, from here to the end.
    auto watch = lab.Start(ns,
                           {"env", "XDG_RUNTIME_DIR=" + home + "/run", kJytq, "devices", "--watch", "--json"},
                           "watch");
    // Its first lines are the snapshot: each device once, then the marker.
    ASSERT_TRUE(Find(watch.log, {"{\"devices\":3,\"event\":\"snapshot-end\"}"}, 5s));

    Result r = Jytq(ns, home, {"route", "1", "3"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Find(sim.log, {" 1 set 25 channel 3"}, 5s));
    r = Jytq(ns, home, {"route", "2", "--tx", "257"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Find(sim.log, {" 2 set 25 channel 5"}, 5s));
    r = Jytq(ns, home, {"route", "257", "1"});
    EXPECT_EQ(r.status, 1) << "a transmitter is no receiver";
    r = Jytq(ns, home, {"route", "1", "10"});
    EXPECT_EQ(r.status, 2) << "channel 10 is bad usage";

    r = Jytq(ns, home, {"rename", "2", "Right"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Find(sim.log, {" 2 set 29 names", "name=Right"}, 5s));

    r = Jytq(ns, home, {"walls", "apply", "0"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Find(sim.log, {" 1 set 30 wall tile tx 257 rows 2 columns 1 tile 1"}, 5s));
    EXPECT_TRUE(Find(sim.log, {" 2 set 30 wall tile tx 257 rows 2 columns 1 tile 2"}, 5s));

    // Waiting for devices; what all of a role would do, without a terminal.
    r = Jytq(ns, home, {"wait", "--connected", "1", "2", "--timeout", "20"});
    EXPECT_EQ(r.status, 0) << r.out;
    r = Jytq(ns, home, {"wait", "--connected", "99", "--timeout", "1"});
    EXPECT_EQ(r.status, 3) << r.out;
    r = Jytq(ns, home, {"reboot", "--all-rx"});
    EXPECT_EQ(r.status, 2) << r.out;
    r = Jytq(ns, home, {"reboot", "--all-rx", "--dry-run"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "would reboot 2 device(s): 1 2\n");

    const std::string image = lab.Dir() + "/rx.bin";
    WriteImage(image, 0x03051002);
    r = Jytq(ns, home, {"upgrade", "1", image, "--dry-run"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "would upgrade 1 (firmware 2.1.4.3 to 2.1.5.3)\n"
                     "1 other receiver(s) would be upgraded too (automatically)\nnothing was sent\n");
    r = Jytq(ns, home, {"upgrade", "1", image, "--wait"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" confirmed 100% "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 other receiver runs an older version and will be upgraded too\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 of 1 upgrades confirmed\n"), std::string::npos) << r.out;
    EXPECT_TRUE(Find(sim.log, {" 1 set 20 firmware block of 65536 bytes"}, 5s));
    // The operator's job and the automatic one of receiver 2, as a script reads them.
    r = Jytq(ns, home, {"progress", "1", "--format", "tsv", "--no-header"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind("1\t1\toperator\tconfirmed\t", 0), 0u) << r.out;
    r = Jytq(ns, home, {"upgrade", "2", lab.Dir() + "/missing.bin", "--wait"});
    EXPECT_EQ(r.status, 1) << r.out;
    r = Jytq(ns, home, {"raise"});
    EXPECT_EQ(r.status, 2) << "raise is no command of jytq";

    // A hostile client (garbage, then a 10 MiB line) is dropped; the others are served.
    {
        int fd = RawConnect(home + "/run/JytQoax.control");
        ASSERT_GE(fd, 0);
        std::string chunk(1 << 16, '#');
        send(fd, "\xff\xfe garbage\n", 11, MSG_NOSIGNAL);
        for (int i = 0; i < 160; ++i)
            if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
        close(fd);
    }
    r = Jytq(ns, home, {"status"});
    EXPECT_EQ(r.status, 0) << r.out;

    // Receiver 2 was upgraded along with 1 (automatically) and restarts: wait
    // until it runs the new version and is connected again, or the reboot
    // below would find it still setting its address.
    bool upgraded = false;
    for (int i = 0; i < 150 && !upgraded; ++i) {
        Result d = Jytq(ns, home, {"devices", "--json"});
        json j = d.status == 0 ? json::parse(d.out, nullptr, false) : json();
        if (j.is_object())
            for (const json& x : j["devices"])
                upgraded |= x.value("device", 0u) == 2 && x.value("firmware", "") == "2.1.5.3" &&
                            x.value("state", "") == "Connected";
        if (!upgraded) std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(upgraded) << "receiver 2 was not upgraded along with receiver 1";

    // Reboot receiver 2: the stream sees it go and come back.
    r = Jytq(ns, home, {"reboot", "2"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Find(watch.log, {"\"event\":\"removed\"", "\"device\":2"}, 5s));
    EXPECT_TRUE(Find(watch.log, {"\"event\":\"device\"", "\"device\":2", "Connected"}, 15s));

    // The stream's lines: a snapshot of the three devices, then changes
    // only. The transmitter changed nothing after the snapshot, though it
    // announced every second.
    {
        std::ifstream in(watch.log);
        std::vector<json> before, after;
        bool marker = false;
        for (std::string line; std::getline(in, line);) {
            json e = json::parse(line, nullptr, false);
            if (!e.is_object()) continue;
            if (e["event"] == "snapshot-end") marker = true;
            else (marker ? after : before).push_back(e);
        }
        ASSERT_TRUE(marker);
        ASSERT_EQ(before.size(), 3u);
        EXPECT_EQ(before[0]["device"], 1);
        EXPECT_EQ(before[1]["device"], 2);
        EXPECT_EQ(before[2]["device"], 257);
        bool renamed = false;
        for (const json& e : after) {
            EXPECT_NE(e["device"], 257) << e.dump();
            renamed |= e["event"] == "device" && e["data"]["name"] == "Right";
        }
        EXPECT_TRUE(renamed) << "the rename after the snapshot is a change";
    }

    // SIGTERM: a clean stop, the socket removed, jytq then says none runs.
    EXPECT_EQ(program.Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(home + "/run/JytQoax.control"));
    r = Jytq(ns, home, {"route", "1", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not running"), std::string::npos) << r.out;
    // Without the program the walls are still listed from the store.
    r = Jytq(ns, home, {"walls"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Lobby"), std::string::npos) << r.out;
}

// Without a window, a damaged store is told on standard error (and in the log):
// the file is moved aside with its bytes, the program runs on a new store and
// stops cleanly.
TEST(HeadlessLab, DamagedStoreIsToldOnStandardError) {
    JYT_LAB_REQUIRE();
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "no JytQoax build (JYT_WITH_QT=OFF)";
    jyt::lab::Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string home = lab.Dir() + "/home";
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    const std::string folder = home + "/data/JYT/JytQoax";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/store.sqlite3") << "not a store, but the operator's bytes";

    auto program = lab.Start(lab.PcNs(),
                             {"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
                              "XDG_STATE_HOME=" + home + "/state", kProgram, "--headless", "--interface",
                              jyt::lab::Lab::Interface()},
                             "headless");
    const std::string told = "JytQoax: The store " + folder + "/store.sqlite3 was damaged";
    EXPECT_TRUE(Find(program.log, {told, "was moved to " + folder + "/store.sqlite3.damaged-"}, 10s));
    ASSERT_TRUE(Find(program.log, {"headless on"}, 10s)) << "the headless program did not start";
    EXPECT_TRUE(Find(home + "/state/JYT/JytQoax/jytqoax.log", {"was moved to"}, 1s));
    EXPECT_EQ(program.Stop(), 0);
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().filename().string().rfind("store.sqlite3.damaged-", 0) != 0) continue;
        std::ifstream f(e.path());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "not a store, but the operator's bytes");
        ++aside;
    }
    EXPECT_EQ(aside, 1);
}
