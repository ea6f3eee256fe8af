// SPDX-License-Identifier: GPL-3.0-or-later
// Store and log faults that need root: a store folder mounted read-only and a
// disk that fills during a write storm (a small tmpfs). Each runs in a child
// with a private mount namespace, so no mount is ever seen outside it.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "common/log.h"
#include "store/store.h"

namespace st = jyt::store;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Runs body in a forked child inside a private mount namespace with a tmpfs of
// the given size at a fresh folder; returns what the body reported ("" = fine).
std::string InMountNamespace(const std::string& tmpfsSize, const std::function<std::string(const std::string&)>& body) {
    char tmpl[] = "/tmp/jyt-faults-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string r;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_PRIVATE | MS_REC, nullptr) != 0 ||
            mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + tmpfsSize).c_str()) != 0)
            r = "cannot make the mount namespace";
        else
            r = body(dir);
        (void)!write(fds[1], r.data(), r.size());
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += " (the child ended badly)";
    return out;
}

#define CHECK(cond)                                            \
    do {                                                       \
        if (!(cond)) return std::string("failed: ") + #cond;  \
    } while (0)

int g_faults = 0;
std::string g_lastFault;
void CountFault(const std::string& message) {
    ++g_faults;
    g_lastFault = message;
}

}  // namespace

TEST(StoreFaultsLab, ReadOnlyFolderAndLogFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (mounts)";
    std::string r = InMountNamespace("4m", [](const std::string& dir) -> std::string {
        const std::string path = dir + "/JYT/store.sqlite3";
        CHECK(st::Open(path));
        CHECK(st::SetString("Walls/0", "WallName", "Lobby"));
        st::Close();
        const std::string before = ReadFile(path);
        CHECK(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);

        st::OpenReport rep = st::OpenOrRecover(path);
        CHECK(rep.outcome == st::OpenOutcome::kInMemory);
        CHECK(rep.message.find(path) != std::string::npos);
        CHECK(st::GetString("Walls/0", "WallName") == "Lobby");
        CHECK(st::SetString("Walls/1", "WallName", "Hall"));  // the program keeps working
        st::Close();
        CHECK(ReadFile(path) == before);

        // No store file yet in a folder that cannot be written.
        rep = st::OpenOrRecover(dir + "/JYT/other/store.sqlite3");
        CHECK(rep.outcome == st::OpenOutcome::kInMemory);
        CHECK(st::SetDword("1193046", "State", 2));
        st::Close();

        // A log folder that cannot be written: the log goes on in memory.
        CHECK(!jyt::LogOpenFile(dir + "/JYT/log"));
        jyt::Log("still logged");
        CHECK(jyt::LogLinesSince(0).back().text == "still logged");
        return "";
    });
    EXPECT_EQ(r, "");
}

TEST(StoreFaultsLab, FullDiskDuringAWriteStorm) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (mounts)";
    std::string r = InMountNamespace("1m", [](const std::string& dir) -> std::string {
        const std::string path = dir + "/store.sqlite3";
        const std::string filler = dir + "/filler";
        std::ofstream(filler) << std::string(200 * 1024, 'f');  // room to give back later
        CHECK(st::Open(path));
        st::SetFaultHandler(CountFault);
        std::map<std::string, std::string> kept;  // what a successful write stored
        const std::string text(300, 'v');
        int failures = 0;
        for (int i = 0; i < 20000 && failures < 200; ++i) {
            const std::string key = "Walls/" + std::to_string(i % 255);
            const std::string name = "RxName" + std::to_string(i);
            if (st::SetString(key, name, text + std::to_string(i))) kept[key + "|" + name] = text + std::to_string(i);
            else ++failures;
        }
        CHECK(failures > 0);  // the disk did fill
        CHECK(g_faults == 1);  // told once, not per failed write
        CHECK(g_lastFault.find("full") != std::string::npos);
        CHECK(g_lastFault.find(path) != std::string::npos);
        for (const auto& [k, v] : kept) {
            const size_t bar = k.find('|');
            CHECK(st::GetString(k.substr(0, bar), k.substr(bar + 1)) == v);
        }
        // Space again: writes are kept again, and a later fault is told again.
        std::filesystem::remove(filler);
        CHECK(st::SetString("Walls/0", "WallName", "After"));
        st::Close();
        // Everything that was reported stored is there after a new start.
        st::OpenReport rep = st::OpenOrRecover(path);
        CHECK(rep.outcome == st::OpenOutcome::kOpened);
        for (const auto& [k, v] : kept) {
            const size_t bar = k.find('|');
            CHECK(st::GetString(k.substr(0, bar), k.substr(bar + 1)) == v);
        }
        CHECK(st::GetString("Walls/0", "WallName") == "After");
        st::Close();
        return "";
    });
    EXPECT_EQ(r, "");
}
