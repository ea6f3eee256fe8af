// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the wall file walk and the whole import on a store in a temporary
// folder. The first input byte chooses the operator's answers; the rest is the
// file. Each run starts from the same store: one wall (serial 0, date 0, so
// records with zero identity meet a twin) whose receiver 1 is a member.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "manage/exchange_file.h"
#include "manage/import.h"
#include "store/store.h"
#include "common/utf8.h"
#include "model/wall_record.h"

namespace st = jyt::store;
using namespace jyt::manage;

namespace {

std::string g_dir;

struct ByteOperator : ImportQuestions {
    uint8_t bits;
    unsigned next = 0;
    explicit ByteOperator(uint8_t b) : bits(b) {}
    unsigned Take() { return (bits >> (next++ % 8)) & 1u; }
    bool AskReplaceWall(const std::string&, const std::string&) override { return Take(); }
    ConflictAnswer AskConflict(const ConflictQuestion& q) override {
        if (q.instruction.empty()) abort();
        static const ConflictAnswer kAnswers[4] = {ConflictAnswer::Ignore, ConflictAnswer::Replace,
                                                   ConflictAnswer::Cancel, ConflictAnswer::Cancel};
        return kAnswers[Take() * 2 + Take()];
    }
    void RefreshWallsList() override {}
};

void RemoveDir() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/jyt-wall-fuzz-XXXXXX";
    g_dir = mkdtemp(tmpl);
    atexit(RemoveDir);
    return st::Open(g_dir + "/store.sqlite3") ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::span<const uint8_t> file(data + 1, size - 1);

    // The walk alone: every record lies inside the bytes.
    ForEachWallRecord(file, [&](const WallRecord& r) {
        if (r.version == 2 && (r.receivers.data() < file.data() ||
                               r.receivers.data() + r.receivers.size() > file.data() + file.size()))
            abort();
        if (r.receivers.size() != r.arrayLength && r.version == 2) abort();
    });

    st::DeleteKeyTree("");
    {
        st::Batch batch;
        std::string w = jyt::model::WallPath(0);
        st::SetString(w, "WallName", "Lobby");
        st::SetDword(w, "Rows", 1);
        st::SetDword(w, "Columns", 1);
        st::SetString(w, "RxName0", "1");
        st::SetDword("1", "Role", 1);
        st::SetString("1", "WallName", "Lobby");
    }
    ByteOperator op(data[0]);
    ImportReport report;
    const size_t records = ImportWallBytes(file, op, &report);
    const ImportSummary summary = SummarizeImport(report);
    // The summary accounts for every record once and for every byte.
    const size_t outcomes = summary.imported + summary.replaced + summary.kept + summary.withoutReceivers +
                            summary.cancelled + summary.unknownType + summary.badGrid + summary.noNumber +
                            summary.notStored;
    if (summary.records != records || outcomes != records || summary.ignoredBytes > file.size()) abort();

    // Nothing but walls and device records of plain StationIDs may exist: no
    // text or array entry of the file names any other key.
    for (const std::string& key : st::Subkeys("")) {
        uint32_t id = 0;
        bool station = jyt::ParseStationId(key, &id) && id != 0;
        if (key != "Walls" && !station) {
            fprintf(stderr, "unexpected key %s\n", key.c_str());
            abort();
        }
    }
    for (const std::string& key : st::Subkeys("Walls")) {
        uint32_t n;
        if (!jyt::ParseStationId(key, &n) || n >= jyt::model::kWallNumbers) abort();
    }
    return 0;
}
