/*
 * Keeps the command line's help as fixed text and picks the right piece for a command word. The
 * overview is a plain array that other files can print directly, while the texts for single
 * commands sit in a map private to this file. HelpText joins the two: it looks the word up in the
 * map and falls back to the overview. Nothing here parses arguments or knows which commands exist,
 * so the texts must be kept in step with the command code by hand.
 */
#include "tools/jytq/help.h"

#include <map>

namespace jytq {

// The adjacent literals are joined into one string, so each line needs its own \n; without it two
// lines run together. Columns are aligned with spaces inside the text, and a description that does
// not fit beside its command starts on the next line at the same column. This text is also what
// HelpText returns for a word without an entry in kHelp, so a command should be listed here even
// when it has a text of its own below. The extern declaration in help.h is what makes this const
// array visible to other files.
const char kMainHelp[] =
    "Usage: jytq [--socket PATH] [--store PATH] COMMAND [ARGS] [--json]\n"
    "Drive JytQoax (window or headless) from scripts and a shell.\n"
    "\n"
    "Commands (jytq COMMAND --help for each):\n"
    "  status                              the running program: mode, interface, counts\n"
    "  devices [--json] [--watch]          list devices; --watch follows changes\n"
    "  route RX CHANNEL | route RX --tx TX [--hdmi H]\n"
    "                                      show a channel (0-9) or a transmitter on a receiver\n"
    "  rename ID NAME                      rename a device (16 characters at most)\n"
    "  identify ID on|off                  show a receiver's StationID on its screen\n"
    "  show-ids on|off                     the same for every receiver\n"
    "  audio ID on|off                     a receiver's audio\n"
    "  reboot ID|--all-rx|--all-tx         reboot one device or all of a role\n"
    "  reset ID|--all-rx|--all-tx          reset to factory defaults\n"
    "  upgrade ID|--all-rx|--all-tx IMAGE [--wait]\n"
    "                                      firmware upgrade; --wait follows it to its end\n"
    "  progress [JOB...]                   the upgrades and how far they are\n"
    "  cancel JOB                          cancel a queued upgrade or stop its send\n"
    "  walls [--json]                      list the stored walls\n"
    "  walls apply N                       apply wall N to its receivers\n"
    "  walls bind N TX                     feed wall N from transmitter TX and apply it\n"
    "  walls delete N...|--all             release the receivers and delete walls\n"
    "  walls export FILE                   write every wall to a wall exchange file (.qoa)\n"
    "  walls import FILE [--existing replace|keep] [--conflicts ignore|replace|cancel]\n"
    "                                      import walls, answering the two questions\n"
    "  firmware inspect IMAGE              header, version, vendor and product of an image\n"
    "\n"
    "Options:\n"
    "  --socket PATH   the control socket (default $XDG_RUNTIME_DIR/JytQoax.control)\n"
    "  --store PATH    work on this store file directly (walls, export, import,\n"
    "                  delete); never point it at the store of a running program\n"
    "  --json          print the program's reply as JSON\n"
    "  --help          this text\n"
    "  --version       jytq's version\n"
    "\n"
    "Commands that reach devices need a running JytQoax and say so when none runs.\n"
    "walls, walls export/import/delete and firmware inspect work on the store\n"
    "($XDG_DATA_HOME/JYT/JytQoax/store.sqlite3) when no program runs.\n"
    "\n"
    "Exit status: 0 success, 1 the request was refused (or no program runs),\n"
    "2 bad usage. The protocol is described in docs/control.md.\n";

// Per-command help texts, by command word.
namespace {

// The key is the first command word alone, so all forms of walls share one entry, as do those of
// firmware. Keys must be unique, since a map keeps one entry per key and would silently lose the
// other text. The words token, settings and web have no entry here; their texts are arrays in
// admin_commands.cpp. The map is filled during static initialisation, so HelpText must not be
// called from another file's static initialiser, which might run earlier.
const std::map<std::string, std::string> kHelp = {
    {"status", "Usage: jytq status [--json]\nThe running program's mode, interface, address and counts.\n"},
    {"devices",
     "Usage: jytq devices [--json] [--watch]\n"
     "Lists every device: StationID, role, name, state, address, channel, HDMI ID,\n"
     "firmware, monitor and wall. --watch prints the list, then one line per change\n"
     "(a device appearing, changing or going away, an upgrade moving on) until\n"
     "interrupted.\n"},
    {"route",
     "Usage: jytq route RX CHANNEL [--hdmi H]\n"
     "       jytq route RX --tx TX [--hdmi H]\n"
     "Shows channel CHANNEL (0-9), or the channel of transmitter TX, on receiver RX.\n"
     "The HDMI ID stays as it is unless --hdmi (0-15) is given.\n"},
    {"rename", "Usage: jytq rename ID NAME\nRenames a device (at most 16 characters and 30 bytes of UTF-8).\n"},
    {"identify", "Usage: jytq identify ID on|off\nShows (or stops showing) a receiver's StationID on its display.\n"},
    {"show-ids", "Usage: jytq show-ids on|off\nIdentify on or off for every receiver.\n"},
    {"audio", "Usage: jytq audio ID on|off\nSwitches a receiver's audio on or off.\n"},
    {"reboot", "Usage: jytq reboot ID|--all-rx|--all-tx\nReboots one device, every receiver or every transmitter.\n"},
    {"reset",
     "Usage: jytq reset ID|--all-rx|--all-tx\nResets one device, every receiver or every transmitter to its factory defaults.\n"},
    {"upgrade",
     "Usage: jytq upgrade ID|--all-rx|--all-tx IMAGE [--wait] [--timeout SECONDS]\n"
     "Queues a firmware upgrade and returns at once with the job numbers. --wait\n"
     "follows the jobs to their end, until each device announced itself again with\n"
     "the image's version (a progress line on a terminal, plain lines otherwise,\n"
     "at most --timeout seconds, default 600); exit status 1 when any upgrade\n"
     "ended otherwise (refused, send failed, old version, no answer, cancelled).\n"},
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
     "store when no program runs.\n"},
    {"firmware",
     "Usage: jytq firmware inspect IMAGE [--json]\n"
     "The image's header block, version, vendor and product IDs, or why every\n"
     "device would refuse it; with a running program also what each known device\n"
     "would say to it.\n"},
};

}  // namespace

// The match is exact and case-sensitive: "route" gives the route text, while "Route", "walls
// apply" and an empty string all give the overview. There is no error result, so a caller that
// must tell an unknown command from a known one has to do that itself.
std::string HelpText(const std::string& command) {
    auto it = kHelp.find(command);
    // The two branches differ in type, so kMainHelp is converted to a std::string here and the
    // caller gets its own copy in both cases.
    return it != kHelp.end() ? it->second : kMainHelp;
}

}  // namespace jytq
