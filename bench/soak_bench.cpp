// SPDX-License-Identifier: GPL-3.0-or-later
// Soak with churn, for as long as asked (default 10 minutes): the cycle of the
// soak lab test (a group reboots, groups fall silent for 4 s and 9 s, the link
// flaps, 20 receivers are upgraded) every minute, with resident memory,
// threads and descriptors of the real program every 30 s. Needs root.
// Run: sudo build/bench/soak_bench [minutes]
#include <cstdio>

#define JYT_BINARY_DIR JYT_BENCH_BINARY_DIR
#include "tests/lab/soak_lab.h"

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::printf("soak_bench needs root (it builds a namespace lab); skipped\n");
        return 0;
    }
    jyt::lab::SoakOptions o;
    o.seconds = 60 * (argc > 1 ? std::atoi(argv[1]) : 10);
    o.sampleMs = 30000;
    o.verbose = true;
    jyt::lab::SoakLab lab(o);
    jyt::lab::SoakResult r = lab.Run();
    if (!r.error.empty()) {
        std::printf("soak failed: %s (connected at the end: %d)\n", r.error.c_str(), r.connectedAtEnd);
        return 1;
    }
    std::printf("settled:\n");
    jyt::lab::SoakLab::Print(r.settled);
    std::printf("comebacks %d, over 3 s %d, slowest %.0f ms (device %u); firmware blocks taken %d\n", r.returns,
                r.slowReturns, r.worstReturnMs, r.slowestDevice, r.upgraded);
    return r.slowReturns == 0 ? 0 : 1;
}
