// The standard wall editor's page state: it outlives the page (which is made
// anew on every visit) and is read by the drag hooks and the cell pop-up menu.
#pragma once

#include <array>
#include <cstdint>

#include "model/wall_record.h"

namespace jyt::ui {

struct StandardWallState {
    // StationID per cell index (0 = empty); cells beyond across x lines keep
    // their receiver until the page closes.
    std::array<uint32_t, model::kMaxCells> cells{};
    // The cells as loaded from the stored wall (all 0 for a new wall).
    std::array<uint32_t, model::kMaxCells> loaded{};
    int across = 1;  // cells per line, stored as Rows
    int lines = 1;   // number of lines, stored as Columns
    bool composing = false;  // a new wall is being composed
    bool saved = false;      // Save ran: leaving the page keeps the membership
};
StandardWallState& StandardWallStateRef();

// True when the StationID sits in one of the 25 cells (0 never does).
bool InStandardCells(uint32_t stationId);

}  // namespace jyt::ui
