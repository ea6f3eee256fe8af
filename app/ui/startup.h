// The program's lifetime: start-up in its fixed order, the message loop, shutdown.
#pragma once

namespace jyt::ui {

// Runs the program; returns its exit code. A second copy returns 0 at once.
int RunProgram(int argc, char** argv);

}  // namespace jyt::ui
