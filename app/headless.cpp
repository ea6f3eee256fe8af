// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/headless.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/instance_lock.h"
#include "app/lifetime.h"
#include "app/mqtt_bridge.h"
#include "app/network_api.h"
#include "common/version.h"
#include "control/handler.h"
#include "control/server.h"
#include "net/adapters.h"
#include "common/log.h"
#include "common/private_files.h"

namespace jyt {
namespace {

// Runs the program without a window, on one Ethernet or wireless adapter, until SIGTERM or SIGINT.
// RunHeadless blocks the signals, takes the instance lock, opens the program's state, picks the
// adapter and reserves the ports, then starts the control socket, the network API and the MQTT
// bridge in that order. A step that fails prints its reason, undoes what was started before it and
// returns 1. After probing for the start time it brings up the network services, waits for a stop
// signal and shuts down with the core last.
bool Considered(const net::Adapter& a) {
    return a.type == net::kAdapterEthernet || a.type == net::kAdapterWireless;
}

// Waits for a stop signal for at most ms (negative: for ever); true when one came.
// The time runs against a deadline, so an ignored signal does not restart it,
// and the wait never ends before ms have passed (the start timer's promise).
bool WaitForStop(const sigset_t& set, long ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        int sig;
        if (ms < 0) {
            if (sigwait(&set, &sig) != 0) continue;
        } else {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds(0)) return false;
            // sigtimedwait wants seconds and nanoseconds apart: 1500 ms left becomes 1 s and
            // 500000000 ns.
            const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
            // Works only while the signals in set are blocked, which RunHeadless sees to first; an
            // unblocked one would take its default action instead of being returned here.
            sig = sigtimedwait(&set, nullptr, &ts);
            if (sig < 0) continue;  // EAGAIN: the deadline is checked above; EINTR
        }
        if (sig == SIGTERM || sig == SIGINT) return true;
        Log("Headless: signal %d ignored", sig);  // SIGHUP: nothing to reload
    }
}

// Without a window, store and log faults go to standard error (and the log).
void PrintStoreFault(const std::string& message) { std::fprintf(stderr, "JytQoax: %s\n", message.c_str()); }

}  // namespace

std::string ChooseHeadlessInterface(const std::string& wanted, std::string* error) {
    return ChooseHeadlessInterface(net::EnumerateAdapters(), wanted, error);
}

// Matches wanted against name or description but returns the description in either case. Adapters
// of other types count as absent even when named. Without wanted there must be exactly one
// candidate: eth0 and eth1 together give an error listing both. On failure the result is empty and
// *error says why.
std::string ChooseHeadlessInterface(const std::vector<net::Adapter>& adapters, const std::string& wanted,
                                    std::string* error) {
    std::vector<net::Adapter> usable;
    for (const net::Adapter& a : adapters)
        if (Considered(a)) usable.push_back(a);
    std::string names;
    for (const net::Adapter& a : usable) names += (names.empty() ? "" : ", ") + a.name;
    if (!wanted.empty()) {
        for (const net::Adapter& a : usable)
            if (a.name == wanted || a.description == wanted) return a.description;
        *error = "no network interface " + wanted + (names.empty() ? " (there is none)" : " (there are: " + names + ")");
        return {};
    }
    if (usable.size() == 1) return usable[0].description;
    *error = usable.empty() ? "no usable network interface (Ethernet or wireless)"
                            : "several network interfaces (" + names + "): name one with --interface NAME";
    return {};
}

int RunHeadless(const ProgramOptions& options, const char* argv0, const HeadlessNotifier& notify) {
    // Signals are taken by this thread alone: every thread started from here
    // on inherits the mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    // Must come before anything that may start a thread. A stop signal that arrives during the
    // start stays pending until WaitForStop collects it, so no step is cut off halfway.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A write to a connection the peer has closed then fails with EPIPE instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    if (const std::string problem = PrivateFoldersProblem(); !problem.empty()) {
        std::fprintf(stderr, "JytQoax: %s\n", problem.c_str());
        return 1;
    }
    if (DefaultInstanceLockPath().empty()) {
        std::fprintf(stderr, "JytQoax: the folder %s cannot be made (it holds the lock, the log and the socket)\n",
                     DefaultLogDir().c_str());
        return 1;
    }
    // Taken before the program's state is opened, so a second copy leaves without opening it.
    // EWOULDBLOCK means the lock is held elsewhere; other codes are faults of the lock file
    // itself.
    if (!AcquireInstanceLock(DefaultInstanceLockPath())) {
        if (InstanceLockError() == EWOULDBLOCK)
            std::fprintf(stderr, "JytQoax: another copy already runs for this user (lock %s)\n",
                         DefaultInstanceLockPath().c_str());
        else
            std::fprintf(stderr, "JytQoax: the lock file %s cannot be opened: %s\n",
                         DefaultInstanceLockPath().c_str(), std::strerror(InstanceLockError()));
        return 1;
    }
    std::string error;
    // On failure here only the lock is given back; the later failures go through StopProgram.
    if (!OpenProgramState(ExecutableFolder(argv0), PrintStoreFault, &error)) {
        std::fprintf(stderr, "JytQoax: %s\n", error.c_str());
        ReleaseInstanceLock();
        return 1;
    }
    const std::string chosen = ChooseHeadlessInterface(options.interfaceName, &error);
    if (chosen.empty()) {
        std::fprintf(stderr, "JytQoax: %s\n", error.c_str());
        StopProgram();
        return 1;
    }
    net::SetInterfaceName(chosen);
    if (!ReserveNetworkPorts(&error)) {
        std::fprintf(stderr, "JytQoax: %s; nothing is sent, JytQoax stops\n", error.c_str());
        StopProgram();
        return 1;
    }

    control::SetMode(control::Mode::Headless);
    const bool shared = !options.controlSocket.empty();
    const std::string socketPath = shared ? options.controlSocket : control::ControlSocketPath();
    if (!control::StartControlServer(socketPath, &error,
                                     shared ? control::SocketAccess::Group : control::SocketAccess::User)) {
        std::fprintf(stderr, "JytQoax: control socket: %s\n", error.c_str());
        StopProgram();
        return 1;
    }
    std::string apiNotice;
    // From here on each failure stops the servers already running, newest first, before
    // StopProgram. A service added to this sequence needs its stop call in every later failure
    // branch and in the shutdown at the end.
    if (!StartNetworkApi(options, &error, &apiNotice)) {
        std::fprintf(stderr, "JytQoax: network API: %s\n", error.c_str());
        control::StopControlServer();
        StopProgram();
        return 1;
    }
    std::string mqttNotice;
    if (!StartMqttBridge(options, &error, &mqttNotice)) {
        std::fprintf(stderr, "JytQoax: MQTT: %s\n", error.c_str());
        http::StopHttpServer();
        control::StopControlServer();
        StopProgram();
        return 1;
    }
    Log("Headless: running on %s", chosen.c_str());
    std::printf("JytQoax %s: headless on %s, control socket %s\n", ProgramVersion().c_str(), chosen.c_str(),
                socketPath.c_str());
    if (!apiNotice.empty()) std::printf("JytQoax: %s\n", apiNotice.c_str());
    if (!mqttNotice.empty()) std::printf("JytQoax: %s\n", mqttNotice.c_str());
    // Standard output is fully buffered when it is a pipe or a file; without the flush these lines
    // could stay unseen until exit.
    std::fflush(stdout);

    StartProbing();
    // A stop signal during the start time skips the network services and the ready notice, but
    // still passes through the whole shutdown below.
    bool stopped = WaitForStop(set, kStartTimerMs);
    if (!stopped) {
        StartNetworkServices();
        http::SetNetworkSideUp(true);
        if (notify.ready) notify.ready("Serving on " + chosen + ", control socket " + socketPath);
        WaitForStop(set, -1);
    }
    Log("Headless: stopping");
    if (notify.stopping) notify.stopping();
    // The ways in are closed before the core: the network side is marked down, then the bridge,
    // the HTTP server and the control socket stop, and StopProgram comes last.
    http::SetNetworkSideUp(false);
    mqtt::StopBridge();
    http::StopHttpServer();  // no request may reach the core while it stops
    control::StopControlServer();
    StopProgram();
    std::printf("JytQoax: stopped\n");
    return 0;
}

}  // namespace jyt
