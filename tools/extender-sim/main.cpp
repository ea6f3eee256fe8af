// SPDX-License-Identifier: GPL-3.0-or-later
// extender-sim: plays receivers and transmitters for JytQoax on a test network.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/extender-sim/simulator.h"

using namespace jyt::sim;

namespace {

// Turns the command line and config files into simulator settings and a list of devices, then runs
// the simulator until it ends or a signal stops it. Parser collects options and unexpanded device
// entries in the order given. Expand runs once after the last argument, so a default namespace or
// interface also reaches devices named before it. A usage error exits with 2, a failed start with
// 1.
const char kHelp[] = R"(Usage: extender-sim [OPTION]... DEVICE...
Plays HDMI extenders (receivers and transmitters) for JytQoax: each device
announces itself on UDP 44888, takes the address an assignment gives it (adding
it to its interface), connects to the program on the assignment's TCP port,
answers queries, applies settings and sends echo keep-alives.

It refuses to run in the machine's root network namespace: start a test network
with scripts/lab.sh and run it inside (ip netns exec NAMESPACE extender-sim ...).

Devices:
  --rx KEY=VALUE[,KEY=VALUE...]   add a receiver
  --tx KEY=VALUE[,KEY=VALUE...]   add a transmitter
  --config FILE                   add the devices of a file (below)
Device keys:
  mac=02:4a:59:00:00:01  (the StationID is the last three bytes)
  name=TEXT model=TEXT serial=TEXT   ("%n" in a text becomes the copy number)
  fw=2.1.4.3 | fw=0x03041002   firmware version word
  vid=N pid=N channel=N vga=N hdmi=N audio=0|1 mode=N (control mode)
  monitor=N (monitor state)  monitor-name=TEXT
  width=N height=N bezel-left=N bezel-top=N bezel-right=N bezel-bottom=N
  count=N        N devices in all, MAC (last three bytes) counting up
  netns=NAME     open this device's sockets in namespace NAME (default: current)
  if=NAME        interface to announce from (default: the first one up)
  identity=first|always|never   property 23 before the first reply (default),
                 before every reply, or never unasked
  misbehave=WORD[+WORD...]
      silent      connects, then sends nothing (not even echo requests)
      split       every frame in two sends, 20 bytes and the rest
      pack        the frames of one answer in a single send
      straddle    sends cut 20 bytes into each frame: tail of one, start of next
      garbage     junk bytes before every frame
      badmarker   0x21 instead of 0x20 in byte 5 of everything it sends
      unassigned  connects from another address than the assigned one
      keepold     takes a firmware image, restarts, comes back with its old version
      noreturn    takes a firmware image and never comes back
      slowread    reads what the program sends at about 3 MB/s
  from=A.B.C.D   the address for unassigned (default: assigned host + 100)
Options:
  --announce-ms N  announce interval (1000; 0 never)
  --echo-ms N      echo keep-alive interval (2000; 0 never)
  --restart-ms N   time a restart takes before announcing again (2000)
  --split-ms N     pause between the pieces of a cut frame (30)
  --netns NAME --interface NAME   defaults for all devices
  --log FILE       append the log to FILE (default: standard output)
  --log-tx         log sent frames too
  --duration S     stop after S seconds (default: at SIGINT or SIGTERM)
  --help
Config file: "key = value" lines; "[rx]" or "[tx]" starts a device whose keys
follow; lines before the first device set options (announce-ms = 500); "#"
starts a comment.
Log: one line per event, "SECONDS STATIONID rx KIND ... hex=FRAME" for every
frame received, "set N ..." for each setting applied, "event ..." otherwise.
)";

// The handler does no more than set this flag, as little else is allowed inside a signal handler.
// Run receives its address and can watch for the change.
volatile int g_stop = 0;
void OnSignal(int) { g_stop = 1; }

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    // Text of blanks alone has no first character to keep, and substr would throw on npos, so this
    // case is decided first. Dropping "\r" lets files with Windows line ends work.
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string Substitute(std::string text, int n) {
    std::string num = std::to_string(n);
    // The search resumes behind the number just inserted. With n = 12, "RX %n/%n" is replaced at
    // 3, searched again from 5 and becomes "RX 12/12".
    for (size_t at = text.find("%n"); at != std::string::npos; at = text.find("%n", at + num.size()))
        text.replace(at, 2, num);
    return text;
}

// A device entry as written. It stays a single entry until Expand, because keys that follow count=
// must still apply to every copy.
struct Pending {
    DeviceConfig config;
    int count = 1;
};

class Parser {
public:
    SimSettings settings;
    std::vector<Pending> devices;
    std::string defaultNetns, defaultInterface;

    bool Option(const std::string& key, const std::string& value) {
        auto number = [&](int* out) {
            char* end = nullptr;
            long v = std::strtol(value.c_str(), &end, 10);
            // An empty value needs its own test: strtol then stops on the terminating NUL, which
            // looks like a clean end. Trailing text such as "10x" is caught by *end, and the upper
            // limit is one hour in milliseconds.
            if (value.empty() || *end || v < 0 || v > 3600000) return Fail("bad number for " + key + ": " + value);
            *out = int(v);
            return true;
        };
        if (key == "announce-ms") return number(&settings.announceMs);
        if (key == "echo-ms") return number(&settings.echoMs);
        if (key == "restart-ms") return number(&settings.restartMs);
        if (key == "split-ms") return number(&settings.splitMs);
        if (key == "log") { settings.logPath = value; return true; }
        if (key == "netns") { defaultNetns = value; return true; }
        if (key == "interface") { defaultInterface = value; return true; }
        if (key == "duration") {
            char* end = nullptr;
            // Unlike the millisecond options this accepts fractions, such as 1.5 seconds.
            settings.durationS = std::strtod(value.c_str(), &end);
            if (value.empty() || *end || settings.durationS < 0) return Fail("bad duration: " + value);
            return true;
        }
        return Fail("unknown option: " + key);
    }

    void NewDevice(uint8_t role) {
        devices.push_back({});
        devices.back().config.role = role;
        // Set before the device's own keys are read, so an explicit mac= replaces it. The second
        // entry gets a MAC ending in 02.
        devices.back().config.mac[5] = uint8_t(devices.size());  // distinct by default
    }

    // Applies to the newest entry, so NewDevice must have run first; both callers see to that.
    bool DeviceKey(const std::string& key, const std::string& value) {
        Pending& p = devices.back();
        if (key == "count") {
            char* end = nullptr;
            long v = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || v < 1 || v > 65536) return Fail("bad count: " + value);
            p.count = int(v);
            return true;
        }
        std::string error;
        // Fail prints the message and returns false, so the whole expression is true only when the
        // key was accepted.
        return SetDeviceKey(&p.config, key, value, &error) || Fail(error);
    }

    // Items are split at commas, so a value cannot contain one, but only the first "=" separates,
    // so a value may contain more of them. An empty list adds a device with default settings.
    bool DeviceList(uint8_t role, const std::string& list) {
        NewDevice(role);
        size_t at = 0;
        while (at < list.size()) {
            size_t end = list.find(',', at);
            if (end == std::string::npos) end = list.size();
            std::string item = list.substr(at, end - at);
            size_t eq = item.find('=');
            if (eq == std::string::npos) return Fail("expected KEY=VALUE: " + item);
            // The key is trimmed but the value is not, so blanks around a name given on the
            // command line are kept.
            if (!DeviceKey(Trim(item.substr(0, eq)), item.substr(eq + 1))) return false;
            // For the last item end equals the list size, which puts at beyond it and ends the
            // loop. A single trailing comma is therefore accepted, while an empty item in the
            // middle is refused.
            at = end + 1;
        }
        return true;
    }

    bool ConfigFile(const std::string& path) {
        std::ifstream in(path);
        if (!in) return Fail("cannot read " + path);
        std::string line;
        // Belongs to this file alone: a further config file begins with options again, even if
        // devices were added before it.
        bool inDevice = false;
        for (int no = 1; std::getline(in, line); ++no) {
            // Comments go before anything else is examined, so a "#" cannot be part of a value.
            if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            line = Trim(line);
            if (line.empty()) continue;
            if (line == "[rx]" || line == "[tx]") {
                NewDevice(line == "[rx]" ? 1 : 2);
                inDevice = true;
                continue;
            }
            size_t eq = line.find('=');
            if (eq == std::string::npos) return Fail(path + ":" + std::to_string(no) + ": expected key = value");
            std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
            // Once a section has started, each line is a device key until the file ends; a global
            // option placed there is passed to SetDeviceKey instead.
            if (!(inDevice ? DeviceKey(key, value) : Option(key, value))) {
                // The message itself has been printed by Fail; this adds the place in the file.
                std::fprintf(stderr, "  at %s:%d\n", path.c_str(), no);
                return false;
            }
        }
        return true;
    }

    std::vector<DeviceConfig> Expand() const {
        std::vector<DeviceConfig> out;
        for (const Pending& p : devices) {
            for (int i = 0; i < p.count; ++i) {
                DeviceConfig c = p.config;
                // The last three bytes are counted as one 24-bit number so that carries work:
                // 00:00:ff plus 1 becomes 00:01:00. Past ff:ff:ff it starts again at zero, and the
                // first three bytes never change.
                uint32_t low = (uint32_t(c.mac[3]) << 16 | c.mac[4] << 8 | c.mac[5]) + uint32_t(i);
                c.mac[3] = uint8_t(low >> 16);
                c.mac[4] = uint8_t(low >> 8);
                c.mac[5] = uint8_t(low);
                // Copies are numbered from 1, so "%n" becomes 1 even for an entry without count.
                c.name = Substitute(c.name, i + 1);
                c.serial = Substitute(c.serial, i + 1);
                c.model = Substitute(c.model, i + 1);
                // A device's own setting wins; the default only fills an empty one.
                if (c.netns.empty()) c.netns = defaultNetns;
                if (c.interface.empty()) c.interface = defaultInterface;
                out.push_back(std::move(c));
            }
        }
        return out;
    }

    // Always returns false, so a parse step can report and give up in one return statement.
    bool Fail(const std::string& message) {
        std::fprintf(stderr, "extender-sim: %s\n", message.c_str());
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    Parser p;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        // Like --help, this takes no value, so it has to be handled before the check below, which
        // demands a following argument.
        if (a == "--log-tx") {
            p.settings.logTx = true;
            continue;
        }
        if (a.rfind("--", 0) != 0 || i + 1 >= argc) {
            std::fprintf(stderr, "extender-sim: unexpected argument %s (see --help)\n", a.c_str());
            return 2;
        }
        std::string value = argv[++i];
        // Any other name loses its two dashes and goes to Option, so the command line and the top
        // of a config file share the same option names.
        bool ok = a == "--rx"       ? p.DeviceList(1, value)
                  : a == "--tx"     ? p.DeviceList(2, value)
                  : a == "--config" ? p.ConfigFile(value)
                                    : p.Option(a.substr(2), value);
        if (!ok) return 2;
    }
    std::vector<DeviceConfig> devices = p.Expand();
    if (devices.empty()) {
        std::fprintf(stderr, "extender-sim: no device given (see --help)\n");
        return 2;
    }
    // The flags stay 0, without SA_RESTART, so a signal interrupts a blocking system call instead
    // of letting it resume.
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Otherwise writing to a connection the other side has closed could end the whole process; now
    // the write fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);
    Simulator sim(p.settings, std::move(devices));
    if (!sim.Start()) return 1;
    sim.Run(&g_stop);
    return 0;
}
