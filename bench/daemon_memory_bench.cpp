// SPDX-License-Identifier: GPL-3.0-or-later
// Resident memory of the program without windows at scale: jytqoaxd (the
// core alone, no Qt) and, for comparison, the window program's headless mode
// (JytQoax --headless), each in turn in the PC namespace of a lab whose
// simulated receivers fill the /24 (253: the PC holds the other host number).
// Per run: the time from the process start until every device has connected,
// then, after the settle time, resident memory, threads and descriptors.
// Needs root. Run: sudo build/bench/daemon_memory_bench [devices] [runs]
#include <cstdio>
#include <string>

#define JYT_BINARY_DIR JYT_BENCH_BINARY_DIR
#include "tests/lab/program_lab.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double msToAll = -1;
    jyt::lab::ProcessFigures figures;
};

bool RunOnce(const std::string& program, int devices, Run* out) {
    jyt::lab::ProvisionLab lab("m");
    if (!lab.ok || !lab.StartSimulator(devices, 60)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the devices announce already
    jyt::lab::RunningProgram running;
    const std::vector<std::string> args = program == "JytQoax"
                                              ? std::vector<std::string>{"--headless", "--interface", "lab0"}
                                              : std::vector<std::string>{"--interface", "lab0"};
    if (!running.Start(lab, args, program)) return false;
    jyt::lab::LineCounter connected{lab.dir + "/sim.log", "event connected"};
    connected.Poll();
    connected.count = 0;  // count only connections to this program
    const auto limit = running.started + std::chrono::seconds(20);
    while (Clock::now() < limit && connected.Poll() < devices)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (connected.count >= devices)
        out->msToAll = std::chrono::duration<double, std::milli>(Clock::now() - running.started).count();
    std::this_thread::sleep_for(std::chrono::seconds(3));  // opening queries answered
    out->figures = jyt::lab::ReadFigures(running.pid);
    running.Stop();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::printf("daemon_memory_bench needs root (it builds a namespace lab); skipped\n");
        return 0;
    }
    const int devices = argc > 1 ? std::atoi(argv[1]) : 253;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::printf("%-20s %8s %6s %16s %12s %8s %6s\n", "program", "devices", "run", "start->all (ms)", "RSS (KiB)",
                "threads", "fds");
    long worstDaemon = 0;
    for (const std::string program : {"jytqoaxd", "JytQoax"}) {
        if (access((std::string(JYT_BINARY_DIR) + "/" + program).c_str(), X_OK) != 0) {
            std::printf("%-20s not built\n", program.c_str());
            continue;
        }
        const std::string name = program == "JytQoax" ? "JytQoax --headless" : program;
        for (int n : {1, devices}) {
            for (int i = 0; i < (n == 1 ? 1 : runs); ++i) {
                Run r;
                if (!RunOnce(program, n, &r)) {
                    std::printf("cannot build the lab or start %s\n", program.c_str());
                    return 1;
                }
                std::printf("%-20s %8d %6d %16.0f %12ld %8d %6d\n", name.c_str(), n, i + 1, r.msToAll,
                            r.figures.rssKiB, r.figures.threads, r.figures.fds);
                std::fflush(stdout);
                if (program == "jytqoaxd" && n == devices) worstDaemon = std::max(worstDaemon, r.figures.rssKiB);
            }
        }
    }
    std::printf("jytqoaxd with %d devices: at most %.1f MB resident (goal: under 32 MB)\n", devices,
                double(worstDaemon) / 1024.0);
    return 0;
}
