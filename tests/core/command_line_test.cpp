// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line.
#include "app/command_line.h"

#include <gtest/gtest.h>

using jyt::ParseProgramOptions;

TEST(CommandLine, OptionsAndBadUsage) {
    // There is no column for the control socket path, so the rows that pass one check whether it
    // is accepted, not which value is stored.
    struct Case {
        std::vector<std::string> args;
        bool headless, help, version;
        // Stays empty when no name is given; "--interface=" with nothing after it must be an error
        // instead.
        std::string interfaceName;
        // True when parsing must leave an error text; its wording is not compared.
        bool error;
    } cases[] = {
        {{}, false, false, false, "", false},
        {{"--headless"}, true, false, false, "", false},
        {{"--headless", "--interface", "eth1"}, true, false, false, "eth1", false},
        {{"--interface=lab0", "--headless"}, true, false, false, "lab0", false},
        {{"--help"}, false, true, false, "", false},
        {{"-h"}, false, true, false, "", false},
        {{"--version"}, false, false, true, "", false},
        {{"--headless", "--interface"}, true, false, false, "", true},
        {{"--headless", "--interface="}, true, false, false, "", true},
        {{"--interface", "eth1"}, false, false, false, "eth1", false},  // the window does not ask
        {{"--bogus"}, false, false, false, "", true},
        {{"extra"}, false, false, false, "", true},
        {{"--headless", "--control-socket", "/run/jytqoax/control.sock"}, true, false, false, "", false},
        {{"--headless", "--control-socket=/tmp/c.sock"}, true, false, false, "", false},
        {{"--headless", "--control-socket", "control.sock"}, true, false, false, "", true},  // relative
        {{"--headless", "--control-socket"}, true, false, false, "", true},
        {{"--control-socket", "/tmp/c.sock"}, false, false, false, "", true},  // the window's is the user's
    };
    for (const Case& c : cases) {
        auto o = ParseProgramOptions(c.args);
        std::string joined;
        // A failure names its row by these arguments, as the loop prints no index.
        for (auto& a : c.args) joined += a + " ";
        EXPECT_EQ(!o.error.empty(), c.error) << joined << o.error;
        // After an error the other fields are unspecified here: {"--headless", "--interface"}
        // lists headless as true, but that value is never compared.
        if (c.error) continue;
        EXPECT_EQ(o.headless, c.headless) << joined;
        EXPECT_EQ(o.help, c.help) << joined;
        EXPECT_EQ(o.version, c.version) << joined;
        EXPECT_EQ(o.interfaceName, c.interfaceName) << joined;
    }
    EXPECT_NE(jyt::ProgramHelpText().find("--headless"), std::string::npos);
    // Installed, the usage line names the command that is typed.
    EXPECT_EQ(jyt::ProgramHelpText("jytqoax").rfind("Usage: jytqoax [--headless", 0), 0u);
    // rfind with position 0 can match only at index 0, so this tests the start of the text without
    // searching the rest; a mismatch gives npos.
    EXPECT_EQ(jyt::ProgramVersionText().rfind("JytQoax ", 0), 0u);
}
