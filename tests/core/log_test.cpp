// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "net/notice.h"
#include "tests/core/temp_store.h"

using namespace jyt;

// Exercises the log's in-memory ring, its file output and the notice boxes. The ring, its sequence
// counter and the pause switch belong to the process and no fixture resets them, so the tests note
// LogLastSeq() first or write more lines than the ring holds. The file tests log into a temporary
// folder and close the file before that folder object goes. The notice test installs a fake
// presenter by pointer and takes it out again before the fake is destroyed.
TEST(Log, LinesReachTheRingInOrder) {
    uint64_t before = LogLastSeq();
    Log("SetIP : %d, %s, %d", 1193046, "192.168.1.20", 20);
    Log("IDENTIFY_STATE_STOP");
    auto lines = LogLinesSince(before);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "SetIP : 1193046, 192.168.1.20, 20");
    EXPECT_EQ(lines[1].text, "IDENTIFY_STATE_STOP");
    EXPECT_EQ(lines[1].seq, lines[0].seq + 1);
}

TEST(Log, RingKeepsTheLast2000PauseAndClean) {
    for (int i = 0; i < 2500; ++i) Log("line %d", i);
    auto lines = LogLinesSince(0);
    ASSERT_EQ(lines.size(), kLogRingLines);
    EXPECT_EQ(lines.back().text, "line 2499");
    EXPECT_EQ(lines.front().text, "line 500");

    LogSetPaused(true);
    // A line dropped during a pause takes no sequence number either, so readers see no gap.
    uint64_t seq = LogLastSeq();
    Log("dropped");
    EXPECT_EQ(LogLastSeq(), seq);
    LogSetPaused(false);

    LogClear();
    EXPECT_TRUE(LogLinesSince(0).empty());
    Log("after clean");
    ASSERT_EQ(LogLinesSince(0).size(), 1u);
}

TEST(Log, FileGetsTimestampedLinesAndRotates) {
    TempDir dir;
    ASSERT_TRUE(LogOpenFile(dir.path, 4096));
    std::string device(2000, 'x');  // a long device text is cut, never overflows
    for (int i = 0; i < 10; ++i) Log("==== Connect: %s", device.c_str());
    // Closing comes before reading, so lines still buffered are on disk.
    LogCloseFile();
    std::ifstream rotated(dir.path + "/jytqoax.log.1");
    EXPECT_TRUE(rotated.good());
    std::ifstream in(dir.path + "/jytqoax.log");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // "YYYY-MM-DD HH:MM:SS.mmm " then the line.
    EXPECT_EQ(line.substr(24, 14), "==== Connect: ");
    // The text is 14 + 2000 characters before the cut; the 24 of the timestamp come on top of the
    // 1023 kept.
    EXPECT_LE(line.size(), 24u + 1023u);
}

TEST(Log, LastLineReachesTheFileWithoutAnotherLine) {
    // The second line comes within the flush interval of the first, so only a
    // later flush writes it; nothing else is logged after it.
    TempDir dir;
    ASSERT_TRUE(LogOpenFile(dir.path));
    Log("UI texts: first");
    Log("ARP probing: raw");
    std::string text;
    // Waits at most 40 * 50 ms = 2 s and stops as soon as the text is there.
    for (int i = 0; i < 40 && text.find("ARP probing: raw") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(dir.path + "/jytqoax.log");
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(text.find("ARP probing: raw"), std::string::npos) << text;
    LogCloseFile();
}

TEST(Log, CheapFromManyThreads) {
    std::vector<std::thread> ts;
    uint64_t before = LogLastSeq();
    for (int t = 0; t < 8; ++t)
        ts.emplace_back([t] { for (int i = 0; i < 1000; ++i) Log("t%d %d", t, i); });
    for (auto& t : ts) t.join();
    // Counted by sequence number, since the ring cannot hold 8 * 1000 lines.
    EXPECT_EQ(LogLastSeq() - before, 8000u);
}

namespace {

// Holds the closed callbacks instead of running them, so a box stays open until the test calls
// close[i], which belongs to shown[i].
struct FakePresenter : NoticePresenter {
    std::vector<std::pair<std::string, std::string>> shown;
    std::vector<std::function<void()>> close;
    void Present(std::string text, std::string caption, std::function<void()> closed) override {
        shown.emplace_back(std::move(text), std::move(caption));
        close.push_back(std::move(closed));
    }
};

}  // namespace

TEST(Notice, EachKeepsItsOwnTextAndTheGuardAllowsOne) {
    FakePresenter p;
    SetNoticePresenter(&p);
    EXPECT_EQ(ShowErrorNotice("first", "Upgrade firmware"), 1);
    EXPECT_EQ(ShowErrorNotice("second", "Upgrade firmware"), 1);
    EXPECT_EQ(ShowGuardedErrorNotice("No available channel ID (Max. ID = 9).", "Channel ID error!"), 1);
    EXPECT_EQ(ShowGuardedErrorNotice("again", "Channel ID error!"), 1);  // shown already
    ASSERT_EQ(p.shown.size(), 3u);
    EXPECT_EQ(p.shown[0].first, "first");
    EXPECT_EQ(p.shown[1].first, "second");
    EXPECT_EQ(p.shown[2].second, "Channel ID error!");
    EXPECT_TRUE(GuardedNoticeShown());
    p.close[2]();  // the operator closes the guarded box
    EXPECT_FALSE(GuardedNoticeShown());
    ShowGuardedErrorNotice("third", "Channel ID error!");
    EXPECT_EQ(p.shown.size(), 4u);
    // Closing clears the guard; left set, it would still read as shown at the end.
    p.close[3]();
    SetNoticePresenter(nullptr);
    ShowGuardedErrorNotice("logged", "x");  // no presenter: logged, closed at once
    EXPECT_FALSE(GuardedNoticeShown());
}
