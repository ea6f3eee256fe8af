// SPDX-License-Identifier: GPL-3.0-or-later
#include "manage/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <set>
#include <vector>

#include "common/text_catalogue.h"
#include "common/log.h"
#include "common/utf8.h"
#include "manage/wall_release.h"
#include "model/device_record.h"
#include "walls/apply.h"
#include "model/wall_record.h"
#include "store/store.h"

namespace jyt::manage {

namespace {

bool IsStoredType(uint32_t type) { return type <= model::kCustomizedWall; }

// A grid the editors can make: 1..5 cells across, 1..5 lines.
bool IsEditorGrid(const WallRecord& r) {
    return r.rows >= 1 && r.rows <= 5 && r.columns >= 1 && r.columns <= 5;
}

size_t RecordCells(const WallRecord& r) { return model::CellCount(r.rows, r.columns); }

std::optional<uint32_t> FreeWallNumber() {
    auto n = model::NextWallNumber();
    if (!n) Log("Import: wall not stored, all %u wall numbers are taken", unsigned(model::kWallNumbers));
    return n;
}

// The values an imported record stores under the given name. TxName is stored
// as the file has it, and TxId with it when it names a station, as a binding
// on the Management page stores both: the page redraws a wall's badge when the
// transmitter whose StationID is the wall's TxId comes online. Cells are
// stored as the file has them; slots, when given, are left out with empty
// cells, and so is Type.
model::WallValues RecordValues(const WallRecord& r, const std::string& name, const Conflicts* leftOut);

bool IsConflicting(const Conflicts& conflicts, const std::string& text) {
    for (const Conflict& c : conflicts)
        if (c.receiver == text) return true;
    return false;
}

bool IsConflicting(const Conflicts& conflicts, uint32_t stationId) {
    for (const Conflict& c : conflicts)
        if (c.stationId == stationId) return true;
    return false;
}

// The mirror array's Count entries, as far as the bytes hold them.
std::vector<uint32_t> MirrorEntries(const WallRecord& r) {
    std::vector<uint32_t> ids;
    const size_t n = std::min<size_t>(r.count, r.receivers.size() / 4);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = r.receivers.data() + 4 * i;
        ids.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    return ids;
}

std::vector<uint8_t> MirrorBytes(const std::vector<uint32_t>& ids) {
    std::vector<uint8_t> bytes;
    for (uint32_t id : ids)
        for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(id >> (8 * b)));
    return bytes;
}

// %1..%9 filled in one pass, so a "%2" inside a name stays as it is.
std::string Fill(const std::string& pattern, const std::vector<std::string>& args) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const size_t k = size_t(pattern[i + 1] - '1');
            if (k < args.size()) {
                out += args[k];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

std::optional<uint32_t> FindWallByIdentity(uint32_t serial, uint32_t date) {
    for (const std::string& name : model::WallKeyNames()) {
        const std::optional<model::StoredWall> wall = model::StoredWall::Read(name);
        if (wall && wall->Serial() == serial && wall->Date() == date) {
            // A subkey the program did not name ("007", "300") is no wall number.
            if (auto n = model::ParseWallNumber(name)) return n;
        }
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, uint32_t>> RecordReceivers(const WallRecord& r) {
    std::vector<std::pair<std::string, uint32_t>> out;
    auto add = [&](std::string text, uint32_t id) {
        if (!model::IsStationId(id)) return;
        for (const auto& [t, seen] : out)
            if (seen == id) return;
        out.emplace_back(std::move(text), id);
    };
    switch (r.type) {
    case model::kStandardWall:
        // Only a plain StationID names a receiver: "0012" is no text of 12.
        for (size_t k = 0; k < RecordCells(r); ++k) add(r.cells[k], model::StationIdOf(r.cells[k]));
        break;
    case model::kMirrorWall:
        for (uint32_t id : MirrorEntries(r)) add(std::to_string(id), id);
        break;
    case model::kCustomizedWall:
        for (const model::MonitorRecord& m :
             model::DecodeMonitors(std::vector<uint8_t>(r.receivers.begin(), r.receivers.end()), r.count))
            add(std::to_string(m.stationId), m.stationId);
        break;
    default:
        break;
    }
    return out;
}

Conflicts FindConflicts(const WallRecord& record, std::optional<uint32_t> except) {
    Conflicts conflicts;
    const model::MembershipIndex index = model::MembershipIndex::Read();
    for (const auto& [text, id] : RecordReceivers(record)) {
        bool held = false;
        for (const model::MembershipIndex::Wall* w : index.HoldersOf(id)) {
            const std::optional<uint32_t> n = w->Number();
            if (!n || n == except) continue;
            conflicts.push_back({text, id, n, w->name});
            held = true;
        }
        // A receiver whose record names a wall that no stored wall backs (an
        // older store) still counts as a member, as it always did.
        std::string wallName;
        if (!held && !except && model::GetReceiverWallName(text, &wallName) && !wallName.empty())
            conflicts.push_back({text, id, std::nullopt, wallName});
    }
    return conflicts;
}

std::vector<ImportedRecord::TookFrom> RemoveFromOtherWalls(const Conflicts& conflicts) {
    std::vector<ImportedRecord::TookFrom> took;
    for (const Conflict& c : conflicts) {
        // No release: the wall stored next is applied to the receiver at once.
        if (!c.wall || !TakeReceiverOutOfWall(*c.wall, c.stationId, false)) continue;
        auto it = std::find_if(took.begin(), took.end(), [&](const auto& t) { return t.wall == *c.wall; });
        if (it == took.end()) it = took.insert(took.end(), {*c.wall, c.wallName, {}});
        it->receivers.push_back(c.receiver);
    }
    return took;
}

ConflictQuestion BuildConflictQuestion(const WallRecord& record, const Conflicts& conflicts) {
    std::string lines = Fill(LookUpText(text::kImportConflictIncoming), {record.name}) + "\n";
    for (const Conflict& c : conflicts) {
        const std::string device = model::Read(c.stationId, model::device::kDeviceName);
        const TextDef& line = device.empty() ? text::kImportConflictHeldUnnamed : text::kImportConflictHeld;
        lines += Fill(LookUpText(line), {record.name, c.wallName, c.receiver, device}) + "\n";
    }
    ConflictQuestion q;
    q.instruction = LookUpText(text::kImportConflict.key, lines + text::kImportConflict.text);
    q.content = LookUpText(text::kImportConflictQuestion);
    q.buttons = {std::pair{ConflictAnswer::Ignore, LookUpText(text::kImportIgnore)},
                 std::pair{ConflictAnswer::Replace, LookUpText(text::kImportReplace)},
                 std::pair{ConflictAnswer::Cancel, LookUpText(text::kCancel)}};
    return q;
}

std::string ReplaceWallText(const WallRecord& record, uint32_t twin) {
    model::WallHeader stored;
    model::ReadWallHeader(twin, &stored);
    return Fill(LookUpText(text::kImportSameWall), {record.name, stored.name}) + "\n" +
           LookUpText(text::kImportReplaceWall);
}

std::string ChooseStoredName(const std::string& name) {
    std::set<std::string> taken;
    for (std::string& n : model::StoredWallNames()) taken.insert(std::move(n));
    if (!taken.count(name)) return name;
    for (int i = 1; i <= 8; ++i) {
        std::string candidate = name + "(" + std::to_string(i) + ")";
        if (!taken.count(candidate)) return candidate;
    }
    return name + "(X)";
}

namespace {

model::WallValues RecordValues(const WallRecord& r, const std::string& name, const Conflicts* leftOut) {
    model::WallValues v;
    v.rows = r.rows;
    v.columns = r.columns;
    v.name = name;
    v.date = r.date;
    v.serial = r.serial;
    // A grid stored without its conflicting cells has no Type, as it always had.
    if (!leftOut || r.type != model::kStandardWall) v.type = r.type;
    v.txName = r.transmitter;
    uint32_t id;
    if (ParseStationId(r.transmitter, &id) && id != 0) v.txId = id;
    v.bezels = model::Bezels{r.bezelLeft, r.bezelTop, r.bezelRight, r.bezelBottom};
    for (size_t k = 0; k < RecordCells(r); ++k) {
        const std::string& cell = r.cells[k];
        if (leftOut && (cell.empty() || IsConflicting(*leftOut, cell))) continue;
        v.cells.emplace_back(k, cell);
    }
    if (r.type != model::kStandardWall) {
        v.count = r.count;
        if (r.type != model::kMirrorWall) {
            v.width = r.wallWidth;
            v.height = r.wallHeight;
        }
        v.array.emplace(r.receivers.begin(), r.receivers.end());
        if (leftOut && r.type == model::kMirrorWall) {
            std::vector<uint32_t> ids = MirrorEntries(r);
            std::erase_if(ids, [&](uint32_t id) { return IsConflicting(*leftOut, id); });
            v.count = uint32_t(ids.size());
            v.array = MirrorBytes(ids);
        } else if (leftOut) {
            std::vector<model::MonitorRecord> monitors = model::DecodeMonitors(*v.array, r.count);
            std::erase_if(monitors, [&](const model::MonitorRecord& m) { return IsConflicting(*leftOut, m.stationId); });
            v.count = uint32_t(monitors.size());
            v.array = model::EncodeMonitors(monitors);
        }
    }
    return v;
}

// Makes the receivers of the stored cells members, under the name the file has.
void JoinCells(const model::WallValues& v, const std::string& name) {
    for (const auto& [k, cell] : v.cells)
        if (!cell.empty() && cell != "0") model::SetWallMembership(cell, name, 1);
}

}  // namespace

bool StoreWallRecord(uint32_t n, const WallRecord& r, ImportQuestions& ui) {
    const model::WallValues v = RecordValues(r, ChooseStoredName(r.name), nullptr);
    {
        store::Batch batch;  // the wall and its members land together or not at all
        if (model::WriteWall(n, v) == model::WallWrite::kNoKey) return false;
        // Members carry the name as the file has it, even when the wall was renamed.
        JoinCells(v, r.name);
    }
    ui.RefreshWallsList();
    walls::ApplyStoredWall(n);
    return true;
}

bool StoreWallRecordIgnoring(uint32_t n, const Conflicts& conflicts, const WallRecord& r, ImportQuestions& ui) {
    const model::WallValues v = RecordValues(r, r.name, &conflicts);
    {
        store::Batch batch;
        if (model::WriteWall(n, v) == model::WallWrite::kNoKey) return false;
        JoinCells(v, r.name);
    }
    ui.RefreshWallsList();
    return true;
}

namespace {

// The import of one record; writes what became of it into out.
void HandleRecord(const WallRecord& record, ImportQuestions& ui, ImportedRecord& out) {
    using Skip = ImportedRecord::Skip;
    // Refused before any question, so a refused record never costs a stored twin.
    if (!IsStoredType(record.type)) {
        Log("Import: wall record of unknown type %u skipped", unsigned(record.type));
        out.skip = Skip::UnknownType;
        return;
    }
    if (record.type == model::kStandardWall && !IsEditorGrid(record)) {
        Log("Import: standard wall record with grid %u x %u skipped", unsigned(record.rows),
            unsigned(record.columns));
        out.skip = Skip::BadGrid;
        return;
    }
    WallRecord r = record;
    static const uint8_t kEmptyCustomized[4] = {};
    if (r.version == 1 && r.type != model::kStandardWall) {
        // A first-version record carries no receivers: an empty wall of its kind.
        r.count = r.arrayLength = r.wallWidth = r.wallHeight = 0;
        r.receivers = r.type == model::kCustomizedWall ? std::span<const uint8_t>(kEmptyCustomized)
                                                       : std::span<const uint8_t>();
    }

    // StoreWallRecord and its outcome; the stored name is chosen as it will choose it.
    auto store = [&](std::optional<uint32_t> n, ImportedRecord::Outcome outcome) {
        if (!n) {
            out.skip = Skip::NoNumber;
            return;
        }
        const std::string stored = ChooseStoredName(r.name);
        if (!StoreWallRecord(*n, r, ui)) {
            out.skip = Skip::NotStored;
            return;
        }
        out.outcome = outcome;
        out.number = *n;
        out.storedName = stored;
        out.renamed = stored != r.name;
        out.applied = true;
    };
    const std::optional<uint32_t> twin = FindWallByIdentity(r.serial, r.date);
    if (twin) {
        AskedQuestion q;
        q.kind = AskedQuestion::Existing;
        q.text = ReplaceWallText(r, *twin);
        q.caption = LookUpText(text::kImportCaption);
        const bool yes = ui.AskReplaceWall(q.text, q.caption);
        q.answer = yes ? "yes" : "no";
        out.questions.push_back(std::move(q));
        if (!yes) {
            out.skip = Skip::Kept;
            return;
        }
    }
    // Where the wall goes: a new number, or a mirror or customized wall in place
    // of its twin. Asked only after the twin is gone, when its number is free.
    const ImportedRecord::Outcome outcome = twin ? ImportedRecord::Replaced : ImportedRecord::Stored;
    auto number = [&]() -> std::optional<uint32_t> {
        if (twin && r.type != model::kStandardWall) return *twin;
        return FreeWallNumber();
    };
    // Receivers the twin holds are the wall's own; any other wall's are asked
    // about before the twin goes, so Cancel leaves the store as it was.
    const Conflicts conflicts = FindConflicts(r, twin);
    ConflictAnswer answer = ConflictAnswer::Replace;
    if (!conflicts.empty()) {
        const ConflictQuestion question = BuildConflictQuestion(r, conflicts);
        answer = ui.AskConflict(question);
        AskedQuestion q;
        q.kind = AskedQuestion::Conflict;
        q.text = question.instruction;
        q.caption = question.content;
        q.choice = answer;
        for (const auto& [choice, label] : question.buttons) {
            q.buttons.push_back(label);
            if (choice == answer) q.answer = label;
        }
        out.questions.push_back(std::move(q));
    }
    if (answer == ConflictAnswer::Cancel) {
        out.skip = Skip::Cancelled;
        return;
    }
    if (twin) model::DeleteWall(*twin);
    if (answer == ConflictAnswer::Ignore) {
        const std::optional<uint32_t> n = number();
        if (!n) {
            out.skip = Skip::NoNumber;
        } else if (!StoreWallRecordIgnoring(*n, conflicts, r, ui)) {
            out.skip = Skip::NotStored;
        } else {
            // Stored under the file's name, without the receivers of other walls, not applied.
            out.outcome = outcome;
            out.number = *n;
            out.storedName = r.name;
            for (const Conflict& c : conflicts)
                if (std::find(out.leftOut.begin(), out.leftOut.end(), c.receiver) == out.leftOut.end())
                    out.leftOut.push_back(c.receiver);
        }
        return;
    }
    out.tookFrom = RemoveFromOtherWalls(conflicts);
    store(number(), outcome);
}

}  // namespace

void ImportWallRecord(const WallRecord& record, ImportQuestions& ui, ImportReport* report) {
    ImportedRecord out;
    out.index = report ? report->records.size() : 0;
    out.name = record.name;
    out.type = record.type;
    HandleRecord(record, ui, out);
    if (out.outcome == ImportedRecord::Skipped)
        out.reason = SkipReasonText(out.skip, record.type, record.rows, record.columns);
    if (report) report->records.push_back(std::move(out));
}

size_t ImportWallBytes(std::span<const uint8_t> bytes, ImportQuestions& ui, ImportReport* report) {
    size_t walked = 0;
    const size_t records = ForEachWallRecord(bytes, [&](const WallRecord& r) {
        walked += r.version == 1 ? kRecordV1Size : kRecordV2Size + r.receivers.size();
        ImportWallRecord(r, ui, report);
    });
    if (report) report->ignoredBytes += bytes.size() - std::min(walked, bytes.size());
    return records;
}

ImportFileStatus ReadImportFile(const std::string& path, std::vector<uint8_t>* bytes) {
    bytes->clear();
    // Opened first, then checked on the descriptor: a FIFO or device swapped in
    // after a check of the path can neither stall the open nor be read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ImportFileStatus::Unreadable;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ImportFileStatus::Unreadable;
    }
    std::FILE* f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        return ImportFileStatus::Unreadable;
    }
    uint8_t chunk[65536];
    size_t got;
    bool tooLarge = false;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (bytes->size() + got > kMaxImportFileBytes) {
            tooLarge = true;
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (tooLarge) {
        Log("Import: wall file larger than %u bytes ignored", unsigned(kMaxImportFileBytes));
        bytes->clear();
        return ImportFileStatus::TooLarge;
    }
    if (failed) {
        bytes->clear();
        return ImportFileStatus::Unreadable;
    }
    return bytes->empty() ? ImportFileStatus::Empty : ImportFileStatus::Ok;
}

ImportReport ImportWalls(const std::string& path, ImportQuestions& ui) {
    ImportReport report;
    std::vector<uint8_t> bytes;
    report.file = ReadImportFile(path, &bytes);
    if (report.file == ImportFileStatus::Ok) ImportWallBytes(bytes, ui, &report);
    return report;
}

}  // namespace jyt::manage
