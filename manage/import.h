// SPDX-License-Identifier: GPL-3.0-or-later
// Wall import: stores each wall of an exchange file as a new wall or in place of
// its stored twin (same wall serial and date), asking the operator through
// ImportQuestions when a twin exists or when receivers of the wall, of any
// kind, already belong to other walls (the twin's own receivers are none). Every wall stored by the normal path is applied
// to its receivers at once and the walls list is refreshed after each one.
//
// Texts from the file are untrusted: a cell text names a device record only
// when it is a plain StationID, and a standard wall whose grid is outside
// 1..5 x 1..5 is skipped with a log line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manage/exchange_file.h"
#include "manage/import_report.h"

namespace jyt::manage {

struct ConflictQuestion {
    // The incoming wall, one line per receiver (StationID, device name, the
    // wall that holds it), then "The same receiver(s) exist.\n".
    std::string instruction;
    std::string content;      // the question (text::kImportConflictQuestion)
    // The three answers with their button texts, in order (Ignore, Replace,
    // Cancel); the first is the default.
    std::array<std::pair<ConflictAnswer, std::string>, 3> buttons;
};

// What the Management page implements.
class ImportQuestions {
public:
    virtual ~ImportQuestions() = default;
    // "The wall exist, replace it ?" (text, caption): Yes = true.
    virtual bool AskReplaceWall(const std::string& text, const std::string& caption) = 0;
    virtual ConflictAnswer AskConflict(const ConflictQuestion& question) = 0;
    // Refill the walls list.
    virtual void RefreshWallsList() = 0;
};

// Answers the questions without asking: the given answer to every existence
// question and every conflict question.
class FixedAnswers : public ImportQuestions {
public:
    FixedAnswers(bool replaceExisting, ConflictAnswer conflictAnswer)
        : replace_(replaceExisting), conflict_(conflictAnswer) {}
    bool AskReplaceWall(const std::string&, const std::string&) override { return replace_; }
    ConflictAnswer AskConflict(const ConflictQuestion&) override { return conflict_; }
    void RefreshWallsList() override {}

private:
    bool replace_;
    ConflictAnswer conflict_;
};

// A receiver of the incoming wall that already belongs to a stored wall. One
// receiver belongs to one wall, whatever the kinds of the two walls.
struct Conflict {
    std::string receiver;  // as the record names it: a cell's text, or an array entry in decimal
    uint32_t stationId = 0;
    // The stored wall that lists it; nullopt when only the receiver's record
    // names a wall (WallName) that no stored wall backs.
    std::optional<uint32_t> wall;
    std::string wallName;
};
using Conflicts = std::vector<Conflict>;

// The stored wall whose sn and Date equal the record's, first in enumeration order.
std::optional<uint32_t> FindWallByIdentity(uint32_t serial, uint32_t date);
// The receivers the record lists by its kind, once each, in record order: the
// grid's cells that are plain StationIDs, the mirror array's Count entries, the
// customized wall's monitors.
std::vector<std::pair<std::string, uint32_t>> RecordReceivers(const WallRecord& record);
// The record's receivers that a stored wall other than except lists (one entry
// per such wall), or whose record (Role 1) carries a WallName.
Conflicts FindConflicts(const WallRecord& record, std::optional<uint32_t> except = std::nullopt);
// Takes each conflicting receiver out of the stored wall that lists it (its
// membership cleared, no release: the incoming wall is applied to it next);
// the walls that lost receivers, in the order met.
std::vector<ImportedRecord::TookFrom> RemoveFromOtherWalls(const Conflicts& conflicts);
// The question's texts: the incoming wall, then per conflict the receiver, its
// device name and the wall that holds it.
ConflictQuestion BuildConflictQuestion(const WallRecord& record, const Conflicts& conflicts);
// The existence question's text, naming the incoming and the stored wall.
std::string ReplaceWallText(const WallRecord& record, uint32_t twin);
// The name a wall is stored under: the record's, or "%s(1)".."%s(8)", or "%s(X)".
std::string ChooseStoredName(const std::string& name);

// Stores the record's values (for a mirror or customized record with its
// receiver array: Count, WallWidth and WallHeight (not for mirror walls) and
// RxName), makes the cells' receivers members, refreshes the walls list and
// applies the wall.
bool StoreWallRecord(uint32_t n, const WallRecord& record, ImportQuestions& ui);
// Stores the record without the conflicting receivers (a grid without Type, a
// mirror or customized wall with its array less those receivers); refreshes
// the walls list; does not apply it.
bool StoreWallRecordIgnoring(uint32_t n, const Conflicts& conflicts, const WallRecord& record,
                             ImportQuestions& ui);
// Handles one record as the import does; when report is given, appends what
// became of the record to it.
void ImportWallRecord(const WallRecord& record, ImportQuestions& ui, ImportReport* report = nullptr);

// The import of a file already in memory; returns the records walked and,
// when report is given, adds them and the bytes that are no record to it.
size_t ImportWallBytes(std::span<const uint8_t> bytes, ImportQuestions& ui, ImportReport* report = nullptr);
// Reads the file in one piece (nothing happens when it cannot be read, is
// empty or is larger than kMaxImportFileBytes) and imports it.
inline constexpr size_t kMaxImportFileBytes = 64u << 20;
// The reading step of ImportWalls: the whole file into bytes when Ok.
ImportFileStatus ReadImportFile(const std::string& path, std::vector<uint8_t>* bytes);
ImportReport ImportWalls(const std::string& path, ImportQuestions& ui);

}  // namespace jyt::manage
