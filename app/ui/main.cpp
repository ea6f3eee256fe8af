// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <filesystem>

#include "app/command_line.h"
#include "app/headless.h"
#include "app/ui/startup.h"

// Parses the command line and takes the first outcome that applies: error, help, version, headless
// run, else the window. A bad option therefore wins over --help.
int main(int argc, char** argv) {
    const jyt::ProgramOptions options = jyt::ParseProgramOptions(argc, argv);
    // The command as it was typed: jytqoax installed, JytQoax in the build folder.
    std::string command = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "";
    // A missing argv[0] or one ending in a slash gives an empty file name, but the hint and help
    // text need one.
    if (command.empty()) command = "JytQoax";
    if (!options.error.empty()) {
        std::fprintf(stderr, "JytQoax: %s\nTry '%s --help'.\n", options.error.c_str(), command.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(jyt::ProgramHelpText(command).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(jyt::ProgramVersionText().c_str(), stdout);
        return 0;
    }
    if (options.headless) return jyt::RunHeadless(options, argv[0]);
    return jyt::ui::RunProgram(argc, argv, options);
}
