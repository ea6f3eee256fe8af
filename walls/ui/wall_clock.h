// SPDX-License-Identifier: GPL-3.0-or-later
// The clock the wall editors read when a new wall comes into being (its Date
// and sn). The shell hands its clock to the editors it makes; an empty clock
// is the local one. Tests give the shell a fixed reading.
#pragma once

#include <functional>

#include "model/wall_record.h"

namespace jyt::ui {

using WallClock = std::function<model::ClockReading()>;
// One reading of the clock (of the local clock when it is empty).
model::ClockReading ReadWallClock(const WallClock& clock);

}  // namespace jyt::ui
