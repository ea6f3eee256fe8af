// SPDX-License-Identifier: GPL-3.0-or-later
#include "manage/ui/exchange_summary.h"

#include <QFileInfo>

#include "common/text_catalogue.h"
#include "uikit/window_services.h"

namespace jyt::ui {
namespace {

// The report texts; the text file may translate them (%1, %2 are filled in).
constexpr TextDef kExportCaption{3040, "Export walls"};
constexpr TextDef kExportWritten{3041, "%1 wall(s) written to %2."};
constexpr TextDef kExportLeftOut{3042, "%1 wall(s) of an unknown kind left out."};
constexpr TextDef kExportNoWalls{3043, "There are no stored walls: no file was written."};
constexpr TextDef kExportFailed{3044, "The file %1 could not be written."};
constexpr TextDef kImportFrom{3045, "Import from %1:"};
constexpr TextDef kImported{3046, "%1 wall(s) imported"};
constexpr TextDef kReplaced{3047, "%1 wall(s) replaced"};
constexpr TextDef kKept{3048, "%1 wall(s) kept as they were (not replaced)"};
constexpr TextDef kWithoutReceivers{3049, "%1 wall(s) stored without the receivers of other walls, not applied"};
constexpr TextDef kRenamed{3050, "\"%1\" stored as \"%2\": the name was taken"};
constexpr TextDef kCancelled{3051, "%1 wall(s) skipped: import cancelled"};
constexpr TextDef kUnknownType{3052, "%1 wall(s) skipped: unknown kind of wall"};
constexpr TextDef kBadGrid{3053, "%1 wall(s) skipped: grid not within 1 X 1 to 5 X 5"};
constexpr TextDef kNoNumber{3054, "%1 wall(s) skipped: all 255 wall numbers are taken"};
constexpr TextDef kNotStored{3055, "%1 wall(s) skipped: could not be stored"};
constexpr TextDef kIgnoredBytes{3056, "The last %1 byte(s) of the file are no wall record and were ignored."};
constexpr TextDef kUnreadable{3057, "The file %1 cannot be read. Nothing was imported."};
constexpr TextDef kEmpty{3058, "The file %1 is empty. Nothing was imported."};
// %2 is the size limit in MiB, which ImportSummaryText derives from kMaxImportFileBytes.
constexpr TextDef kTooLarge{3059, "The file %1 is larger than %2 MiB and was not read. Nothing was imported."};
constexpr TextDef kNoRecord{3060, "The file %1 holds no wall record. Nothing was imported."};
constexpr TextDef kLostReceivers{3065, "\"%1\" lost receiver(s) %2 to \"%3\""};

QString T(const TextDef& def) { return QString::fromStdString(LookUpText(def)); }
// For texts whose one marker is a number. The cast settles on one arg() overload, whatever integer
// type size_t is on the platform.
QString Count(const TextDef& def, size_t n) { return T(def).arg(qulonglong(n)); }
QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

// Tests hasWalls before written: without walls no file is written either, and the report must give
// that reason rather than a write failure.
SummaryText ExportSummaryText(const manage::ExportSummary& s, const QString& path) {
    SummaryText out{T(kExportCaption), {}, false};
    if (!s.hasWalls) {
        out.text = T(kExportNoWalls);
        out.problem = true;
    } else if (!s.written) {
        out.text = T(kExportFailed).arg(path);
        out.problem = true;
    } else {
        // The number goes in first and the path last, so a "%1" or "%2" inside the path is not
        // taken for a marker.
        out.text = T(kExportWritten).arg(qulonglong(s.walls)).arg(path);
        if (s.leftOut) out.text += QLatin1Char('\n') + Count(kExportLeftOut, s.leftOut);
    }
    return out;
}

// Starts with problem set, so the early returns for a file that gave no records show the warning
// icon as they stand; only a report with records works the flag out, at its end.
SummaryText ImportSummaryText(const manage::ImportSummary& s, const QString& path) {
    using File = manage::ImportSummary::File;
    SummaryText out{QString::fromStdString(LookUpText(text::kImportCaption)), {}, true};
    switch (s.file) {
    case File::kUnreadable: out.text = T(kUnreadable).arg(path); return out;
    case File::kEmpty: out.text = T(kEmpty).arg(path); return out;
    case File::kTooLarge:
        // In one pass, so a "%2" in the path stays as it is.
        out.text = T(kTooLarge).arg(path, QString::number(qulonglong(manage::kMaxImportFileBytes >> 20)));
        return out;
    case File::kRead: break;
    }
    // This path ends before ignored bytes are mentioned: a file of 20 unknown bytes is reported as
    // holding no wall record and nothing more.
    if (s.records == 0) {
        out.text = T(kNoRecord).arg(path);
        return out;
    }
    QStringList lines{T(kImportFrom).arg(FileName(path))};
    // A count of zero gives no line, so the report names only what happened.
    auto add = [&](const TextDef& def, size_t n) {
        if (n) lines << Count(def, n);
    };
    // "0 wall(s) imported" only when nothing else is to be said.
    const size_t others = s.replaced + s.kept + s.withoutReceivers + s.cancelled + s.unknownType + s.badGrid +
                          s.noNumber + s.notStored;
    // With three records all kept, others is 3 and there is no imported line; with two imported
    // and one kept, both lines appear.
    if (s.imported || !others) lines << Count(kImported, s.imported);
    add(kReplaced, s.replaced);
    add(kKept, s.kept);
    add(kWithoutReceivers, s.withoutReceivers);
    // One line per wall. These walls are already in the imported, replaced or
    // stored-without-receivers counts, which is why renamed is no part of others.
    for (const auto& [from, to] : s.renamed)
        lines << T(kRenamed).arg(QString::fromStdString(from), QString::fromStdString(to));
    for (const manage::ImportSummary::Lost& l : s.lost)
        lines << T(kLostReceivers)
                     .arg(QString::fromStdString(l.wall), QString::fromStdString(l.receivers),
                          QString::fromStdString(l.to));
    add(kCancelled, s.cancelled);
    add(kUnknownType, s.unknownType);
    add(kBadGrid, s.badGrid);
    add(kNoNumber, s.noNumber);
    add(kNotStored, s.notStored);
    if (s.ignoredBytes) lines << T(kIgnoredBytes).arg(qulonglong(s.ignoredBytes));
    out.text = lines.join(QLatin1Char('\n'));
    // The operator's own answers (kept, cancelled, stored without receivers) and renames leave the
    // information icon; a record or bytes that the import could not use turn it into a warning.
    out.problem = s.unknownType || s.badGrid || s.noNumber || s.notStored || s.ignoredBytes;
    return out;
}

void ShowSummary(QWidget* owner, const SummaryText& s) {
    MessageBox(owner, s.text, s.caption, s.problem ? BoxIcon::kWarning : BoxIcon::kInformation, kOk);
}

}  // namespace jyt::ui
