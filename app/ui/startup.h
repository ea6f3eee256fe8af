// SPDX-License-Identifier: GPL-3.0-or-later
// The program's lifetime: start-up in its fixed order, the message loop, shutdown.
#pragma once

#include <functional>

#include "app/command_line.h"
#include "app/lifetime.h"

class QObject;

namespace jyt::ui {

using jyt::kStartTimerMs;  // the start timer's period, shared with the headless mode

// The start timer: onFire runs once on context's thread, never before ms have
// passed (a precise timer; a coarse one fires up to 5 % early).
void ArmStartTimer(QObject* context, std::function<void()> onFire, int ms = kStartTimerMs);

// Runs the program; returns its exit code. A second copy returns 0 at once,
// and so does a start cancelled in the interface dialog.
int RunProgram(int argc, char** argv, const ProgramOptions& options = {});

}  // namespace jyt::ui
