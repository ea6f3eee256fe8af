// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/jytq/admin_commands.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace jytq {

using nlohmann::json;

// The extern declarations in admin_commands.h give these const arrays external linkage; without
// that include they would be local to this file and other files could not link to them.
const char kTokenHelp[] =
    "Usage: jytq token create NAME [--read-only]\n"
    "       jytq token list\n"
    "       jytq token revoke NAME\n"
    "Tokens of the network API (docs/http.md). create prints the new token once:\n"
    "keep it, JytQoax stores only its hash. A --read-only token may only read\n"
    "(devices, walls, upgrades, status, events). revoke refuses the token at once.\n"
    "Names are 1 to 64 of A-Z a-z 0-9 . _ -\n";

// The names listed here are only text: RunAdminCommand passes NAME and VALUE on unchecked, so a
// new setting needs a line here but no change to the command code below.
const char kSettingsHelp[] =
    "Usage: jytq settings\n"
    "       jytq settings set NAME VALUE\n"
    "The network API's and the MQTT bridge's stored settings, used at the\n"
    "program's next start:\n"
    "  listen            ADDR:PORT[,ADDR:PORT...] (empty: no listener)\n"
    "  tls-cert, tls-key absolute paths of the TLS certificate (PEM chain) and key\n"
    "  allow-plain-http  on|off: plain HTTP on an address other than loopback\n"
    "  metrics-public    on|off: /metrics without a token\n"
    "  mqtt              mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (empty: no bridge)\n"
    "  mqtt-ca, mqtt-credentials  absolute paths: the broker's CA (PEM); its user\n"
    "                    and password (two lines, a file of this user alone)\n"
    "  mqtt-client-id, mqtt-prefix, mqtt-site, mqtt-discovery-prefix\n"
    "                    the client ID and topics (defaults jytqoax-SITE, jytqoax,\n"
    "                    the host name, homeassistant)\n"
    "Options of the command line (--listen, --mqtt, ...) win over these.\n";

// The two ways of reading described here are the two branches of AskPassword, chosen by whether
// standard input is a terminal.
const char kWebHelp[] =
    "Usage: jytq web password\n"
    "Sets the password of the web page served by the network API's listener\n"
    "(open http[s]://ADDR:PORT/ in a browser). On a terminal it is asked twice\n"
    "without echo; otherwise one line of standard input is read. At least 8\n"
    "bytes; JytQoax stores only its Argon2id hash.\n";

namespace {

// Callers rely on this not returning: AskPassword dereferences its optionals right after such a
// check.
[[noreturn]] void Usage(const std::string& message) { throw std::invalid_argument(message); }

// The count n includes the command words themselves, so "token revoke NAME" wants 3. Surplus words
// are refused as well as missing ones.
void Want(const std::vector<std::string>& a, size_t n, const char* usage) {
    if (a.size() != n) Usage(std::string("usage: jytq ") + usage);
}

// Expects an object whose values are all strings; get throws on any other type. An empty value
// prints as "-" so the column is never blank.
void PrintSettings(const json& settings) {
    for (const auto& [name, value] : settings.items()) {
        const std::string v = value.get<std::string>();
        std::printf("%-17s %s\n", name.c_str(), v.empty() ? "-" : v.c_str());
    }
}

// One line of standard input, without its line end; echo off on a terminal.
std::optional<std::string> ReadSecretLine(const char* prompt, bool terminal) {
    // Keeps the terminal's settings as they were, to be put back after the read.
    termios old{};
    if (terminal) {
        // The prompt goes to stderr, which leaves stdout to the command's result.
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input typed but not yet read, so keys pressed before the prompt
        // do not become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = bool(std::getline(std::cin, line));
    if (terminal) {
        // Must run whether or not the read succeeded, so it comes before the early return below;
        // otherwise the shell would be left without echo.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::fputs("\n", stderr);
    }
    // Only end of input before any character gives nullopt. An empty line gives an empty string,
    // and a last line without a line end is still accepted.
    if (!got && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Asks a second time only on a terminal, where a typing mistake cannot be seen; piped input is
// read once. The length is not checked here.
std::string AskPassword() {
    const bool terminal = isatty(STDIN_FILENO) == 1;
    std::optional<std::string> first = ReadSecretLine("New web password: ", terminal);
    if (!first) Usage("no password given on standard input");
    if (terminal) {
        std::optional<std::string> again = ReadSecretLine("The same again: ", true);
        if (!again || *again != *first) Usage("the two passwords differ; nothing was changed");
    }
    return *first;
}

}  // namespace

// The words in a start with the command word, and options arrive apart in flags. Each branch
// checks its words, then hands call a request and a lambda that prints the reply; call's exit
// status is the result.
std::optional<int> RunAdminCommand(const std::vector<std::string>& a, const std::map<std::string, std::string>& flags,
                                   const Call& call) {
    if (a.empty()) return std::nullopt;
    const bool readOnly = flags.count("--read-only") > 0;
    // Checked before the command is looked at, so --read-only with a command that is not handled
    // here, such as devices, throws instead of returning nullopt.
    if (readOnly && !(a[0] == "token" && a.size() >= 2 && a[1] == "create"))
        Usage("--read-only is an option of token create");
    if (a[0] == "token") {
        if (a.size() < 2) Usage("usage: jytq token create NAME [--read-only] | list | revoke NAME");
        if (a[1] == "create") {
            Want(a, 3, "token create NAME [--read-only]");
            return call({{"request", "token-create"}, {"name", a[2]}, {"read-only", readOnly}}, [](const json& x) {
                // Only the token goes to stdout and the notice goes to stderr, so a script can
                // capture the token by itself.
                std::printf("%s\n", x.value("token", "").c_str());
                std::fprintf(stderr, "jytq: %s token %s created; it is shown only this once\n",
                             x.value("readOnly", false) ? "read-only" : "full", x.value("name", "").c_str());
            });
        }
        if (a[1] == "list") {
            Want(a, 2, "token list");
            return call({{"request", "tokens"}}, [](const json& x) {
                if (x["tokens"].empty()) std::printf("no tokens\n");
                for (const json& t : x["tokens"])
                    std::printf("%-24s %-9s created %s\n", t.value("name", "").c_str(),
                                t.value("readOnly", false) ? "read-only" : "full", t.value("created", "").c_str());
            });
        }
        if (a[1] == "revoke") {
            Want(a, 3, "token revoke NAME");
            return call({{"request", "token-revoke"}, {"name", a[2]}},
                        [](const json& x) { std::printf("token %s revoked\n", x.value("name", "").c_str()); });
        }
        Usage("unknown token command " + a[1]);
    }
    if (a[0] == "web") {
        if (a.size() != 2 || a[1] != "password") Usage("usage: jytq web password");
        const std::string password = AskPassword();
        return call({{"request", "web-password"}, {"password", password}},
                    [](const json&) { std::printf("web password set\n"); });
    }
    if (a[0] == "settings") {
        if (a.size() == 1) return call({{"request", "settings"}}, [](const json& x) { PrintSettings(x["settings"]); });
        if (a[1] == "set") {
            Want(a, 4, "settings set NAME VALUE");
            return call({{"request", "set-setting"}, {"name", a[2]}, {"value", a[3]}}, [](const json& x) {
                // An empty value is how a setting is cleared, so it is reported as "unset".
                std::printf("%s is %s (from the next start)\n", x.value("name", "").c_str(),
                            x.value("value", "").empty() ? "unset" : x.value("value", "").c_str());
            });
        }
        Usage("usage: jytq settings | settings set NAME VALUE");
    }
    return std::nullopt;
}

}  // namespace jytq
