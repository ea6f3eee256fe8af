// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/store.h"
#include "model/device_record.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/core/temp_store.h"

using namespace jyt::store;

TEST(Store, NamesIgnoreCaseAndKeepSpelling) {
    TempStore s;
    EXPECT_TRUE(SetDword("1193046", "ChannelID", 3));
    EXPECT_TRUE(SetDword("1193046", "ChannelId", 5));  // the same value
    EXPECT_EQ(GetDword("1193046", "channelid"), 5u);
    auto values = Values("1193046");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "ChannelID");

    EXPECT_TRUE(SetString("walls/0", "WallName", "Lobby"));
    EXPECT_EQ(GetString("Walls/0", "wallname"), "Lobby");
    EXPECT_EQ(Subkeys(""), std::vector<std::string>({"1193046", "walls"}));
}

TEST(Store, TypesAndMissingValues) {
    TempStore s;
    const uint8_t blob[3] = {1, 0, 2};
    SetBinary("7", "Blob", blob, 3);
    SetString("7", "Text", "");
    EXPECT_EQ(GetBinary("7", "Blob"), std::vector<uint8_t>({1, 0, 2}));
    EXPECT_EQ(GetString("7", "Text"), "");
    EXPECT_FALSE(GetDword("7", "Text"));   // a string is no DWORD
    EXPECT_FALSE(GetString("7", "None"));
    EXPECT_EQ(GetValueSize("7", "Blob"), 3u);
    bool found = true;
    EXPECT_EQ(ReadDword("", 8, "State", &found), 0u);
    EXPECT_FALSE(found);
    EXPECT_FALSE(KeyExists("8"));  // a read creates nothing
    EXPECT_EQ(ReadString("", 7, "Text", &found), "");
    EXPECT_TRUE(found);
}

TEST(Store, LongStringsReadInFull) {
    TempStore s;
    std::string name(300, 'x');
    WriteString("", 42, "DeviceName", name);
    EXPECT_EQ(ReadString("", 42, "DeviceName"), name);
}

TEST(Store, InvalidPathsAreRefused) {
    TempStore s;
    for (const char* p : {"a//b", "/a", "a/", "a\\b"}) {
        EXPECT_FALSE(SetDword(p, "x", 1)) << p;
        EXPECT_FALSE(KeyExists(p)) << p;
    }
    EXPECT_TRUE(KeyExists("") == false);  // first run: no root yet
}

TEST(Store, SubkeysInRegistryOrderAndTreeDeletion) {
    TempStore s;
    for (const char* k : {"b", "A", "_x", "c/1", "c/2", "c0", "c/2/deep"}) CreateKey(k);
    // Sorted by upper-cased name: '_' (0x5F) sorts after the letters.
    EXPECT_EQ(Subkeys(""), std::vector<std::string>({"A", "b", "c", "c0", "_x"}));
    EXPECT_EQ(CountSubkeys("c"), 2u);
    SetDword("c/2/deep", "v", 1);
    SetDword("c0", "v", 1);
    EXPECT_TRUE(DeleteKeyTree("C"));
    EXPECT_FALSE(KeyExists("c/2/deep"));
    EXPECT_FALSE(GetDword("c/2/deep", "v"));
    EXPECT_TRUE(KeyExists("c0"));  // a sibling with the same prefix stays
    EXPECT_EQ(GetDword("c0", "v"), 1u);
    // Writing below a deleted key creates it again.
    EXPECT_TRUE(SetDword("c/2", "v", 2));
    EXPECT_TRUE(KeyExists("c"));
}

TEST(Store, PurgeKeepsExactlyWallsAndFirmware) {
    TempStore s;
    jyt::model::PurgeStaleRecords();  // first run: nothing to do, nothing created
    EXPECT_FALSE(KeyExists(""));
    WriteDword("", 1193046, "State", 2);
    SetString("Walls/0", "WallName", "Lobby");
    SetString("Firmware", "RxFileName", "/tmp/rx.bin");
    CreateKey("tmp/700");
    jyt::model::PurgeStaleRecords();
    EXPECT_EQ(Subkeys(""), std::vector<std::string>({"Firmware", "Walls"}));
    EXPECT_EQ(GetString("Firmware", "RxFileName"), "/tmp/rx.bin");

    // "walls" in lower case is not the exact name and goes.
    TempStore s2;
    SetString("walls/0", "WallName", "Lobby");
    jyt::model::PurgeStaleRecords();
    EXPECT_TRUE(Subkeys("").empty());
}

TEST(Store, DisplayBlock) {
    TempStore s;
    uint8_t out[24] = {};
    EXPECT_EQ(jyt::model::ReadDisplayBlock(5, out), 0);
    uint8_t block[24];
    for (int i = 0; i < 24; ++i) block[i] = uint8_t(i + 1);
    EXPECT_TRUE(jyt::model::WriteDisplayBlock(5, block));
    EXPECT_EQ(jyt::model::ReadDisplayBlock(5, out), 24);
    EXPECT_EQ(0, memcmp(out, block, 24));
    EXPECT_EQ(DeleteTree("5"), 1);
    EXPECT_EQ(jyt::model::ReadDisplayBlock(5, out), 0);
    EXPECT_EQ(DeleteTree("5"), 1);  // deleting what is gone still reports 1
}

TEST(Store, BatchCommitsTogether) {
    TempStore s;
    {
        Batch b;
        for (uint32_t i = 0; i < 100; ++i) WriteDword("", i + 1, "StationID", i + 1);
        EXPECT_EQ(ReadDword("", 50, "StationID"), 50u);  // visible inside the batch
    }
    EXPECT_EQ(CountSubkeys(""), 100u);
}

TEST(Store, ManyThreadsWithoutTornValues) {
    TempStore s;
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &bad] {
            std::string key = std::to_string(1000 + t % 2);  // two threads per key
            for (int i = 0; i < 500; ++i) {
                std::string text(size_t(1 + (i % 40)), char('a' + t));
                SetString(key, "Name", text);
                auto v = GetString(key, "Name");
                // Whatever we read is one whole value that some thread wrote.
                if (!v || v->empty() || v->find_first_not_of((*v)[0]) != std::string::npos) bad = true;
                if (i % 50 == 0) DeleteKeyTree(std::to_string(2000 + t));
                SetDword(std::to_string(2000 + t), "n", uint32_t(i));
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(bad);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(ReadDword("", uint32_t(2000 + t), "n"), 499u);
}

// A child process writes as fast as it can and reports each completed write
// through a pipe; it is killed with SIGKILL in the middle. Every write it
// reported must be in the store, which must open normally.
TEST(Store, SurvivesKillDuringWriteStorm) {
    TempDir dir;
    std::string path = dir.path + "/store.sqlite3";
    for (int round = 0; round < 3; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            if (!Open(path)) _exit(2);
            for (uint32_t i = 1;; ++i) {
                // A record write, a tree deletion and a string: all kinds of transaction.
                WriteDword("", uint32_t(round * 1000000) + i, "StationID", i);
                if (i % 10 == 0) DeleteTree(std::to_string(round * 1000000 + i - 5));
                SetString("Walls/" + std::to_string(round), "Last", std::to_string(i));
                if (write(fds[1], &i, sizeof i) != sizeof i) _exit(3);
            }
        }
        close(fds[1]);
        uint32_t last = 0, v;
        auto start = std::chrono::steady_clock::now();
        auto killAfter = std::chrono::milliseconds(150 + 100 * round);
        while (read(fds[0], &v, sizeof v) == sizeof v) {
            last = v;
            if (std::chrono::steady_clock::now() - start > killAfter) break;
        }
        kill(pid, SIGKILL);
        while (read(fds[0], &v, sizeof v) == sizeof v) last = v;  // drain what it reported
        close(fds[0]);
        int status;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended early with " << status;
        ASSERT_GT(last, 0u);

        ASSERT_TRUE(Open(path));
        for (uint32_t i = 1; i <= last; ++i) {
            // Write i + 5 deletes record i when i + 5 is a multiple of 10. The
            // deletion of the write after the last reported one may or may not
            // have completed before the kill.
            bool deleted = (i + 5) % 10 == 0 && i + 5 <= last;
            bool either = (i + 5) % 10 == 0 && i + 5 == last + 1;
            uint32_t n = uint32_t(round * 1000000) + i;
            uint32_t v = ReadDword("", n, "StationID");
            if (either && v == 0) continue;
            EXPECT_EQ(v, deleted ? 0u : i) << "round " << round << " i " << i;
            if (HasFailure()) break;
        }
        auto lastText = GetString("Walls/" + std::to_string(round), "Last");
        ASSERT_TRUE(lastText);
        EXPECT_GE(std::stoul(*lastText), last);
        Close();
    }
}

// Names fold as the store compares them: ASCII letters only, whatever the
// locale, so a reader that folds a name finds the value the store holds.
TEST(Store, NamesFoldAsciiLettersOnly) {
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"WallWidth", "WALLWIDTH", true}, {"ChannelID", "ChannelId", true}, {"I", "i", true},
        {"\xC4\xB0", "i", false},  // dotted capital I is not an ASCII letter
        {"\xFD", "I", false},      // nor is the byte a Turkish locale folds I to
        {"Rows", "Row", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameName(c.a, c.b), c.same) << c.a << " " << c.b;
        EXPECT_EQ(FoldName(c.a) == FoldName(c.b), c.same) << c.a << " " << c.b;
    }
    EXPECT_EQ(FoldName("RxName7\xC3\x89"), "rxname7\xC3\x89");
}
