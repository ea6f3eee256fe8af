// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/lab/lab.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace jyt::lab {

namespace {

using namespace std::chrono_literals;
// RemoveStaleLabs reads the process id back from right behind this prefix, so the names built in
// Lab::Lab and that parser must change together. From jytt4242x1-pc it gets 4242, because atol
// stops at the x.
constexpr const char* kPrefix = "jytt";  // jytt<pid>x<n>-pc ...

// ---- What a fatal signal must clean up, kept in plain static memory ----
constexpr int kMaxNs = 300, kMaxChildren = 512;
char g_nsNames[kMaxNs][64];
// 0 marks a free slot; 1 tells CleanupOnSignal to delete the namespace named at the same index of
// g_nsNames.
std::atomic<int> g_nsUsed[kMaxNs];
std::atomic<pid_t> g_children[kMaxChildren];
// A full path, because the signal handler uses execve, which does not search PATH. This default
// stays when SetupOnce finds no executable ip.
char g_ipPath[64] = "/usr/sbin/ip";
std::once_flag g_setupOnce;

// Kills the registered children first, then deletes the registered namespaces one after another.
// It works from static and stack memory only, since the signal may have interrupted an allocation.
void CleanupOnSignal(int sig) {
    for (auto& c : g_children) {
        pid_t p = c.load();
        if (p > 0) kill(p, SIGKILL);
    }
    for (int i = 0; i < kMaxNs; ++i) {
        if (!g_nsUsed[i].load()) continue;
        pid_t p = fork();
        if (p == 0) {
            char a0[] = "ip", a1[] = "netns", a2[] = "delete";
            char* argv[] = {a0, a1, a2, g_nsNames[i], nullptr};
            char* envp[] = {nullptr};
            execve(g_ipPath, argv, envp);
            _exit(127);
        }
        if (p > 0) waitpid(p, nullptr, 0);
    }
    // With the default action back, the raised signal ends the process once the handler returns,
    // so the parent sees the real cause of death.
    signal(sig, SIG_DFL);
    raise(sig);
}

// Returns the slot taken, or -1 when all are in use; a name without a slot is not removed by
// CleanupOnSignal. Names are cut to 63 characters.
int RegisterNs(const std::string& name) {
    for (int i = 0; i < kMaxNs; ++i) {
        int expected = 0;
        if (g_nsUsed[i].load() == 0) {
            // The name is written before the flag is set, so a signal between the two steps finds
            // an unused slot, not a used one with half a name.
            snprintf(g_nsNames[i], sizeof g_nsNames[i], "%s", name.c_str());
            if (g_nsUsed[i].compare_exchange_strong(expected, 1)) return i;
        }
    }
    return -1;
}
void UnregisterNs(const std::string& name) {
    for (int i = 0; i < kMaxNs; ++i)
        if (g_nsUsed[i].load() && name == g_nsNames[i]) g_nsUsed[i].store(0);
}
void RegisterChild(pid_t p) {
    for (auto& c : g_children) {
        pid_t expected = 0;
        if (c.compare_exchange_strong(expected, p)) return;
    }
}
// Called once the child has been reaped: the kernel may then reuse the pid, and CleanupOnSignal
// must not kill a stranger.
void UnregisterChild(pid_t p) {
    for (auto& c : g_children) {
        pid_t expected = p;
        c.compare_exchange_strong(expected, 0);
    }
}

// Runs argv (execvp), output to outPath or /dev/null; waits at most timeout.
int RunCommand(const std::vector<std::string>& argv, std::string* output, std::chrono::milliseconds timeout) {
    // mkstemp fills in the X characters in place, so tmpl names the file read and unlinked below.
    // A file, unlike a pipe, cannot fill up and block the child while the parent only polls for
    // its exit.
    char tmpl[] = "/tmp/jytlab-out-XXXXXX";
    int out = output ? mkstemp(tmpl) : open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t p = fork();
    if (p == 0) {
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit leaves the exit handlers and stdio buffers copied from the parent alone; 127 is
        // the shell's status for a command that could not be run.
        _exit(127);
    }
    int status = -1;
    auto end = std::chrono::steady_clock::now() + timeout;
    while (p > 0) {
        pid_t r = waitpid(p, &status, WNOHANG);
        if (r == p) break;
        // A timeout and a failed waitpid end alike: the child is killed and reaped, and status
        // goes back to -1 so that the result is a failure.
        if (r < 0 || std::chrono::steady_clock::now() > end) {
            kill(p, SIGKILL);
            waitpid(p, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    if (output) {
        // Opened anew by name, because the child shares the offset of out and has left it at the
        // end of its output.
        std::ifstream in(tmpl);
        output->assign(std::istreambuf_iterator<char>(in), {});
        unlink(tmpl);
    }
    if (out >= 0) close(out);
    // A failed fork, a timeout and death by a signal all give -1; otherwise the result is the exit
    // code, 0 to 255.
    return (p > 0 && status >= 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}

// On failure error receives the whole command and what it printed, in the form "ip netns add NAME:
// output"; on success it is left untouched.
bool Ip(const std::vector<std::string>& args, std::string* error = nullptr) {
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    if (RunCommand(argv, &out, 10s) == 0) return true;
    if (error) {
        *error = "ip";
        for (const auto& a : args) *error += " " + a;
        *error += ": " + out;
    }
    return false;
}

// Kills the processes inside first, since ip netns delete removes only the name and a namespace
// lives on while a process is in it.
void DeleteNamespace(const std::string& name) {
    std::string pids;
    RunCommand({"ip", "netns", "pids", name}, &pids, 5s);
    for (size_t at = 0; at < pids.size();) {
        size_t end = pids.find('\n', at);
        if (end == std::string::npos) end = pids.size();
        long p = atol(pids.substr(at, end - at).c_str());
        // Text that is no number parses as 0, and kill with 0 would hit the test's own process
        // group. The test itself is skipped too, as it may have entered the namespace.
        if (p > 1 && p != getpid()) kill(pid_t(p), SIGKILL);
        at = end + 1;
    }
    Ip({"netns", "delete", name});
}

}  // namespace

// Labs whose process has gone: namespaces jytt<pid>x... with no such pid.
void RemoveStaleLabs() {
    DIR* dir = opendir("/run/netns");
    if (!dir) return;
    // Names are collected first, because deleting changes the directory being read.
    std::vector<std::string> stale;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.rfind(kPrefix, 0) != 0) continue;
        long p = atol(name.c_str() + strlen(kPrefix));
        // Signal 0 only asks whether the pid exists. Any error other than ESRCH, such as EPERM,
        // means it does, so that lab stays.
        if (p > 0 && kill(pid_t(p), 0) != 0 && errno == ESRCH) stale.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : stale) DeleteNamespace(name);
}

std::vector<std::string> NamespacesWithPrefix(const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* dir = opendir("/run/netns")) {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

namespace {

void SetupOnce() {
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (access(p, X_OK) == 0) {
            snprintf(g_ipPath, sizeof g_ipPath, "%s", p);
            break;
        }
    struct sigaction sa{};
    sa.sa_handler = CleanupOnSignal;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
    RemoveStaleLabs();
}

}  // namespace

// An empty string means labs can run. The ip check runs once and its answer is kept for the life
// of the process; the root check is repeated on each call.
std::string Unavailable() {
    if (geteuid() != 0) return "needs root";
    static std::string why = [] {
        std::string out;
        if (RunCommand({"ip", "netns", "list"}, &out, 10s) != 0) return "ip netns is not available: " + out;
        return std::string();
    }();
    return why;
}

// ---- Process ----

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The process held so far is stopped before its pid is overwritten; other then gets pid
        // -1, so only one object owns the child.
        Stop();
        pid = other.pid;
        log = std::move(other.log);
        status_ = other.status_;
        other.pid = -1;
    }
    return *this;
}

// Returns nullopt while the process still runs. Exit code 3 gives 3, death by SIGKILL gives -9,
// and a failed waitpid gives -1. Once reaped, later calls return the stored status.
std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
    if (pid <= 0) return status_;
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid || r < 0) {
            UnregisterChild(pid);
            pid = -1;
            status_ = r < 0 ? -1 : WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

// Tests whether a status is present, not its value, so exit code 0 also counts as finished. A
// finished child is reaped here.
bool Process::Running() { return pid > 0 && !Wait(0ms); }

// Allows 2 s after SIGTERM and 2 s more after SIGKILL. Gives -1000 when there is neither a process
// nor a stored status.
int Process::Stop() {
    if (pid <= 0) return status_.value_or(-1000);
    kill(pid, SIGTERM);
    if (auto st = Wait(2s)) return *st;
    kill(pid, SIGKILL);
    return Wait(2s).value_or(-9);
}

// ---- Lab ----

Lab::Lab(LabOptions options) : options_(std::move(options)) {
    static std::atomic<int> counter{0};
    std::call_once(g_setupOnce, SetupOnce);
    if (std::string why = Unavailable(); !why.empty()) {
        error_ = why;
        return;
    }
    // The largest lab takes 256 namespaces (254 devices, the PC and the bridge), which fits in
    // kMaxNs.
    if (options_.devices < 0 || options_.devices > 254) {
        error_ = "device namespaces must be 0 to 254";
        return;
    }
    prefix_ = std::string(kPrefix) + std::to_string(getpid()) + "x" + std::to_string(++counter);
    dir_ = (std::filesystem::temp_directory_path() / ("jytlab-" + prefix_)).string();
    std::filesystem::create_directories(dir_);

    auto addNs = [&](const std::string& name) {
        // Listed before the ip calls, so Remove also deletes a namespace whose setup failed
        // halfway.
        namespaces_.push_back(name);
        RegisterNs(name);  // before it exists: a signal now still removes it
        return Ip({"netns", "add", name}, &error_) && Ip({"-n", name, "link", "set", "lo", "up"}, &error_);
    };
    // Makes a veth pair with one end in the bridge namespace and the peer directly in the host's,
    // then joins the first end to br0. The bridge must therefore exist already.
    auto addHost = [&](const std::string& name, const std::string& port) {
        return addNs(name) &&
               Ip({"-n", prefix_ + "-br", "link", "add", port, "type", "veth", "peer", "name", Interface(), "netns", name},
                  &error_) &&
               Ip({"-n", prefix_ + "-br", "link", "set", port, "master", "br0", "up"}, &error_) &&
               Ip({"-n", name, "link", "set", Interface(), "up"}, &error_);
    };
    // The chain stops at the first failure, so error_ keeps that command's text. Only the PC gets
    // an address here.
    bool ok = addNs(prefix_ + "-br") && Ip({"-n", prefix_ + "-br", "link", "add", "br0", "type", "bridge"}, &error_) &&
              Ip({"-n", prefix_ + "-br", "link", "set", "br0", "up"}, &error_) && addHost(PcNs(), "p0") &&
              Ip({"-n", PcNs(), "addr", "add", PcAddressText() + "/24", "dev", Interface()}, &error_);
    for (int k = 1; ok && k <= options_.devices; ++k) ok = addHost(DeviceNs(k), "p" + std::to_string(k));
    if (!ok) Remove();
}

Lab::~Lab() { Remove(); }

void Lab::Remove() {
    // Namespaces go in reverse order: hosts first, the bridge last.
    for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) {
        DeleteNamespace(*it);
        UnregisterNs(*it);
    }
    // Clearing the list lets the destructor call Remove again after a failed constructor.
    namespaces_.clear();
    if (!dir_.empty() && !getenv("JYT_LAB_KEEP_LOGS")) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

uint32_t Lab::PcAddress() const {
    in_addr a{};
    inet_pton(AF_INET, PcAddressText().c_str(), &a);
    return a.s_addr;
}

Process Lab::Start(const std::string& netns, const std::vector<std::string>& argv, const std::string& name) {
    Process proc;
    proc.log = dir_ + "/" + (name.empty() ? "process" + std::to_string(++seq_) : name) + ".log";
    int out = open(proc.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Taken before the fork: if the parent dies before prctl takes effect, no death signal comes,
    // and the changed getppid reveals it.
    pid_t parent = getpid();
    pid_t p = fork();
    if (p == 0) {
        // Never outlive the test, even when it is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // ip netns exec replaces itself with the command, so the pid kept in Process is the
        // command's own.
        std::vector<std::string> all{"ip", "netns", "exec", netns};
        all.insert(all.end(), argv.begin(), argv.end());
        std::vector<char*> args;
        for (const std::string& a : all) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp("ip", args.data());
        _exit(127);
    }
    if (out >= 0) close(out);
    if (p > 0) RegisterChild(p);
    proc.pid = p;
    return proc;
}

Process Lab::StartSimulator(int k, const std::vector<std::string>& args, const std::string& name) {
    std::string n = name.empty() ? "sim-d" + std::to_string(k) + "-" + std::to_string(++seq_) : name;
    // The defaults come first and the caller's args after them. With no name given, device 3 might
    // log to sim-d3-1.frames.
    std::vector<std::string> argv{SimulatorPath(), "--duration", "120", "--log", dir_ + "/" + n + ".frames"};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p = Start(DeviceNs(k), argv, n);
    p.log = dir_ + "/" + n + ".frames";  // the frame log; stderr lands in n.log
    return p;
}

bool Lab::Run(const std::string& netns, const std::vector<std::string>& argv, std::string* output) {
    std::vector<std::string> all{"ip", "netns", "exec", netns};
    all.insert(all.end(), argv.begin(), argv.end());
    return RunCommand(all, output, 10s) == 0;
}

// ---- EnterNetns ----

EnterNetns::EnterNetns(const std::string& netns) {
    // setns moves only the calling thread, hence thread-self; the object must be destroyed on the
    // thread that made it.
    saved_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int fd = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    // Without a saved namespace the thread is not moved, as there would be no way back.
    ok_ = saved_ >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
}

EnterNetns::~EnterNetns() {
    if (saved_ >= 0) {
        if (ok_) setns(saved_, CLONE_NEWNET);
        close(saved_);
    }
}

std::string SimulatorPath() {
#ifdef JYT_SIM_PATH
    return JYT_SIM_PATH;
#else
    return std::string(JYT_BINARY_DIR) + "/tools/extender-sim/extender-sim";
#endif
}

std::vector<std::string> ReadLines(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Rereads the file on each pass and wants all needles in one line, in any order. from is the index
// to start at: a match at index 4 sets it to 5, so the next call goes on behind it; a timeout
// leaves it unchanged.
std::optional<std::string> WaitForLine(const std::string& file, const std::vector<std::string>& needles,
                                       std::chrono::milliseconds timeout, size_t* from) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<std::string> lines = ReadLines(file);
        for (size_t i = from ? *from : 0; i < lines.size(); ++i) {
            bool all = true;
            for (const std::string& n : needles) all = all && lines[i].find(n) != std::string::npos;
            if (all) {
                if (from) *from = i + 1;
                return lines[i];
            }
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

// cond is checked at least once, even with a zero timeout, and a slow cond is not interrupted.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
}

int RunBounded(const std::vector<std::string>& argv, std::string* output, std::chrono::milliseconds timeout) {
    return RunCommand(argv, output, timeout);
}

}  // namespace jyt::lab
