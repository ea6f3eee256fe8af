// SPDX-License-Identifier: GPL-3.0-or-later
// The upgrade tracker on test connections: rows to their outcome, the one
// summary notice of an "upgrade all", cancel of queued and running sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "common/texts.h"
#include "devices/firmware_commands.h"
#include "devices/upgrade_service.h"
#include "devices/upgrade_tracker.h"
#include "net/connections.h"
#include "common/log.h"
#include "net/notice.h"
#include "temp_store.h"

using namespace jyt;
using namespace jyt::devices;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kOld = 0x03041002, kNew = 0x03051002;  // 2.1.4.3, 2.1.5.3

class Notices : public NoticePresenter {
public:
    void Present(std::string text, std::string, std::function<void()> closed) override {
        std::lock_guard lock(mu);
        texts.push_back(std::move(text));
        closed();
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mu);
        return std::exchange(texts, {});
    }
    std::mutex mu;
    std::vector<std::string> texts;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

UpgradeStage StageOf(uint64_t job) {
    auto row = UpgradeRowOf(job);
    return row ? row->stage : UpgradeStage::Queued;
}

class UpgradeTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetNoticePresenter(&notices);
        SetTextFilePath(dir.path + "/none.ini");
    }
    void TearDown() override {
        ResetUpgradesForTest();
        SetNoticePresenter(nullptr);
    }

    std::string Image(const std::string& name, size_t size, bool header = true) {
        std::vector<char> b(size, 0x5A);
        if (header) {
            std::memcpy(b.data(), "jyt-os", 7);
            auto put = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
            put(12, uint32_t(size)), put(24, kNew), put(56, 0x1234), put(60, 0x5678);
        }
        std::string path = dir.path + "/" + name;
        std::ofstream(path, std::ios::binary).write(b.data(), std::streamsize(b.size()));
        return path;
    }

    void AddReceiver(uint32_t id, uint32_t connection, const char* name = "Lobby") {
        store::WriteDword("", id, "Role", 1);
        store::WriteDword("", id, "State", 2);
        store::WriteDword("", id, "Socket", connection);
        store::WriteDword("", id, "Firmware", PackVersion(kOld));
        store::WriteString("", id, "FirmwareVersion", "2.1.4.3");
        store::WriteString("", id, "DeviceName", name);
        store::WriteDword("", id, "VID", 0x1234);
        store::WriteDword("", id, "PID", 0x5678);
    }

    TempStore store;
    TempDir dir;
    Notices notices;
};

}  // namespace

// Sent, the connection ends (restarting), then the announce decides. An
// announce of the old version while the connection still lives is from before
// the restart and changes nothing.
TEST_F(UpgradeTrackerTest, SentRowsEndWithTheAnnounceOrTheTimeOut) {
    // Long enough for the answers on a loaded machine; shortened below for the third.
    SetUpgradeAnswerTimeoutForTest(10s);
    std::vector<uint32_t> conns;
    for (uint32_t id = 1; id <= 3; ++id) {
        conns.push_back(net::AddTestConnection([](const uint8_t*, size_t) {}));
        AddReceiver(id, conns.back(), id == 1 ? "Lobby" : "Hall");
    }
    std::vector<UpgradeRow> seen;
    std::mutex seenMu;
    int observer = AddUpgradeObserver([&](const UpgradeRow& r) {
        std::lock_guard lock(seenMu);
        seen.push_back(r);
    });
    const std::string path = Image("new.bin", 300000);
    uint64_t jobs[4] = {};
    for (uint32_t id = 1; id <= 3; ++id) jobs[id] = UpgradeDevice(id, path, model::Role::Receiver, false);
    ASSERT_TRUE(WaitForUpgrades(5s));
    for (uint32_t id = 1; id <= 3; ++id) ASSERT_EQ(StageOf(jobs[id]), UpgradeStage::Sent) << id;

    tracker::Announced(1, kOld);  // still connected: before the restart
    EXPECT_EQ(StageOf(jobs[1]), UpgradeStage::Sent);
    for (uint32_t c : conns) net::EndTestConnection(c);
    ASSERT_TRUE(WaitFor([&] { return StageOf(jobs[1]) == UpgradeStage::Restarting; }));
    tracker::Announced(1, kNew);
    tracker::Announced(2, kOld);
    tracker::Announced(99, kNew);  // no upgrade of it: nothing

    auto one = *UpgradeRowOf(jobs[1]), two = *UpgradeRowOf(jobs[2]);
    EXPECT_EQ(one.stage, UpgradeStage::Confirmed);
    EXPECT_EQ(one.name, "Lobby");
    EXPECT_EQ(one.imageVersion, "2.1.5.3");
    EXPECT_EQ(one.previousVersion, "2.1.4.3");
    EXPECT_EQ(UpgradeRowText(one), "Confirmed: runs 2.1.5.3");
    EXPECT_EQ(two.stage, UpgradeStage::OldVersion);
    EXPECT_EQ(UpgradeRowText(two), "Still on the old version: runs 2.1.4.3, not 2.1.5.3");
    // The third never comes back.
    EXPECT_FALSE(IsOutcome(StageOf(jobs[3])));
    SetUpgradeAnswerTimeoutForTest(400ms);
    ASSERT_TRUE(WaitFor([&] { return StageOf(jobs[3]) == UpgradeStage::NoAnswer; }, 3s));
    EXPECT_EQ(UpgradeRowText(*UpgradeRowOf(jobs[3])), "No answer within 400 ms");
    EXPECT_FALSE(UpgradesUnderWay());
    // A poller reads only what changed since its last look.
    uint64_t at = 0, again = 0;
    EXPECT_EQ(UpgradeRowsSince(0, &at).size(), 3u);
    EXPECT_TRUE(UpgradeRowsSince(at, &again).empty());
    EXPECT_EQ(again, at);
    // A later announce does not reopen an outcome.
    tracker::Announced(3, kNew);
    EXPECT_EQ(StageOf(jobs[3]), UpgradeStage::NoAnswer);

    // The outcomes reach the log.
    std::vector<std::string> lines;
    for (const LogLine& l : LogLinesSince(0))
        if (l.text.rfind("Upgrade : ", 0) == 0) lines.push_back(l.text);
    for (const char* line : {"Upgrade : 1, Confirmed: runs 2.1.5.3",
                             "Upgrade : 2, Still on the old version: runs 2.1.4.3, not 2.1.5.3",
                             "Upgrade : 3, No answer within 400 ms"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;

    RemoveUpgradeObserver(observer);
    std::lock_guard lock(seenMu);
    std::vector<UpgradeStage> stagesOfOne;
    for (const UpgradeRow& r : seen)
        if (r.job == jobs[1] && (stagesOfOne.empty() || stagesOfOne.back() != r.stage)) stagesOfOne.push_back(r.stage);
    EXPECT_EQ(stagesOfOne, (std::vector<UpgradeStage>{UpgradeStage::Queued, UpgradeStage::Sending, UpgradeStage::Sent,
                                                      UpgradeStage::Restarting, UpgradeStage::Confirmed}));
    EXPECT_TRUE(notices.Take().empty());
}

// Observers hear of a row's changes in the order they were made, also when
// two threads change it (the watch finds the restart, the announce handler
// the new version); removing an observer waits for a call under way.
TEST_F(UpgradeTrackerTest, ObserversHearChangesInOrder) {
    SetUpgradeAnswerTimeoutForTest(10s);
    const uint32_t conn = net::AddTestConnection([](const uint8_t*, size_t) {});
    AddReceiver(61, conn);
    std::mutex mu;
    std::vector<UpgradeStage> stages;
    std::atomic<bool> inCall{false};
    const int observer = AddUpgradeObserver([&](const UpgradeRow& r) {
        inCall = true;
        // The watch thread is slow to tell of the restart.
        if (r.stage == UpgradeStage::Restarting) std::this_thread::sleep_for(150ms);
        {
            std::lock_guard lock(mu);
            if (stages.empty() || stages.back() != r.stage) stages.push_back(r.stage);
        }
        inCall = false;
    });
    const uint64_t job = UpgradeDevice(61, Image("new.bin", 4096), model::Role::Receiver, false);
    ASSERT_TRUE(WaitForUpgrades(5s));
    net::EndTestConnection(conn);
    ASSERT_TRUE(WaitFor([&] { return StageOf(job) == UpgradeStage::Restarting; }));
    tracker::Announced(61, kNew);
    EXPECT_EQ(StageOf(job), UpgradeStage::Confirmed);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mu);
        return !stages.empty() && stages.back() == UpgradeStage::Confirmed;
    }, 2s)) << "no Confirmed last";
    {
        std::lock_guard lock(mu);
        EXPECT_EQ(stages, (std::vector<UpgradeStage>{UpgradeStage::Queued, UpgradeStage::Sending, UpgradeStage::Sent,
                                                     UpgradeStage::Restarting, UpgradeStage::Confirmed}));
    }
    // A call under way when the observer is removed ends before the removal returns.
    const uint32_t conn2 = net::AddTestConnection([](const uint8_t*, size_t) {});
    store::WriteDword("", 61, "Socket", conn2);
    store::WriteDword("", 61, "Firmware", PackVersion(kOld));
    const uint64_t again = UpgradeDevice(61, Image("new.bin", 4096), model::Role::Receiver, false);
    ASSERT_TRUE(WaitForUpgrades(5s));
    ASSERT_EQ(StageOf(again), UpgradeStage::Sent);
    net::EndTestConnection(conn2);
    ASSERT_TRUE(WaitFor([&] { return inCall.load(); }, 2s));  // the watch tells of the restart
    RemoveUpgradeObserver(observer);
    EXPECT_FALSE(inCall);
    EXPECT_EQ(StageOf(again), UpgradeStage::Restarting);
}

// Every upgrade's log lines start with its queueing, before its outcome,
// however soon its worker runs.
TEST_F(UpgradeTrackerTest, TheLogTellsOfTheQueueFirst) {
    const uint64_t from = LogLinesSince(0).empty() ? 0 : LogLinesSince(0).back().seq;
    const std::string missing = dir.path + "/missing.bin";
    constexpr uint32_t kFirst = 1000, kDevices = 600;
    for (uint32_t id = kFirst; id < kFirst + kDevices; ++id) {
        store::WriteDword("", id, "Role", 1);
        UpgradeDevice(id, missing, model::Role::Receiver, false);
    }
    ASSERT_TRUE(WaitForUpgrades(10s));
    std::map<uint32_t, std::vector<std::string>> lines;
    for (const LogLine& l : LogLinesSince(from)) {
        unsigned id = 0;
        char rest[128] = {};
        if (std::sscanf(l.text.c_str(), "Upgrade : %u, %127[^\n]", &id, rest) == 2) lines[id].push_back(rest);
    }
    int wrong = 0;
    for (uint32_t id = kFirst; id < kFirst + kDevices; ++id) {
        const std::vector<std::string> want{"Queued", "Refused: the image file does not exist"};
        wrong += lines[id] != want;
    }
    EXPECT_EQ(wrong, 0);
}

// Four receivers and a file without a header: four refused rows and one
// notice; one receiver alone keeps its own message.
TEST_F(UpgradeTrackerTest, AnUpgradeOfAllWithABadImageGivesOneNotice) {
    std::vector<uint32_t> conns;
    for (uint32_t id = 11; id <= 14; ++id) {
        conns.push_back(net::AddTestConnection([](const uint8_t*, size_t) {}));
        AddReceiver(id, conns.back());
    }
    const std::string bad = Image("bad.bin", 4096, false);
    auto jobs = UpgradeAllOfRole(model::Role::Receiver, bad);
    ASSERT_EQ(jobs.size(), 4u);
    ASSERT_TRUE(WaitForUpgrades(5s));
    for (uint64_t job : jobs) {
        auto row = *UpgradeRowOf(job);
        EXPECT_EQ(row.stage, UpgradeStage::Refused);
        EXPECT_EQ(row.errorCode, 4);
        EXPECT_NE(row.batch, 0u);
        EXPECT_EQ(UpgradeRowText(row), "Refused: not a firmware image (error 4)");
    }
    EXPECT_EQ(notices.Take(),
              std::vector<std::string>{"4 of 4 receivers refused the image: not a firmware image (error 4)"});

    // Mixed reasons and a device that takes the image.
    store::WriteDword("", 12, "VID", 0x9999);
    store::WriteDword("", 13, "Firmware", 0x09000000);
    auto mixed = UpgradeAllOfRole(model::Role::Receiver, Image("new.bin", 4096));
    ASSERT_TRUE(WaitForUpgrades(5s));
    EXPECT_EQ(notices.Take(), std::vector<std::string>{"2 of 4 receivers refused the image: 1 older than the "
                                                       "device's firmware (error 1), 1 made for another vendor (error 2)"});
    EXPECT_EQ(UpgradeBatchSummary(UpgradeRowOf(mixed[0])->batch),
              "2 of 4 receivers refused the image: 1 older than the device's firmware (error 1), 1 made for another "
              "vendor (error 2)");

    UpgradeOneDevice(11, model::Role::Receiver, bad);
    ASSERT_TRUE(WaitForUpgrades(5s));
    EXPECT_EQ(notices.Take(), std::vector<std::string>{UpgradeErrorText(11, 4)});
    for (uint32_t c : conns) net::EndTestConnection(c);
}

// A queued upgrade is taken off the queue; a running send is stopped and the
// connection shut down.
TEST_F(UpgradeTrackerTest, CancelQueuedAndRunning) {
    std::atomic<bool> hold{true};
    std::atomic<size_t> received{0};
    uint32_t slow = net::AddTestConnection([&](const uint8_t*, size_t n) {
        received += n;
        for (int i = 0; i < 2000 && hold; ++i) std::this_thread::sleep_for(1ms);
    });
    AddReceiver(21, slow);
    const std::string path = Image("big.bin", 8u << 20);
    uint64_t running = UpgradeDevice(21, path, model::Role::Receiver, false);
    uint64_t queued = UpgradeDevice(21, path, model::Role::Receiver, false);
    ASSERT_TRUE(WaitFor([&] { return received > 0; }));
    EXPECT_EQ(StageOf(queued), UpgradeStage::Queued);
    EXPECT_TRUE(CancelUpgrade(queued));
    EXPECT_EQ(StageOf(queued), UpgradeStage::Cancelled);
    EXPECT_EQ(UpgradeRowText(*UpgradeRowOf(queued)), "Cancelled before the send");
    EXPECT_FALSE(CancelUpgrade(queued));
    EXPECT_TRUE(CancelUpgrade(running));
    hold = false;
    ASSERT_TRUE(WaitForUpgrades(5s));
    auto row = *UpgradeRowOf(running);
    EXPECT_EQ(row.stage, UpgradeStage::Cancelled);
    EXPECT_NE(UpgradeRowText(row).find("the connection was shut down"), std::string::npos) << UpgradeRowText(row);
    const uint8_t probe = 0;
    EXPECT_FALSE(net::SendOnConnection(slow, &probe, 1));  // the cut stream takes nothing more
    EXPECT_EQ(store::ReadDword("", 21, "State"), 2u);  // never marked upgrading
    EXPECT_FALSE(CancelUpgrade(running));
    EXPECT_TRUE(notices.Take().empty());
    net::EndTestConnection(slow);
}

// A device that keeps refusing the remembered image: the automatic retries
// share one row that counts them; a manual upgrade gets its own.
TEST_F(UpgradeTrackerTest, RefusedAutomaticRetriesShareTheirRow) {
    uint32_t conn = net::AddTestConnection([](const uint8_t*, size_t) {});
    AddReceiver(51, conn);
    store::WriteDword("", 51, "PID", 0x7777);  // another product
    SetAutoRetryInterval(0ms);
    const std::string path = Image("new.bin", 4096);
    std::vector<uint64_t> jobs;
    for (int i = 0; i < 3; ++i) {
        jobs.push_back(UpgradeDevice(51, path, model::Role::Receiver, true));
        ASSERT_TRUE(WaitForUpgrades(5s));
    }
    ASSERT_EQ(UpgradeRows().size(), 1u);
    auto row = *UpgradeRowOf(jobs[2]);
    EXPECT_EQ(row.job, jobs[0]);
    EXPECT_EQ(row.attempts, 3);
    EXPECT_EQ(UpgradeRowText(row), "Refused: made for another product (error 3), 3 attempts");
    // Retrying for ever (one attempt a minute) keeps no number per attempt:
    // the row answers to its first and its latest attempt only.
    for (int i = 0; i < 40; ++i) {
        jobs.push_back(UpgradeDevice(51, path, model::Role::Receiver, true));
        ASSERT_TRUE(WaitForUpgrades(5s));
    }
    EXPECT_EQ(UpgradeRowOf(jobs.back())->attempts, 43);
    EXPECT_EQ(UpgradeRowOf(jobs.back())->job, jobs[0]);
    EXPECT_FALSE(UpgradeRowOf(jobs[1]));
    EXPECT_EQ(tracker::AttemptNumbersKept(), 1u);
    UpgradeDevice(51, path, model::Role::Receiver, false);
    ASSERT_TRUE(WaitForUpgrades(5s));
    UpgradeDevice(51, path, model::Role::Receiver, true);
    ASSERT_TRUE(WaitForUpgrades(5s));
    EXPECT_EQ(UpgradeRows().size(), 3u);  // the manual row ends the run of retries
    EXPECT_EQ(UpgradeRowOf(jobs.back())->attempts, 43);
    EXPECT_EQ(notices.Take(), std::vector<std::string>{UpgradeErrorText(51, 3)});  // only the manual one speaks
    net::EndTestConnection(conn);
}
