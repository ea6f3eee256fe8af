// The import with a report of what it did: every question asked with its texts
// and the answer, and per record of the file whether its wall was stored,
// replaced a stored twin or was skipped and why. Runs the import itself
// (ImportWallRecord for each record), only watching it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "manage/import.h"

namespace jyt::manage {

struct AskedQuestion {
    enum Kind { Existing, Conflict } kind = Existing;
    std::string text;     // existing: the message; conflict: the main instruction
    std::string caption;  // existing: the caption; conflict: the content
    std::vector<std::string> buttons;  // the conflict question's three buttons
    std::string answer;   // "yes"/"no", or the chosen button's text
    int answerId = 0;     // conflict: the button ID chosen (3009, 3010, 5004)
};

struct ImportedRecord {
    size_t index = 0;         // 0 for the file's first record
    std::string name;         // the wall name in the file
    uint32_t type = 0;
    enum Outcome { Stored, Replaced, Skipped } outcome = Skipped;
    std::optional<uint32_t> number;  // where it was stored
    std::string storedName;   // the name it was stored under
    bool renamed = false;     // storedName differs from the file's name
    bool applied = false;     // the wall was applied to its receivers
    std::vector<std::string> leftOut;  // receivers left out ("Ignore")
    std::string reason;       // why it was skipped
    std::vector<AskedQuestion> questions;
};

struct ImportReport {
    ImportFileStatus file = ImportFileStatus::Ok;
    std::vector<ImportedRecord> records;
};

// Answers the questions without asking: the given answer to every existence
// question and every conflict question.
class FixedAnswers : public ImportQuestions {
public:
    FixedAnswers(bool replaceExisting, int conflictAnswer)
        : replace_(replaceExisting), conflict_(conflictAnswer) {}
    bool AskReplaceWall(const std::string&, const std::string&) override { return replace_; }
    int AskConflict(const ConflictQuestion&) override { return conflict_; }
    void RefreshWallsList() override {}

private:
    bool replace_;
    int conflict_;
};

// The import of the file at path as ImportWalls does it, asking ui.
ImportReport ImportWallsReporting(const std::string& path, ImportQuestions& ui);

}  // namespace jyt::manage
