// SPDX-License-Identifier: GPL-3.0-or-later
// Undoing the deletes of the Management page: before a delete the walls are
// read as stored; Undo stores the walls of the last delete again (under their
// numbers, or the lowest free one when a number was taken since), marks the
// receivers of a grid as its members again and applies the walls that have a
// transmitter. The deletes are kept for the program's lifetime, in memory only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manage/wall_release.h"
#include "model/wall_record.h"

namespace jyt::manage {

// What Undo did to the walls of one delete.
struct UndoResult {
    std::vector<std::string> restored;  // the names of the walls stored again
    int notRestored = 0;                // walls for which no number was free
    int applied = 0;                    // walls applied (those with a transmitter)
    int receivers = 0, sent = 0;        // of the applied walls, as in walls::ApplyResult
};

class DeletedWalls {
public:
    // Reads the walls (those that exist) and deletes them through DeleteWall;
    // with all, the whole Walls key goes as DeleteAllWalls(listed) does. Nothing
    // is kept when no listed wall existed.
    ReleaseResult Delete(const std::vector<uint32_t>& listed, bool all = false);
    bool CanUndo() const { return !deletes_.empty(); }
    // The names of the walls Undo would store again (the last delete).
    std::vector<std::string> UndoNames() const;
    // Stores the walls of the last delete again; nothing when there is none.
    UndoResult Undo();

private:
    struct Wall {
        uint32_t number;
        model::WallValues values;
    };
    std::vector<std::vector<Wall>> deletes_;  // the last delete at the back
};

}  // namespace jyt::manage
