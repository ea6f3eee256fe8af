// SPDX-License-Identifier: GPL-3.0-or-later
// The headless program's own files in a namespace lab: folders 0700 and files
// 0600 from a fresh start, a log symlinked to another file is not followed,
// and a user without a home is refused instead of using a shared folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using namespace jyt::lab;

namespace {

// Both tests start the built program inside a lab's PC namespace and judge it only from outside:
// by lines in its log, its exit status and what it leaves on disk. The first runs it twice over
// the same folders, so the second run meets the state of the first, with the log swapped in
// between. The second runs it once with an emptied environment and compares /tmp before and after.
// Each test builds its own lab, and both skip when the binary was not built.
const std::string kProgram = std::string(JYT_BINARY_DIR) + "/JytQoax";

mode_t ModeOf(const std::string& path) {
    struct stat st{};
    // lstat reports a symlink itself, not its target, so a link in place of a private file fails
    // the check. A path that is missing gives 0, which matches neither 0700 nor 0600.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

std::string Content(const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(PrivateFilesLab, FreshFilesArePrivateAndASymlinkedLogIsNotFollowed) {
    JYT_LAB_REQUIRE();
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "no JytQoax build (JYT_WITH_QT=OFF)";
    Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string home = lab.Dir() + "/home";
    // Only the runtime folder is made here; data and state are left to the program, so the modes
    // checked below are its own doing.
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    const std::vector<std::string> env{"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
                                       "XDG_STATE_HOME=" + home + "/state"};
    auto argv = [&](std::vector<std::string> more) {
        std::vector<std::string> all = env;
        all.push_back(kProgram);
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    {
        auto program = lab.Start(lab.PcNs(), argv({"--headless", "--interface", Lab::Interface()}), "fresh");
        // The modes are read only after this line appears, since a file not yet made would read as
        // mode 0.
        ASSERT_TRUE(WaitForLine(program.log, "headless on", 10s)) << "the headless program did not start";
        for (const std::string& d : {home + "/data/JYT", home + "/data/JYT/JytQoax", home + "/state/JYT",
                                     home + "/state/JYT/JytQoax"})
            EXPECT_EQ(ModeOf(d), 0700u) << d;
        for (const std::string& f : {home + "/data/JYT/JytQoax/store.sqlite3", home + "/state/JYT/JytQoax/jytqoax.log",
                                     home + "/run/JytQoax.control", home + "/run/JytQoax.lock"})
            EXPECT_EQ(ModeOf(f), 0600u) << f;
        EXPECT_EQ(program.Stop(), 0);
    }
    // Another user's trap: the log file is a symlink to a file of root's.
    const std::string victim = lab.Dir() + "/victim";
    std::ofstream(victim) << "root's own\n";
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    const std::string log = home + "/state/JYT/JytQoax/jytqoax.log";
    // symlink fails if the name exists, so the first run's log has to go; remove just returns
    // false when there is no ".1".
    std::filesystem::remove(log);
    std::filesystem::remove(log + ".1");
    ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
    auto program = lab.Start(lab.PcNs(), argv({"--headless", "--interface", Lab::Interface()}), "symlinked");
    ASSERT_TRUE(WaitForLine(program.log, "headless on", 10s)) << "the headless program did not start";
    EXPECT_TRUE(WaitForLine(program.log, "cannot be written", 1s)) << "the operator is told";
    // Stopped before the victim is read, so that writes during shutdown count too.
    program.Stop();
    EXPECT_EQ(Content(victim), "root's own\n");
    EXPECT_TRUE(std::filesystem::is_symlink(log));
}

TEST(PrivateFilesLab, WithoutAHomeTheProgramRefusesToStart) {
    JYT_LAB_REQUIRE();
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "no JytQoax build (JYT_WITH_QT=OFF)";
    Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    struct stat before{};
    // Taken before the start, because a folder left from elsewhere must not fail the test; then
    // only a changed modification time does.
    const bool tmpExisted = lstat("/tmp/JYT", &before) == 0;
    // nobody: no HOME, no XDG folders, and the password database's home does not exist.
    auto program = lab.Start(lab.PcNs(),
                             {"env", "-i", "PATH=/usr/bin:/bin", "setpriv", "--reuid=65534", "--regid=65534",
                              "--clear-groups", kProgram, "--headless", "--interface", Lab::Interface()},
                             "nohome");
    EXPECT_EQ(program.Wait(10s), std::optional<int>(1));
    EXPECT_TRUE(WaitForLine(program.log, "JytQoax: the folder /nonexistent/.local/state/JYT/JytQoax cannot be made",
                            1s))
        << Content(program.log);
    struct stat after{};
    if (tmpExisted) {
        ASSERT_EQ(lstat("/tmp/JYT", &after), 0);
        EXPECT_EQ(after.st_mtime, before.st_mtime) << "nothing made in /tmp/JYT";
    } else {
        EXPECT_NE(lstat("/tmp/JYT", &after), 0) << "no /tmp/JYT";
    }
}
