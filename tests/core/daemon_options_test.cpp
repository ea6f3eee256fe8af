// SPDX-License-Identifier: GPL-3.0-or-later
// jytqoaxd's command line with its settings file: the file's lines go through
// the headless mode's own parser, and the command line wins over the file.
#include "app/daemon_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Owns one settings file on disk from construction to destruction. A copy would hold the same
// path, and whichever copy died first would delete the file under the other.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& text) {
        // mkstemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/jytconf.XXXXXX";
        const int fd = mkstemp(name);
        // The descriptor served only to create the file under a unique name; the text is written
        // through the path below.
        if (fd >= 0) close(fd);
        path = name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // it, so the parser finds the whole text.
        std::ofstream(path, std::ios::binary) << text;
    }
    ~TempFile() { std::filesystem::remove(path); }
};

}  // namespace

// Each row becomes a real file that is parsed through --config, and then either the error or the
// resulting options are compared, never both.
TEST(DaemonOptions, SettingsFileAndCommandLine) {
    struct Case {
        const char* what;
        std::string file;               // the settings file's text
        std::vector<std::string> args;  // the command line, after --config FILE
        // Expected values after a good parse; rows that expect an error leave them empty and they
        // are not compared.
        std::string interfaceName, controlSocket;
        std::string error;              // a part of the error; empty: none
    } cases[] = {
        {"good keys with comments, blanks and spaces",
         "# the extenders' side\n\n  interface =  lab0  \ncontrol-socket=/run/j/control.sock\n", {}, "lab0",
         "/run/j/control.sock", ""},
        {"windows line ends", "interface = lab0\r\n", {}, "lab0", "", ""},
        {"an empty file", "", {}, "", "", ""},
        {"the last line of a key counts", "interface = eth1\ninterface = lab0\n", {}, "lab0", "", ""},
        {"the command line wins", "interface = eth1\ncontrol-socket = /run/j.sock\n", {"--interface", "lab0"},
         "lab0", "/run/j.sock", ""},
        {"the command line wins, written with =", "interface = eth1\n", {"--interface=lab0"}, "lab0", "", ""},
        {"unknown key", "interface = lab0\ncolour = red\n", {}, "", "", ":2: unknown setting colour"},
        {"a line that is no setting", "interface lab0\n", {}, "", "", ":1: expected key = value"},
        {"a key written as an option", "--interface = lab0\n", {}, "", "", ":1: a key is a long option"},
        {"an upper-case key", "Interface = lab0\n", {}, "", "", ":1: a key is a long option"},
        {"bad value", "control-socket = control.sock\n", {}, "", "", ":1: --control-socket needs an absolute path"},
        {"no value", "interface =\n", {}, "", "", ":1: interface needs a value"},
        {"a value that is an option", "interface = --help\n", {}, "", "", ":1: interface: a value does not start"},
        {"the command line alone is no setting", "help = yes\n", {}, "", "", ":1: unknown setting help"},
        {"no file in a file", "config = /etc/other.conf\n", {}, "", "", ":1: unknown setting config"},
        {"the command line's own faults stay its own", "interface = lab0\n", {"--bogus"}, "", "",
         "unknown argument: --bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(c.file);
        std::vector<std::string> args{"--config", file.path};
        // The row's own arguments come after --config, yet they still override the file, which the
        // two rows with eth1 in the file and lab0 here show.
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string used;
        const jyt::ProgramOptions o = jyt::ParseDaemonOptions(args, &used);
        // Checked before the error is looked at, because the path has to be reported for a file
        // that fails to parse as well.
        EXPECT_EQ(used, file.path);
        if (!c.error.empty()) {
            EXPECT_NE(o.error.find(c.error), std::string::npos) << o.error;
            // A line's fault names the file and the line.
            if (c.error[0] == ':') {
                // rfind with position 0 matches only at the start, so the message has to begin
                // with the path. The row above with "--bogus" has no leading colon and skips this
                // check.
                EXPECT_EQ(o.error.rfind(file.path + ":", 0), 0u) << o.error;
            }
            continue;
        }
        EXPECT_EQ(o.error, "");
        // No row passes --headless, so the parser has to set this by itself.
        EXPECT_TRUE(o.headless);
        EXPECT_EQ(o.interfaceName, c.interfaceName);
        EXPECT_EQ(o.controlSocket, c.controlSocket);
    }
}

// Covers --config as an option: absent, without a value, unreadable, repeated, or combined with
// --help. The parser is called without its second argument here, so the used path is not asked
// for.
TEST(DaemonOptions, ConfigOptionItself) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // a part of it; empty: none
        // Compared only in rows that expect no error.
        bool help;
    } cases[] = {
        {{}, "", false},  // no file: the headless defaults
        {{"--interface", "lab0"}, "", false},
        {{"--config"}, "--config needs a file", false},
        {{"--config="}, "--config needs a file", false},
        {{"--config", "/nonexistent/jytqoax.conf"}, "cannot read /nonexistent/jytqoax.conf", false},
        {{"--config", "/a.conf", "--config", "/b.conf"}, "--config is given once", false},
        // --help and --version read no file, so they work with a broken one.
        {{"--config", "/nonexistent/jytqoax.conf", "--help"}, "", true},
        {{"--headless"}, "", false},  // accepted: it is the only mode
    };
    for (const Case& c : cases) {
        std::string joined;
        // Used only in failure messages, to show which command line was parsed.
        for (const std::string& a : c.args) joined += a + " ";
        const jyt::ProgramOptions o = jyt::ParseDaemonOptions(c.args);
        if (c.error.empty()) {
            EXPECT_EQ(o.error, "") << joined;
            EXPECT_TRUE(o.headless) << joined;
            EXPECT_EQ(o.help, c.help) << joined;
        } else {
            EXPECT_NE(o.error.find(c.error), std::string::npos) << joined << ": " << o.error;
        }
    }
    // A folder or a FIFO is no settings file (a FIFO must not stall the
    // start); neither is a huge one.
    EXPECT_NE(jyt::ParseDaemonOptions({"--config", "/tmp"}).error.find("is not a file"), std::string::npos);
    // The process id keeps two test runs on one machine from using the same name; mkfifo fails if
    // the name already exists.
    const std::string fifo = "/tmp/jytconf-fifo." + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // parser that opened it that way before looking at its type would hang this test and not
    // merely fail it.
    EXPECT_NE(jyt::ParseDaemonOptions({"--config", fifo}).error.find("is not a file"), std::string::npos);
    std::filesystem::remove(fifo);
    // 2u << 20 is 2,097,152 bytes, twice the limit. The text is one long comment line, so its size
    // is the only thing to object to.
    TempFile huge(std::string(2u << 20, '#'));
    EXPECT_NE(jyt::ParseDaemonOptions({"--config", huge.path}).error.find("larger than 1 MiB"), std::string::npos);
}

TEST(DaemonOptions, HelpListsTheHeadlessOptions) {
    const std::string help = jyt::DaemonHelpText();
    // Position 0 makes this a test of how the text begins, not of whether the usage line occurs
    // somewhere.
    EXPECT_EQ(help.rfind("Usage: jytqoaxd [--config FILE]", 0), 0u);
    for (const char* option : {"--config FILE", "--interface NAME", "--control-socket PATH", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // The option is accepted but not listed. The two leading spaces look for it as an indented
    // entry, so a mention inside a sentence would not fail this.
    EXPECT_EQ(help.find("  --headless"), std::string::npos);
    EXPECT_EQ(help.find("(with --headless)"), std::string::npos);
}
