// SPDX-License-Identifier: GPL-3.0-or-later
// The namespace test lab: a private LAN of network namespaces for integration
// tests, never touching the machine's own network.
//
//   JYT_LAB_REQUIRE();                 // skips the test without root or ip netns
//   jyt::lab::Lab lab({.devices = 2}); // bridge + PC + two device namespaces
//   ASSERT_TRUE(lab.ok()) << lab.error();
//   jyt::lab::EnterNetns pc(lab.PcNs());     // this thread (and threads it starts) in the PC
//   auto sim = lab.StartSimulator(1, {"--rx", "name=A"});  // extender-sim in device 1
//   ASSERT_TRUE(jyt::lab::WaitForLine(sim.log, "event connected", 3s));
//
// Every namespace has its end of a veth pair called lab0 on one bridge; only
// the PC's lab0 has an address (Subnet().PcHost/24). Names are unique per
// process and lab; the destructor ends the lab's processes and removes every
// namespace, and a fatal signal does the same. Labs left by a process that no
// longer runs are removed when the next lab is made.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace jyt::lab {

// Why labs cannot run here (not root, no ip netns); empty when they can.
std::string Unavailable();
#define JYT_LAB_REQUIRE()                                                         \
    do {                                                                          \
        if (std::string why_ = ::jyt::lab::Unavailable(); !why_.empty())          \
            GTEST_SKIP() << "lab unavailable: " << why_;                          \
    } while (0)

struct LabOptions {
    int devices = 1;                 // device namespaces d1 .. dN
    std::string subnet = "10.77.0";  // first three octets
    int pcHost = 250;
};

// A process running inside a namespace; stopped (SIGTERM, then SIGKILL after
// two seconds) when destroyed. Its output goes to log.
class Process {
public:
    Process() = default;
    Process(Process&& other) noexcept { *this = std::move(other); }
    Process& operator=(Process&& other) noexcept;
    ~Process() { Stop(); }
    bool Running();
    // Stops it; returns its exit status (or -signal), -1000 when none ran.
    int Stop();
    // Waits up to timeout for it to end by itself; its exit status or nullopt.
    std::optional<int> Wait(std::chrono::milliseconds timeout);

    pid_t pid = -1;
    std::string log;

private:
    std::optional<int> status_;
};

class Lab {
public:
    explicit Lab(LabOptions options = {});
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    const std::string& Prefix() const { return prefix_; }
    std::string PcNs() const { return prefix_ + "-pc"; }
    std::string DeviceNs(int k) const { return prefix_ + "-d" + std::to_string(k); }
    static const char* Interface() { return "lab0"; }
    const std::string& Subnet() const { return options_.subnet; }
    std::string PcAddressText() const { return options_.subnet + "." + std::to_string(options_.pcHost); }
    uint32_t PcAddress() const;  // network order
    // A folder for this lab's logs and files, removed with the lab.
    const std::string& Dir() const { return dir_; }

    // Starts argv inside a namespace (ip netns exec), output to Dir()/name.log.
    Process Start(const std::string& netns, const std::vector<std::string>& argv, const std::string& name);
    // The extender simulator in device namespace k, with its log file and a
    // time cap; extra arguments follow.
    Process StartSimulator(int k, const std::vector<std::string>& args, const std::string& name = "");
    // Runs a command inside a namespace and waits (10 s at most); true on exit 0.
    bool Run(const std::string& netns, const std::vector<std::string>& argv, std::string* output = nullptr);

private:
    void Remove();
    LabOptions options_;
    std::string prefix_, dir_, error_;
    std::vector<std::string> namespaces_;
    int seq_ = 0;
};

// While alive, the calling thread is inside the namespace; threads it starts
// meanwhile stay there for their whole life (their sockets too).
class EnterNetns {
public:
    explicit EnterNetns(const std::string& netns);
    ~EnterNetns();
    EnterNetns(const EnterNetns&) = delete;
    EnterNetns& operator=(const EnterNetns&) = delete;
    bool ok() const { return ok_; }

private:
    int saved_ = -1;
    bool ok_ = false;
};

std::string SimulatorPath();
// Removes the namespaces of labs whose process no longer runs (also done once
// when a process makes its first lab).
void RemoveStaleLabs();
// The names of the machine's namespaces that start with prefix.
std::vector<std::string> NamespacesWithPrefix(const std::string& prefix);

// Polls a file (every 20 ms, at most timeout) for a line that contains every
// needle, starting after line *from (updated to the line after the match).
std::optional<std::string> WaitForLine(const std::string& file, const std::vector<std::string>& needles,
                                       std::chrono::milliseconds timeout, size_t* from = nullptr);
inline std::optional<std::string> WaitForLine(const std::string& file, const std::string& needle,
                                              std::chrono::milliseconds timeout, size_t* from = nullptr) {
    return WaitForLine(file, std::vector<std::string>{needle}, timeout, from);
}
std::vector<std::string> ReadLines(const std::string& file);
// Runs argv where the test runs (no namespace entered), standard output and
// error to *output; killed after timeout. Its exit code, -1 when killed.
int RunBounded(const std::vector<std::string>& argv, std::string* output, std::chrono::milliseconds timeout);
// Polls cond every 10 ms for at most timeout.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout);

}  // namespace jyt::lab
