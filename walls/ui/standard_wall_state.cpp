/*
 * Keeps the editor's one shared state in a function-local static, built on first use, and searches
 * its cells for a receiver.
 */
#include "walls/ui/standard_wall_state.h"

#include <algorithm>

namespace jyt::ui {

StandardWallState& StandardWallStateRef() {
    static StandardWallState state;
    return state;
}

bool InStandardCells(uint32_t stationId) {
    const auto& cells = StandardWallStateRef().cells;
    return stationId != 0 && std::find(cells.begin(), cells.end(), stationId) != cells.end();
}

}  // namespace jyt::ui
