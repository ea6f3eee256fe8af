// SPDX-License-Identifier: GPL-3.0-or-later
#include "walls/ui/wall_clock.h"

namespace jyt::ui {

// Calling an empty std::function throws, so it is tested first.
model::ClockReading ReadWallClock(const WallClock& clock) { return clock ? clock() : model::ReadLocalClock(); }

}  // namespace jyt::ui
