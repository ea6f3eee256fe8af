// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>

#include "model/device_record.h"
#include "store/store.h"
#include "temp_store.h"
#include "wall_capture.h"
#include "walls/apply.h"

namespace st = jyt::store;
using namespace jyt::walls;
using namespace jyt::model;

namespace {

// Checks what becomes of a video wall when it is saved from an editor or applied from the store. A
// test fills a temporary store, connects fake receivers, runs the save or apply, and then compares
// two results: the property sets each receiver was sent, in order, and the values left in the
// wall's and the receivers' records. Standard and mirror walls go out as tiles, customized walls
// as windows on a canvas. The link between the two sides is the channel of the transmitter, which
// ends up as the receivers' GroupId and in the last property sent.
const ClockReading kClock{2019, 5, 24, 14, 3, 27, 450};
// The tests index the captured sets by this order: sets[0] is property 24 (the mode), sets[1] the
// tile, sets[2] the display block with the bezels, sets[3] the group. A window wall has no
// property 6, so there the group is sets[2].
const std::vector<uint8_t> kTileSequence = {24, 30, 6, 25};
const std::vector<uint8_t> kWindowSequence = {24, 31, 25};

// A wall names its transmitter by this id in TxName; the channel is looked up in the record
// written here.
void AddTransmitter(uint32_t id, uint32_t channel) {
    std::string p = st::RecordPath("", id);
    st::SetDword(p, "Role", 2);
    st::SetDword(p, "ChannelID", channel);
}

// A display block with recognisable bytes, so the test sees what is kept.
std::vector<uint8_t> GiveDisplayBlock(uint32_t id) {
    uint8_t block[24];
    for (int i = 0; i < 24; ++i) block[i] = uint8_t(0xA0 + i);
    jyt::model::WriteDisplayBlock(id, block);
    return std::vector<uint8_t>(block, block + 24);
}

}  // namespace

TEST(SaveAndApply, TwoByTwoWallWithTransmitterSendsExactPayloads) {
    TempStore s;
    WallReceivers rx;
    for (uint32_t id : {11u, 12u, 13u, 14u}) rx.Connect(id);
    AddTransmitter(1234, 3);
    std::vector<uint8_t> block = GiveDisplayBlock(14);

    StandardEdit e;
    e.rows = e.columns = 2;
    e.cells = {11, 12, 13, 14};
    e.name = "Lobby";
    e.txName = "1234";
    e.bezels = {12.9f, 8, 12, 20};  // left, top, right, bottom in mm
    std::vector<uint32_t> redrawn;
    e.redraw = [&](uint32_t id) { redrawn.push_back(id); };
    // In an empty store the new wall gets number 0, the one returned.
    ASSERT_EQ(SaveAndApplyStandardWall(e, kClock), 0u);
    EXPECT_EQ(redrawn, (std::vector<uint32_t>{11, 12, 13, 14})) << "each member's list entry is redrawn";
    EXPECT_EQ(e.cells[3], 0u) << "the editor's cells are cleared";

    std::vector<SentSet> sets = rx.Sets(14);
    ASSERT_EQ(rx.Properties(14), kTileSequence);
    EXPECT_TRUE(rx.WellFormed());
    // The mode is 5 for tiled and mirror walls, 3 for customized walls and 0 for a stored wall
    // without transmitter.
    EXPECT_EQ(sets[0].data, (std::vector<uint8_t>{5, 0, 0, 0}));

    const std::vector<uint8_t>& tile = sets[1].data;
    ASSERT_EQ(tile.size(), 56u);
    std::vector<uint8_t> expect(56, 0);
    // Transmitter id, low byte first: 1234 = 0x04D2 gives D2 04.
    expect[0] = 1234 & 0xFF, expect[1] = 1234 >> 8;
    std::memcpy(&expect[16], "Lobby", 5);
    // Grid size and tile number are each sent twice, four bytes apart. Tile numbers count from 1,
    // so cell 3 is tile 4.
    expect[48] = expect[52] = 2;
    expect[49] = expect[53] = 2;
    expect[50] = expect[54] = 4;
    EXPECT_EQ(tile, expect);

    // Just bytes 4 to 11 of the stored block may change, to four little-endian 16-bit bezels; the
    // bytes around them must go back to the receiver as they were. 12.9 mm is cut to 12, not
    // rounded to 13.
    std::vector<uint8_t> geometry = block;
    const uint16_t bezels[4] = {12, 8, 12, 20};  // at 4, 6, 8, 10
    for (int i = 0; i < 4; ++i) geometry[4 + 2 * i] = uint8_t(bezels[i]), geometry[5 + 2 * i] = 0;
    EXPECT_EQ(sets[2].data, geometry);
    EXPECT_EQ(sets[3].data, (std::vector<uint8_t>{0, 0, 0, 0, 3, 0, 0, 0}));

    // Position counts from 0, unlike the tile number 4 in the payload. GroupId is the
    // transmitter's channel.
    EXPECT_EQ(st::GetDword("14", "Position"), 3u);
    EXPECT_EQ(st::GetDword("14", "GroupId"), 3u);
    EXPECT_EQ(st::GetDword("14", "Selected"), 1u);
    EXPECT_EQ(st::GetString("14", "WallName"), "Lobby");
    EXPECT_EQ(rx.Sets(11)[1].data[50], 1) << "cell 0 is tile 1";

    std::string p = WallPath(0);
    // Date packs year, month and day: 2019 = 0x07E3, 05, 24 = 0x18. The serial packs the time the
    // same way, 14:03:27 as 0E 03 1B, and the last clock field, 450, ends as 04.
    EXPECT_EQ(st::GetDword(p, "Date"), 0x07E30518u);
    EXPECT_EQ(st::GetDword(p, "sn"), 0x0E031B04u);
    EXPECT_EQ(st::GetDword(p, "BezelLeft"), 12u);
    EXPECT_EQ(st::GetString(p, "RxName3"), "14");
    EXPECT_EQ(st::GetString(p, "TxName"), "1234");
}

TEST(SaveAndApply, EmptyCellsAndNoTransmitter) {
    TempStore s;
    WallReceivers rx;
    rx.Connect(40);
    StandardEdit e;
    e.rows = 3;  // three cells across, two lines
    e.columns = 2;
    e.cells[4] = 40;  // second cell of the second line
    e.name = "Hall";
    ASSERT_EQ(SaveAndApplyStandardWall(e, kClock), 0u);
    EXPECT_EQ(rx.FrameCount(40), 0u) << "a wall without transmitter sends nothing";
    EXPECT_EQ(st::GetDword("40", "Selected"), 1u);
    EXPECT_EQ(st::GetString("40", "WallName"), "Hall");
    // Empty cells are stored as empty strings, not left out. The grid has 3 * 2 = 6 cells, so
    // RxName5 is the last and RxName6 must not exist.
    for (int i : {0, 1, 2, 3, 5}) EXPECT_EQ(st::GetString(WallPath(0), "RxName" + std::to_string(i)), "") << i;
    EXPECT_EQ(st::GetString(WallPath(0), "RxName4"), "40");
    EXPECT_FALSE(st::GetString(WallPath(0), "RxName6").has_value());

    // Re-saving the stored wall with a transmitter keeps Date and sn.
    AddTransmitter(1234, 9);
    // With editedWall set, the save goes back to wall 0 instead of taking a new number.
    e.editedWall = 0;
    // The cell has to be filled again because the first save cleared the editor's cells.
    e.cells[4] = 40;
    e.txName = "1234";
    // The clock passed here is a different day, so a Date that was stamped anew would show up as
    // 0x07E40101.
    ASSERT_EQ(SaveAndApplyStandardWall(e, {2020, 1, 1, 1, 1, 1, 0}), 0u);
    EXPECT_EQ(st::GetDword(WallPath(0), "Date"), 0x07E30518u);
    std::vector<SentSet> sets = rx.Sets(40);
    ASSERT_EQ(rx.Properties(40), kTileSequence);
    // Byte 48 carries rows, the cells across, and byte 49 columns, the lines; the 2 by 2 wall
    // above could not tell them apart.
    EXPECT_EQ(sets[1].data[48], 3);
    EXPECT_EQ(sets[1].data[49], 2);
    EXPECT_EQ(sets[1].data[50], 5) << "cell 4 is tile 5";
    EXPECT_EQ(st::GetDword("40", "Position"), 4u);
    EXPECT_EQ(st::GetDword("40", "GroupId"), 9u);
}

TEST(SaveAndApply, RefusedWhenAllWallNumbersAreTaken) {
    TempStore s;
    {
        st::Batch b;
        // Wall numbers run from 0 to 254, so these 255 names leave none free.
        for (uint32_t n = 0; n < 255; ++n) st::SetString(WallPath(n), "WallName", "W" + std::to_string(n));
    }
    StandardEdit e;
    e.cells[0] = 5;
    e.name = "New";
    EXPECT_EQ(SaveAndApplyStandardWall(e, kClock), std::nullopt);
    EXPECT_EQ(st::GetString(WallPath(0), "WallName"), "W0") << "wall 0 is not overwritten";
    // The refusal comes before the receivers are touched: station 5 gets no record.
    EXPECT_FALSE(st::KeyExists("5"));
}

// The name field is bytes 16 to 47 of the payload: at most 31 bytes of text and a closing NUL.
// With 28 letters the three-byte € just fits, 28 + 3 = 31; with 29 it is dropped whole.
TEST(WallTilePayload, LongNamesAreCutAtACharacterBoundary) {
    struct Case {
        std::string name;
        std::string field;
    } cases[] = {
        {std::string(31, 'a'), std::string(31, 'a')},
        {std::string(40, 'b'), std::string(31, 'b')},
        {std::string(30, 'c') + "\xC3\xA9", std::string(30, 'c')},       // é would need bytes 30..31
        {std::string(29, 'd') + "\xE2\x82\xAC", std::string(29, 'd')},   // € likewise
        {std::string(28, 'e') + "\xE2\x82\xAC", std::string(28, 'e') + "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        auto p = WallTilePayload(1, c.name, 1, 1, 1);
        std::string field(reinterpret_cast<const char*>(&p[16]));
        EXPECT_EQ(field, c.field);
        EXPECT_EQ(p[47], 0);
    }
}

TEST(StoredWall, StandardWallWithAndWithoutTransmitter) {
    TempStore s;
    WallReceivers rx;
    rx.Connect(21);
    rx.Connect(22);
    std::string p = WallPath(2);
    st::SetDword(p, "Rows", 2);
    st::SetDword(p, "Columns", 2);
    // Three forms of an empty cell: an empty string at 0, no value at all at 1, and the id 0 at 2.
    // None of them may shift receiver 21 from cell 3, tile 4.
    st::SetString(p, "RxName0", "");
    st::SetString(p, "RxName3", "21");
    st::SetString(p, "RxName2", "0");
    st::SetString(p, "RxName5", "22");  // outside the grid: not applied
    st::SetString(p, "WallName", "Hall");
    ApplyStoredWall(2);
    std::vector<SentSet> sets = rx.Sets(21);
    // A stored wall without transmitter still sends mode 0, whereas saving such a wall from the
    // editor sends nothing.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].property, 24);
    EXPECT_EQ(sets[0].data, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(rx.FrameCount(22), 0u);

    // Without this the mode set captured above would stay in front of the sequence compared below.
    rx.Clear();
    AddTransmitter(1234, 3);
    st::SetString(p, "TxName", "1234");
    st::SetDword(p, "BezelBottom", 0x12345);  // property 6 carries the low 16 bits
    ApplyStoredWall(2);
    sets = rx.Sets(21);
    ASSERT_EQ(rx.Properties(21), kTileSequence);
    EXPECT_EQ(sets[1].data[50], 4) << "empty cells still count";
    EXPECT_EQ(Le16At(sets[2].data, 10), 0x2345u);
    EXPECT_EQ(st::GetDword("21", "Position"), 3u);
    ApplyStoredWall(99);  // no such wall: nothing
}

TEST(StoredWall, MirrorAndCustomizedWalls) {
    TempStore s;
    WallReceivers rx;
    for (uint32_t id : {31u, 32u, 33u, 700u}) rx.Connect(id);
    AddTransmitter(1234, 6);

    MirrorWall m;
    m.header.name = "Mirror";
    m.receivers = {31, 32, 33};
    ASSERT_TRUE(StoreMirrorWall(1, m) == jyt::model::WallWrite::kWritten);
    st::SetString(WallPath(1), "TxName", "1234");
    ApplyStoredWall(1);
    // Every receiver of a mirror wall is tile 1 of a 1 by 1 grid, so each shows the whole picture.
    // There is no cell to remember, hence no Position.
    for (uint32_t id : {31u, 32u, 33u}) {
        std::vector<SentSet> sets = rx.Sets(id);
        ASSERT_EQ(rx.Properties(id), kTileSequence) << id;
        EXPECT_EQ(sets[0].data[0], 5);
        EXPECT_EQ(sets[1].data[48], 1);
        EXPECT_EQ(sets[1].data[49], 1);
        EXPECT_EQ(sets[1].data[50], 1);
        EXPECT_EQ(sets[3].data[4], 6);
        EXPECT_FALSE(st::GetDword(std::to_string(id), "Position").has_value());
        EXPECT_EQ(st::GetDword(std::to_string(id), "GroupId"), 6u);
    }

    std::string p = WallPath(2);
    st::SetDword(p, "Type", kCustomizedWall);
    st::SetDword(p, "WallWidth", 2000);
    st::SetDword(p, "WallHeight", 1500);
    st::SetDword(p, "Count", 1);
    st::SetString(p, "TxName", "1234");
    auto bytes = EncodeMonitors({{700, 0, 0, 1000, 750}});
    st::SetBinary(p, "RxName", bytes.data(), bytes.size());
    ApplyStoredWall(2);
    std::vector<SentSet> sets = rx.Sets(700);
    ASSERT_EQ(rx.Properties(700), kWindowSequence);
    EXPECT_EQ(sets[0].data[0], 3);
    // Each pair is sent twice: canvas size, then the window's left and top, then its width and
    // height. The left edge is therefore at byte 16.
    const uint32_t twelve[12] = {2000, 1500, 2000, 1500, 0, 0, 0, 0, 1000, 750, 1000, 750};
    ASSERT_EQ(sets[1].data.size(), 48u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Le32At(sets[1].data, 4 * i), twelve[i]) << i;
    EXPECT_EQ(sets[2].data[4], 6);
    EXPECT_EQ(st::GetDword("700", "GroupId"), 6u);

    st::SetDword(p, "Type", 3);  // unknown kind: nothing
    rx.Clear();
    ApplyStoredWall(2);
    EXPECT_EQ(rx.FrameCount(700), 0u);
}

TEST(CustomizedApply, StoresTheWorkingCopyAndConfiguresReceiversWithGroup) {
    TempStore s;
    WallReceivers rx;
    rx.Connect(987);
    rx.Connect(1234);
    // Here the group comes from the receiver's own record, not from a transmitter. Station 1234
    // has none and is therefore stored in the wall but not configured.
    st::SetDword("987", "GroupId", 7);
    st::SetDword("987", "Mirror", 55);
    ASSERT_TRUE(WriteWorkingMonitor({987, 10, 20, 300, 400}));
    ASSERT_TRUE(WriteWorkingMonitor({1234, 1, 2, 3, 4}));

    CustomizedEdit e;
    e.nextWallNumber = 4;
    e.stamp = PackWallStamp(kClock);
    e.width = 2000;
    e.height = 1500;
    e.name = "Canvas";
    ASSERT_EQ(CustomizedApply(e, false), 4u);
    EXPECT_TRUE(HasWorkingCopy()) << "Apply keeps the working copy";
    EXPECT_EQ(rx.FrameCount(1234), 0u) << "no GroupId: stored, not configured";
    std::vector<SentSet> sets = rx.Sets(987);
    ASSERT_EQ(rx.Properties(987), kWindowSequence);
    EXPECT_EQ(Le32At(sets[1].data, 16), 10u);
    EXPECT_EQ(sets[2].data[4], 7);
    // Configuring the receiver resets its old Mirror value of 55.
    EXPECT_EQ(st::GetDword("987", "Mirror"), 0u);

    CustomizedWall w;
    ASSERT_TRUE(ReadCustomizedWall(4, &w));
    ASSERT_EQ(w.monitors.size(), 2u);
    // The order matches the ids compared as text, where "1234" sorts before "987", not as numbers.
    EXPECT_EQ(w.monitors[0].stationId, 1234u) << "1234 before 987";
    EXPECT_EQ(w.monitors[1].stationId, 987u);
    EXPECT_EQ(w.header.serial, 0x0E031B04u);
    EXPECT_EQ(w.width, 2000u);

    ASSERT_EQ(CustomizedApply(e, true), 4u);
    EXPECT_FALSE(HasWorkingCopy()) << "Save deletes it";
    // Saved again without a working copy: an empty customized wall.
    ASSERT_EQ(CustomizedApply(e, true), 4u);
    EXPECT_EQ(st::GetDword(WallPath(4), "Count"), 0u);
    // An empty monitor list is stored as four zero bytes, not as a missing value.
    EXPECT_EQ(st::GetBinary(WallPath(4), "RxName"), std::vector<uint8_t>(4, 0));

    // The next number is needed just for a new wall: without it the save is refused, but an edited
    // wall keeps its own number and can still be saved.
    e.nextWallNumber.reset();  // all numbers were taken when the editor opened
    EXPECT_EQ(CustomizedApply(e, true), std::nullopt);
    e.editedWall = 4;
    EXPECT_EQ(CustomizedApply(e, true), 4u);
}

TEST(StoredWall, UnconnectedReceiversStillGetTheirValues) {
    TempStore s;
    AddTransmitter(1234, 3);
    std::string p = WallPath(0);
    st::SetDword(p, "Rows", 1);
    st::SetDword(p, "Columns", 1);
    st::SetString(p, "RxName0", "50");
    st::SetString(p, "TxName", "1234");
    ApplyStoredWall(0);  // receiver 50 has no record and no connection
    // GetDword returns an optional, so this also proves that Position was written; a missing value
    // would not equal 0.
    EXPECT_EQ(st::GetDword("50", "Position"), 0u);
    EXPECT_EQ(st::GetDword("50", "GroupId"), 3u);
}
