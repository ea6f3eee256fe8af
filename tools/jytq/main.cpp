// SPDX-License-Identifier: GPL-3.0-or-later
// jytq: drives a running JytQoax (window or --headless) through its control
// socket; wall listing, export, import, delete and image inspection also work
// on the store directly while no program runs.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/version.h"
#include "common/install_paths.h"
#include "app/instance_lock.h"
#include "app/lifetime.h"
#include "common/texts.h"
#include "control/client.h"
#include "control/handler.h"
#include "control/server.h"
#include "manage/exchange_file.h"
#include "manage/import.h"
#include "store/store.h"
#include "common/utf8.h"
#include "tools/jytq/listing.h"
#include "tools/jytq/admin_commands.h"
#include "tools/jytq/scenes_command.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The values are an interface: kMainHelp promises them to scripts, so a new outcome needs a place
// in that text too. kUsage comes out of main, which turns a thrown Usage into it; the others are
// returned up through Run. kTimedOut belongs to the two polling loops, WaitForJobs and the wait
// command.
constexpr int kOk = 0, kRefused = 1, kUsage = 2, kTimedOut = 3;

// Thrown from any depth of parsing or of a command and caught in main, which prints the message
// and returns kUsage. It does not derive from std::exception. Because it is caught, the stack
// unwinds and a Link opened earlier still closes its store and gives up its lock, as when Confirm
// throws after walls delete --all has opened the store.
struct Usage {
    std::string message;
};

// The text is one literal: JYT_SYSTEM_SOCKET is joined to its neighbours at compile time and so
// has to be a string literal macro. Run also falls back to this text for --help after a command
// word it has no help for.
const char kMainHelp[] =
    "Usage: jytq [--socket PATH | --system] [--store PATH] COMMAND [ARGS] [--json | --format F] [--no-header]\n"
    "Drive JytQoax (window or headless) from scripts and a shell.\n"
    "\n"
    "Commands (jytq COMMAND --help for each):\n"
    "  status                              the running program: mode, interface, counts\n"
    "  metrics                             the running program's metrics (Prometheus text)\n"
    "  log [--after N] [--limit N]         the running program's log lines with their times\n"
    "  devices [--json] [--watch]          list devices; --watch follows changes\n"
    "  route RX CHANNEL | route RX --tx TX [--hdmi H]\n"
    "                                      show a channel (0-9) or a transmitter on a receiver\n"
    "  rename ID NAME                      rename a device (16 characters at most)\n"
    "  identify ID on|off                  show a receiver's StationID on its screen\n"
    "  show-ids on|off                     the same for every receiver\n"
    "  audio ID on|off                     a receiver's audio\n"
    "  reboot ID|--all-rx|--all-tx         reboot one device or all of a role\n"
    "  reset ID|--all-rx|--all-tx          reset to factory defaults\n"
    "  wait --running | --connected ID... [--timeout S]\n"
    "                                      until the program answers / the devices are connected\n"
    "  upgrade ID|--all-rx|--all-tx IMAGE [--wait] [--only]\n"
    "                                      firmware upgrade; --wait follows it to its end,\n"
    "                                      --only upgrades it alone (the image is not remembered)\n"
    "  progress [JOB...]                   the upgrades and how far they are\n"
    "  cancel JOB                          cancel a queued upgrade or stop its send\n"
    "  walls [--json]                      list the stored walls\n"
    "  walls apply N                       apply wall N to its receivers\n"
    "  walls bind N TX                     feed wall N from transmitter TX and apply it\n"
    "  walls delete N...|--all             release the receivers and delete walls\n"
    "  walls export FILE                   write every wall to a wall exchange file (.qoa)\n"
    "  walls import FILE [--existing replace|keep] [--conflicts ignore|replace|cancel]\n"
    "                                      import walls, answering the two questions\n"
    "  scenes [list]                       list the stored scenes (named routing states)\n"
    "  scenes show|apply|delete NAME       show, apply or delete a scene\n"
    "  scenes save NAME [RX...] [--walls N,N] [--replace]\n"
    "                                      store the receivers' routing (and walls) as a scene\n"
    "  scenes rename NAME NEW-NAME | export FILE [NAME...] | import FILE [--existing replace|keep]\n"
    "  firmware inspect IMAGE              header, version, vendor and product of an image\n"
    "  firmware remembered                 the images that upgrade older devices unasked\n"
    "  firmware forget [--rx|--tx]         forget the remembered image (both roles by default)\n"
    "  firmware automatic on|off           switch automatic upgrades on or off\n"
    "  token create NAME [--read-only] | token list | token revoke NAME\n"
    "                                      the network API's access tokens\n"
    "  web password                        the web page's password (asked twice)\n"
    "  settings | settings set NAME VALUE  the network API's stored settings\n"
    "\n"
    "Options:\n"
    "  --socket PATH   the control socket (default: the user's own program at\n"
    "                  $XDG_RUNTIME_DIR/JytQoax.control when it answers, else the\n"
    "                  system service's at " JYT_SYSTEM_SOCKET ")\n"
    "  --system        the system service's socket only (for the group jytqoax)\n"
    "  --store PATH    work on this store file directly (walls, export, import,\n"
    "                  delete); never point it at the store of a running program\n"
    "  --json          print the program's reply as one JSON line\n"
    "  --format F      listings (devices, walls, progress, the jobs of upgrade,\n"
    "                  firmware inspect and remembered) as table (aligned\n"
    "                  columns), tsv (tab-separated), json (the reply on one\n"
    "                  line) or jsonl (a JSON line per row)\n"
    "  --no-header     table and tsv without their header line\n"
    "  --yes           do a destructive command without asking (reboot or reset of\n"
    "                  all of a role, walls delete --all, walls import --existing replace)\n"
    "  --dry-run       print what upgrade, reboot, reset, walls delete or walls import\n"
    "                  would do, and send nothing\n"
    "  --help          this text\n"
    "  --version       jytq's version\n"
    "\n"
    "Commands that reach devices need a running JytQoax and say so when none runs.\n"
    "walls, walls export/import/delete and the firmware commands work on the store\n"
    "($XDG_DATA_HOME/JYT/JytQoax/store.sqlite3) when no program runs.\n"
    "\n"
    "Destructive commands ask on a terminal; without one they need --yes.\n"
    "\n"
    "Exit status: 0 success, 1 the request was refused (or no program runs, or the\n"
    "question was answered no), 2 bad usage (also a destructive command without a\n"
    "terminal and without --yes), 3 a time-out (wait, upgrade --wait).\n"
    "The protocol is described in docs/control.md.\n";

// Per-command help texts, by command word.
const std::map<std::string, std::string> kHelp = {
    {"scenes", jytq::kScenesHelp},
    {"status", "Usage: jytq status [--json]\nThe running program's mode, interface, address and counts.\n"},
    {"metrics", "Usage: jytq metrics [--json]\nThe running program's metrics in the Prometheus text format (docs/metrics.md).\n"},
    {"log",
     "Usage: jytq log [--after N] [--limit N] [--json]\n"
     "The running program's log (the last 2000 lines it holds), oldest first, each\n"
     "with its local time and number: the lines after line N (--after), at most\n"
     "--limit of them (1 to 2000, default 500). Control characters show as '?'.\n"},
    {"devices",
     "Usage: jytq devices [--json] [--watch]\n"
     "Lists every device: StationID, role, name, state, address, channel, HDMI ID,\n"
     "firmware, monitor and wall. --watch prints the list, then one line per change\n"
     "(a device appearing, changing or going away, an upgrade moving on) until\n"
     "interrupted. With --json (or --format jsonl) it prints the stream's events:\n"
     "a device event per device, a snapshot-end event, then the changes.\n"},
    {"route",
     "Usage: jytq route RX CHANNEL [--hdmi H]\n"
     "       jytq route RX --tx TX [--hdmi H]\n"
     "Shows channel CHANNEL (0-9), or the channel of transmitter TX, on receiver RX.\n"
     "The HDMI ID stays as it is unless --hdmi (0-15) is given.\n"},
    {"rename", "Usage: jytq rename ID NAME\nRenames a device (at most 16 characters and 30 bytes of UTF-8).\n"},
    {"identify", "Usage: jytq identify ID on|off\nShows (or stops showing) a receiver's StationID on its display.\n"},
    {"show-ids", "Usage: jytq show-ids on|off\nIdentify on or off for every receiver.\n"},
    {"audio", "Usage: jytq audio ID on|off\nSwitches a receiver's audio on or off.\n"},
    {"reboot",
     "Usage: jytq reboot ID|--all-rx|--all-tx [--yes] [--dry-run]\n"
     "Reboots one device, every receiver or every transmitter. All of a role is\n"
     "asked about on a terminal (--yes: without asking; needed without a terminal).\n"
     "--dry-run lists the devices it would reboot and sends nothing.\n"},
    {"reset",
     "Usage: jytq reset ID|--all-rx|--all-tx [--yes] [--dry-run]\n"
     "Resets one device, every receiver or every transmitter to its factory defaults.\n"
     "All of a role is asked about on a terminal (--yes: without asking; needed\n"
     "without a terminal). --dry-run lists the devices and sends nothing.\n"},
    {"wait",
     "Usage: jytq wait --running [--timeout SECONDS]\n"
     "       jytq wait --connected ID... [--timeout SECONDS]\n"
     "Waits until a running JytQoax answers, or until every named device has a\n"
     "live connection to it (default at most 60 s). Exit status 0 when it came,\n"
     "3 on the time-out.\n"},
    {"upgrade",
     "Usage: jytq upgrade ID|--all-rx|--all-tx IMAGE [--wait] [--timeout SECONDS] [--only]\n"
     "Queues a firmware upgrade and returns at once with the job numbers. A device\n"
     "that would refuse the image (older, foreign or the same version, as firmware\n"
     "inspect says) is not sent it; when every named device refuses it, nothing is\n"
     "queued and the exit status is 1. An accepted image becomes the remembered\n"
     "image of its role, which upgrades older devices automatically as they\n"
     "announce; jytq says how many others that will be. --only upgrades the named\n"
     "devices alone and leaves the remembered image as it is. --wait\n"
     "follows the jobs to their end, until each device announced itself again with\n"
     "the image's version (a progress line on a terminal, plain lines otherwise,\n"
     "at most --timeout seconds, default 600) and ends with a summary line; exit\n"
     "status 1 when any upgrade ended otherwise (refused, send failed, old version,\n"
     "no answer, cancelled), 3 on the time-out. --dry-run says what each device\n"
     "would do with the image and who would be upgraded along, and sends nothing.\n"},
    {"progress",
     "Usage: jytq progress [JOB...] [--json]\n"
     "Every upgrade since the program started (or these jobs): queued, sending,\n"
     "sent, restarting, then confirmed, old-version, refused, send-failed,\n"
     "no-answer or cancelled.\n"},
    {"cancel", "Usage: jytq cancel JOB\nCancels a queued upgrade, or stops the send of a running one.\n"},
    {"walls",
     "Usage: jytq walls [--json]\n"
     "       jytq walls apply N | bind N TX | delete N...|--all | export FILE\n"
     "       jytq walls import FILE [--existing replace|keep] [--conflicts ignore|replace|cancel] [--json]\n"
     "Lists the stored walls (number, kind, name, grid or count, transmitter,\n"
     "members), or works on them. Import answers \"The wall exist, replace it ?\"\n"
     "with --existing (default keep) and the receiver conflict question with\n"
     "--conflicts (default cancel), and prints every question it answered and what\n"
     "was stored, renamed or skipped. Listing, export, import and delete work on the\n"
     "store when no program runs. delete --all and import --existing replace ask on\n"
     "a terminal (--yes: without asking; needed without a terminal); --dry-run\n"
     "lists the walls delete would delete or the records import would import, and\n"
     "changes nothing.\n"},
    {"firmware",
     "Usage: jytq firmware inspect IMAGE [--json]\n"
     "       jytq firmware remembered [--json]\n"
     "       jytq firmware forget [--rx|--tx]\n"
     "       jytq firmware automatic on|off\n"
     "inspect: the image's header block, version, vendor and product IDs, or why\n"
     "every device would refuse it; with a running program also what each known\n"
     "device would say to it.\n"
     "remembered: the image last accepted for receivers and for transmitters (file\n"
     "and version), whether automatic upgrades are on, and the devices held back\n"
     "from an image because their upgrade with it was cancelled (until they are\n"
     "upgraded by hand again).\n"
     "forget: no automatic upgrades of that role until an image is accepted again.\n"
     "automatic: older devices are upgraded with the remembered image as they\n"
     "announce (on, the default) or only by hand (off); the setting is stored.\n"
     "These work on the store when no program runs.\n"},
};

// Filled by ParseArgs and only read afterwards. json is true exactly when format holds Json or
// Jsonl, because --json sets both and --format recomputes json; keep the two in step when adding a
// format. Of several --json and --format options the last one decides.
struct Options {
    // Empty means not given. A path here wins over system, since SocketPath looks at it first.
    std::string socketPath;
    bool system = false;  // --system
    // Empty means not given. When set, Link::Open does not try a socket at all and goes straight
    // to this file.
    std::string storePath;
    bool json = false;  // a JSON line (--json, --format json or jsonl)
    std::optional<jyt::jytq::Format> format;  // none: each command's own output
    bool header = true;                       // --no-header
    // The command word is args[0], so the counts passed to want in Run include it.
    std::vector<std::string> args;  // command words and their arguments
    // Keyed by the name with its dashes; a flag without a value maps to an empty text, so callers
    // ask count() for switches and find() for values. A flag given twice keeps its last value.
    std::map<std::string, std::string> flags;  // --name [value]
};

// Flags that take a value.
bool TakesValue(const std::string& f) {
    // A flag listed here swallows the next word; with any other, the next word stays an argument.
    // That is why "wait --connected 5 6" leaves 5 and 6 in args. A new option with a value has to
    // be added here and to the known list in Run, or its value would be counted as an argument.
    return f == "--tx" || f == "--hdmi" || f == "--existing" || f == "--conflicts" || f == "--timeout" ||
           f == "--format" || f == "--walls" || f == "--after" || f == "--limit";
}

// The argument with each byte that is not part of valid UTF-8 as \xNN, so
// the operator sees which byte it was.
std::string EscapedInvalidBytes(std::string_view s) {
    std::string out;
    // The index moves on inside the loop, by the length of the piece just copied or by one escaped
    // byte. Either way it grows by at least one, so the loop ends.
    for (size_t i = 0; i < s.size();) {
        size_t take = 1;
        const std::string_view rest = s.substr(i, std::min<size_t>(4, s.size() - i));
        // Tries the longest piece first, since a UTF-8 character takes up to four bytes: shorter
        // pieces of it are invalid on their own and would be escaped byte by byte. For the bytes
        // "ab", FF, "c" the pieces of four and three fail, "ab" is copied, FF becomes \xFF and "c"
        // follows. take ends as 0 only when even the single byte fails.
        for (size_t n = rest.size(); n >= 1; --n) {
            const std::string_view piece = rest.substr(0, n);
            if (jyt::ValidUtf8(piece) == piece) {
                take = n;
                break;
            }
            take = 0;
        }
        if (take == 0) {
            char hex[8];
            // The cast to unsigned char keeps a byte above 7F from being sign-extended, which
            // would print FF as FFFFFFFF.
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(static_cast<unsigned char>(s[i])));
            out += hex;
            ++i;
        } else {
            out.append(s.substr(i, take));
            i += take;
        }
    }
    return out;
}

// Sorts the words into Options without knowing the command: which flags exist and how many
// arguments a command takes is checked later in Run. Options may stand before or after the command
// word. It throws Usage for a missing value or an unknown format.
Options ParseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        // Requests are JSON, whose texts are UTF-8: another argument would
        // reach the program changed (a file of another name, a name with
        // replacement characters).
        if (std::string_view(argv[i]) != jyt::ValidUtf8(argv[i]))
            throw Usage{"an argument is not valid UTF-8: " + EscapedInvalidBytes(argv[i])};
        std::string a = argv[i];
        // Everything after a bare "--" is an argument even if it starts with dashes, so "rename 5
        // -- --x" passes the name --x.
        if (a == "--") {
            for (++i; i < argc; ++i) o.args.emplace_back(argv[i]);
            break;
        }
        // These two are compared as whole words, so the path has to be a word of its own. The next
        // word is taken as the path whatever it looks like.
        if (a == "--socket" || a == "--store") {
            if (i + 1 >= argc) throw Usage{a + " needs a path"};
            (a == "--socket" ? o.socketPath : o.storePath) = argv[++i];
        } else if (a == "--json") {
            o.json = true;
            o.format = jyt::jytq::Format::Json;
        } else if (a == "--no-header") {
            o.header = false;
        } else if (a == "--system") {
            o.system = true;
        } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
            std::string value;
            // The form --name=value works for a flag whether or not TakesValue lists it. The split
            // is at the first '=', so a value may hold further ones: --x=a=b gives the value a=b.
            if (auto eq = a.find('='); eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
            } else if (a == "--tx" && (i + 1 >= argc || std::string_view(argv[i + 1]).rfind("--", 0) == 0)) {
                // firmware forget --tx names a role; route's --tx a transmitter.
            } else if (TakesValue(a)) {
                if (i + 1 >= argc) throw Usage{a + " needs a value"};
                value = argv[++i];
            }
            o.flags[a] = value;
            if (a == "--format") {
                o.format = jyt::jytq::ParseFormat(value);
                if (!o.format) throw Usage{"--format is table, tsv, json or jsonl, not " + value};
                o.json = *o.format == jyt::jytq::Format::Json || *o.format == jyt::jytq::Format::Jsonl;
            }
        } else {
            o.args.push_back(a);
        }
    }
    return o;
}

// Takes decimal digits only: no sign, space or hexadecimal form, and an empty text is refused.
// what names the value in the message. Callers build their requests with it before they open the
// link, so a wrong number in most commands ends as bad usage with nothing contacted.
uint64_t Number(const std::string& s, const std::string& what, uint64_t max) {
    if (s.empty() || s.size() > 20 || s.find_first_not_of("0123456789") != std::string::npos)
        throw Usage{what + " must be a number: " + s};
    // Twenty digits may pass what 64 bits hold, where std::stoull throws.
    const bool fits = s.size() < 20 || s <= "18446744073709551615";
    const uint64_t v = fits ? std::stoull(s) : 0;
    if (!fits || v > max) throw Usage{what + " must be at most " + std::to_string(max) + ": " + s};
    return v;
}

bool OnOff(const std::string& s) {
    if (s == "on") return true;
    if (s == "off") return false;
    throw Usage{"say on or off, not " + s};
}

// The upper limit of 86400 seconds is one day. Zero is allowed: the polling loops look at the
// state once before they look at the clock, so --timeout 0 amounts to a single check.
long TimeoutSeconds(const Options& o, long fallback) {
    if (auto it = o.flags.find("--timeout"); it != o.flags.end()) return long(Number(it->second, "--timeout", 86400));
    return fallback;
}

// ---- Talking to the program, or to the store ----

// Whether a program might answer at path: anything but no socket or a stale one.
bool MayAnswer(const std::string& path) {
    // An error such as EACCES counts as "may answer" on purpose of the callers' logic: SocketPath
    // then stays with this path and Link::Open reports the error, instead of the system service
    // being used in its place. ENOENT means there is no socket file, ECONNREFUSED that nobody
    // listens on it.
    jyt::control::ControlClient probe;
    if (probe.Connect(path)) return true;
    return probe.ConnectErrno() != ENOENT && probe.ConnectErrno() != ECONNREFUSED;
}

// The socket to use: --socket's; with --system the system service's; else
// the user's own program when one may answer there, then the system
// service's when it lets this user in, then (no program for this user) the
// user's again: the store commands then work on the user's own store.
std::string SocketPath(const Options& o) {
    // An explicit path is returned unprobed, so a failure to connect is reported for the very path
    // the user gave.
    if (!o.socketPath.empty()) return o.socketPath;
    if (o.system) return jyt::control::SystemControlSocketPath();
    const std::string user = jyt::control::ControlSocketPath();
    // The probe's connection ends with MayAnswer; whoever uses the path connects again. A program
    // can therefore stop in between, and the caller still has to handle a failed connection.
    if (MayAnswer(user)) return user;
    jyt::control::ControlClient probe;
    return probe.Connect(jyt::control::SystemControlSocketPath()) ? jyt::control::SystemControlSocketPath() : user;
}

// Said when no program answers this user: a system service that refuses
// them runs all the same.
std::string SystemServiceHint() {
    jyt::control::ControlClient probe;
    // Only EACCES yields a hint, because it shows a socket that exists but shuts this user out. A
    // connection that succeeds, or a missing or dead socket, gives the empty text, which
    // Link::Open takes as nothing to add.
    if (probe.Connect(jyt::control::SystemControlSocketPath()) || probe.ConnectErrno() != EACCES) return {};
    return "; the system service runs, but its socket " + jyt::control::SystemControlSocketPath() +
           " is for the group " JYT_GROUP " (sudo adduser $USER " JYT_GROUP ", then log in again, or use jytq --system)";
}

// Hides from the commands whether a request goes over the socket to a running program or is
// handled in this process on the store. Open decides which, then Call takes the same JSON request
// either way and gives back a reply of the same form. The instance lock and the open store belong
// to this object until it is destroyed.
class Link {
public:
    // Keeps a reference, so the Options must outlive the Link. Nothing is contacted until Open.
    explicit Link(const Options& o) : o_(o) {}
    ~Link() {
        // The store is closed before the lock is released; the other way round a program could
        // start on the store while it is still open here.
        if (offline_) jyt::store::Close();
        if (offline_ || lockedForStore_) jyt::ReleaseInstanceLock();
    }

    // Connects to the running program; with offlineOk, falls back to the store
    // when none runs. Returns an error text when neither works.
    std::optional<std::string> Open(bool offlineOk) {
        // With --store this whole block is skipped, offlineOk included: the command works on the
        // named file even while a program answers on the socket.
        if (o_.storePath.empty()) {
            const std::string path = SocketPath(o_);
            if (client_.Connect(path)) return std::nullopt;
            const int e = client_.ConnectErrno();
            // Errors other than these two do not prove that no program runs, so they end the
            // attempt even when offlineOk is set. Falling back to the store here could put two
            // writers on it.
            if (e != ENOENT && e != ECONNREFUSED)
                return "cannot reach the control socket " + path + ": " + std::strerror(e) +
                       (e != EACCES ? ""
                        : path == jyt::control::SystemControlSocketPath()
                            ? " (the system service is for the group " JYT_GROUP
                              ": sudo adduser $USER " JYT_GROUP ", then log in again)"
                            : " (it is not yours: JytQoax runs as another user, or the folder is not yours)");
            if (!offlineOk) {
                // The hint is sought only when the user did not choose a socket; with --socket the
                // message keeps to the path that was given.
                const std::string hint = o_.socketPath.empty() ? SystemServiceHint() : "";
                if (!hint.empty()) return "no JytQoax of yours runs (no control socket at " + path + ")" + hint;
                return "JytQoax is not running (no control socket at " + path +
                       "); start it, for example: jytqoax --headless --interface NAME";
            }
            // No program: take the single-instance lock, so none starts on the
            // store while this works on it.
            if (!jyt::AcquireInstanceLock(jyt::DefaultInstanceLockPath())) {
                // EWOULDBLOCK means another process holds the lock: a program is there though its
                // socket is silent, so the store must be left alone. Any other error means the
                // lock could not even be tried, and gets its own message.
                if (jyt::InstanceLockError() != EWOULDBLOCK)
                    return "the lock file " + jyt::DefaultInstanceLockPath() +
                           " cannot be opened: " + std::strerror(jyt::InstanceLockError());
                return "JytQoax runs but its control socket " + path + " does not answer";
            }
        }
        const std::string store = o_.storePath.empty() ? jyt::store::DefaultPath() : o_.storePath;
        // A named store must be there: a mistyped path would become an empty store.
        std::error_code ec;
        // Checked before store::Open, and only for a named store; the default path may be absent
        // at this point. The error_code overload makes an unreadable path count as false instead
        // of throwing.
        if (!o_.storePath.empty() && !std::filesystem::is_regular_file(store, ec))
            return "the store " + store + " does not exist (or is not a file)";
        // The store of a running program is its own: the single-instance lock says so.
        if (!o_.storePath.empty() && std::filesystem::equivalent(store, jyt::store::DefaultPath(), ec)) {
            if (!jyt::AcquireInstanceLock(jyt::DefaultInstanceLockPath()))
                return "the store " + store + " belongs to a running JytQoax; use jytq without --store";
            // Makes the destructor give the lock back even if a later step fails before offline_
            // is set.
            lockedForStore_ = true;
        }
        jyt::SetTextFilePath(jyt::FindTextFile(jyt::ExecutableFolder(nullptr)));
        // On failure the lock is released here, since offline_ is still false and the destructor
        // would not do it for a default store reached without --store.
        if (!jyt::store::Open(store)) {
            jyt::ReleaseInstanceLock();
            return "the store " + store + " cannot be opened";
        }
        jyt::control::SetMode(jyt::control::Mode::Offline);
        // Set last, so the destructor closes only a store that was really opened and Call does not
        // take the local path too early.
        offline_ = true;
        return std::nullopt;
    }

    json Call(const json& request) {
        // The request passes through text and HandleLine just as a line does, so the local path
        // needs no handlers of its own. The Session lives for one call, so nothing kept in it
        // carries over to the next request.
        if (offline_) {
            jyt::control::Session session;
            json reply = json::parse(jyt::control::HandleLine(jyt::control::Dump(request), session), nullptr, false);
            return reply;
        }
        // A missing answer after at most 120 seconds is turned into an error reply, so callers
        // check one thing, "ok", for both a refusal and silence.
        auto reply = client_.Call(request, 120s);
        if (!reply) return jyt::control::ErrorReply(nullptr, "no-reply", "JytQoax did not answer");
        return *reply;
    }

    jyt::control::ControlClient& Client() { return client_; }
    bool Offline() const { return offline_; }

private:
    const Options& o_;
    jyt::control::ControlClient client_;
    bool offline_ = false;
    bool lockedForStore_ = false;
};

// The common end of a command: prints the reply and gives the exit status. A reply without "ok"
// counts as refused. human may be empty, in which case success prints nothing; callers pass
// nullptr when they already know the reply is a refusal.
int Report(const json& reply, const Options& o, const std::function<void(const json&)>& human) {
    if (!reply.value("ok", false)) {
        // With JSON output a refusal also goes to stdout, so a script can read the reply while the
        // message for people goes to stderr.
        if (o.json) std::printf("%s\n", reply.dump().c_str());
        const std::string message = reply.value("message", std::string("refused"));
        if (reply.value("error", std::string()) == "busy")
            std::fprintf(stderr, "jytq: JytQoax is busy (%s); try again later\n", message.c_str());
        else
            std::fprintf(stderr, "jytq: %s\n", message.c_str());
        return kRefused;
    }
    if (o.json) std::printf("%s\n", reply.dump().c_str());
    else if (human) human(reply);
    return kOk;
}

// Lets the printf lines use %s for each kind of value: the number 7 becomes 7, true becomes true,
// a string comes without quotes, and a missing or null entry is the empty text. The result is a
// temporary, so its c_str() may be used only within the same full expression.
std::string Str(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

// A listing's reply in the chosen format (tools/jytq/listing.h); without
// --format, human prints it (none: the listing's table).
int ReportListing(const json& reply, const Options& o, std::string_view name,
                  const std::function<void(const json&)>& human = nullptr) {
    // Refusals go through Report, so they look the same for listings as for the other commands and
    // never reach Render.
    if (!reply.value("ok", false)) return Report(reply, o, nullptr);
    // The human form is used only when no format was chosen. An explicit --format table therefore
    // gives the aligned table even where the command has a text form of its own, such as upgrade
    // or firmware inspect.
    if (!o.format && human) {
        human(reply);
        return kOk;
    }
    // FindListing is dereferenced unchecked: name has to be one that listing.h names, so a new
    // listing must be registered there before it is used here.
    std::fputs(jyt::jytq::Render(*jyt::jytq::FindListing(name), reply, o.format.value_or(jyt::jytq::Format::Table),
                                 o.header)
                   .c_str(),
               stdout);
    return kOk;
}

// One line of the change stream in a table: the device's cells.
std::string DeviceLine(const json& d) {
    std::string line;
    // Cells gets an empty object as the reply, since a change event has no whole reply behind it.
    // The cells are joined without padding: one row alone has no others to align with.
    for (const std::string& cell : jyt::jytq::Cells(*jyt::jytq::FindListing("devices"), d, json::object()))
        line += (line.empty() ? "" : "  ") + cell;
    return line;
}

// Written in a signal handler and read by Watch's loop; volatile sig_atomic_t is the type the
// language allows for that.
volatile sig_atomic_t g_interrupted = 0;

// The stream begins with a snapshot (every device as a device event) that
// ends with a snapshot-end event; then only changes follow.
int Watch(Link& link, const Options& o) {
    // Lines of changes have no TSV form here. The other choices are covered: table goes through
    // the snapshot and text lines, json and jsonl both through the raw events.
    if (o.format == jyt::jytq::Format::Tsv) throw Usage{"devices --watch prints a table or JSON lines, not tsv"};
    json reply = link.Call({{"request", "subscribe"}});
    if (!reply.value("ok", false)) return Report(reply, o, nullptr);
    signal(SIGINT, [](int) { g_interrupted = 1; });
    signal(SIGTERM, [](int) { g_interrupted = 1; });
    // Shaped like a reply to the devices request, so the devices listing can render it. Collecting
    // the devices first is what lets the columns be aligned over all of them.
    json snapshot = {{"ok", true}, {"devices", json::array()}};
    bool inSnapshot = true;
    while (!g_interrupted) {
        // The half second bounds how long an interrupt waits: the handler only sets the flag, and
        // the loop looks at it between reads.
        auto line = link.Client().ReadLine(500ms);
        if (!line) {
            // An empty result has two meanings, a quiet stream or a closed one; only Connected
            // tells them apart. A quiet stream is read on, a closed one ends the command with
            // status 1, while an interrupt ends it with 0.
            if (!link.Client().Connected()) {
                std::fprintf(stderr, "jytq: JytQoax stopped\n");
                return kRefused;
            }
            continue;
        }
        json e = json::parse(*line, nullptr, false);
        // Parsing does not throw here, so a line that is not JSON, or has no "event", is passed
        // over and the stream goes on.
        if (e.is_discarded() || !e.contains("event")) continue;
        if (o.json) {
            std::printf("%s\n", e.dump().c_str());
        } else if (inSnapshot) {
            if (e["event"] == "device") snapshot["devices"].push_back(e["data"]);
            if (e["event"] == "snapshot-end")
                std::fputs(jyt::jytq::Render(*jyt::jytq::FindListing("devices"), snapshot, jyt::jytq::Format::Table,
                                             o.header)
                               .c_str(),
                           stdout);
        } else if (e["event"] == "removed") {
            std::printf("removed   %s\n", Str(e, "device").c_str());
        } else if (e["event"] == "upgrade") {
            std::printf("upgrade   %-9s job %s: %s\n", Str(e["data"], "device").c_str(), Str(e, "job").c_str(),
                        Str(e["data"], "text").c_str());
        } else if (e["event"] == "device") {
            std::printf("changed   %s\n", DeviceLine(e["data"]).c_str());
        }
        // Cleared after the event was printed, so that snapshot-end itself still takes the
        // snapshot branch and draws the table.
        if (e["event"] == "snapshot-end") inSnapshot = false;
        // Stdout into a pipe is buffered in blocks; without the flush a reader would see changes
        // late, in bunches.
        std::fflush(stdout);
    }
    return kOk;
}

// Gives an object with either "role" or "device", never both, and the callers tell the cases apart
// by which key is there. An ID given along with a role flag is not noticed here: "reboot 5
// --all-rx" yields the role, and the caller's want then refuses the extra word.
json DeviceOrRole(const std::vector<std::string>& a, size_t at, const Options& o, const std::string& cmd) {
    const bool rx = o.flags.count("--all-rx"), tx = o.flags.count("--all-tx");
    if (rx && tx) throw Usage{cmd + ": give --all-rx or --all-tx, not both"};
    if (rx || tx) return {{"role", rx ? "rx" : "tx"}};
    if (a.size() <= at) throw Usage{cmd + ": name a device or give --all-rx or --all-tx"};
    return {{"device", Number(a[at], "the device", 16777215)}};
}

// A running program may have another working directory, so a relative path sent to it could name
// another file. From /home/u, "x/../a.bin" becomes /home/u/a.bin; the ".." is resolved in the text
// alone, without following links. If the current folder cannot be found the path is returned as it
// was.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// Asks for the jobs' progress about five times a second until none is busy, the time is up or a
// request is refused. jobs must not be empty: an empty list has nothing to wait for, and the
// terminal line below drops two leading characters that only an entry provides. Running out of
// time does not cancel the upgrades.
int WaitForJobs(Link& link, const std::vector<uint64_t>& jobs, const Options& o) {
    const bool tty = isatty(STDERR_FILENO) && !o.json;
    const long timeout = TimeoutSeconds(o, 600);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    // What was last printed for each job. A new job starts as an empty stage and tenth 0, so its
    // first named stage prints a line.
    std::map<uint64_t, std::string> lastPhase;
    std::map<uint64_t, int> lastTenth;
    json request = {{"request", "progress"}, {"jobs", jobs}};
    for (;;) {
        json reply = link.Call(request);
        if (!reply.value("ok", false)) return Report(reply, o, nullptr);
        bool busy = false, failed = false;
        std::string bar;
        for (const json& u : reply["upgrades"]) {
            const uint64_t job = u["job"];
            const std::string stage = u.value("stage", "");
            const int percent = u.value("percent", 0);
            // A job that ended other than confirmed marks the whole run as failed but does not cut
            // it short: the loop goes on until the remaining jobs are done too.
            if (!u.value("done", false)) busy = true;
            else if (stage != "confirmed") failed = true;
            if (tty) {
                // Stage changes and each new tenth print a line, so logs stay short: from 37 to 39
                // percent both give 3 and nothing is printed, at 40 the tenth is 4 and a line
                // appears.
                bar += "  device " + Str(u, "device") + ": " + Str(u, "text");
            } else if (stage != lastPhase[job] || percent / 10 != lastTenth[job]) {
                std::printf("job %s device %s %s %d%% %s\n", Str(u, "job").c_str(), Str(u, "device").c_str(),
                            stage.c_str(), percent, Str(u, "text").c_str());
                std::fflush(stdout);
            }
            lastPhase[job] = stage;
            lastTenth[job] = percent / 10;
        }
        // The carriage return goes back to the start of the line and the escape sequence clears
        // what is left of it, so a shorter text leaves no remains of a longer one. substr drops
        // the two spaces that start the first entry.
        if (tty) std::fprintf(stderr, "\r%s\033[K", bar.substr(2).c_str());
        // Checked before the clock, so upgrades that have ended by the last poll are reported with
        // their outcome and not as a time-out.
        if (!busy) {
            if (tty) std::fprintf(stderr, "\n");
            if (o.json) {
                std::printf("%s\n", reply.dump().c_str());
            } else {
                size_t confirmed = 0;
                for (const json& u : reply["upgrades"]) confirmed += u.value("stage", "") == "confirmed";
                std::printf("%zu of %zu upgrades confirmed\n", confirmed, reply["upgrades"].size());
            }
            return failed ? kRefused : kOk;
        }
        if (std::chrono::steady_clock::now() > end) {
            if (tty) std::fprintf(stderr, "\n");
            std::fprintf(stderr, "jytq: the upgrade did not end within %ld s\n", timeout);
            return kTimedOut;
        }
        std::this_thread::sleep_for(200ms);
    }
}

void PrintImport(const json& reply) {
    for (const json& r : reply["records"]) {
        for (const json& q : r["questions"]) {
            // Only an "existing" question is printed with its caption; the other kind is printed
            // from its instruction, whose line breaks become spaces so that each answered question
            // stays on one line.
            if (q["question"] == "existing")
                std::printf("  asked: %s (%s) -> %s\n", Str(q, "text").c_str(), Str(q, "caption").c_str(),
                            Str(q, "answer").c_str());
            else {
                std::string text = Str(q, "instruction");
                for (auto& c : text)
                    if (c == '\n') c = ' ';
                std::printf("  asked: %s -> %s\n", text.c_str(), Str(q, "answer").c_str());
            }
        }
        const std::string outcome = r["outcome"];
        if (outcome == "skipped") {
            std::printf("%s \"%s\": skipped, %s\n", Str(r, "kind").c_str(), Str(r, "name").c_str(),
                        Str(r, "reason").c_str());
        } else {
            // The clauses are added in a fixed order: outcome and wall number, the new name, the
            // receivers left out, then the receivers taken from each other wall. Those that do not
            // apply to the record are absent.
            std::string how = outcome + " as wall " + Str(r, "wall");
            if (r.value("renamed", false)) how += ", renamed to \"" + Str(r, "storedName") + "\"";
            if (r.contains("leftOut")) {
                std::string left;
                for (const json& s : r["leftOut"]) left += " " + s.get<std::string>();
                how += ", without receivers" + left + " (not applied)";
            }
            if (r.contains("tookFrom"))
                for (const json& t : r["tookFrom"]) {
                    std::string ids;
                    for (const json& s : t["receivers"]) ids += " " + s.get<std::string>();
                    how += ", took" + ids + " from \"" + Str(t, "name") + "\"";
                }
            std::printf("%s \"%s\": %s\n", Str(r, "kind").c_str(), Str(r, "name").c_str(), how.c_str());
        }
    }
}

void PrintInspect(const json& x) {
    std::printf("image    %s (%s bytes)\nheader   jyt-os block at offset %s\nversion  %s (word %s)\n"
                "vendor   %s\nproduct  %s\n",
                Str(x, "image").c_str(), Str(x, "size").c_str(), Str(x, "headerOffset").c_str(),
                Str(x, "version").c_str(), Str(x, "versionWord").c_str(), Str(x, "vendor").c_str(),
                Str(x, "product").c_str());
    // The devices are optional in the reply: a file examined without a program has none to report
    // on.
    if (x.contains("devices"))
        for (const json& d : x["devices"])
            std::printf("device   %s (%s, firmware %s): %s\n", Str(d, "device").c_str(), Str(d, "role").c_str(),
                        Str(d, "firmware").c_str(), Str(d, "result").c_str());
}

void PrintRemembered(const json& x) {
    for (const char* role : {"rx", "tx"}) {
        // The reply is const here, where operator[] does not add a missing key; "rx", "tx" and
        // "heldBack" have to be in the reply. The fields read through value() may be absent.
        const json& image = x[role];
        std::string what = "none";
        if (image.value("remembered", false)) {
            what = Str(image, "file") + " (" + Str(image, "version") + ")";
            // Marked as missing only when the reply says outright that the file does not exist; a
            // reply without "exists" counts as present.
            if (!image.value("exists", true)) what += ", missing";
        }
        // The width of 13 and the space after it put the value in the fifteenth column, which the
        // fixed labels "automatic" and "held back" below match with their five spaces.
        std::printf("%-13s %s\n", std::string(role) == "rx" ? "receivers" : "transmitters", what.c_str());
    }
    std::printf("automatic     %s\n", x.value("automatic", true) ? "on" : "off");
    for (const json& h : x["heldBack"])
        std::printf("held back     %s from %s\n", Str(h, "device").c_str(), Str(h, "image").c_str());
}

// upgrade --dry-run: what each device would say to the image (inspect) and
// who would be upgraded along; nothing is queued.
int DryRunUpgrade(Link& link, const json& r, const Options& o) {
    json x = link.Call({{"request", "inspect"}, {"image", r["image"]}});
    if (!x.value("ok", false)) return Report(x, o, nullptr);
    json remembered = link.Call({{"request", "remembered"}});
    const bool automatic = remembered.value("automatic", true);
    const bool remember = r.value("remember", true);
    // For a single device the role is still unknown and is looked up in the inspect reply, because
    // the others that might be upgraded along are those of the same role. An unknown device leaves
    // it empty.
    std::string role = r.contains("role") ? r["role"].get<std::string>() : "";
    if (!role.empty() || r.contains("device")) {
        for (const json& d : x["devices"])
            if (r.contains("device") && d["device"] == r["device"]) role = d["role"];
    }
    size_t upgraded = 0, along = 0, named = 0;
    // Splits the devices of the role into the named ones, which get a line each, and the rest,
    // which are only counted. With receivers 5, 6 and 7 all accepting the image, 5 named and 7
    // held back from this image, it prints that 5 would be upgraded and ends with along at 1, for
    // device 6.
    for (const json& d : x["devices"]) {
        if (d["role"] != role) continue;
        const bool target = r.contains("role") || d["device"] == r["device"];
        const bool accepted = d["result"] == "accepted";
        if (target) {
            ++named;
            if (accepted) {
                ++upgraded;
                std::printf("would upgrade %s (firmware %s to %s)\n", Str(d, "device").c_str(), Str(d, "firmware").c_str(),
                            Str(x, "version").c_str());
            } else {
                std::printf("would leave out %s: %s\n", Str(d, "device").c_str(), Str(d, "result").c_str());
            }
            continue;
        }
        bool held = false;
        // Being held back applies to a pair of device and image, so a device held back from
        // another image still counts.
        for (const json& h : remembered.value("heldBack", json::array()))
            held |= h["device"] == d["device"] && h["image"] == r["image"];
        along += accepted && !held;
    }
    if (r.contains("device") && named == 0) {
        std::fprintf(stderr, "jytq: no device %s is known\n", r["device"].dump().c_str());
        return kRefused;
    }
    // Others follow only if all four hold: a named device accepts the image, --only was not given,
    // automatic upgrades are on, and at least one other device would take it.
    if (upgraded && remember && automatic && along)
        std::printf("%zu other %s would be upgraded too (automatically)\n", along,
                    role == "tx" ? "transmitter(s)" : "receiver(s)");
    std::printf("nothing was sent\n");
    // The exit status foretells the real run: 1 when no device would take the image.
    return upgraded ? kOk : kRefused;
}

// walls import --dry-run: the file's records and the answers that would be
// given; the file is read here, nothing is stored.
int DryRunImport(const json& r, const Options&) {
    // Works on the file alone, without a socket, a store or a lock. It therefore cannot say which
    // walls have a stored twin or a conflict and prints only the answers that would be given.
    std::vector<uint8_t> bytes;
    const std::string file = r["file"];
    switch (jyt::manage::ReadImportFile(file, &bytes)) {
    case jyt::manage::ImportFileStatus::Unreadable: std::fprintf(stderr, "jytq: the file %s cannot be read\n", file.c_str()); return kRefused;
    case jyt::manage::ImportFileStatus::Empty: std::fprintf(stderr, "jytq: the file %s is empty\n", file.c_str()); return kRefused;
    case jyt::manage::ImportFileStatus::TooLarge: std::fprintf(stderr, "jytq: the file %s is larger than 64 MiB\n", file.c_str()); return kRefused;
    case jyt::manage::ImportFileStatus::Ok: break;
    }
    static const char* kinds[] = {"grid", "mirror", "customized"};
    const size_t n = jyt::manage::ForEachWallRecord(bytes, [](const jyt::manage::WallRecord& w) {
        // The type is checked against the size of kinds before it is used as an index, as it comes
        // from the file. The name does too and goes through ValidUtf8 before it is printed.
        std::printf("would import %s \"%s\"\n", w.type < 3 ? kinds[w.type] : "unknown", jyt::ValidUtf8(w.name).c_str());
    });
    // The defaults repeated here, keep and cancel, are those of the import help; when a default
    // changes, this line has to follow.
    std::printf("%zu record(s); a stored twin would be %s, receivers of other walls: %s; nothing was imported\n", n,
                r.value("existing", "keep") == "replace" ? "replaced" : "kept", r.value("conflicts", "cancel").c_str());
    return n ? kOk : kRefused;
}

// A destructive command: asked on a terminal, done with --yes, refused as bad
// usage otherwise (a script must say --yes).
bool Confirm(const Options& o, const std::string& question) {
    // Looked at before the terminal, so --yes also silences the question for someone sitting at
    // one.
    if (o.flags.count("--yes")) return true;
    // Refuses instead of waiting for an answer that a script would not give. The Usage makes it
    // exit status 2, which tells it apart from a question answered no (status 1).
    if (!isatty(STDIN_FILENO))
        throw Usage{question + " needs --yes without a terminal (--dry-run shows what it would do)"};
    // The question goes to stderr, so redirected output does not swallow it.
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    char line[64] = {};
    // End of input counts as no, and so does an empty line. Only the first character matters:
    // "yes" and "Y" agree.
    if (!std::fgets(line, sizeof line, stdin)) return false;
    return line[0] == 'y' || line[0] == 'Y';
}

// Returned in place of sending the request, so a declined question gives status 1, not 0.
int Declined() {
    std::fprintf(stderr, "jytq: nothing was done\n");
    return kRefused;
}

std::string IdList(const std::vector<uint64_t>& ids) {
    std::string out;
    for (uint64_t id : ids) out += (out.empty() ? "" : " ") + std::to_string(id);
    return out;
}

// Checks the words, builds the JSON request, opens the link and prints the reply, command by
// command. Each branch returns or throws, so the order matters only where conditions overlap, as
// with firmware. Checks of arguments mostly stand before open, so bad usage is found without a
// program running.
int Run(const Options& o) {
    const std::vector<std::string>& a = o.args;
    if (a.empty()) throw Usage{"name a command"};
    const std::string& cmd = a[0];
    // Comes before the check of options and the opening of the link, so help is shown even next to
    // an unknown option and without a program.
    if (o.flags.count("--help")) {
        auto it = kHelp.find(cmd);
        std::fputs(cmd == "token"      ? jytq::kTokenHelp
                   : cmd == "web"      ? jytq::kWebHelp
                   : cmd == "settings" ? jytq::kSettingsHelp
                   : it != kHelp.end() ? it->second.c_str()
                                       : kMainHelp,
                   stdout);
        return kOk;
    }
    // One list serves all commands: it says that an option exists somewhere, not that this command
    // uses it. An option missing here is refused everywhere, so new ones have to be entered, those
    // of the admin and scenes commands included.
    for (const auto& [flag, value] : o.flags) {
        static const char* known[] = {"--watch", "--all-rx", "--all-tx", "--all", "--wait", "--tx", "--hdmi",
                                      "--existing", "--conflicts", "--timeout", "--only", "--rx",
                                      "--yes", "--dry-run", "--running", "--connected", "--format", "--read-only",
                                      "--walls", "--replace", "--after", "--limit"};
        bool ok = false;
        for (const char* k : known) ok |= flag == k;
        if (!ok) throw Usage{"unknown option " + flag};
    }
    // n counts the command words as well: "rename ID NAME" is three. It has to run before a[1],
    // a[2] and so on are read, because those accesses are not checked.
    auto want = [&](size_t n, const char* usage) {
        if (a.size() != n) throw Usage{std::string("usage: jytq ") + usage};
    };

    // Not connected yet. It lives until Run returns, so the callbacks that capture it by reference
    // can still ask Offline() while they print.
    Link link(o);
    // Prints the reason itself, so callers only return kRefused when it gives false.
    auto open = [&](bool offlineOk) {
        if (auto err = link.Open(offlineOk)) {
            std::fprintf(stderr, "jytq: %s\n", err->c_str());
            return false;
        }
        return true;
    };
    // Open, send, report. offlineOk is false unless a caller says otherwise, so a command works on
    // the store without a program only where that was chosen for it.
    auto simple = [&](const json& request, const std::function<void(const json&)>& human, bool offlineOk = false) {
        if (!open(offlineOk)) return kRefused;
        return Report(link.Call(request), o, human);
    };
    // The returned callback holds its own copy of the text, since the one passed in is often a
    // temporary.
    auto done = [](const std::string& text) { return [text](const json&) { std::printf("%s\n", text.c_str()); }; };
    try {
        // An empty result means the word is none of the admin commands, and the branches below go
        // on. Their requests are sent with offlineOk, so they also work on the store when no
        // program runs.
        if (auto status = jytq::RunAdminCommand(a, o.flags, [&](const json& r, const std::function<void(const json&)>& human) {
                return simple(r, human, true);
            }))
            return *status;
    } catch (const std::invalid_argument& e) {
        // The admin commands report bad arguments with the standard exception; turned into Usage
        // it gets the same message form and exit status as the rest.
        throw Usage{e.what()};
    }

    if (cmd == "status") {
        want(1, "status");
        return simple({{"request", "status"}}, [](const json& r) {
            std::printf("JytQoax %s, %s, interface %s (%s), %s receivers, %s transmitters, %s walls\n",
                        Str(r, "version").c_str(), Str(r, "mode").c_str(), Str(r, "interface").c_str(),
                        Str(r, "address").c_str(), Str(r, "receivers").c_str(), Str(r, "transmitters").c_str(),
                        Str(r, "walls").c_str());
        });
    }
    if (cmd == "metrics") {
        want(1, "metrics");
        return simple({{"request", "metrics"}}, [](const json& r) { std::fputs(Str(r, "metrics").c_str(), stdout); });
    }
    if (cmd == "log") {
        want(1, "log [--after N] [--limit N]");
        json r = {{"request", "log"}};
        // Left out of the request when the option is not given, so the default is the program's to
        // choose.
        if (auto it = o.flags.find("--after"); it != o.flags.end()) r["after"] = Number(it->second, "--after", UINT64_MAX);
        if (auto it = o.flags.find("--limit"); it != o.flags.end()) r["limit"] = Number(it->second, "--limit", 2000);
        return simple(r, [](const json& reply) {
            for (const json& line : reply.value("lines", json::array())) {
                const int64_t ms = line.value("time", int64_t(0));
                // The time is in milliseconds: 1700000000123 gives 1700000000 seconds for the
                // calendar part and 123 for the digits after the point.
                const time_t t = time_t(ms / 1000);
                tm local{};
                localtime_r(&t, &local);
                char stamp[32];
                std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
                std::string text = line.value("text", "");
                for (char& c : text)  // a device's text must not steer the terminal
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
                std::printf("%s.%03d %6llu %s\n", stamp, int(ms % 1000), (unsigned long long)line.value("seq", 0ull),
                            text.c_str());
            }
        });
    }
    if (cmd == "devices") {
        want(1, "devices [--json] [--watch]");
        // Opened here and not through simple, because Watch keeps reading from the same connection
        // after its first reply.
        if (!open(false)) return kRefused;
        if (o.flags.count("--watch")) return Watch(link, o);
        return ReportListing(link.Call({{"request", "devices"}}), o, "devices");
    }
    if (cmd == "route") {
        json r = {{"request", "route"}};
        // The two forms differ in their number of words: "route 12 --tx 34" has two, as 34 went
        // with the flag, and "route 12 3" has three. The request carries either "transmitter" or
        // "channel", never both.
        if (o.flags.count("--tx")) {
            want(2, "route RX --tx TX [--hdmi H]");
            r["transmitter"] = Number(o.flags.at("--tx"), "the transmitter", 16777215);
        } else {
            want(3, "route RX CHANNEL [--hdmi H]");
            r["channel"] = Number(a[2], "the channel", 9);
        }
        r["receiver"] = Number(a[1], "the receiver", 16777215);
        // Sent only when given; without the key the receiver's HDMI ID stays as it is.
        if (auto it = o.flags.find("--hdmi"); it != o.flags.end()) r["hdmi"] = Number(it->second, "--hdmi", 15);
        return simple(r, [](const json& x) {
            std::printf("receiver %s shows channel %s (HDMI ID %s)\n", Str(x, "receiver").c_str(), Str(x, "channel").c_str(),
                        Str(x, "hdmi").c_str());
        });
    }
    if (cmd == "rename") {
        want(3, "rename ID NAME");
        // The name is sent as typed; its length is not checked on this side.
        return simple({{"request", "rename"}, {"device", Number(a[1], "the device", 16777215)}, {"name", a[2]}},
                      done("renamed"));
    }
    if (cmd == "identify" || cmd == "audio") {
        want(3, (cmd + " ID on|off").c_str());
        // The command word is also the request's name, so these two words have to stay the same as
        // in the protocol.
        return simple({{"request", cmd}, {"device", Number(a[1], "the device", 16777215)}, {"on", OnOff(a[2])}},
                      done(cmd + " " + a[2]));
    }
    if (cmd == "show-ids") {
        want(2, "show-ids on|off");
        return simple({{"request", "show-ids"}, {"on", OnOff(a[1])}}, done("show-ids " + a[1]));
    }
    if (cmd == "reboot" || cmd == "reset") {
        json r = DeviceOrRole(a, 1, o, cmd);
        // Comes after DeviceOrRole because the expected count depends on its result: two words
        // with an ID, one with a role flag.
        want(r.contains("device") ? 2 : 1, (cmd + " ID|--all-rx|--all-tx").c_str());
        r["request"] = cmd;
        const bool dryRun = o.flags.count("--dry-run");
        // The device list is fetched only when it is needed, for the count in the question or for
        // the dry run. A single device without --dry-run goes straight to sending, without a
        // question.
        if (r.contains("role") || dryRun) {
            if (!open(false)) return kRefused;
            json list = link.Call({{"request", "devices"}});
            if (!list.value("ok", false)) return Report(list, o, nullptr);
            std::vector<uint64_t> ids;
            for (const json& d : list["devices"])
                if (r.contains("device") ? d["device"] == r["device"] : d["role"] == r["role"]) ids.push_back(d["device"]);
            const std::string what = r.contains("role") ? (r["role"] == "rx" ? "receivers" : "transmitters") : "device";
            // Stands before Confirm, so a dry run neither asks nor needs --yes.
            if (dryRun) {
                if (r.contains("device") && ids.empty()) {
                    std::fprintf(stderr, "jytq: no device %s is known\n", r["device"].dump().c_str());
                    return kRefused;
                }
                std::printf("would %s %zu device(s): %s\n", cmd.c_str(), ids.size(), IdList(ids).c_str());
                return kOk;
            }
            const std::string question = (cmd == "reboot" ? "Reboot all " : "Reset all ") + std::to_string(ids.size()) +
                                         " " + what + (cmd == "reset" ? " to their factory defaults?" : "?");
            if (!Confirm(o, question)) return Declined();
        }
        // The request names the role, not the IDs counted above, so the number printed afterwards
        // is taken from the reply and may differ from the one in the question.
        return simple(r, [cmd](const json& x) {
            std::printf("%s sent to %zu device(s)\n", cmd.c_str(), x["devices"].size());
        });
    }
    if (cmd == "wait") {
        const bool running = o.flags.count("--running"), connected = o.flags.count("--connected");
        // True when both options are given and when neither is; exactly one is needed.
        if (running == connected) throw Usage{"usage: jytq wait --running | --connected ID... [--timeout S]"};
        if (running) want(1, "wait --running [--timeout S]");
        std::vector<uint64_t> ids;
        for (size_t i = 1; i < a.size(); ++i) ids.push_back(Number(a[i], "the device", 16777215));
        if (connected && ids.empty()) throw Usage{"usage: jytq wait --connected ID... [--timeout S]"};
        const long timeout = TimeoutSeconds(o, 60);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
        const std::string path = SocketPath(o);
        // Starts as the full list, so a time-out before the first answer names every device as
        // missing.
        std::vector<uint64_t> missing = ids;
        for (;;) {
            // A new client in each round: there may be no program yet, or it may have restarted
            // since the last one. Link is not used, as it would report the first failure and end.
            jyt::control::ControlClient client;
            if (client.Connect(path)) {
                auto status = client.Call({{"request", running ? "status" : "devices"}}, 5s);
                if (status && status->value("ok", false)) {
                    if (running) {
                        std::printf("JytQoax is running\n");
                        return kOk;
                    }
                    missing.clear();
                    // Starts anew on each answer, so all devices have to be connected in the same
                    // reply; one that was seen earlier and dropped out counts as missing again. A
                    // device the program does not list is missing too.
                    for (uint64_t id : ids) {
                        bool live = false;
                        for (const json& d : (*status)["devices"]) live |= d["device"] == id && d.value("connected", false);
                        if (!live) missing.push_back(id);
                    }
                    if (missing.empty()) {
                        std::printf("connected: %s\n", IdList(ids).c_str());
                        return kOk;
                    }
                }
            } else if (client.ConnectErrno() == EACCES) {
                std::fprintf(stderr, "jytq: cannot reach the control socket %s: %s\n", path.c_str(), std::strerror(EACCES));
                return kRefused;
            }
            // Looked at after the attempt, so at least one is made. A call may itself take up to
            // five seconds, and the command can run past its time-out by that much.
            if (std::chrono::steady_clock::now() >= end) {
                if (running) std::fprintf(stderr, "jytq: no JytQoax answered within %ld s\n", timeout);
                else std::fprintf(stderr, "jytq: not connected within %ld s: %s\n", timeout, IdList(missing).c_str());
                return kTimedOut;
            }
            std::this_thread::sleep_for(200ms);
        }
    }
    if (cmd == "upgrade") {
        json r = DeviceOrRole(a, 1, o, cmd);
        // The place of the image depends on the form: "upgrade 5 fw.bin" has it at index 2 and
        // three words, "upgrade --all-rx fw.bin" at index 1 and two words.
        const size_t imageAt = r.contains("device") ? 2 : 1;
        want(imageAt + 1, "upgrade ID|--all-rx|--all-tx IMAGE [--wait]");
        r["request"] = "upgrade";
        r["image"] = Absolute(a[imageAt]);
        // Sent only as false; without the key an accepted image is remembered, which DryRunUpgrade
        // assumes as well.
        if (o.flags.count("--only")) r["remember"] = false;
        if (!open(false)) return kRefused;
        if (o.flags.count("--dry-run")) return DryRunUpgrade(link, r, o);
        json reply = link.Call(r);
        const bool wait = o.flags.count("--wait");
        // Serves both the plain command and the start of --wait. "skipped" and "others" may be
        // missing from the reply, "jobs" may not.
        auto queued = [](const json& x) {
            for (const json& j : x["jobs"])
                std::printf("job %s: upgrade of %s queued\n", Str(j, "job").c_str(), Str(j, "device").c_str());
            if (x["jobs"].empty()) std::printf("no device to upgrade\n");
            for (const json& s : x.value("skipped", json::array()))
                std::printf("device %s left out: %s\n", Str(s, "device").c_str(), Str(s, "result").c_str());
            if (x.contains("others") && !Str(x["others"], "text").empty())
                std::printf("%s\n", Str(x["others"], "text").c_str());
        };
        // A refusal ends here even with --wait, as there are no jobs to follow.
        if (!reply.value("ok", false) || !wait) return ReportListing(reply, o, "upgrade", queued);
        if (!o.json) queued(reply);
        std::vector<uint64_t> jobs;
        for (const json& j : reply["jobs"]) jobs.push_back(j["job"]);
        if (jobs.empty()) {
            std::printf("no device to upgrade\n");
            return kOk;
        }
        return WaitForJobs(link, jobs, o);
    }
    if (cmd == "progress") {
        json r = {{"request", "progress"}};
        // Without job numbers the key is left out, which asks for every upgrade; an empty list is
        // not sent.
        if (a.size() > 1) {
            r["jobs"] = json::array();
            for (size_t i = 1; i < a.size(); ++i) r["jobs"].push_back(Number(a[i], "the job", UINT64_MAX));
        }
        if (!open(false)) return kRefused;
        return ReportListing(link.Call(r), o, "progress");
    }
    if (cmd == "cancel") {
        want(2, "cancel JOB");
        return simple({{"request", "cancel"}, {"job", Number(a[1], "the job", UINT64_MAX)}}, done("cancelled"));
    }
    if (cmd == "walls") {
        if (a.size() == 1) return open(true) ? ReportListing(link.Call({{"request", "walls"}}), o, "walls") : kRefused;
        const std::string& sub = a[1];
        if (sub == "apply") {
            want(3, "walls apply N");
            return simple({{"request", "apply"}, {"wall", Number(a[2], "the wall", 254)}}, done("applied"));
        }
        if (sub == "bind") {
            want(4, "walls bind N TX");
            return simple({{"request", "bind"},
                           {"wall", Number(a[2], "the wall", 254)},
                           {"transmitter", Number(a[3], "the transmitter", 16777215)}},
                          done("bound and applied"));
        }
        if (sub == "delete") {
            json r = {{"request", "delete-walls"}};
            if (o.flags.count("--all")) {
                // With --all the count allows no wall numbers, so "walls delete 3 --all" is bad
                // usage instead of deleting everything.
                want(2, "walls delete N...|--all");
                r["all"] = true;
            } else {
                if (a.size() < 3) throw Usage{"usage: jytq walls delete N...|--all"};
                r["walls"] = json::array();
                for (size_t i = 2; i < a.size(); ++i) r["walls"].push_back(Number(a[i], "the wall", 254));
            }
            const bool dryRun = o.flags.count("--dry-run");
            // Only --all asks a question; walls given by number are deleted without one. The list
            // of stored walls is needed for the count in the question and for the names in the dry
            // run.
            if (r.contains("all") || dryRun) {
                if (!open(true)) return kRefused;
                json list = link.Call({{"request", "walls"}});
                if (!list.value("ok", false)) return Report(list, o, nullptr);
                std::vector<uint64_t> numbers;
                std::string named;
                for (const json& w : list["walls"]) {
                    bool chosen = r.contains("all");
                    if (!chosen)
                        for (const json& n : r["walls"]) chosen |= n == w["wall"];
                    if (!chosen) continue;
                    numbers.push_back(w["wall"]);
                    named += (named.empty() ? "" : ", ") + Str(w, "wall") + " \"" + Str(w, "name") + "\"";
                }
                if (dryRun) {
                    if (!r.contains("all") && numbers.size() != r["walls"].size()) {
                        std::fprintf(stderr, "jytq: not every wall named is stored; nothing would be deleted\n");
                        return kRefused;
                    }
                    std::printf("would delete %zu wall(s)%s%s\n", numbers.size(), named.empty() ? "" : ": ", named.c_str());
                    return kOk;
                }
                // The number shown is that of the stored walls just listed, while the request
                // itself says "all" and carries no numbers.
                if (!Confirm(o, "Delete all " + std::to_string(numbers.size()) +
                                    " walls (their receivers return to stand-alone operation)?"))
                    return Declined();
            }
            return simple(r, [&link](const json& x) {
                // On the store alone the walls vanish from the file but the receivers are not
                // told, so the text says so. Offline() has its value by then, because the callback
                // runs after the call.
                std::printf("deleted %zu wall(s)%s\n", x["deleted"].size(),
                            link.Offline() ? " from the store (no program runs: no receiver was released)" : "");
            }, true);
        }
        if (sub == "export") {
            want(3, "walls export FILE");
            // The path is made absolute because the program, not jytq, writes the file when one
            // runs.
            return simple({{"request", "export"}, {"file", Absolute(a[2])}}, [](const json& x) {
                std::printf("%s walls, %s bytes written to %s\n", Str(x, "walls").c_str(), Str(x, "bytes").c_str(),
                            Str(x, "file").c_str());
            }, true);
        }
        if (sub == "import") {
            want(3, "walls import FILE [--existing replace|keep] [--conflicts ignore|replace|cancel]");
            json r = {{"request", "import"}, {"file", Absolute(a[2])}};
            if (auto it = o.flags.find("--existing"); it != o.flags.end()) {
                // Checked here so that a mistyped answer is bad usage (status 2) and comes before
                // the question and the opening of the link. An option not given is left out of the
                // request.
                if (it->second != "replace" && it->second != "keep")
                    throw Usage{"--existing is replace or keep, not " + it->second};
                r["existing"] = it->second;
            }
            if (auto it = o.flags.find("--conflicts"); it != o.flags.end()) {
                if (it->second != "ignore" && it->second != "replace" && it->second != "cancel")
                    throw Usage{"--conflicts is ignore, replace or cancel, not " + it->second};
                r["conflicts"] = it->second;
            }
            // Before the question and before open: the dry run needs neither an answer nor the
            // store.
            if (o.flags.count("--dry-run")) return DryRunImport(r, o);
            // Only replacing asks, since keeping leaves the stored walls as they are. A no comes
            // before the link is opened, so nothing has been contacted.
            if (r.value("existing", "") == "replace" &&
                !Confirm(o, "Import " + a[2] + " and replace the stored walls it holds again?"))
                return Declined();
            if (!open(true)) return kRefused;
            const json reply = link.Call(r);
            // A file without records is a successful reply but a failed import for a script, so it
            // becomes status 1. The JSON line is printed here because Report is not reached.
            if (reply.value("ok", false) && reply["records"].empty()) {
                if (o.json) std::printf("%s\n", reply.dump().c_str());
                std::fprintf(stderr, "jytq: %s holds no wall record; nothing was imported\n", Str(reply, "file").c_str());
                return kRefused;
            }
            return Report(reply, o, [&link](const json& x) {
                PrintImport(x);
                if (link.Offline()) std::printf("(no program runs: the store was changed, no receiver was configured)\n");
            });
        }
        throw Usage{"unknown walls command " + sub};
    }
    if (cmd == "scenes") {
        // The callback gives RunScenes its only way to the program; an empty result means the link
        // did not open and the reason has already been printed.
        return jytq::RunScenes(a, o.flags, o.json, [&](const json& request, bool offlineOk) -> std::optional<json> {
            if (!open(offlineOk)) return std::nullopt;  // one request per scenes command
            return link.Call(request);
        });
    }
    // This and the next two words are tested before the general firmware branch, which takes
    // anything but "inspect" as bad usage.
    if (cmd == "firmware" && a.size() >= 2 && a[1] == "remembered") {
        want(2, "firmware remembered");
        return open(true) ? ReportListing(link.Call({{"request", "remembered"}}), o, "remembered", PrintRemembered) : kRefused;
    }
    if (cmd == "firmware" && a.size() >= 2 && a[1] == "forget") {
        want(2, "firmware forget [--rx|--tx]");
        const bool rx = o.flags.count("--rx"), tx = o.flags.count("--tx");
        if (rx && tx) throw Usage{"firmware forget: give --rx or --tx, not both (neither: both roles)"};
        json r = {{"request", "forget"}};
        // Without either flag the request has no role, which stands for both. A bare --tx gets
        // this far without a value thanks to its special case in ParseArgs.
        if (rx || tx) r["role"] = rx ? "rx" : "tx";
        return simple(r, [](const json& x) {
            if (x["forgotten"].empty()) std::printf("no image was remembered\n");
            for (const json& role : x["forgotten"])
                std::printf("the %s image is forgotten\n", role == "tx" ? "transmitter" : "receiver");
        }, true);
    }
    if (cmd == "firmware" && a.size() >= 2 && a[1] == "automatic") {
        want(3, "firmware automatic on|off");
        return simple({{"request", "auto-upgrade"}, {"on", OnOff(a[2])}}, done("automatic upgrades " + a[2]), true);
    }
    if (cmd == "firmware") {
        if (a.size() != 3 || a[1] != "inspect")
            throw Usage{"usage: jytq firmware inspect IMAGE | remembered | forget [--rx|--tx] | automatic on|off"};
        json r = {{"request", "inspect"}, {"image", Absolute(a[2])}};
        // The file alone needs no program; a running one also says what its devices would do.
        const std::string path = SocketPath(o);
        // Connects directly and not through Link::Open, which would want the lock and the store
        // that looking at a file does not need. Any failure to connect leads to the local answer,
        // even one that Open would report, and --store skips the program altogether.
        if (!o.storePath.empty() || !link.Client().Connect(path)) {
            jyt::control::SetMode(jyt::control::Mode::Offline);
            jyt::control::Session session;
            return ReportListing(json::parse(jyt::control::HandleLine(jyt::control::Dump(r), session)), o, "inspect",
                                 PrintInspect);
        }
        return ReportListing(link.Call(r), o, "inspect", PrintInspect);
    }
    // Reached when no branch above knew the word; RunAdminCommand has had its turn by then.
    throw Usage{"unknown command " + cmd};
}

}  // namespace

// Parses, answers what needs no command and leaves the rest to Run. Usage is the one exception
// caught here, and both ParseArgs and Run throw it.
int main(int argc, char** argv) {
    try {
        Options o = ParseArgs(argc, argv);
        // Only without a command word; after one, --version goes to Run, which does not know it as
        // an option.
        if (o.args.empty() && o.flags.count("--version")) {
            std::printf("jytq %s\n", jyt::ProgramVersion().c_str());
            return kOk;
        }
        // Help that was asked for goes to stdout with status 0. A call without any words gets the
        // same text on stderr with status 2, so a script that lost its arguments does not take it
        // for output. With options but no command, as in "jytq --json", Run asks for a command
        // instead.
        if (o.args.empty() && (o.flags.count("--help") || argc == 1)) {
            std::fputs(kMainHelp, argc == 1 ? stderr : stdout);
            return argc == 1 ? kUsage : kOk;
        }
        return Run(o);
    } catch (const Usage& u) {
        std::fprintf(stderr, "jytq: %s\nTry 'jytq --help'.\n", u.message.c_str());
        return kUsage;
    }
}
