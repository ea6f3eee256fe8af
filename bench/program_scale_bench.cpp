// SPDX-License-Identifier: GPL-3.0-or-later
// The real program at scale: JytQoax (offscreen, raw ARP) in a namespace lab
// with simulated receivers that fill the /24 (253: the PC holds the other host
// number). Per run: the time from the program's process start until every
// device has connected, then resident memory, threads and descriptors with all
// of them connected (and with one device, for the cost per connection).
// Needs root. Run: sudo build/bench/program_scale_bench [devices] [runs]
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

bool RunOnce(int devices, int settleMs, Run* out) {
    jyt::lab::ProvisionLab lab("s");
    if (!lab.ok || !lab.StartSimulator(devices, 60)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the devices announce already
    jyt::lab::RunningProgram program;
    if (!program.Start(lab)) return false;
    jyt::lab::LineCounter connected{lab.dir + "/sim.log", "event connected"};
    connected.Poll();
    connected.count = 0;  // count only connections to this program
    const auto limit = program.started + std::chrono::seconds(20);
    while (Clock::now() < limit && connected.Poll() < devices)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (connected.count >= devices)
        out->msToAll = std::chrono::duration<double, std::milli>(Clock::now() - program.started).count();
    if (std::getenv("JYT_BENCH_KEEP_LOGS"))
        std::printf("GUI thread CPU until all connected: %.0f ms\n", jyt::lab::ReadFigures(program.pid).mainCpuMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));  // opening queries answered
    out->figures = jyt::lab::ReadFigures(program.pid);
    program.Stop();
    if (const char* keep = std::getenv("JYT_BENCH_KEEP_LOGS")) {  // a folder for the logs
        std::filesystem::copy_file(program.LogPath(), std::string(keep) + "/program.log",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(lab.dir + "/sim.log", std::string(keep) + "/sim.log",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::printf("program_scale_bench needs root (it builds a namespace lab); skipped\n");
        return 0;
    }
    const int devices = argc > 1 ? std::atoi(argv[1]) : 253;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    Run one;
    if (!RunOnce(1, 3000, &one)) {
        std::printf("cannot build the lab or start the program\n");
        return 1;
    }
    std::printf("%8s %6s %16s %12s %8s %6s\n", "devices", "run", "start->all (ms)", "RSS (KiB)", "threads", "fds");
    std::printf("%8d %6s %16.0f %12ld %8d %6d\n", 1, "-", one.msToAll, one.figures.rssKiB, one.figures.threads,
                one.figures.fds);
    double worst = 0;
    for (int i = 0; i < runs; ++i) {
        Run r;
        if (!RunOnce(devices, 3000, &r)) return 1;
        std::printf("%8d %6d %16.0f %12ld %8d %6d\n", devices, i + 1, r.msToAll, r.figures.rssKiB,
                    r.figures.threads, r.figures.fds);
        std::fflush(stdout);
        if (r.msToAll < 0 || r.msToAll > worst) worst = r.msToAll < 0 ? 1e9 : r.msToAll;
    }
    std::printf("worst start->all: %.0f ms\n", worst);
    return 0;
}
