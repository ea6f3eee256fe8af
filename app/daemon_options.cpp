// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/daemon_options.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "common/version.h"

namespace jyt {
namespace {

// Builds the daemon's options from a settings file and the command line by turning both into one
// argument list for ParseProgramOptions, so they share its checks. ParseDaemonOptions takes
// --config out, has ReadConfigFile turn the file's lines into arguments, drops those the command
// line names again, and parses the file's part first and the command line last. ReadConfigFile
// keeps no table of options: it learns what kind a key is from the parser's answer to trial lists.
// The help text is likewise cut out of ProgramHelpText.
constexpr size_t kMaxConfigBytes = 1u << 20;

// Counting \r as blank lets files with CRLF line ends work. For "  a b \r" the first kept index is
// 2 and the last is 4, so 3 characters remain: "a b".
std::string Trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Without --headless in front, the parser's closing test would refuse --control-socket for its
// missing partner, whatever its value.
ProgramOptions Probe(std::vector<std::string> args) {
    args.insert(args.begin(), "--headless");
    return ParseProgramOptions(args);
}

// Yes or no as a file says it; empty when it says neither.
std::optional<bool> Flag(const std::string& v) {
    static const char* const kYes[] = {"yes", "true", "on", "1"};
    static const char* const kNo[] = {"no", "false", "off", "0"};
    for (const char* w : kYes)
        if (v == w) return true;
    for (const char* w : kNo)
        if (v == w) return false;
    return std::nullopt;
}

// The long option an argument names ("--listen=..." names listen); empty for
// a value.
std::string OptionName(const std::string& a) {
    if (a.size() < 3 || a.rfind("--", 0) != 0) return {};
    // In "--listen=x" the '=' is at index 8, so 8 - 2 = 6 characters are taken from index 2:
    // "listen".
    return a.substr(2, a.find('=') == std::string::npos ? std::string::npos : a.find('=') - 2);
}

}  // namespace

bool ReadConfigFile(const std::string& path, std::vector<std::string>* args, std::string* error) {
    // Checked before the open: a FIFO would stall it, a folder reads as empty.
    std::error_code ec;
    // The error_code overloads do not throw. A path that does not exist passes this test and is
    // left to the open below, which reports it as unreadable.
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
        *error = path + " is not a file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Asks for one byte more than the limit, so a file of exactly 1048576 bytes can be told from a
    // larger one without reading the rest. gcount then cuts the buffer to what was really read.
    std::string text(kMaxConfigBytes + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    if (text.size() > kMaxConfigBytes) {
        *error = path + ": larger than 1 MiB, not a settings file";
        return false;
    }
    std::istringstream lines(text);
    std::string raw;
    // n also counts blank and comment lines, so the number in a message is the line's place in the
    // file.
    for (int n = 1; std::getline(lines, raw); ++n) {
        const std::string line = Trimmed(raw);
        if (line.empty() || line[0] == '#') continue;
        auto fail = [&](const std::string& why) {
            *error = path + ":" + std::to_string(n) + ": " + why;
            return false;
        };
        // The first '=' splits the line, so a value may contain more of them: "mqtt-prefix = a=b"
        // gives the value "a=b".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("expected key = value, not: " + line);
        const std::string key = Trimmed(line.substr(0, eq));
        const std::string value = Trimmed(line.substr(eq + 1));
        if (key.empty() || key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos ||
            key[0] == '-')
            return fail("a key is a long option without its dashes (for example interface), not: " + key);
        // Not settings: what the command line alone asks for.
        if (key == "headless" || key == "help" || key == "version" || key == "config")
            return fail("unknown setting " + key);
        if (value.empty()) return fail(key + " needs a value");
        // ParseDaemonOptions tells options from values in the resulting list by the leading "--"
        // alone; a value of that form would be taken for an option there.
        if (value.rfind("--", 0) == 0) return fail(key + ": a value does not start with --: " + value);
        // The parser tells the kinds apart: a flag parses alone, an option
        // with a value does not, and an unknown key is refused by name.
        const std::string option = "--" + key;
        // For "metrics-public = yes" the lone option parses, so it is a flag. For "interface =
        // eth1" it fails with "needs an interface name", which is not the unknown-argument
        // message, so the pair is tried next and both words are added.
        const ProgramOptions alone = Probe({option});
        if (alone.error.empty()) {
            const std::optional<bool> on = Flag(value);
            if (!on) return fail(key + " is yes or no, not " + value);
            // A flag set to no adds nothing, since the flags start out false.
            if (*on) args->push_back(option);
            continue;
        }
        if (alone.error == "unknown argument: " + option) return fail("unknown setting " + key);
        const ProgramOptions withValue = Probe({option, value});
        if (!withValue.error.empty()) return fail(withValue.error);
        args->push_back(option);
        args->push_back(value);
    }
    return true;
}

ProgramOptions ParseDaemonOptions(const std::vector<std::string>& args, std::string* configPath) {
    std::vector<std::string> given;
    std::string config;
    bool configSeen = false;
    bool informational = false;  // --help or --version: no file is read
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--config" || a.rfind("--config=", 0) == 0) {
            ProgramOptions o;
            if (configSeen) {
                o.error = "--config is given once";
                return o;
            }
            configSeen = true;
            config = a == "--config" ? (i + 1 < args.size() ? args[++i] : "") : a.substr(9);
            if (config.empty()) {
                o.error = "--config needs a file";
                return o;
            }
            continue;
        }
        // Skipping the file means a missing or faulty one cannot keep the help or version text
        // from being shown.
        if (a == "--help" || a == "-h" || a == "--version") informational = true;
        given.push_back(a);
    }
    if (configPath) *configPath = config;
    std::vector<std::string> all{"--headless"};  // the file's part, then the command line's
    if (!config.empty() && !informational) {
        std::vector<std::string> fromFile;
        std::string error;
        if (!ReadConfigFile(config, &fromFile, &error)) {
            ProgramOptions o;
            o.error = error;
            return o;
        }
        // The command line wins: the file's lines of every option it names go.
        std::set<std::string> named;
        for (const std::string& a : given)
            if (const std::string name = OptionName(a); !name.empty()) named.insert(name);
        for (size_t i = 0; i < fromFile.size(); ++i) {
            // An element without an option name can only be the value of the option before it,
            // because ReadConfigFile lets no value start with "--".
            const bool takesValue = i + 1 < fromFile.size() && OptionName(fromFile[i + 1]).empty();
            // Overwriting would not be enough for --listen, which collects: with two listen lines
            // in the file and --listen=X given, both pairs are dropped here and X alone remains.
            if (!named.count(OptionName(fromFile[i]))) {
                all.push_back(fromFile[i]);
                if (takesValue) all.push_back(fromFile[i + 1]);
            }
            if (takesValue) ++i;
        }
    }
    // Parsed without the command line just to place the blame: if this part alone gives the same
    // error as the full list, the message names the file.
    const ProgramOptions fileAlone = ParseProgramOptions(all);
    all.insert(all.end(), given.begin(), given.end());
    ProgramOptions o = ParseProgramOptions(all);
    // A fault of the settings together (each line parsed alone) names the file.
    if (!o.error.empty() && !config.empty() && fileAlone.error == o.error) o.error = config + ": " + o.error;
    return o;
}

std::string DaemonVersionText() { return "jytqoaxd " + ProgramVersion() + "\n"; }

std::string DaemonHelpText(const std::string& command) {
    // The headless mode's options, as its own help lists them (less
    // --headless, which is this program's only mode).
    const std::string program = ProgramHelpText(command);
    std::string options;
    bool inOptions = false, skipping = false;
    std::istringstream lines(program);
    for (std::string line; std::getline(lines, line);) {
        if (line == "Options:") {
            inOptions = true;
            continue;
        }
        if (!inOptions) continue;
        if (line.empty()) break;
        // Only a line that starts an entry changes skipping, so the indented continuation lines
        // share the fate of their option. This removes the --headless entry whole, and the next
        // entry switches copying on again.
        if (line.rfind("  --", 0) == 0) skipping = line.rfind("  --headless", 0) == 0;
        if (skipping) continue;
        // Every option here is one of the headless mode.
        if (const size_t at = line.find("(with --headless) "); at != std::string::npos) line.erase(at, 18);
        options += line + "\n";
    }
    return "Usage: " + command + " [--config FILE] [OPTION]...\n"
           "The JytQoax server: discovery, connections, firmware upgrades and the\n"
           "control socket of the headless mode, without windows and without Qt, until\n"
           "SIGTERM or SIGINT. Under systemd (Type=notify) it reports readiness once its\n"
           "network side is up.\n"
           "\n"
           "Options:\n"
           "  --config FILE     read settings from FILE: lines `key = value` (the keys\n"
           "                    are the long options below without their dashes; a\n"
           "                    flag's value is yes or no; # starts a comment line);\n"
           "                    an option on the command line replaces the file's\n"
           "                    lines of that key\n" +
           options +
           "\n"
           "The system service (jytqoax.service) runs\n"
           "  jytqoaxd --config /etc/jytqoax/jytqoax.conf --control-socket /run/jytqoax/control.sock\n"
           "as the user jytqoax, with its store in /var/lib/jytqoax. Without the service\n"
           "it runs as the calling user, with that user's folders:\n"
           "\n"
           "Files:\n"
           "  $XDG_DATA_HOME/JYT/JytQoax/store.sqlite3   devices, walls, firmware images\n"
           "  $XDG_STATE_HOME/JYT/JytQoax/jytqoax.log    the log\n"
           "  $XDG_RUNTIME_DIR/JytQoax.control           the control socket (jytq)\n"
           "\n"
           "Exit status: 0 after a clean stop, 1 when it cannot start (store,\n"
           "interface, socket), 2 on bad usage or a bad settings file.\n";
}

}  // namespace jyt
