// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/version.h"

#ifndef JYT_VERSION
#define JYT_VERSION "unknown"
#endif

namespace jyt {

std::string ProgramVersion() { return JYT_VERSION; }

}  // namespace jyt
