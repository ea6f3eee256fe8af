// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "store/store.h"
#include "temp_store.h"
#include "model/wall_record.h"
#include "event_recorder.h"

namespace st = jyt::store;
using namespace jyt::model;

namespace {

// The tests check the functions that number, stamp, read, write and delete wall records, and those
// that keep a device's wall membership. Each test that touches records starts with a TempStore,
// then works from one side and checks the other: raw values go in through the store and are read
// by the model functions, or the model functions write and the raw values are read back. Several
// tests reuse one store, output struct or string across steps, so the order of the steps matters.
// This helper supplies the plain receiver record that the membership tests start from.
void AddReceiver(uint32_t id, const char* wallName = "", uint32_t selected = 0) {
    std::string p = st::RecordPath("", id);
    st::SetDword(p, "Role", 1);
    st::SetDword(p, "StationId", id);
    st::SetString(p, "WallName", wallName);
    st::SetDword(p, "Selected", selected);
}

}  // namespace

TEST(WallNumbers, LowestFreeNumberAndRefusalWhenFull) {
    TempStore s;
    EXPECT_EQ(NextWallNumber(), 0u);
    // Leaves a gap at 2, so the next number must fill the gap and not follow the highest, which
    // would give 4.
    for (uint32_t n : {0u, 1u, 3u}) st::SetDword(WallPath(n), "Type", 0);
    EXPECT_EQ(NextWallNumber(), 2u);
    {
        st::Batch b;
        // Occupies 0 to 254. With these 255 numbers in use there is none left to give out, and the
        // answer is nullopt, not 255.
        for (uint32_t n = 0; n < 255; ++n) st::SetDword(WallPath(n), "Type", 0);
    }
    EXPECT_EQ(NextWallNumber(), std::nullopt);
    st::DeleteKeyTree(WallPath(200));
    EXPECT_EQ(NextWallNumber(), 200u);
}

// Each field has its own bytes: 2019 is 07E3, May 05 and the 24th 18, giving 0x07E30518. In the
// serial, 14:03:27 becomes 0E 03 1B and the last byte holds tenths of a second, so 450 ms gives
// 04. Tenths are cut off, not rounded: 99 ms gives 0 and 999 ms gives 9.
TEST(WallStamp, PacksDateAndSerial) {
    struct Case {
        ClockReading clock;
        uint32_t date, serial;
    } cases[] = {
        {{2019, 5, 24, 14, 3, 27, 450}, 0x07E30518, 0x0E031B04},
        {{2019, 5, 24, 0, 0, 0, 99}, 0x07E30518, 0},  // same as "unmarked"
        {{2099, 12, 31, 23, 59, 59, 999}, 0x0833'0C1F, 0x173B3B09},
    };
    for (const Case& c : cases) {
        WallStamp s = PackWallStamp(c.clock);
        EXPECT_EQ(s.date, c.date);
        EXPECT_EQ(s.serial, c.serial);
    }
    ClockReading now = ReadLocalClock();
    EXPECT_GE(now.year, 2020u);
    EXPECT_LT(now.millisecond, 1000u);
}

TEST(WallMembership, SetWallMembershipByText) {
    TempStore s;
    AddReceiver(1234);
    st::SetDword("1234", "GroupId", 3);
    st::SetDword("1234", "Position", 2);
    // Joining a wall leaves the placement alone. Leaving it with 0, as below, also deletes GroupId
    // and Position, so those values read as nullopt and not as 0.
    SetWallMembership("1234", "Lobby", 1);
    EXPECT_EQ(st::GetDword("1234", "Selected"), 1u);
    EXPECT_EQ(st::GetString("1234", "WallName"), "Lobby");
    EXPECT_EQ(st::GetDword("1234", "GroupId"), 3u);
    SetWallMembership("1234", "", 0);
    EXPECT_EQ(st::GetDword("1234", "Selected"), 0u);
    EXPECT_EQ(st::GetString("1234", "WallName"), "");
    EXPECT_EQ(st::GetDword("1234", "GroupId"), std::nullopt);
    EXPECT_EQ(st::GetDword("1234", "Position"), std::nullopt);

    // Texts that name no device record write nothing anywhere.
    for (const char* bad : {"0", "", "Walls", "Firmware", "12/34", "1234 ", "16777216", "-5"}) {
        // 16777216 is 2^24, one more than 24 bits can hold. The text with a trailing space must
        // not be trimmed into a number.
        SetWallMembership(bad, "X", 1);
    }
    EXPECT_EQ(st::Subkeys(""), std::vector<std::string>{"1234"}) << "no key was created";
    // A missing record is created.
    SetWallMembership("777", "W", 1);
    EXPECT_EQ(st::GetDword("777", "Selected"), 1u);
}

TEST(WallMembership, CellMembershipKeepsPlacementAndRedraws) {
    TempStore s;
    AddReceiver(55);
    st::SetDword("55", "GroupId", 3);
    std::vector<uint32_t> redrawn;
    auto redraw = [&](uint32_t id) { redrawn.push_back(id); };
    SetCellMembership(0, "", 1, redraw);
    EXPECT_FALSE(st::KeyExists("0"));
    // Unlike SetWallMembership, clearing the selection here keeps GroupId. The redraw callback
    // runs once, for 55; the earlier call with ID 0 neither creates a record nor redraws.
    SetCellMembership(55, "", 0, redraw);
    EXPECT_EQ(st::GetDword("55", "Selected"), 0u);
    EXPECT_EQ(st::GetDword("55", "GroupId"), 3u);
    EXPECT_EQ(redrawn, std::vector<uint32_t>{55});
}

TEST(WallMembership, ReceiverQueries) {
    TempStore s;
    AddReceiver(10, "Lobby", 1);
    st::SetDword("20", "Role", 2);  // a transmitter
    st::SetDword("20", "Selected", 1);
    st::SetString("20", "WallName", "T");
    // Has a Role but no StationId, so IsKnownDevice denies it, yet SetReceiverWallName below still
    // writes to it.
    st::SetDword("30", "Role", 1);  // a receiver not yet identified

    EXPECT_EQ(IsWallMember("10"), 1u);
    EXPECT_EQ(IsWallMember("20"), 0u);
    EXPECT_EQ(IsWallMember("99"), 0u);
    EXPECT_TRUE(IsKnownDevice(10));
    EXPECT_FALSE(IsKnownDevice(30));
    EXPECT_FALSE(IsKnownDevice(99));

    std::string name = "unchanged";
    EXPECT_FALSE(GetReceiverWallName("99", &name));
    // True means only that the record exists. For a transmitter the output string stays untouched,
    // so a caller can't take true as proof that a name was filled in.
    EXPECT_TRUE(GetReceiverWallName("20", &name));
    EXPECT_EQ(name, "unchanged");
    EXPECT_TRUE(GetReceiverWallName("10", &name));
    EXPECT_EQ(name, "Lobby");

    SetReceiverWallName("20", "Other");
    SetReceiverWallName("30", "Hall");
    SetReceiverWallName("99", "Hall");
    EXPECT_EQ(st::GetString("20", "WallName"), "T");
    EXPECT_EQ(st::GetString("30", "WallName"), "Hall");
    EXPECT_FALSE(st::KeyExists("99"));
}

TEST(WallReaders, StandardWallClampsAndParsesCells) {
    TempStore s;
    std::string p = WallPath(4);
    // Three rows of two columns make six cells, indexes 0 to 5, which is why RxName6 is ignored
    // until the grid grows further down.
    st::SetDword(p, "Rows", 3);
    st::SetDword(p, "Columns", 2);
    st::SetString(p, "WallName", "Lobby");
    st::SetString(p, "TxName", "1234");
    st::SetString(p, "RxName0", "");
    st::SetString(p, "RxName4", "77abc");  // no plain StationID: an empty cell
    st::SetString(p, "RxName3", "77");
    st::SetString(p, "RxName5", "x");
    st::SetString(p, "RxName2", "0077");   // leading zeros: names no receiver
    st::SetString(p, "RxName6", "99");     // beyond the grid
    StandardWall w;
    ASSERT_TRUE(ReadStandardWall(4, &w));
    EXPECT_EQ(w.CellCount(), 6u);
    EXPECT_EQ(w.header.txId, 1234u);
    EXPECT_EQ(w.cells[3], 77u);
    EXPECT_EQ(w.cells[4], 0u);
    EXPECT_EQ(w.cells[5], 0u);
    EXPECT_EQ(w.cells[6], 0u);
    EXPECT_EQ(w.cells[2], 0u);
    st::SetString(p, "TxName", "01234");
    // The struct still holds 1234 from the first read, so the reader has to reset txId and not
    // just skip the bad text.
    ASSERT_TRUE(ReadStandardWall(4, &w));
    EXPECT_EQ(w.header.txId, 0u) << "a transmitter text with a leading zero names none";
    st::SetString(p, "TxName", "1234");
    EXPECT_FALSE(ReadStandardWall(5, &w));

    // A grid of 65536 x 65536 (0 in 32 bits) reads as the 25 cells that exist.
    st::SetDword(p, "Rows", 65536);
    st::SetDword(p, "Columns", 65536);
    ASSERT_TRUE(ReadStandardWall(4, &w));
    EXPECT_EQ(w.CellCount(), 25u);
    // The same RxName6 that read as 0 before now lies inside the grid.
    EXPECT_EQ(w.cells[6], 99u);
}

TEST(WallReaders, ArraysNeverReadPastWhatIsStored) {
    TempStore s;
    std::string p = WallPath(1);
    const uint8_t ids[10] = {1, 0, 0, 0, 2, 0, 0, 0, 9, 9};  // two IDs and a stray half
    st::SetDword(p, "Count", 1000);
    // Ten bytes hold two whole four-byte IDs, low byte first; the last two bytes are dropped. The
    // count field still reports the stored 1000, so loops must go by the size of receivers.
    st::SetBinary(p, "RxName", ids, sizeof ids);
    MirrorWall m;
    ASSERT_TRUE(ReadMirrorWall(1, &m));
    EXPECT_EQ(m.receivers, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(m.count, 1000u);

    std::vector<MonitorRecord> two = {{700, 0, 0, 1000, 750}, {701, 1000, 0, 1000, 750}};
    std::vector<uint8_t> bytes = EncodeMonitors(two);
    // Two records of five 32-bit fields, 20 bytes each.
    ASSERT_EQ(bytes.size(), 40u);
    st::SetBinary(p, "RxName", bytes.data(), bytes.size());
    CustomizedWall c;
    ASSERT_TRUE(ReadCustomizedWall(1, &c));  // Count 1000 but only two records
    ASSERT_EQ(c.monitors.size(), 2u);
    EXPECT_EQ(c.monitors[1].x, 1000u);
    // The smaller of Count and the stored records wins: 1000 gave two monitors, 1 gives one.
    st::SetDword(p, "Count", 1);
    ASSERT_TRUE(ReadCustomizedWall(1, &c));
    EXPECT_EQ(c.monitors.size(), 1u);
    // An empty list encodes as four zero bytes, whereas an empty mirror wall stores none.
    EXPECT_EQ(EncodeMonitors({}), std::vector<uint8_t>(4, 0));
}

TEST(WallReaders, MirrorSaveStoresTheMirrorLayout) {
    TempStore s;
    MirrorWall w;
    w.header = {kMirrorWall, "Mirror", 0x07E30518, 0x0E031B04, "", 0};
    w.bezels = {1, 2, 3, 4};
    ASSERT_TRUE(StoreMirrorWall(7, w) == jyt::model::WallWrite::kWritten);
    std::string p = WallPath(7);
    EXPECT_EQ(st::GetDword(p, "Count"), 0u);
    EXPECT_EQ(st::GetValueSize(p, "RxName"), 0u) << "an empty mirror wall stores 0 bytes";
    EXPECT_EQ(st::GetDword(p, "Rows"), 1u);
    EXPECT_EQ(st::GetDword(p, "Columns"), 1u);
    // The IDs are out of numeric order on purpose, since the list must come back in the order
    // given. The test never sets w.count, yet 3 is read back, the length of the list.
    w.receivers = {1234, 987, 5};
    ASSERT_TRUE(StoreMirrorWall(7, w) == jyt::model::WallWrite::kWritten);
    MirrorWall back;
    ASSERT_TRUE(ReadMirrorWall(7, &back));
    EXPECT_EQ(back.receivers, w.receivers);
    EXPECT_EQ(back.count, 3u);
    EXPECT_EQ(back.bezels.bottom, 4u);
    EXPECT_EQ(back.header.serial, 0x0E031B04u);
}

TEST(WorkingCopy, EnumeratesByNameAsText) {
    TempStore s;
    ASSERT_TRUE(WriteWorkingMonitor({987, 1, 2, 3, 4}));
    ASSERT_TRUE(WriteWorkingMonitor({1234, 5, 6, 7, 8}));
    // Value names ignore case, so this overwrites the Y of 6 written above.
    st::SetDword("tmp/1234", "y", 60);  // the same value as Y
    st::SetDword("tmp/0987", "X", 9);   // no key the editor made: skipped
    std::vector<MonitorRecord> r = ReadWorkingCopy();
    ASSERT_EQ(r.size(), 2u);
    // Names sort as text: "1234" comes before "987" because 1 sorts before 9.
    EXPECT_EQ(r[0].stationId, 1234u);
    EXPECT_EQ(r[0].y, 60u);
    EXPECT_EQ(r[1].stationId, 987u);
    EXPECT_TRUE(HasWorkingCopy());
    DeleteWorkingCopy();
    EXPECT_FALSE(HasWorkingCopy());
    EXPECT_TRUE(ReadWorkingCopy().empty());
}

// Every change of the wall records is told, naming the wall where there is one.
TEST(WallEvents, WritesAndDeletesAreTold) {
    TempStore s;
    // Has to exist before the first write, or the event of WriteWall would be missed.
    jyt::test::EventRecorder events;
    jyt::model::WallValues v;
    v.name = "Lobby";
    v.cells.emplace_back(0, "5");
    ASSERT_EQ(jyt::model::WriteWall(4, v), jyt::model::WallWrite::kWritten);
    jyt::model::ClearWallCell("4", 0);
    jyt::model::ClearWallCell("x", 0);  // no wall number: any wall may have changed
    jyt::model::DeleteWall(4);
    jyt::model::DeleteAllWallKeys();
    // One entry per call, in call order. WriteWall stores a name and a cell but tells of the
    // change once.
    EXPECT_EQ(events.Calls(), (std::vector<std::string>{"walls 4", "walls 4", "walls", "walls 4", "walls"}));
}
