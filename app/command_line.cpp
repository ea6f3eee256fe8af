// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include "common/version.h"

namespace jyt {

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
    ProgramOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--interface" || a.rfind("--interface=", 0) == 0) {
            std::string value;
            if (a == "--interface") {
                if (i + 1 >= args.size()) {
                    o.error = "--interface needs an interface name";
                    return o;
                }
                value = args[++i];
            } else {
                value = a.substr(12);
            }
            if (value.empty()) {
                o.error = "--interface needs an interface name";
                return o;
            }
            o.interfaceName = value;
        } else if (a == "--control-socket" || a.rfind("--control-socket=", 0) == 0) {
            std::string value;
            if (a == "--control-socket") {
                if (i + 1 < args.size()) value = args[++i];
            } else {
                value = a.substr(17);
            }
            if (value.empty() || value[0] != '/') {
                o.error = "--control-socket needs an absolute path";
                return o;
            }
            o.controlSocket = value;
        } else {
            o.error = "unknown argument: " + a;
            return o;
        }
    }
    if (!o.controlSocket.empty() && !o.headless && !o.help && !o.version)
        o.error = "--control-socket is an option of --headless";
    return o;
}

ProgramOptions ParseProgramOptions(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return ParseProgramOptions(args);
}

std::string ProgramVersionText() { return "JytQoax " + ProgramVersion() + "\n"; }

std::string ProgramHelpText(const std::string& command) {
    return "Usage: " + command + " [--headless] [--interface NAME]\n"
           "Manage HDMI-over-Ethernet extenders: find them on one network interface,\n"
           "give them addresses, route, rename, reboot and upgrade them, and compose\n"
           "and apply video walls.\n"
           "\n"
           "Without options JytQoax opens its window. The first start asks for the\n"
           "network interface and remembers it; later starts take it again while it is\n"
           "there. Only one copy runs per user: a second start brings the running\n"
           "window to the front and exits.\n"
           "\n"
           "Options:\n"
           "  --headless        run without windows: discovery, connections, firmware\n"
           "                    upgrades and the control socket, until SIGTERM or SIGINT\n"
           "  --interface NAME  the network interface of the extenders, for example\n"
           "                    eth1: the window does not ask (and remembers nothing);\n"
           "                    needed with --headless when the machine has more than one\n"
           "  --control-socket PATH  (with --headless) serve the control socket at PATH,\n"
           "                    mode 0660 for the program's group (the system service:\n"
           "                    /run/jytqoax/control.sock, group jytqoax)\n"
           "  --help            show this text and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "Control socket: $XDG_RUNTIME_DIR/JytQoax.control (newline-delimited JSON,\n"
           "this user only); the jytq command drives it. See docs/control.md (installed:\n"
           "/usr/share/doc/jytqoax/control.md).\n"
           "\n"
           "Files:\n"
           "  $XDG_DATA_HOME/JYT/JytQoax/store.sqlite3   devices, walls, firmware images\n"
           "  $XDG_STATE_HOME/JYT/JytQoax/jytqoax.log    the log\n"
           "  $XDG_RUNTIME_DIR/JytQoax.lock              the single-instance lock\n"
           "\n"
           "Exit status: 0 after a clean stop (also for a second start), 1 when the\n"
           "program cannot start (store, interface, socket), 2 on bad usage.\n";
}

}  // namespace jyt
