// SPDX-License-Identifier: GPL-3.0-or-later
#include "manage/wall_undo.h"

#include "walls/apply.h"

namespace jyt::manage {

ReleaseResult DeletedWalls::Delete(const std::vector<uint32_t>& listed, bool all) {
    // All values are read before the first delete, since releasing a grid empties the very cells
    // that Undo has to put back.
    std::vector<Wall> kept;
    for (uint32_t n : listed)
        if (const std::optional<model::StoredWall> stored = model::StoredWall::Read(n))
            kept.push_back({n, stored->Values()});
    ReleaseResult released;
    if (all) {
        released = DeleteAllWalls(listed);
    } else {
        for (uint32_t n : listed) {
            ReleaseResult r;
            if (DeleteWall(n, &r)) released += r;
        }
    }
    // When nothing was kept, the previous delete stays at the back and remains the one Undo works
    // on.
    if (!kept.empty()) deletes_.push_back(std::move(kept));
    return released;
}

std::vector<std::string> DeletedWalls::UndoNames() const {
    std::vector<std::string> names;
    if (deletes_.empty()) return names;
    // A wall stored without a name gives an empty string, so the list still has one entry for each
    // wall.
    for (const Wall& w : deletes_.back()) names.push_back(w.values.name.value_or(std::string()));
    return names;
}

UndoResult DeletedWalls::Undo() {
    UndoResult result;
    if (deletes_.empty()) return result;
    // The delete is taken off the list before its walls are written, so the next Undo goes on to
    // the delete before it, also when some walls here could not be stored.
    const std::vector<Wall> walls = std::move(deletes_.back());
    deletes_.pop_back();
    for (const Wall& w : walls) {
        // A number taken since the delete (a new wall, an import) keeps its wall.
        const std::optional<uint32_t> n = model::WallExists(w.number) ? model::NextWallNumber() : w.number;
        if (!n || model::WriteWall(*n, w.values) == model::WallWrite::kNoKey) {
            ++result.notRestored;
            continue;
        }
        const std::string name = w.values.name.value_or(std::string());
        result.restored.push_back(name);
        // The release cleared the grid's members; a mirror or customized wall
        // keeps its membership in its array.
        if (w.values.type.value_or(model::kStandardWall) == model::kStandardWall) {
            // Texts stored for cells outside the grid give no membership: with 4 cells, k may be 0
            // to 3.
            const size_t cells = model::CellCount(w.values.rows.value_or(0), w.values.columns.value_or(0));
            for (const auto& [k, text] : w.values.cells)
                if (k < cells && !text.empty() && text != "0") model::SetWallMembership(text, name, 1);
        }
        // A missing TxId counts as 0, which means no transmitter; the wall is stored but not
        // applied.
        if (w.values.txId.value_or(0) == 0) continue;
        const walls::ApplyResult applied = walls::ApplyStoredWall(*n);
        ++result.applied;
        result.receivers += applied.receivers;
        result.sent += applied.sent;
    }
    return result;
}

}  // namespace jyt::manage
