#include "manage/import_report.h"

#include <set>

#include "store/store.h"
#include "walls/wall_records.h"

namespace jyt::manage {
namespace {

// Passes every call on to the operator's side and writes down what was asked.
class Recorder : public ImportQuestions {
public:
    explicit Recorder(ImportQuestions& inner) : inner_(inner) {}

    bool AskReplaceWall(const std::string& text, const std::string& caption) override {
        const bool yes = inner_.AskReplaceWall(text, caption);
        AskedQuestion q;
        q.kind = AskedQuestion::Existing;
        q.text = text;
        q.caption = caption;
        q.answer = yes ? "yes" : "no";
        asked.push_back(std::move(q));
        replacedTwin = yes;
        declinedTwin = !yes;
        return yes;
    }
    int AskConflict(const ConflictQuestion& question) override {
        const int id = inner_.AskConflict(question);
        AskedQuestion q;
        q.kind = AskedQuestion::Conflict;
        q.text = question.instruction;
        q.caption = question.content;
        const int chosen = (id == kButtonIgnore || id == kButtonReplace) ? id : kButtonCancel;
        for (const auto& [bid, btext] : question.buttons) {
            q.buttons.push_back(btext);
            if (bid == chosen) q.answer = btext;
        }
        q.answerId = chosen;
        asked.push_back(std::move(q));
        conflictAnswer = chosen;
        return id;
    }
    void RefreshWallsList() override {
        ++refreshes;
        inner_.RefreshWallsList();
    }

    void Reset() {
        asked.clear();
        refreshes = 0;
        replacedTwin = declinedTwin = false;
        conflictAnswer = 0;
    }

    ImportQuestions& inner_;
    std::vector<AskedQuestion> asked;
    int refreshes = 0;
    bool replacedTwin = false, declinedTwin = false;
    int conflictAnswer = 0;
};

std::set<uint32_t> WallNumbers() {
    std::set<uint32_t> r;
    for (const std::string& name : store::Subkeys(walls::kWallsKey)) {
        const uint32_t n = walls::ParseDecimal(name);
        if (n < walls::kWallNumbers && std::to_string(n) == name) r.insert(n);
    }
    return r;
}

// The number the record went to: a wall of its identity that is new, else
// the twin that was replaced in place.
std::optional<uint32_t> StoredNumber(const WallRecord& r, const std::set<uint32_t>& before,
                                     std::optional<uint32_t> twin) {
    std::optional<uint32_t> inPlace;
    for (uint32_t n : WallNumbers()) {
        walls::WallHeader h;
        if (!walls::ReadWallHeader(n, &h) || h.serial != r.serial || h.date != r.date) continue;
        if (!before.count(n)) return n;
        if (twin && n == *twin) inPlace = n;
    }
    return inPlace;
}

std::string SkipReason(const WallRecord& r, const Recorder& rec) {
    if (r.type > walls::kCustomizedWall) return "unknown wall kind " + std::to_string(r.type);
    if (r.type == walls::kStandardWall && (r.rows < 1 || r.rows > 5 || r.columns < 1 || r.columns > 5))
        return "grid " + std::to_string(r.rows) + " x " + std::to_string(r.columns) + " outside 1..5 x 1..5";
    if (rec.declinedTwin) return "the stored wall of the same identity was kept";
    if (rec.conflictAnswer == kButtonCancel) return "cancelled: its receivers belong to other walls";
    if (!walls::NextWallNumber()) return "all 255 wall numbers are taken";
    return "the wall could not be stored";
}

}  // namespace

ImportReport ImportWallsReporting(const std::string& path, ImportQuestions& ui) {
    ImportReport report;
    std::vector<uint8_t> bytes;
    report.file = ReadImportFile(path, &bytes);
    if (report.file != ImportFileStatus::Ok) return report;
    Recorder rec(ui);
    size_t index = 0;
    ForEachWallRecord(bytes, [&](const WallRecord& r) {
        rec.Reset();
        const std::set<uint32_t> before = WallNumbers();
        const std::optional<uint32_t> twin = FindWallByIdentity(r.serial, r.date);
        ConflictSlots slots;
        const bool conflicts = r.type == walls::kStandardWall && FindConflicts(r, &slots);

        ImportWallRecord(r, rec);

        ImportedRecord out;
        out.index = index++;
        out.name = r.name;
        out.type = r.type;
        out.questions = rec.asked;
        out.number = rec.refreshes > 0 ? StoredNumber(r, before, twin) : std::nullopt;
        if (!out.number) {
            out.outcome = ImportedRecord::Skipped;
            out.reason = SkipReason(r, rec);
        } else {
            out.outcome = rec.replacedTwin ? ImportedRecord::Replaced : ImportedRecord::Stored;
            walls::WallHeader h;
            if (walls::ReadWallHeader(*out.number, &h)) out.storedName = h.name;
            out.renamed = out.storedName != r.name;
            // "Ignore" stores the wall without the receivers of other walls and
            // does not apply it; every other stored wall is applied.
            const bool ignored = conflicts && rec.conflictAnswer == kButtonIgnore;
            out.applied = !ignored;
            if (ignored)
                for (const std::string& s : slots)
                    if (!s.empty()) out.leftOut.push_back(s);
        }
        report.records.push_back(std::move(out));
    });
    return report;
}

}  // namespace jyt::manage
