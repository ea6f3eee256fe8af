// SPDX-License-Identifier: GPL-3.0-or-later
// `JytQoax --headless`: the program without windows. Discovery, connections,
// upgrades and the control socket run as with the window, until SIGTERM or
// SIGINT stops them cleanly.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"
#include "net/adapters.h"

namespace jyt {

// The interface for the headless mode and for --interface NAME with the
// window: the adapter named (kernel name or description), or (headless, no
// name) the only one there is. Empty, with *error, when none fits.
std::string ChooseHeadlessInterface(const std::string& wanted, std::string* error);
// The same among the adapters given.
std::string ChooseHeadlessInterface(const std::vector<net::Adapter>& adapters, const std::string& wanted,
                                    std::string* error);

// What the headless mode tells a service manager (jytqoaxd: systemd's
// readiness protocol); members left unset are not called.
struct HeadlessNotifier {
    void (*ready)(const std::string& status) = nullptr;  // the network side is up
    void (*stopping)() = nullptr;                        // a stop signal came
};

// Runs until a stop signal; the exit code (0 clean stop, 1 cannot start).
int RunHeadless(const ProgramOptions& options, const char* argv0, const HeadlessNotifier& notify = {});

}  // namespace jyt
