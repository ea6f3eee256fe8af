// SPDX-License-Identifier: GPL-3.0-or-later
#include "manage/import_report.h"

namespace jyt::manage {

// Adds up the report in one pass: each record raises one counter by its outcome, so imported,
// replaced, withoutReceivers and the skip counters together equal s.records. Renamed walls and
// walls that lost receivers are listed on top of that and raise no counter.
ImportSummary SummarizeImport(const ImportReport& report) {
    using File = ImportSummary::File;
    ImportSummary s;
    switch (report.file) {
    case ImportFileStatus::Ok: s.file = File::kRead; break;
    case ImportFileStatus::Unreadable: s.file = File::kUnreadable; break;
    case ImportFileStatus::Empty: s.file = File::kEmpty; break;
    case ImportFileStatus::TooLarge: s.file = File::kTooLarge; break;
    }
    s.records = report.records.size();
    s.ignoredBytes = report.ignoredBytes;
    using Skip = ImportedRecord::Skip;
    for (const ImportedRecord& r : report.records) {
        switch (r.outcome) {
        case ImportedRecord::Replaced: ++s.replaced; break;
        // "Ignore" is the one way a wall is stored and not applied.
        case ImportedRecord::Stored: ++(r.applied ? s.imported : s.withoutReceivers); break;
        case ImportedRecord::Skipped:
            // None shares the counter of NotStored, so a skipped record that carries no reason
            // still enters the total.
            switch (r.skip) {
            case Skip::UnknownType: ++s.unknownType; break;
            case Skip::BadGrid: ++s.badGrid; break;
            case Skip::Kept: ++s.kept; break;
            case Skip::Cancelled: ++s.cancelled; break;
            case Skip::NoNumber: ++s.noNumber; break;
            case Skip::None:
            case Skip::NotStored: ++s.notStored; break;
            }
            break;
        }
        // A skipped record has no stored name to show, whatever its renamed flag says.
        if (r.outcome != ImportedRecord::Skipped && r.renamed) s.renamed.emplace_back(r.name, r.storedName);
        for (const ImportedRecord::TookFrom& t : r.tookFrom) {
            std::string ids;
            // The separator goes in front of each receiver but the first: "12" and "15" become
            // "12, 15".
            for (const std::string& id : t.receivers) ids += (ids.empty() ? "" : ", ") + id;
            s.lost.push_back({t.name, ids, r.storedName});
        }
    }
    return s;
}

std::string SkipReasonText(ImportedRecord::Skip skip, uint32_t type, uint32_t rows, uint32_t columns) {
    using Skip = ImportedRecord::Skip;
    // type is used for UnknownType alone, rows and columns for BadGrid alone: 6 rows and 2 columns
    // give "grid 6 x 2 outside 1..5 x 1..5".
    switch (skip) {
    case Skip::UnknownType: return "unknown wall kind " + std::to_string(type);
    case Skip::BadGrid:
        return "grid " + std::to_string(rows) + " x " + std::to_string(columns) + " outside 1..5 x 1..5";
    case Skip::Kept: return "the stored wall of the same identity was kept";
    case Skip::Cancelled: return "cancelled: its receivers belong to other walls";
    case Skip::NoNumber: return "all 255 wall numbers are taken";
    case Skip::None:
    case Skip::NotStored: break;
    }
    return "the wall could not be stored";
}

}  // namespace jyt::manage
