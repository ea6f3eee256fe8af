#include "walls/ui/wall_clock.h"

namespace jyt::ui {
namespace {
WallClock g_clock;
}

void SetWallClock(WallClock clock) { g_clock = std::move(clock); }

model::ClockReading ReadWallClock() { return g_clock ? g_clock() : model::ReadLocalClock(); }

}  // namespace jyt::ui
