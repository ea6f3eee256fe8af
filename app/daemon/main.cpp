// SPDX-License-Identifier: GPL-3.0-or-later
// jytqoaxd: the headless mode as a program of its own, built from the core
// alone (no Qt), for servers and the system service. It tells systemd when it
// serves (Type=notify); without systemd the notifications go nowhere.
#include <malloc.h>
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/daemon_options.h"
#include "app/headless.h"

namespace {

void Ready(const std::string& status) { sd_notifyf(0, "READY=1\nSTATUS=%s", status.c_str()); }
void Stopping() { sd_notify(0, "STOPPING=1\nSTATUS=Stopping"); }

}  // namespace

int main(int argc, char** argv) {
    // One thread per device connection, each allocating a little now and then:
    // without a bound glibc gives many of them an arena of their own, which
    // holds megabytes a server box does not need to spend.
    mallopt(M_ARENA_MAX, 2);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const jyt::ProgramOptions options = jyt::ParseDaemonOptions(args);
    if (!options.error.empty()) {
        std::fprintf(stderr, "jytqoaxd: %s\nTry 'jytqoaxd --help'.\n", options.error.c_str());
        sd_notifyf(0, "STATUS=Bad usage: %s", options.error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(jyt::DaemonHelpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(jyt::DaemonVersionText().c_str(), stdout);
        return 0;
    }
    return jyt::RunHeadless(options, argv[0], {.ready = Ready, .stopping = Stopping});
}
