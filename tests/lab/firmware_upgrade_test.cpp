// The firmware upgrade end to end in a namespace lab of the test's own: two
// simulated receivers are provisioned by the real discovery and connect; one
// is upgraded by hand, takes the image, reboots and announces the image's
// version; the other, now older than the remembered receiver image, is
// upgraded automatically when it announces again.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "devices/upgrade_service.h"
#include "provision_lab.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using namespace jyt;

namespace {

constexpr uint32_t kManual = 1, kAutomatic = 2;  // StationIDs of the two receivers
constexpr uint32_t kOldWord = 0x03041002;        // 2.1.4.3, what the simulator starts with
constexpr uint32_t kNewWord = 0x03051002;        // 2.1.5.3
constexpr size_t kImageSize = (1u << 20) + 333;

struct Outcome {
    bool connected = false;    // both in State 2 before the upgrade
    int manualResult = -1;
    bool manualDropped = false;  // the connection server saw the manual device reboot
    bool rebooted = false;     // both back in State 2 with the new version
    uint32_t firmware[3] = {};  // packed Firmware of each record at the end
    char versionText[3][16] = {};
    int manualJobs = 0, automaticJobs[3] = {}, automaticSent = 0;
    bool remembered = false;   // RxFileName and RxVersion from the manual upgrade
    char failure[160] = {};
};

void Fail(Outcome& o, const char* what) { std::snprintf(o.failure, sizeof o.failure, "%s", what); }

bool Connected(uint32_t id, uint32_t packed) {
    return store::ReadDword("", id, "State") == 2 && store::ReadDword("", id, "Firmware") == packed;
}

// In the forked child, inside the PC namespace: the program's network side
// with the upgrade hook installed, then the manual upgrade.
Outcome PcSide(const std::string& dir) {
    Outcome o;
    store::Open(dir + "/store.sqlite3");
    LogOpenFile(dir);
    auto adapters = net::EnumerateAdapters();
    if (adapters.size() != 1) return Fail(o, "not one adapter in the PC namespace"), o;
    net::SetInterfaceName(adapters[0].description);
    net::SetArpHelperPath(std::string(JYT_BINARY_DIR) + "/jyt-arp-helper");
    net::ReadLocalAddress();
    devices::InstallUpgradeHook();
    net::MarkAllAddressesTaken();
    net::StartProbeThreads();
    std::this_thread::sleep_for(2s);  // the start timer
    net::StartDiscovery();
    net::StartConnectionListener();

    const uint32_t oldPacked = devices::PackVersion(kOldWord), newPacked = devices::PackVersion(kNewWord);
    std::string path = dir + "/receiver.bin";
    {
        // Header in the second block; the device's vendor and product IDs.
        std::vector<uint8_t> image(kImageSize, 0x6B);
        auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
        std::memcpy(&image[0], "boot\0\0", 7);
        put(12, 4096);
        std::memcpy(&image[4096], "jyt-os", 7);
        put(4096 + 12, uint32_t(kImageSize - 4096));
        put(4096 + 24, kNewWord), put(4096 + 56, 0x1B3F), put(4096 + 60, 0x2008);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    }

    o.connected = lab::WaitUntil([&] { return Connected(kManual, oldPacked) && Connected(kAutomatic, oldPacked); },
                                 15s);
    if (!o.connected) {
        Fail(o, "the receivers did not connect");
    } else {
        uint64_t job = devices::UpgradeDevice(kManual, path, 1, false);
        if (!devices::WaitForUpgrades(10s)) Fail(o, "the manual upgrade did not finish");
        if (auto st = devices::UpgradeStatusOf(job)) o.manualResult = int(st->result);
        o.rebooted = lab::WaitUntil(
            [&] { return Connected(kManual, newPacked) && Connected(kAutomatic, newPacked); }, 15s);
        if (!o.rebooted && !o.failure[0]) Fail(o, "the receivers did not come back with the new version");
        devices::WaitForUpgrades(5s);
        for (const auto& st : devices::UpgradeStatuses()) {
            if (!st.automatic) {
                o.manualJobs += st.stationId == kManual;
                continue;
            }
            if (st.stationId < 3) ++o.automaticJobs[st.stationId];
            o.automaticSent += st.result == devices::UpgradeResult::Sent;
        }
        o.remembered = store::ReadFirmwareString("RxFileName") == path &&
                       store::ReadDword("Firmware", "RxVersion") == newPacked;
        for (uint32_t id : {kManual, kAutomatic}) {
            o.firmware[id] = store::ReadDword("", id, "Firmware");
            std::snprintf(o.versionText[id], sizeof o.versionText[id], "%s",
                          store::ReadString("", id, "FirmwareVersion").c_str());
        }
    }
    // The reboot ends the connection; the server logs it.
    for (const LogLine& l : LogLinesSince(0))
        if (l.text.find("Disconnect  : 1,") != std::string::npos) o.manualDropped = true;
    net::StopDiscovery();
    net::StopConnectionListener();
    devices::StopUpgrades();
    net::StopProbeThreads();
    net::StopAddressTimers();
    store::Close();
    return o;
}

size_t CountLines(const std::string& file, const std::string& a, const std::string& b) {
    size_t n = 0;
    for (const std::string& line : lab::ReadLines(file))
        n += line.find(a) != std::string::npos && line.find(b) != std::string::npos;
    return n;
}

}  // namespace

TEST(FirmwareUpgradeLab, ManualUpgradeRebootAndAutomaticUpgradeOfAnOlderReceiver) {
    if (geteuid() != 0 || std::system("ip netns list >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs root and ip netns";
    lab::ProvisionLab lab("fw");
    ASSERT_TRUE(lab.ok);
    ASSERT_TRUE(lab.StartSimulator(2, 40, "", {"--announce-ms", "250", "--restart-ms", "300"}));

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        Outcome o;
        if (lab::EnterNamespace(lab.pc)) o = PcSide(lab.dir);
        else Fail(o, "cannot enter the PC namespace");
        (void)!write(fds[1], &o, sizeof o);
        _exit(0);
    }
    close(fds[1]);
    Outcome o;
    const bool got = read(fds[0], &o, sizeof o) == ssize_t(sizeof o);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    lab.StopSimulator();
    const std::string simLog = lab.dir + "/sim.log";
    ASSERT_TRUE(got);
    ASSERT_TRUE(o.connected) << o.failure;

    EXPECT_EQ(o.manualResult, int(devices::UpgradeResult::Sent)) << o.failure;
    EXPECT_EQ(o.manualJobs, 1);
    EXPECT_TRUE(o.remembered);
    EXPECT_TRUE(o.rebooted) << o.failure;
    // Both devices took the whole image as one frame, checked by the simulator,
    // and came back with the image's version.
    const std::string block = "firmware block of " + std::to_string(kImageSize) + " bytes (" +
                              std::to_string(kImageSize) + " received), upgrading";
    EXPECT_EQ(CountLines(simLog, " 1 set 20 ", block), 1u);
    EXPECT_EQ(CountLines(simLog, " 2 set 20 ", block), 1u);
    EXPECT_EQ(CountLines(simLog, "", "rejected"), 0u);
    for (uint32_t id : {kManual, kAutomatic}) {
        EXPECT_EQ(o.firmware[id], devices::PackVersion(kNewWord)) << id;
        EXPECT_STREQ(o.versionText[id], "2.1.5.3") << id;
    }
    // Only the older receiver was upgraded automatically, and once: the
    // rebooted one announces the remembered version.
    EXPECT_EQ(o.automaticJobs[kManual], 0);
    EXPECT_EQ(o.automaticJobs[kAutomatic], 1);
    EXPECT_EQ(o.automaticSent, 1);
    EXPECT_TRUE(o.manualDropped);
}
