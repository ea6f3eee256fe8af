// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own folders and files: 0700 and 0600 from their creation,
// never reached through a symlink, only plain files of this user; the log and
// the store on top of them; no home, no start.
#include "common/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "common/log.h"
#include "store/store.h"
#include "tests/core/temp_store.h"

using namespace jyt;

namespace {

// Uses lstat, so a symlink reports its own mode and not its target's. The mask keeps only the
// permission bits, and a missing path gives 0, which fails the comparisons with 0600 and 0700.
mode_t ModeOf(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// A file that cannot be opened reads as an empty string, so a check against "keep" also fails when
// the file is gone.
std::string Content(const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Sets (or, with nullptr, unsets) an environment variable for a scope.
struct Env {
    std::string name;
    std::string old;
    // Tells a variable that was unset from one that was set to an empty value; old is empty in
    // both cases.
    bool had;
    Env(const char* n, const char* value) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        // Copied before the change below, because setenv and unsetenv may invalidate the pointer
        // that getenv returned.
        if (had) old = o;
        if (value) setenv(n, value, 1);
        else unsetenv(n);
    }
    // Objects in one scope are undone in reverse order, so two of them on the same variable still
    // end at the outermost value.
    ~Env() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

}  // namespace

TEST(PrivateFiles, FoldersAndFilesArePrivateFromTheirCreation) {
    TempDir dir;
    const std::string deep = dir.path + "/a/b/JytQoax";
    ASSERT_TRUE(MakePrivateFolders(deep));
    // The folders in between count too, not just the last one: all three were missing before the
    // call.
    for (const std::string& d : {dir.path + "/a", dir.path + "/a/b", deep}) EXPECT_EQ(ModeOf(d), 0700u) << d;
    // An existing wider folder is left alone, unless the program's own is tightened.
    ASSERT_EQ(chmod(deep.c_str(), 0755), 0);
    ASSERT_TRUE(MakePrivateFolders(deep));
    EXPECT_EQ(ModeOf(deep), 0755u);
    ASSERT_TRUE(MakePrivateFolders(deep, true));
    EXPECT_EQ(ModeOf(deep), 0700u);

    const std::string file = deep + "/file";
    // The flags hold no O_CREAT although the file does not exist yet: creating it is left to
    // OpenPrivateFile.
    int fd = OpenPrivateFile(file, O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(ModeOf(file), 0600u);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    // Opening just for reading must tighten the mode as well, here from 0644 to 0600.
    fd = OpenPrivateFile(file, O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(ModeOf(file), 0600u) << "a wider file is made 0600";
}

TEST(PrivateFiles, WhatIsNotAPlainFileOfOursIsRefused) {
    TempDir dir;
    const std::string victim = dir.path + "/victim";
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // closed before anything reads it.
    std::ofstream(victim) << "keep";
    struct Case {
        const char* what;
        // A std::function and not a plain function pointer, since the symlink cases capture local
        // variables.
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"a symlink to a file", [&](const std::string& p) { ASSERT_EQ(symlink(victim.c_str(), p.c_str()), 0); }},
        {"a dangling symlink", [&](const std::string& p) { ASSERT_EQ(symlink((dir.path + "/none").c_str(), p.c_str()), 0); }},
        {"a FIFO (would stall an open)", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing is removed between the cases, so each gets a fresh name, f0 to f3; symlink,
        // mkfifo and mkdir fail on a name that exists.
        const std::string path = dir.path + "/f" + std::to_string(k++);
        // An ASSERT that fails inside make leaves just that lambda; the checks below still run.
        c.make(path);
        EXPECT_EQ(OpenPrivateFile(path, O_WRONLY | O_APPEND), -1);
        EXPECT_EQ(Content(victim), "keep");
        // Creating a file through the dangling link would make its target appear here.
        EXPECT_FALSE(std::filesystem::exists(dir.path + "/none"));
    }
    // A symlinked folder is no folder of ours either.
    ASSERT_EQ(symlink(dir.path.c_str(), (dir.path + "/link").c_str()), 0);
    EXPECT_FALSE(MakePrivateFolders(dir.path + "/link"));
}

TEST(PrivateFiles, LogAndStoreAreNotOpenedThroughASymlink) {
    TempDir dir;
    const std::string victim = dir.path + "/victim";
    std::ofstream(victim) << "keep";
    // The folder has to exist first so that the link can be planted under the log's file name.
    ASSERT_TRUE(MakePrivateFolders(dir.path + "/log"));
    ASSERT_EQ(symlink(victim.c_str(), (dir.path + "/log/jytqoax.log").c_str()), 0);
    EXPECT_FALSE(LogOpenFile(dir.path + "/log"));
    Log("a line that must not reach the victim");
    LogCloseFile();
    EXPECT_EQ(Content(victim), "keep");

    ASSERT_EQ(symlink(victim.c_str(), (dir.path + "/store.sqlite3").c_str()), 0);
    EXPECT_FALSE(store::Open(dir.path + "/store.sqlite3"));
    EXPECT_EQ(Content(victim), "keep");

    // A fresh log and store: 0600 in 0700 folders, the journal files too.
    ASSERT_TRUE(LogOpenFile(dir.path + "/state/JYT/JytQoax"));
    Log("line");
    LogCloseFile();
    EXPECT_EQ(ModeOf(dir.path + "/state/JYT/JytQoax/jytqoax.log"), 0600u);
    EXPECT_EQ(ModeOf(dir.path + "/state/JYT"), 0700u);
    ASSERT_TRUE(store::Open(dir.path + "/data/JYT/JytQoax/store.sqlite3"));
    // A write makes SQLite create its journal files, so that the loop below has them to look at.
    store::SetDword("Walls/0", "Type", 0);
    for (const char* f : {"store.sqlite3", "store.sqlite3-wal", "store.sqlite3-shm"})
        EXPECT_EQ(ModeOf(dir.path + "/data/JYT/JytQoax/" + f), 0600u) << f;
    EXPECT_EQ(ModeOf(dir.path + "/data/JYT/JytQoax"), 0700u);
    // Closed after the mode checks, because SQLite removes the -wal and -shm files when the last
    // connection closes cleanly.
    store::Close();
}

TEST(PrivateFiles, WithoutHomeThePasswordDatabaseNamesIt) {
    // The XDG variables are unset too, so that both default paths are built from the home folder.
    Env noHome("HOME", nullptr), noData("XDG_DATA_HOME", nullptr), noState("XDG_STATE_HOME", nullptr);
    const std::string home = HomeFolder();
    ASSERT_FALSE(home.empty()) << "this user has a home in the password database";
    EXPECT_EQ(DefaultLogDir(), home + "/.local/state/JYT/JytQoax");
    EXPECT_EQ(store::DefaultPath(), home + "/.local/share/JYT/JytQoax/store.sqlite3");
    EXPECT_EQ(PrivateFoldersProblem(), "");
    Env relative("HOME", "relative/home");  // not a path to trust
    EXPECT_EQ(HomeFolder(), home);
    // A search with rfind from position 0 matches at the very start or not at all, so npos means
    // the path does not begin with /tmp.
    EXPECT_EQ(DefaultLogDir().rfind("/tmp", 0), std::string::npos);
}
