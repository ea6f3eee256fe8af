// The clock the wall editors read when a new wall comes into being (its Date
// and sn). Tests set a fixed reading; nullptr restores the local clock.
#pragma once

#include <functional>

#include "model/wall_record.h"

namespace jyt::ui {

using WallClock = std::function<model::ClockReading()>;
void SetWallClock(WallClock clock);
// One reading of the clock.
model::ClockReading ReadWallClock();

}  // namespace jyt::ui
