// SPDX-License-Identifier: GPL-3.0-or-later
// End to end: simulated receivers in a namespace lab, from the program's start
// (probe threads, then the 2000 ms start timer starting discovery and the
// connection server) until every device is Connected. 253 devices fill the
// /24 (the PC holds the other host number). Raw ARP probing and the
// unprivileged neighbour-table path. Needs root for the lab.
#include <cstdio>
#include <string>

#define JYT_BINARY_DIR JYT_BENCH_BINARY_DIR
#include "tests/lab/provision_lab.h"

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::printf("provision_bench needs root (it builds a namespace lab); skipped\n");
        return 0;
    }
    const int devices = argc > 1 ? std::atoi(argv[1]) : 253;
    std::printf("%-10s %8s %10s %10s %24s\n", "probing", "devices", "connected", "distinct", "ms after the start timer");
    for (bool raw : {true, false}) {
        jyt::lab::ProvisionLab lab(raw ? "r" : "n");
        if (!lab.ok || !lab.StartSimulator(devices, 40)) {
            std::printf("cannot build the lab or start the simulator\n");
            return 1;
        }
        jyt::lab::PcResult r;
        if (!jyt::lab::RunPcSide(lab, devices, 20000, &r, raw)) return 1;
        std::printf("%-10s %8d %10d %10d %24.0f\n", r.raw ? "raw" : "neighbour", devices, r.connected,
                    r.distinctAddresses, r.msAfterStartTimer);
    }
    return 0;
}
