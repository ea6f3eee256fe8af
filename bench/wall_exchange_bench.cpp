// SPDX-License-Identifier: GPL-3.0-or-later
// Wall exchange figures: export, walk and import of a full installation
// (255 standard 5 x 5 walls) on a store in a temporary folder.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "manage/exchange_file.h"
#include "manage/import.h"
#include "store/store.h"
#include "model/wall_record.h"

namespace st = jyt::store;
using namespace jyt::manage;
using Clock = std::chrono::steady_clock;

namespace {

// Times the export, the walk and the import of a full set of walls, using one byte buffer held in
// memory. The main function fills a temporary store, exports it, walks the result repeatedly,
// empties the store and imports the same bytes. The import asks its questions through this type,
// which answers at once with replace, so no waiting for a user enters the figures.
struct NoQuestions : ImportQuestions {
    bool AskReplaceWall(const std::string&, const std::string&) override { return true; }
    ConflictAnswer AskConflict(const ConflictQuestion&) override { return ConflictAnswer::Replace; }
    void RefreshWallsList() override {}
};

double Ms(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }

}  // namespace

int main() {
    char tmpl[] = "/tmp/jyt-wall-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    if (!st::Open(dir + "/store.sqlite3")) return 1;
    {
        // The batch groups the writes of all walls, and its block ends before the export is timed.
        st::Batch b;
        for (uint32_t n = 0; n < jyt::model::kWallNumbers; ++n) {
            std::string p = jyt::model::WallPath(n);
            st::SetDword(p, "sn", n + 1);
            st::SetDword(p, "Rows", 5);
            st::SetDword(p, "Columns", 5);
            st::SetString(p, "WallName", "Wall" + std::to_string(n));
            // Names are unique across walls because each wall takes 25 numbers: wall 0 has 100000
            // to 100024, wall 254 ends at 106374.
            for (int i = 0; i < 25; ++i) st::SetString(p, "RxName" + std::to_string(i), std::to_string(100000 + n * 25 + i));
        }
    }
    auto t = Clock::now();
    auto bytes = ExportWallBytes();
    double exportMs = Ms(t);

    const int walks = 200;
    t = Clock::now();
    size_t records = 0;
    // The count adds up over all 200 walks, so the printout divides it by walks again; the time is
    // averaged in the same way.
    for (int i = 0; i < walks; ++i) records += ForEachWallRecord(*bytes, [](const WallRecord&) {});
    double walkMs = Ms(t) / walks;

    // Emptied before the clock starts, so the import meets no existing walls and the deletion is
    // not timed.
    st::DeleteKeyTree("");
    NoQuestions ui;
    t = Clock::now();
    size_t imported = ImportWallBytes(*bytes, ui);
    double importMs = Ms(t);

    std::printf("file: %zu bytes, %zu records\n", bytes->size(), records / walks);
    std::printf("export of 255 walls:        %8.2f ms\n", exportMs);
    std::printf("walk of the file:           %8.3f ms\n", walkMs);
    std::printf("import into an empty store: %8.2f ms (%zu records, %.3f ms each)\n", importMs, imported,
                importMs / double(imported));
    st::Close();
    // With an error code, a failed removal does not throw and the run still ends with 0.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
