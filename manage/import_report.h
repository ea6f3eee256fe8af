// SPDX-License-Identifier: GPL-3.0-or-later
// What a wall import did. The import writes one ImportedRecord per record of
// the file as it handles it (the questions asked with their texts and answers,
// where the wall went or why it was skipped); that report is the one account
// of an import. The control interface and jytq show it as it is; the counts the
// Management page shows are summed from it (SummarizeImport), so the two can
// never tell different stories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace jyt::manage {

// The reading step of an import: what became of the file.
enum class ImportFileStatus { Ok, Unreadable, Empty, TooLarge };

// The operator's answer to the conflict question: store the wall without the
// receivers of other walls, take them from their walls, or skip the wall.
enum class ConflictAnswer { Ignore, Replace, Cancel };

struct AskedQuestion {
    enum Kind { Existing, Conflict } kind = Existing;
    std::string text;     // existing: the message; conflict: the main instruction
    std::string caption;  // existing: the caption; conflict: the content
    std::vector<std::string> buttons;  // the conflict question's three buttons
    std::string answer;   // "yes"/"no", or the chosen button's text
    ConflictAnswer choice = ConflictAnswer::Cancel;  // conflict: the answer chosen
};

struct ImportedRecord {
    size_t index = 0;         // 0 for the file's first record
    std::string name;         // the wall name in the file
    uint32_t type = 0;
    enum Outcome { Stored, Replaced, Skipped } outcome = Skipped;
    // Why a skipped record was skipped (None for a stored one).
    enum class Skip {
        None,
        UnknownType,  // kind other than 0..2
        BadGrid,      // standard wall with a grid outside 1..5 x 1..5
        Kept,         // twin kept: the operator said No
        Cancelled,    // receivers of other walls: the operator said Cancel
        NoNumber,     // all wall numbers taken
        NotStored,    // the wall's key could not be written
    } skip = Skip::None;
    std::optional<uint32_t> number;  // where it was stored
    std::string storedName;   // the name it was stored under
    bool renamed = false;     // storedName differs from the file's name
    bool applied = false;     // the wall was applied to its receivers
    std::vector<std::string> leftOut;  // receivers left out ("Ignore")
    // Stored walls that lost receivers to this one ("Replace"), each with the
    // receivers it lost, in store order.
    struct TookFrom {
        uint32_t wall = 0;
        std::string name;
        std::vector<std::string> receivers;
    };
    std::vector<TookFrom> tookFrom;
    std::string reason;       // why it was skipped
    std::vector<AskedQuestion> questions;
};

struct ImportReport {
    ImportFileStatus file = ImportFileStatus::Ok;
    std::vector<ImportedRecord> records;
    // Bytes after the last record that are no record (unknown magic, cut short).
    size_t ignoredBytes = 0;
};

// The counts of an import, for the operator's summary on the Management page.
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
    // Walls that lost receivers: (stored wall's name, its receivers joined by
    // ", ", the name the importing wall was stored under).
    struct Lost {
        std::string wall, receivers, to;
    };
    std::vector<Lost> lost;
    // Bytes after the last record that are no record (unknown magic, cut short).
    size_t ignoredBytes = 0;
};

// The counts of the report: every record counted once, under its outcome.
ImportSummary SummarizeImport(const ImportReport& report);

// The words the report gives for a skip; grid is the record's rows and columns.
std::string SkipReasonText(ImportedRecord::Skip skip, uint32_t type, uint32_t rows, uint32_t columns);

}  // namespace jyt::manage
