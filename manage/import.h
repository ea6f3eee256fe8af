// Wall import: stores each wall of an exchange file as a new wall or in place of
// its stored twin (same wall serial and date), asking the operator through
// ImportQuestions when a twin exists or when receivers of a standard wall
// already belong to other walls. Every wall stored by the normal path is applied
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

namespace jyt::manage {

// Buttons of the conflict question (the ID is also the UI text key).
enum ConflictButton : int { kButtonIgnore = 3009, kButtonReplace = 3010, kButtonCancel = 5004 };

struct ConflictQuestion {
    std::string instruction;  // text 3011: the StationIDs, one per line, then "The same receiver(s) exist.\n"
    std::string content;      // text 3012
    // Texts of the three buttons in order (3009, 3010, 5004); the first is the default.
    std::array<std::pair<int, std::string>, 3> buttons;
};

// What the Management page implements.
class ImportQuestions {
public:
    virtual ~ImportQuestions() = default;
    // "The wall exist, replace it ?" (text, caption): Yes = true.
    virtual bool AskReplaceWall(const std::string& text, const std::string& caption) = 0;
    // The button chosen; anything but kButtonIgnore or kButtonReplace is Cancel.
    virtual int AskConflict(const ConflictQuestion& question) = 0;
    // Refill the walls list.
    virtual void RefreshWallsList() = 0;
};

// What an import did, for the operator's summary.
struct ImportSummary {
    enum class File { kRead, kUnreadable, kEmpty, kTooLarge };
    File file = File::kRead;
    size_t records = 0;         // records walked
    size_t imported = 0;        // stored as new walls
    size_t replaced = 0;        // stored in place of their twin
    size_t kept = 0;            // twin kept: the operator said No
    size_t withoutReceivers = 0;  // stored without the receivers of other walls ("Ignore")
    size_t cancelled = 0;       // receivers of other walls: the operator said Cancel
    size_t unknownType = 0;     // kind other than 0..2
    size_t badGrid = 0;         // standard wall with a grid outside 1..5 x 1..5
    size_t noNumber = 0;        // all wall numbers taken
    size_t notStored = 0;       // the wall's key could not be written
    // Stored under another name: (name in the file, name stored).
    std::vector<std::pair<std::string, std::string>> renamed;
    // Bytes after the last record that are no record (unknown magic, cut short).
    size_t ignoredBytes = 0;
};

// Slot k holds the StationID text of cell k when that receiver already belongs
// to a wall, else it is empty.
using ConflictSlots = std::array<std::string, kFileCells>;

// The stored wall whose sn and Date equal the record's, first in enumeration order.
std::optional<uint32_t> FindWallByIdentity(uint32_t serial, uint32_t date);
// True when any cell of the record names a receiver (Role 1) with a WallName.
bool FindConflicts(const WallRecord& record, ConflictSlots* slots);
// Empties, for each slot, the first cell of the first wall that holds it.
void RemoveFromOtherWalls(const ConflictSlots& slots);
// The question's texts for these slots.
ConflictQuestion BuildConflictQuestion(const WallRecord& record, const ConflictSlots& slots);
// The name a wall is stored under: the record's, or "%s(1)".."%s(8)", or "%s(X)".
std::string ChooseStoredName(const std::string& name);

// Type, Count, WallWidth and WallHeight (not for mirror walls) and RxName.
bool StoreReceiverArray(uint32_t n, const WallRecord& record);
// Stores the record's values, makes the cells' receivers members, refreshes the
// walls list and applies the wall.
bool StoreWallRecord(uint32_t n, const WallRecord& record, ImportQuestions& ui);
// Stores the record without the conflicting cells (and without Type); refreshes
// the walls list; does not apply it.
bool StoreWallRecordIgnoring(uint32_t n, const ConflictSlots& slots, const WallRecord& record,
                             ImportQuestions& ui);
// Handles one record as the import does; counts what happened in summary.
void ImportWallRecord(const WallRecord& record, ImportQuestions& ui, ImportSummary* summary = nullptr);

// The import of a file already in memory; returns the records walked.
size_t ImportWallBytes(std::span<const uint8_t> bytes, ImportQuestions& ui, ImportSummary* summary = nullptr);
// Reads the file in one piece (nothing happens when it cannot be read, is
// empty or is larger than kMaxImportFileBytes) and imports it.
inline constexpr size_t kMaxImportFileBytes = 64u << 20;
// The reading step of ImportWalls: the whole file into bytes when Ok.
enum class ImportFileStatus { Ok, Unreadable, Empty, TooLarge };
ImportFileStatus ReadImportFile(const std::string& path, std::vector<uint8_t>* bytes);
ImportSummary ImportWalls(const std::string& path, ImportQuestions& ui);

}  // namespace jyt::manage
