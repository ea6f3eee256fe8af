// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware upgrade end to end in a namespace lab of the test's own: two
// simulated receivers are provisioned by the real discovery and connect; one
// is upgraded by hand, takes the image, reboots and announces the image's
// version; the other, now older than the remembered receiver image, is
// upgraded automatically when it announces again. The upgrade tracker follows
// both to their confirmed end. A second lab has receivers that misbehave:
// one comes back with its old version, one never comes back, one reads slowly.
// A third lab drives the same receivers through the control requests that put
// automatic upgrades under the operator's control.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "control/handler.h"
#include "devices/firmware_commands.h"
#include "devices/upgrade_service.h"
#include "devices/upgrade_tracker.h"
#include "net/connections.h"
#include "net/notice.h"
#include "provision_lab.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using namespace jyt;
using nlohmann::json;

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
    int manualStage = -1, automaticStage = -1;  // the tracker's rows at the end
    char manualText[96] = {}, automaticText[96] = {};
    bool automaticRowSeen = false;  // the automatic row appeared while under way
    char failure[160] = {};
};

template <class O>
void Fail(O& o, const char* what) {
    if (!o.failure[0]) std::snprintf(o.failure, sizeof o.failure, "%s", what);
}

bool Connected(uint32_t id, uint32_t packed) {
    return store::ReadDword("", id, "State") == 2 && store::ReadDword("", id, "Firmware") == packed;
}

// The program's network side in the PC namespace, with the upgrade hooks.
bool StartPc(const std::string& dir) {
    store::Open(dir + "/store.sqlite3");
    LogOpenFile(dir);
    auto adapters = net::EnumerateAdapters();
    if (adapters.size() != 1) return false;
    net::SetInterfaceName(adapters[0].description);
    net::SetArpHelperPath(std::string(JYT_BINARY_DIR) + "/jyt-arp-helper");
    net::ReadLocalAddress();
    devices::InstallUpgradeHook();
    net::MarkAllAddressesTaken();
    net::StartProbeThreads();
    std::this_thread::sleep_for(2s);  // the start timer
    net::StartDiscovery();
    net::StartConnectionListener();
    return true;
}

void StopPc() {
    net::StopDiscovery();
    net::StopConnectionListener();
    devices::StopUpgrades();
    net::StopProbeThreads();
    net::StopAddressTimers();
    store::Close();
}

// An image with its header in the second block and the simulator's vendor and
// product IDs; without header when named is false.
std::string WriteImage(const std::string& path, uint32_t word, size_t size, bool named = true) {
    std::vector<uint8_t> image(size, 0x6B);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    std::memcpy(&image[0], "boot\0\0", 7);
    put(12, 4096);
    std::memcpy(&image[4096], named ? "jyt-os" : "jyt-xx", 7);
    put(4096 + 12, uint32_t(size - 4096));
    put(4096 + 24, word), put(4096 + 56, 0x1B3F), put(4096 + 60, 0x2008);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(size));
    return path;
}

// In the forked child, inside the PC namespace: the program's network side
// with the upgrade hook installed, then the manual upgrade.
Outcome PcSide(const std::string& dir) {
    Outcome o;
    if (!StartPc(dir)) return Fail(o, "not one adapter in the PC namespace"), o;

    const uint32_t oldPacked = devices::PackVersion(kOldWord), newPacked = devices::PackVersion(kNewWord);
    const std::string path = WriteImage(dir + "/receiver.bin", kNewWord, kImageSize);

    o.connected = lab::WaitUntil([&] { return Connected(kManual, oldPacked) && Connected(kAutomatic, oldPacked); },
                                 15s);
    if (!o.connected) {
        Fail(o, "the receivers did not connect");
    } else {
        static std::atomic<bool> automaticSeen{false};
        const int observer = devices::AddUpgradeObserver([](const devices::UpgradeRow& row) {
            if (row.automatic && !devices::IsOutcome(row.stage)) automaticSeen = true;
        });
        uint64_t job = devices::UpgradeDevice(kManual, path, model::Role::Receiver, false);
        if (!devices::WaitForUpgrades(10s)) Fail(o, "the manual upgrade did not finish");
        if (auto st = devices::UpgradeStatusOf(job)) o.manualResult = int(st->result);
        o.rebooted = lab::WaitUntil(
            [&] { return Connected(kManual, newPacked) && Connected(kAutomatic, newPacked); }, 15s);
        if (!o.rebooted && !o.failure[0]) Fail(o, "the receivers did not come back with the new version");
        devices::WaitForUpgrades(5s);
        lab::WaitUntil([] { return !devices::UpgradesUnderWay(); }, 5s);
        devices::RemoveUpgradeObserver(observer);
        o.automaticRowSeen = automaticSeen;
        for (const auto& row : devices::UpgradeRows()) {
            int& stage = row.automatic ? o.automaticStage : o.manualStage;
            char* text = row.automatic ? o.automaticText : o.manualText;
            stage = int(row.stage);
            std::snprintf(text, 96, "%u %s", unsigned(row.stationId), devices::UpgradeRowText(row).c_str());
        }
        for (const auto& st : devices::UpgradeStatuses()) {
            if (!st.automatic) {
                o.manualJobs += st.stationId == kManual;
                continue;
            }
            if (st.stationId < 3) ++o.automaticJobs[st.stationId];
            o.automaticSent += st.result == devices::UpgradeResult::Sent;
        }
        o.remembered = store::GetString("Firmware", "RxFileName").value_or("") == path &&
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
    StopPc();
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

    Outcome o;
    const bool got = lab::RunForked(
        [&] {
            Outcome r;
            if (lab::EnterNamespace(lab.pc)) r = PcSide(lab.dir);
            else Fail(r, "cannot enter the PC namespace");
            return r;
        },
        &o);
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
    // The tracker saw both to their end: the announce of the image's version.
    EXPECT_EQ(o.manualStage, int(devices::UpgradeStage::Confirmed));
    EXPECT_STREQ(o.manualText, "1 Confirmed: runs 2.1.5.3");
    EXPECT_TRUE(o.automaticRowSeen);
    EXPECT_EQ(o.automaticStage, int(devices::UpgradeStage::Confirmed));
    EXPECT_STREQ(o.automaticText, "2 Confirmed: runs 2.1.5.3");
}

namespace {

// Receivers of the second lab, by StationID.
constexpr uint32_t kKeepsOld = 1, kNeverBack = 2, kSlowReader = 3, kPlain = 4;
constexpr uint32_t kNewerWord = 0x03061002;  // 2.1.6.3
constexpr auto kShortAnswerTime = 6s;

struct Row {
    uint32_t stationId;
    bool automatic;
    int stage, errorCode;
    char text[112];
};

struct Misbehaving {
    bool connected = false;
    int badRows = 0, badRefused = 0;  // the bad image: rows and how many were refused with error 4
    int notices = 0;                   // error notices shown in the whole run
    char notice[160] = {};             // the first of them
    int goodRows = 0;
    Row rows[16] = {};                 // the upgrade of all with a good image, by StationID
    int queuedCancelled = -1, runningCancelled = -1;  // CancelUpgrade results
    Row cancelledQueued{}, cancelledRunning{};
    uint64_t sentBeforeCancel = 0, totalOfCancelled = 0;
    bool cutEnded = false;      // the connection of the stopped send ended
    bool slowCameBack = false;  // the cancelled device announced and connected again
    char failure[160] = {};
};

class NoticeCounter : public NoticePresenter {
public:
    void Present(std::string text, std::string, std::function<void()> closed) override {
        std::lock_guard lock(mu);
        texts.push_back(std::move(text));
        closed();
    }
    std::mutex mu;
    std::vector<std::string> texts;
};

Row RowOf(const devices::UpgradeRow& r) {
    Row out{r.stationId, r.automatic, int(r.stage), r.errorCode, {}};
    std::snprintf(out.text, sizeof out.text, "%s", devices::UpgradeRowText(r).c_str());
    return out;
}

bool AtOutcome(const std::vector<uint64_t>& jobs) {
    for (uint64_t job : jobs) {
        auto row = devices::UpgradeRowOf(job);
        if (!row || !devices::IsOutcome(row->stage)) return false;
    }
    return true;
}

Misbehaving MisbehavingPcSide(const std::string& dir) {
    Misbehaving o;
    static NoticeCounter notices;
    SetNoticePresenter(&notices);
    if (!StartPc(dir)) return Fail(o, "not one adapter in the PC namespace"), o;
    devices::SetUpgradeAnswerTimeoutForTest(kShortAnswerTime);
    devices::SetAutoRetryInterval(10min);  // one automatic attempt per device and image
    const uint32_t old = devices::PackVersion(kOldWord);
    o.connected = lab::WaitUntil(
        [&] {
            for (uint32_t id : {kKeepsOld, kNeverBack, kSlowReader, kPlain})
                if (!Connected(id, old)) return false;
            return true;
        },
        15s);
    if (!o.connected) {
        Fail(o, "the receivers did not connect");
        StopPc();
        return o;
    }

    // A file without a header for all four: four refused rows, one notice.
    auto bad = devices::UpgradeAllOfRole(model::Role::Receiver, WriteImage(dir + "/bad.bin", kNewWord, 8192, false));
    if (!devices::WaitForUpgrades(10s) || !lab::WaitUntil([&] { return AtOutcome(bad); }, 5s))
        Fail(o, "the bad image's upgrades did not end");
    o.badRows = int(bad.size());
    for (uint64_t job : bad)
        if (auto r = devices::UpgradeRowOf(job))
            o.badRefused += r->stage == devices::UpgradeStage::Refused && r->errorCode == 4;

    // A good image for all four: confirmed, old version, no answer.
    auto good = devices::UpgradeAllOfRole(model::Role::Receiver, WriteImage(dir + "/good.bin", kNewWord, 256 * 1024));
    o.goodRows = int(good.size());
    if (!lab::WaitUntil([&] { return AtOutcome(good); }, kShortAnswerTime + 15s))
        Fail(o, "the good image's upgrades did not end");
    for (uint64_t job : good)
        if (auto r = devices::UpgradeRowOf(job); r && r->stationId < 16) o.rows[r->stationId] = RowOf(*r);

    // Cancel: a newer, large image to the slow reader, twice; the second is
    // cancelled while queued, the first while it is being sent.
    const std::string big = WriteImage(dir + "/big.bin", kNewerWord, 24u << 20);
    const uint32_t connection = store::ReadDword("", kSlowReader, "Socket");
    const uint64_t running = devices::UpgradeOneDevice(kSlowReader, model::Role::Receiver, big);
    const uint64_t queued = devices::UpgradeOneDevice(kSlowReader, model::Role::Receiver, big);
    lab::WaitUntil(
        [&] {
            auto r = devices::UpgradeRowOf(running);
            return r && r->sent > (1u << 20);
        },
        10s);
    o.queuedCancelled = devices::CancelUpgrade(queued);
    o.runningCancelled = devices::CancelUpgrade(running);
    lab::WaitUntil([&] { return AtOutcome({running, queued}); }, 10s);
    if (auto r = devices::UpgradeRowOf(queued)) o.cancelledQueued = RowOf(*r);
    if (auto r = devices::UpgradeRowOf(running)) {
        o.cancelledRunning = RowOf(*r);
        o.sentBeforeCancel = r->sent;
        o.totalOfCancelled = r->total;
    }
    // The cut connection ends; the device comes back on its own.
    o.cutEnded = lab::WaitUntil([&] { return !net::ConnectionAlive(connection); }, 10s);
    o.slowCameBack = lab::WaitUntil(
        [&] {
            const uint32_t now = store::ReadDword("", kSlowReader, "Socket");
            return now != 0 && now != connection;
        },
        10s);
    {
        std::lock_guard lock(notices.mu);
        o.notices = int(notices.texts.size());
        if (!notices.texts.empty()) std::snprintf(o.notice, sizeof o.notice, "%s", notices.texts[0].c_str());
    }
    StopPc();
    SetNoticePresenter(nullptr);
    return o;
}

}  // namespace

TEST(FirmwareUpgradeLab, OutcomesOfMisbehavingReceiversAndCancel) {
    if (geteuid() != 0 || std::system("ip netns list >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs root and ip netns";
    lab::ProvisionLab lab("fwm");
    ASSERT_TRUE(lab.ok);
    ASSERT_TRUE(lab.StartSimulator(1, 60, ",mac=02:4a:59:00:00:04",
                                   {"--announce-ms", "250", "--restart-ms", "300",
                                    "--rx", "mac=02:4a:59:00:00:01,misbehave=keepold",
                                    "--rx", "mac=02:4a:59:00:00:02,misbehave=noreturn",
                                    "--rx", "mac=02:4a:59:00:00:03,misbehave=slowread"}));
    Misbehaving o;
    const bool got = lab::RunForked(
        [&] {
            Misbehaving r;
            if (lab::EnterNamespace(lab.pc)) r = MisbehavingPcSide(lab.dir);
            else Fail(r, "cannot enter the PC namespace");
            return r;
        },
        &o);
    lab.StopSimulator();
    ASSERT_TRUE(got);
    ASSERT_TRUE(o.connected) << o.failure;
    EXPECT_FALSE(o.failure[0]) << o.failure;
    using devices::UpgradeStage;

    EXPECT_EQ(o.badRows, 4);
    EXPECT_EQ(o.badRefused, 4);
    // One notice for the whole upgrade of all, none for the good image.
    EXPECT_EQ(o.notices, 1);
    EXPECT_STREQ(o.notice, "4 of 4 receivers refused the image: not a firmware image (error 4)");

    EXPECT_EQ(o.goodRows, 4);
    EXPECT_EQ(o.rows[kPlain].stage, int(UpgradeStage::Confirmed)) << o.rows[kPlain].text;
    EXPECT_STREQ(o.rows[kPlain].text, "Confirmed: runs 2.1.5.3");
    EXPECT_EQ(o.rows[kSlowReader].stage, int(UpgradeStage::Confirmed)) << o.rows[kSlowReader].text;
    EXPECT_EQ(o.rows[kKeepsOld].stage, int(UpgradeStage::OldVersion)) << o.rows[kKeepsOld].text;
    EXPECT_STREQ(o.rows[kKeepsOld].text, "Still on the old version: runs 2.1.4.3, not 2.1.5.3");
    EXPECT_EQ(o.rows[kNeverBack].stage, int(UpgradeStage::NoAnswer)) << o.rows[kNeverBack].text;
    EXPECT_STREQ(o.rows[kNeverBack].text, "No answer within 6 s");
    for (uint32_t id : {kKeepsOld, kNeverBack, kSlowReader, kPlain}) EXPECT_FALSE(o.rows[id].automatic) << id;

    EXPECT_EQ(o.queuedCancelled, 1);
    EXPECT_EQ(o.runningCancelled, 1);
    EXPECT_EQ(o.cancelledQueued.stage, int(UpgradeStage::Cancelled));
    EXPECT_STREQ(o.cancelledQueued.text, "Cancelled before the send");
    EXPECT_EQ(o.cancelledRunning.stage, int(UpgradeStage::Cancelled)) << o.cancelledRunning.text;
    EXPECT_NE(std::strstr(o.cancelledRunning.text, "the connection was shut down"), nullptr) << o.cancelledRunning.text;
    EXPECT_GT(o.sentBeforeCancel, 0u);
    EXPECT_LT(o.sentBeforeCancel, o.totalOfCancelled);
    // The connection was cut inside the frame; the device came back on its own.
    EXPECT_TRUE(o.cutEnded);
    EXPECT_TRUE(o.slowCameBack);
}

// ---- Automatic upgrades under the operator's control ----------------------
//
// The control requests against receivers that misbehave: an upgrade that does
// not remember its image, automatic upgrades switched off and on again, a
// cancelled automatic upgrade that holds its device back until an upgrade by
// hand, and an older image that is refused and never remembered.

namespace {

struct Controlled {
    bool connected = false;
    // Step A: device 4 alone, "remember": false.
    bool aOk = false, aConfirmed = false, aRemembered = true;
    int aOthers = -1, aAutomaticJobs = -1;
    // Step B: automatic upgrades off, device 1 (keeps its old version) by hand.
    bool bOk = false, bAutomaticShownOff = false;
    int bOthers = -1, bStage = -1, bAutomaticJobs = -1;
    char bRemembered[160] = {};
    // Step C: automatic upgrades on: devices 1, 2 and 3 are upgraded unasked;
    // the send to 3 is cancelled, 3 comes back and is held back.
    bool cAutomatic3 = false, cCancelled = false, cBack3 = false;
    int cJobs3 = -1, cJobs2 = -1;
    char cHeld[160] = {};
    // Step D: device 3 by hand: confirmed, no longer held back.
    int dStage = -1;
    char dHeld[64] = {};
    // Step E: an older image for device 4.
    char eError[32] = {}, eInspect[32] = {}, eRemembered[160] = {}, eForgotten[64] = {};
    char failure[200] = {};
};

json CallPc(const json& request) {
    control::Session session;
    return json::parse(control::HandleLine(request.dump(), session));
}

int AutomaticJobsOf(uint32_t id) {
    int n = 0;
    for (const auto& st : devices::UpgradeStatuses()) n += st.automatic && st.stationId == id;
    return n;
}

std::optional<devices::UpgradeRow> AutomaticRowOf(uint32_t id) {
    std::optional<devices::UpgradeRow> found;
    for (const auto& row : devices::UpgradeRows())
        if (row.automatic && row.stationId == id) found = row;
    return found;
}

int StageOfJob(const json& reply, std::chrono::seconds limit) {
    if (!reply.value("ok", false) || reply["jobs"].empty()) return -1;
    const uint64_t job = reply["jobs"][0]["job"];
    lab::WaitUntil([&] { return AtOutcome({job}); }, limit);
    auto row = devices::UpgradeRowOf(job);
    return row ? int(row->stage) : -1;
}

Controlled ControlledPcSide(const std::string& dir) {
    Controlled o;
    if (!StartPc(dir)) return Fail(o, "not one adapter in the PC namespace"), o;
    control::SetMode(control::Mode::Headless);
    devices::SetUpgradeAnswerTimeoutForTest(kShortAnswerTime);
    devices::SetAutoRetryInterval(2s);
    const uint32_t old = devices::PackVersion(kOldWord);
    o.connected = lab::WaitUntil(
        [&] {
            for (uint32_t id : {kKeepsOld, kNeverBack, kSlowReader, kPlain})
                if (!Connected(id, old)) return false;
            return true;
        },
        15s);
    if (!o.connected) {
        Fail(o, "the receivers did not connect");
        StopPc();
        return o;
    }
    const std::string image = WriteImage(dir + "/new.bin", kNewWord, 16u << 20);
    const std::string older = WriteImage(dir + "/older.bin", 0x03031002, 8192);  // 2.1.3.3

    // A: the plain receiver alone; the others stay as they are.
    json reply = CallPc({{"request", "upgrade"}, {"device", kPlain}, {"image", image}, {"remember", false}});
    o.aOk = reply.value("ok", false);
    if (o.aOk) o.aOthers = reply["others"]["count"];
    o.aConfirmed = StageOfJob(reply, 20s) == int(devices::UpgradeStage::Confirmed);
    std::this_thread::sleep_for(1500ms);  // six announces of the older receivers
    o.aAutomaticJobs = AutomaticJobsOf(kKeepsOld) + AutomaticJobsOf(kNeverBack) + AutomaticJobsOf(kSlowReader);
    o.aRemembered = CallPc({{"request", "remembered"}})["rx"]["remembered"];

    // B: automatic upgrades off; the image is remembered, nobody follows.
    CallPc({{"request", "auto-upgrade"}, {"on", false}});
    reply = CallPc({{"request", "upgrade"}, {"device", kKeepsOld}, {"image", image}});
    o.bOk = reply.value("ok", false);
    if (o.bOk) o.bOthers = reply["others"]["count"];
    o.bStage = StageOfJob(reply, 20s);
    std::this_thread::sleep_for(1500ms);
    o.bAutomaticJobs = AutomaticJobsOf(kKeepsOld) + AutomaticJobsOf(kNeverBack) + AutomaticJobsOf(kSlowReader);
    json remembered = CallPc({{"request", "remembered"}});
    o.bAutomaticShownOff = remembered["automatic"] == false;
    std::snprintf(o.bRemembered, sizeof o.bRemembered, "%s %s", remembered["rx"]["file"].get<std::string>().c_str(),
                  remembered["rx"]["version"].get<std::string>().c_str());

    // C: on again: the older receivers are upgraded unasked; the slow one's
    // send is cancelled and it is not tried again with this image.
    const uint32_t connection = store::ReadDword("", kSlowReader, "Socket");
    CallPc({{"request", "auto-upgrade"}, {"on", true}});
    o.cAutomatic3 = lab::WaitUntil(
        [&] {
            auto row = AutomaticRowOf(kSlowReader);
            return row && row->sent > (1u << 20);
        },
        10s);
    if (auto row = AutomaticRowOf(kSlowReader)) {
        o.cCancelled = CallPc({{"request", "cancel"}, {"job", row->job}}).value("ok", false);
        lab::WaitUntil([&] { return AtOutcome({row->job}); }, 10s);
    }
    o.cBack3 = lab::WaitUntil(
        [&] {
            const uint32_t now = store::ReadDword("", kSlowReader, "Socket");
            return now != 0 && now != connection && Connected(kSlowReader, old);
        },
        10s);
    std::this_thread::sleep_for(3s);  // longer than the retry interval, a dozen announces
    o.cJobs3 = AutomaticJobsOf(kSlowReader);
    o.cJobs2 = AutomaticJobsOf(kNeverBack);
    std::snprintf(o.cHeld, sizeof o.cHeld, "%s", CallPc({{"request", "remembered"}})["heldBack"].dump().c_str());

    // D: by hand again: the hold is released and the device upgraded.
    reply = CallPc({{"request", "upgrade"}, {"device", kSlowReader}, {"image", image}});
    o.dStage = StageOfJob(reply, 30s);
    std::snprintf(o.dHeld, sizeof o.dHeld, "%s", CallPc({{"request", "remembered"}})["heldBack"].dump().c_str());

    // E: an older image is refused as inspect says and never remembered.
    reply = CallPc({{"request", "upgrade"}, {"device", kPlain}, {"image", older}});
    std::snprintf(o.eError, sizeof o.eError, "%s", reply.value("error", std::string("accepted")).c_str());
    const json inspected = CallPc({{"request", "inspect"}, {"image", older}});
    for (const json& d : inspected["devices"])
        if (d["device"] == kPlain) std::snprintf(o.eInspect, sizeof o.eInspect, "%s", d["result"].get<std::string>().c_str());
    remembered = CallPc({{"request", "remembered"}});
    std::snprintf(o.eRemembered, sizeof o.eRemembered, "%s %s", remembered["rx"]["file"].get<std::string>().c_str(),
                  remembered["rx"]["version"].get<std::string>().c_str());
    const std::string forgotten = CallPc({{"request", "forget"}, {"role", "rx"}})["forgotten"].dump();
    const std::string after = CallPc({{"request", "remembered"}})["rx"]["file"].dump();
    std::snprintf(o.eForgotten, sizeof o.eForgotten, "%s %s", forgotten.c_str(), after.c_str());
    control::SetMode(control::Mode::Offline);
    StopPc();
    return o;
}

}  // namespace

TEST(FirmwareUpgradeLab, AutomaticUpgradesUnderTheOperatorsControl) {
    if (geteuid() != 0 || std::system("ip netns list >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs root and ip netns";
    lab::ProvisionLab lab("fwc");
    ASSERT_TRUE(lab.ok);
    ASSERT_TRUE(lab.StartSimulator(1, 120, ",mac=02:4a:59:00:00:04",
                                   {"--announce-ms", "250", "--restart-ms", "300",
                                    "--rx", "mac=02:4a:59:00:00:01,misbehave=keepold",
                                    "--rx", "mac=02:4a:59:00:00:02,misbehave=noreturn",
                                    "--rx", "mac=02:4a:59:00:00:03,misbehave=slowread"}));
    Controlled o;
    const bool got = lab::RunForked(
        [&] {
            Controlled r;
            if (lab::EnterNamespace(lab.pc)) r = ControlledPcSide(lab.dir);
            else Fail(r, "cannot enter the PC namespace");
            return r;
        },
        &o);
    lab.StopSimulator();
    ASSERT_TRUE(got);
    ASSERT_TRUE(o.connected) << o.failure;
    using devices::UpgradeStage;
    const std::string image = lab.dir + "/new.bin";

    EXPECT_TRUE(o.aOk);
    EXPECT_EQ(o.aOthers, 0);
    EXPECT_TRUE(o.aConfirmed);
    EXPECT_EQ(o.aAutomaticJobs, 0);
    EXPECT_FALSE(o.aRemembered);

    EXPECT_TRUE(o.bOk);
    EXPECT_EQ(o.bOthers, 0);  // 2 and 3 are older, but automatic upgrades are off
    EXPECT_EQ(o.bStage, int(UpgradeStage::OldVersion));
    EXPECT_EQ(o.bAutomaticJobs, 0);
    EXPECT_TRUE(o.bAutomaticShownOff);
    EXPECT_EQ(std::string(o.bRemembered), image + " 2.1.5.3");

    EXPECT_TRUE(o.cAutomatic3);
    EXPECT_TRUE(o.cCancelled);
    EXPECT_TRUE(o.cBack3);
    EXPECT_EQ(o.cJobs3, 1);  // the cancelled one only
    EXPECT_EQ(o.cJobs2, 1);  // it never came back
    EXPECT_EQ(std::string(o.cHeld), R"([{"device":3,"image":")" + image + R"("}])");

    EXPECT_EQ(o.dStage, int(UpgradeStage::Confirmed));
    EXPECT_STREQ(o.dHeld, "[]");

    EXPECT_STREQ(o.eError, "downgrade");
    EXPECT_STREQ(o.eInspect, "downgrade");
    EXPECT_EQ(std::string(o.eRemembered), image + " 2.1.5.3");
    EXPECT_STREQ(o.eForgotten, R"(["rx"] "")");
}
