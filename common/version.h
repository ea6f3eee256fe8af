// SPDX-License-Identifier: GPL-3.0-or-later
// The program's version, as the build sets it: the same number for the window,
// the headless mode, the control interface and jytq.
#pragma once

#include <string>

namespace jyt {

std::string ProgramVersion();

}  // namespace jyt
