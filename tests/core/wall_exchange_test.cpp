// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "manage/exchange_file.h"
#include "manage/import.h"
#include "store/store.h"
#include "temp_store.h"
#include "model/wall_record.h"

namespace st = jyt::store;
using namespace jyt::manage;
using jyt::model::WallPath;

namespace {

// Stores x low byte first, so 0x0E031B04 becomes 04 1B 03 0E. The vector must already reach off +
// 4, as nothing grows it.
void PutLe32(std::vector<uint8_t>& v, size_t off, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[off + i] = uint8_t(x >> (8 * i));
}

uint32_t GetLe32(const std::vector<uint8_t>& v, size_t off) {
    return uint32_t(v[off]) | uint32_t(v[off + 1]) << 8 | uint32_t(v[off + 2]) << 16 | uint32_t(v[off + 3]) << 24;
}

// Writes just the low byte of each UTF-16 unit. The high bytes and the terminator are the zeros
// already in v, so the target area must be zero-filled beforehand.
void PutAscii16(std::vector<uint8_t>& v, size_t off, const char* s) {
    for (size_t i = 0; s[i]; ++i) v[off + 2 * i] = uint8_t(s[i]);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Writes a 2 x 2 wall straight into the store. Cell 2 is stored as an empty text rather than left
// out, and no receiver records are made.
void StoreLobby(uint32_t n) {
    std::string p = WallPath(n);
    st::SetDword(p, "Type", 0);
    st::SetDword(p, "sn", 0x0E031B04);
    st::SetDword(p, "Date", 0x07E30518);
    st::SetString(p, "WallName", "Lobby");
    st::SetDword(p, "Rows", 2);
    st::SetDword(p, "Columns", 2);
    const char* cells[4] = {"11", "12", "", "14"};
    for (int i = 0; i < 4; ++i) st::SetString(p, "RxName" + std::to_string(i), cells[i]);
    st::SetString(p, "TxName", "1234");
    st::SetDword(p, "BezelLeft", 12);
    st::SetDword(p, "BezelTop", 8);
    st::SetDword(p, "BezelRight", 12);
    st::SetDword(p, "BezelBottom", 20);
}

}  // namespace

TEST(ExportWalls, StandardWallRecordByteForByte) {
    TempStore s;
    StoreLobby(0);
    auto bytes = ExportWallBytes();
    ASSERT_TRUE(bytes);
    // A record without an array is its 1784-byte fixed part. What is not put below must be zero in
    // the export too: the type at 4, the count at 1776 and the array length at 1780.
    std::vector<uint8_t> expect(1784, 0);
    std::memcpy(&expect[0], "2aoq", 4);
    PutLe32(expect, 8, 0x0E031B04);
    PutLe32(expect, 12, 0x07E30518);
    PutAscii16(expect, 16, "Lobby");
    PutLe32(expect, 80, 2);
    PutLe32(expect, 84, 2);
    // Cell i starts at 88 + 64 * i, so cell 1 is at 152 and cell 3 at 280. The 25 cells end at 88
    // + 1600 = 1688, where the transmitter text begins.
    PutAscii16(expect, 88, "11");
    PutAscii16(expect, 152, "12");
    PutAscii16(expect, 280, "14");  // cell 2 at 216 is empty
    PutAscii16(expect, 1688, "1234");
    PutLe32(expect, 1752, 12);
    PutLe32(expect, 1756, 8);
    PutLe32(expect, 1760, 12);
    PutLe32(expect, 1764, 20);
    EXPECT_EQ(*bytes, expect);
}

TEST(ExportWalls, MirrorAndCustomizedCarryTheirArrays) {
    TempStore s;
    std::string m = WallPath(1);
    st::SetDword(m, "Type", 1);
    st::SetDword(m, "Count", 3);
    st::SetDword(m, "BezelTop", 5);
    // Three receiver IDs, 31, 32 and 33, as little-endian 32-bit numbers; the export must carry
    // these bytes unchanged.
    const uint8_t ids[12] = {31, 0, 0, 0, 32, 0, 0, 0, 33, 0, 0, 0};
    st::SetBinary(m, "RxName", ids, 12);
    std::string c = WallPath(2);
    st::SetDword(c, "Type", 2);
    st::SetDword(c, "Count", 2);
    st::SetDword(c, "WallWidth", 2000);
    st::SetDword(c, "WallHeight", 1500);
    st::SetDword(c, "BezelLeft", 9);      // not carried for a customized wall
    st::SetString(c, "RxName0", "55");    // nor are cell texts
    // Two monitors of 20 bytes each, matching Count. The filler value 7 is enough because the
    // export copies the array without interpreting it.
    std::vector<uint8_t> monitors(40, 7);
    st::SetBinary(c, "RxName", monitors.data(), monitors.size());
    st::SetDword(WallPath(3), "Type", 7);  // unknown kind: left out

    auto bytes = ExportWallBytes();
    ASSERT_TRUE(bytes);
    // The total also proves that wall 3 is missing: 1784 + 12 for the mirror and 1784 + 40 for the
    // customized wall leave no room for a third record.
    ASSERT_EQ(bytes->size(), 1784u + 12 + 1784 + 40);
    const std::vector<uint8_t>& b = *bytes;
    EXPECT_EQ(GetLe32(b, 4), 1u);
    EXPECT_EQ(GetLe32(b, 1756), 5u);
    EXPECT_EQ(GetLe32(b, 1776), 3u);
    EXPECT_EQ(GetLe32(b, 1780), 12u);
    EXPECT_TRUE(std::equal(ids, ids + 12, b.begin() + 1784));
    // The next record follows the 12 array bytes directly, at 1796, with no padding in between.
    size_t r2 = 1784 + 12;
    EXPECT_EQ(GetLe32(b, r2 + 4), 2u);
    EXPECT_EQ(GetLe32(b, r2 + 1768), 2000u);
    EXPECT_EQ(GetLe32(b, r2 + 1772), 1500u);
    EXPECT_EQ(GetLe32(b, r2 + 1776), 2u);
    EXPECT_EQ(GetLe32(b, r2 + 1780), 40u);
    // The range covers all 25 cell texts, so the stored RxName0 "55" must not show up in any of
    // them.
    for (size_t off = 88; off < 1688; ++off) ASSERT_EQ(b[r2 + off], 0) << off;
    // The four bezel numbers: BezelLeft 9 is in the store but must be exported as zero for this
    // type.
    for (size_t off = 1752; off < 1768; ++off) ASSERT_EQ(b[r2 + off], 0) << off;
    EXPECT_TRUE(std::equal(monitors.begin(), monitors.end(), b.begin() + r2 + 1784));
}

TEST(ExportWalls, EmptyAndMissingWallsKey) {
    TempStore s;
    std::string path = s.dir.path + "/walls.qoa";
    EXPECT_FALSE(ExportWalls(path));
    EXPECT_FALSE(std::filesystem::exists(path)) << "no Walls key: no file";
    st::CreateKey("Walls");
    {
        // The inner scope closes the stream, so the old content is on disk before the export
        // replaces it.
        std::ofstream old(path);
        old << "old content";
    }
    EXPECT_TRUE(ExportWalls(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << "an empty Walls key: the file is replaced by 0 bytes";
    StoreLobby(0);
    EXPECT_TRUE(ExportWalls(path));
    EXPECT_EQ(ReadFile(path), *ExportWallBytes());
}

TEST(ExportWalls, SummaryCountsWrittenAndLeftOut) {
    TempStore s;
    const std::string path = s.dir.path + "/walls.qoa";
    // Nothing is stored yet, so there is no Walls key. This is what tells "no walls" from a failed
    // write further down.
    EXPECT_FALSE(ExportWallsSummarized(path).hasWalls);
    StoreLobby(0);
    StoreLobby(1);
    // Overwrites the type of a complete wall with an unknown one: the export still succeeds, and
    // the wall moves from walls to leftOut.
    st::SetDword(WallPath(1), "Type", 7);
    ExportSummary sum = ExportWallsSummarized(path);
    EXPECT_TRUE(sum.hasWalls && sum.written);
    EXPECT_EQ(sum.walls, 1u);
    EXPECT_EQ(sum.leftOut, 1u);
    // The folder does not exist, so the file cannot be created. hasWalls stays true while written
    // is false.
    sum = ExportWallsSummarized(s.dir.path + "/no/such/folder/walls.qoa");
    EXPECT_TRUE(sum.hasWalls);
    EXPECT_FALSE(sum.written);
}

// A field has 64 bytes, or 32 UTF-16 units, and the writer keeps the last one for the terminator.
// Hence 40 letters come back as 31, and a surrogate pair is written whole or not at all.
TEST(ExchangeText, Utf16FieldsCutAtCharacterBoundaries) {
    struct Case {
        std::string text, back;
    } cases[] = {
        {"Lobby", "Lobby"},
        {std::string(40, 'x'), std::string(31, 'x')},
        // U+1F600 needs two units: at units 30 and 31 it does not fit whole.
        {std::string(30, 'a') + "\xF0\x9F\x98\x80", std::string(30, 'a')},
        {std::string(29, 'a') + "\xF0\x9F\x98\x80" + "z", std::string(29, 'a') + "\xF0\x9F\x98\x80"},
        {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"bad\xFFtext", "bad\xEF\xBF\xBDtext"},
    };
    for (const Case& c : cases) {
        // Left uninitialized on purpose of the check below: the terminator must come from
        // PutUtf16Field and not from a cleared buffer.
        uint8_t field[64];
        PutUtf16Field(field, c.text);
        EXPECT_EQ(field[62], 0);
        EXPECT_EQ(field[63], 0);
        EXPECT_EQ(TextFromUtf16Field(field, 64), c.back);
    }
    // A field without terminator ends at the field; a lone surrogate reads as U+FFFD.
    uint8_t raw[64];
    // All 32 units are filled, so no zero unit ends the text and the reader has to stop at the
    // given size.
    for (int i = 0; i < 32; ++i) raw[2 * i] = 'q', raw[2 * i + 1] = 0;
    // Unit 0 becomes 0xD800, a high surrogate followed by 'q' instead of a low one. It alone turns
    // into U+FFFD; the 'q' after it must not be swallowed, which leaves 31 of them.
    raw[0] = 0x00, raw[1] = 0xD8;
    EXPECT_EQ(TextFromUtf16Field(raw, 64), "\xEF\xBF\xBD" + std::string(31, 'q'));
}

TEST(ForEachWallRecord, WalksVersionsAndStopsSafely) {
    // A first-version record is 16 bytes shorter: it ends at 1768, without the canvas size, the
    // count and the array length. The second version has them and is followed by its array, 8
    // bytes here.
    std::vector<uint8_t> v1(1768, 0), v2(1784 + 8, 0);
    std::memcpy(&v1[0], "_aoq", 4);
    PutAscii16(v1, 16, "Old");
    PutLe32(v1, 80, 1);
    PutAscii16(v1, 88, "11");
    std::memcpy(&v2[0], "2aoq", 4);
    PutLe32(v2, 4, 1);
    PutLe32(v2, 1776, 2);
    PutLe32(v2, 1780, 8);
    v2[1784] = 42;

    auto walk = [](const std::vector<uint8_t>& bytes) {
        std::vector<WallRecord> seen;
        size_t n = ForEachWallRecord(bytes, [&](const WallRecord& r) { seen.push_back(r); });
        // The returned number must equal the number of callback calls, in the damaged inputs as
        // well.
        EXPECT_EQ(n, seen.size());
        return seen;
    };
    std::vector<uint8_t> both = v1;
    // The old record goes first, so the walk finds the second one at 1768 only if it steps by the
    // size of the version it has just read.
    both.insert(both.end(), v2.begin(), v2.end());
    auto seen = walk(both);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].version, 1);
    EXPECT_EQ(seen[0].name, "Old");
    EXPECT_EQ(seen[0].cells[0], "11");
    EXPECT_EQ(seen[0].count, 0u);
    EXPECT_TRUE(seen[0].receivers.empty());
    EXPECT_EQ(seen[1].version, 2);
    EXPECT_EQ(seen[1].count, 2u);
    ASSERT_EQ(seen[1].receivers.size(), 8u);
    EXPECT_EQ(seen[1].receivers[0], 42);
    // receivers is a view into the caller's bytes, not a copy, so the buffer must outlive the
    // records. The array begins at 1768 + 1784 = 3552.
    EXPECT_EQ(seen[1].receivers.data(), both.data() + 1768 + 1784);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t records;
    };
    std::vector<uint8_t> absurd = v2;
    // Added to 1784 in 32 bits, this length would wrap to 1783 and seem to fit, so the bounds
    // check has to hold for the full value.
    PutLe32(absurd, 1780, 0xFFFFFFFF);
    // One byte is missing from the second record's array. That record is dropped as a whole, while
    // the complete one before it still counts.
    std::vector<uint8_t> cutArray(both.begin(), both.end() - 1);
    std::vector<uint8_t> cutFixed(v1.begin(), v1.end() - 1);
    std::vector<uint8_t> junkAfter = both;
    junkAfter.insert(junkAfter.end(), {'J', 'U', 'N', 'K', 0, 0, 0});
    std::vector<uint8_t> v1ThenTail = v1;
    // Two bytes that begin like a magic but cannot be compared as one; the walk must end there
    // without reading past the buffer.
    v1ThenTail.insert(v1ThenTail.end(), {'2', 'a'});
    const Case cases[] = {
        {"empty", {}, 0},
        {"unknown magic", std::vector<uint8_t>(2000, 'x'), 0},
        {"array length past the end", absurd, 0},
        {"array cut short", cutArray, 1},
        {"fixed part cut short", cutFixed, 0},
        {"unknown magic after two records", junkAfter, 2},
        {"a tail shorter than a magic", v1ThenTail, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(walk(c.bytes).size(), c.records) << c.what;
}

// Export writes a file of its own beside the target and renames it into place:
// a symlink at the target is replaced, not followed; a FIFO is refused without
// stalling; an existing file keeps its mode; nothing temporary stays behind.
// Import opens first and checks what it opened.
TEST(ExportWalls, WritesBesideTheTargetAndRenames) {
    TempStore s;
    StoreLobby(0);
    const std::string victim = s.dir.path + "/victim";
    std::ofstream(victim) << "keep";
    // Counts the folder's entries without SQLite's -wal and -shm side files, which can come and go
    // with store access and would blur the search for leftovers.
    auto entries = [&] {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(s.dir.path)) n += e.path().filename() != "store.sqlite3-wal" &&
                                                                                   e.path().filename() != "store.sqlite3-shm";
        return n;
    };
    // Taken after the victim file exists, so that only the link, the kept file and the FIFO add to
    // it.
    const size_t before = entries();

    const std::string link = s.dir.path + "/link.qoa";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    EXPECT_TRUE(ExportWalls(link));
    EXPECT_EQ(ReadFile(victim).size(), 4u) << "the symlink's target is untouched";
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(link), *ExportWallBytes());

    const std::string kept = s.dir.path + "/kept.qoa";
    std::ofstream(kept) << "old";
    // Set by chmod and not at creation, so the umask cannot change the mode that is compared
    // later.
    ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
    EXPECT_TRUE(ExportWalls(kept));
    struct stat st{};
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFile(kept), *ExportWallBytes());

    const std::string fifo = s.dir.path + "/fifo.qoa";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nobody reads from this FIFO, so a plain blocking open for writing would hang the test here.
    EXPECT_FALSE(ExportWalls(fifo));
    EXPECT_EQ(entries(), before + 3) << "link, kept and fifo; no temporary file left";

    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReadImportFile(fifo, &bytes), ImportFileStatus::Unreadable) << "no stall on a FIFO";
    // No such entry exists: a missing file gives the same status as one that is refused.
    EXPECT_EQ(ReadImportFile(s.dir.path + "/victim-link", &bytes), ImportFileStatus::Unreadable);
    // The link leads to a good export, so the refusal below can only come from the link itself.
    // The same file read by its own name is accepted afterwards.
    ASSERT_EQ(symlink(kept.c_str(), (s.dir.path + "/kept-link.qoa").c_str()), 0);
    EXPECT_EQ(ReadImportFile(s.dir.path + "/kept-link.qoa", &bytes), ImportFileStatus::Unreadable)
        << "not through a symlink";
    EXPECT_EQ(ReadImportFile(kept, &bytes), ImportFileStatus::Ok);
    EXPECT_EQ(bytes, *ExportWallBytes());
}
