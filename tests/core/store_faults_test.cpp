// SPDX-License-Identifier: GPL-3.0-or-later
// Store files that cannot be used as they are: a file that is no store, a
// damaged store, a store that cannot be written. Nothing stored is lost and
// the program gets a store to work with and a message that says what happened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "store/store.h"
#include "temp_store.h"

namespace st = jyt::store;

namespace {

// Makes unusable store files in temporary folders, opens them with OpenOrRecover and checks the
// reported outcome, the message and the bytes on disk. MakeStore builds a sound file for a test to
// spoil or lock, and ReadFile takes the bytes before and after. The functions of st work on one
// open store for the whole process, so each store is closed before the next file is opened.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A store with a wall, closed (checkpointed into the one file).
void MakeStore(const std::string& path) {
    ASSERT_TRUE(st::Open(path));
    // 300 values spread over 255 keys make the file large enough for the damaged pages case, which
    // needs more than 12288 bytes.
    for (int i = 0; i < 300; ++i) st::SetString("Walls/" + std::to_string(i % 255), "RxName" + std::to_string(i), "1234");
    st::SetString("Walls/0", "WallName", "Lobby");
    st::Close();
}

}  // namespace

TEST(StoreFaults, DamagedOrForeignFileIsMovedAsideNeverOverwritten) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& path);
    } cases[] = {
        {"not a database", [](const std::string& p) { WriteFile(p, std::string(8192, 'x')); }},
        {"text file", [](const std::string& p) { WriteFile(p, "my notes\n"); }},
        {"damaged pages", [](const std::string& p) {
             MakeStore(p);
             std::string bytes = ReadFile(p);
             ASSERT_GT(bytes.size(), 3 * 4096u);
             // Starts 100 bytes into the second block of 4096 and stops before the fourth, so the
             // file header stays sound and the damage lies only behind it.
             for (size_t i = 4096 + 100; i < 3 * 4096; ++i) bytes[i] = char(0xA5);  // b-tree pages
             WriteFile(p, bytes);
         }},
        {"damaged header", [](const std::string& p) {
             MakeStore(p);
             std::string bytes = ReadFile(p);
             // The length 16 is given because the header text ends in a zero byte, which a plain C
             // string would leave out.
             bytes.replace(0, 16, "SQLite format 2\0", 16);
             WriteFile(p, bytes);
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.path + "/store.sqlite3";
        c.spoil(path);
        const std::string before = ReadFile(path);
        st::OpenReport r = st::OpenOrRecover(path);
        EXPECT_EQ(r.outcome, st::OpenOutcome::kMovedAside) << c.name;
        EXPECT_EQ(ReadFile(r.movedTo), before) << c.name << ": the file keeps every byte";
        EXPECT_NE(r.message.find(r.movedTo), std::string::npos) << c.name << ": the message says where";
        EXPECT_TRUE(st::SetString("Walls/0", "WallName", "New")) << c.name << ": a new store works";
        EXPECT_EQ(st::GetString("Walls/0", "WallName"), "New");
        st::Close();
    }
    // A sound store opens as it is, with no message.
    TempDir dir;
    MakeStore(dir.path + "/store.sqlite3");
    st::OpenReport r = st::OpenOrRecover(dir.path + "/store.sqlite3");
    EXPECT_EQ(r.outcome, st::OpenOutcome::kOpened);
    EXPECT_TRUE(r.message.empty());
    EXPECT_EQ(st::GetString("Walls/0", "WallName"), "Lobby");
    st::Close();
}

TEST(StoreFaults, StoreThatCannotBeWrittenIsUsedFromACopyInMemory) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files; the lab test covers it with a read-only mount";
    TempDir dir;
    const std::string folder = dir.path + "/ro";
    const std::string path = folder + "/store.sqlite3";
    MakeStore(path);
    const std::string before = ReadFile(path);
    chmod(path.c_str(), 0444);
    // Without write permission on the folder no file can be created or renamed beside the store
    // either, so moving it aside is no way out.
    chmod(folder.c_str(), 0555);
    st::OpenReport r = st::OpenOrRecover(path);
    EXPECT_EQ(r.outcome, st::OpenOutcome::kInMemory);
    EXPECT_NE(r.message.find(path), std::string::npos);
    EXPECT_EQ(st::GetString("Walls/0", "WallName"), "Lobby") << "the copy holds what the file holds";
    EXPECT_TRUE(st::SetString("Walls/0", "WallName", "Changed")) << "the program keeps working";
    st::Close();
    EXPECT_EQ(ReadFile(path), before) << "the file stays as it was";
    // Removing a file needs write permission on its folder, so without this line TempDir would
    // leave the folder behind.
    chmod(folder.c_str(), 0755);
}
