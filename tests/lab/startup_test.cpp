// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the real program, inside an empty network namespace of the test's
// own (the program must never run in the machine's own network).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/instance_lock.h"
#include "store/store.h"

namespace {

bool HaveNetns() { return geteuid() == 0 && std::system("ip netns list >/dev/null 2>&1") == 0; }

struct EmptyNamespace {
    std::string name = "jytst" + std::to_string(getpid());
    EmptyNamespace() { (void)!std::system(("ip netns add " + name).c_str()); }
    ~EmptyNamespace() { (void)!std::system(("ip netns del " + name + " 2>/dev/null").c_str()); }
};

// Starts the program in the namespace with its own data, state and runtime folders.
pid_t StartProgram(const std::string& ns, const std::string& home, const char* interface = nullptr) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        std::string exe = std::string(JYT_BINARY_DIR) + "/JytQoax";
        if (interface) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execlp("ip", "ip", "netns", "exec", ns.c_str(), exe.c_str(), "--interface", interface, (char*)nullptr);
        }
        execlp("ip", "ip", "netns", "exec", ns.c_str(), exe.c_str(), (char*)nullptr);
        _exit(127);
    }
    return pid;
}

// Waits for the process to end; -1 when it still runs after the limit.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace

TEST(Startup, SingleInstanceAndPurge) {
    if (!HaveNetns()) GTEST_SKIP() << "needs root and ip netns";
    if (!std::filesystem::exists(std::string(JYT_BINARY_DIR) + "/JytQoax")) GTEST_SKIP() << "no GUI build";
    char tmpl[] = "/tmp/jyt-start-XXXXXX";
    std::string home = mkdtemp(tmpl);
    std::string storePath = home + "/data/JYT/JytQoax/store.sqlite3";

    // A store left by an earlier run: a stale device record, a wall, a firmware image.
    ASSERT_TRUE(jyt::store::Open(storePath));
    jyt::store::WriteDword("", 1193046, "State", 2);
    jyt::store::SetString("Walls/0", "WallName", "Lobby");
    jyt::store::SetString("Firmware", "RxFileName", "/tmp/rx.bin");
    // A choice of interface from an earlier start: gone in the empty
    // namespace, where nothing is left to ask about.
    jyt::store::SetString("", "Interface", "eth7");
    jyt::store::Close();

    EmptyNamespace ns;
    pid_t first = StartProgram(ns.name, home);
    // The first copy holds the lock once it runs.
    bool locked = false;
    for (int i = 0; i < 200 && !locked; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (jyt::AcquireInstanceLock(home + "/JytQoax.lock")) jyt::ReleaseInstanceLock();
        else locked = true;
    }
    ASSERT_TRUE(locked) << "the program did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    pid_t second = StartProgram(ns.name, home);
    EXPECT_EQ(WaitExit(second, std::chrono::seconds(5)), 0) << "a second copy must exit at once with 0";
    // ... after asking the first one to bring its window to the front.
    bool raised = false;
    for (int i = 0; i < 100 && !raised; ++i) {
        std::ifstream log(home + "/state/JYT/JytQoax/jytqoax.log");
        std::string text((std::istreambuf_iterator<char>(log)), {});
        raised = text.find("Control: a second start raises the window") != std::string::npos;
        if (!raised) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(raised) << "the running copy was not asked to raise its window";
    EXPECT_EQ(WaitExit(first, std::chrono::milliseconds(1)), -1) << "the first copy keeps running";

    kill(first, SIGTERM);
    if (WaitExit(first, std::chrono::seconds(5)) == -1) {
        kill(first, SIGKILL);
        waitpid(first, nullptr, 0);
    }
    ASSERT_TRUE(jyt::store::Open(storePath));
    EXPECT_FALSE(jyt::store::KeyExists("1193046"));
    EXPECT_EQ(jyt::store::GetString("Walls/0", "WallName"), "Lobby");
    EXPECT_EQ(jyt::store::GetString("Firmware", "RxFileName").value_or(""), "/tmp/rx.bin");
    EXPECT_EQ(jyt::store::GetString("", "Interface").value_or(""), "eth7");
    jyt::store::Close();
    std::filesystem::remove_all(home);
}

TEST(Startup, DamagedStoreIsMovedAsideAndTheProgramRuns) {
    if (!HaveNetns()) GTEST_SKIP() << "needs root and ip netns";
    if (!std::filesystem::exists(std::string(JYT_BINARY_DIR) + "/JytQoax")) GTEST_SKIP() << "no GUI build";
    char tmpl[] = "/tmp/jyt-start-XXXXXX";
    std::string home = mkdtemp(tmpl);
    const std::string folder = home + "/data/JYT/JytQoax";
    std::filesystem::create_directories(folder);
    { std::ofstream(folder + "/store.sqlite3") << "not a store, but the operator's bytes"; }

    EmptyNamespace ns;
    pid_t program = StartProgram(ns.name, home);
    // It runs on with a new store and tells where the old file went.
    const std::string log = home + "/state/JYT/JytQoax/jytqoax.log";
    std::string text;
    for (int i = 0; i < 200 && text.find("was moved to") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::ifstream f(log);
        text.assign(std::istreambuf_iterator<char>(f), {});
    }
    EXPECT_NE(text.find("was moved to " + folder + "/store.sqlite3.damaged-"), std::string::npos) << text;
    EXPECT_EQ(WaitExit(program, std::chrono::milliseconds(300)), -1) << "the program keeps running";
    kill(program, SIGTERM);
    if (WaitExit(program, std::chrono::seconds(5)) == -1) {
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
    }
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().filename().string().rfind("store.sqlite3.damaged-", 0) != 0) continue;
        std::ifstream f(e.path());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "not a store, but the operator's bytes");
        ++aside;
    }
    EXPECT_EQ(aside, 1);
    std::filesystem::remove_all(home);
}

// --interface with the window: a name that is not there ends the start with
// an error box (said in the log too) and nothing is remembered.
TEST(Startup, AnInterfaceThatIsNotThereIsRefused) {
    if (!HaveNetns()) GTEST_SKIP() << "needs root and ip netns";
    if (!std::filesystem::exists(std::string(JYT_BINARY_DIR) + "/JytQoax")) GTEST_SKIP() << "no GUI build";
    char tmpl[] = "/tmp/jyt-start-XXXXXX";
    std::string home = mkdtemp(tmpl);
    EmptyNamespace ns;
    pid_t program = StartProgram(ns.name, home, "nope0");
    const std::string log = home + "/state/JYT/JytQoax/jytqoax.log";
    std::string text;
    for (int i = 0; i < 200 && text.find("Start: no network interface nope0") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::ifstream f(log);
        text.assign(std::istreambuf_iterator<char>(f), {});
    }
    EXPECT_NE(text.find("Start: no network interface nope0 (there is none)"), std::string::npos) << text;
    EXPECT_EQ(text.find("DefaultGetway"), std::string::npos) << "no interface was read";
    // The box waits for the operator (offscreen it never closes): then the
    // process ends like any other.
    kill(program, SIGTERM);
    if (WaitExit(program, std::chrono::seconds(5)) == -1) {
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
    }
    ASSERT_TRUE(jyt::store::Open(home + "/data/JYT/JytQoax/store.sqlite3"));
    EXPECT_EQ(jyt::store::GetString("", "Interface"), std::nullopt);
    jyt::store::Close();
    std::filesystem::remove_all(home);
}
