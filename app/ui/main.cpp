#include <cstdio>

#include "app/command_line.h"
#include "app/headless.h"
#include "app/ui/startup.h"

int main(int argc, char** argv) {
    const jyt::ProgramOptions options = jyt::ParseProgramOptions(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "JytQoax: %s\nTry 'JytQoax --help'.\n", options.error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(jyt::ProgramHelpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(jyt::ProgramVersionText().c_str(), stdout);
        return 0;
    }
    if (options.headless) return jyt::RunHeadless(options, argv[0]);
    return jyt::ui::RunProgram(argc, argv);
}
