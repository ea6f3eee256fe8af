// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>

#include "manage/exchange_file.h"
#include "manage/import.h"
#include "common/log.h"
#include "store/store.h"
#include "temp_store.h"
#include "wall_capture.h"
#include "walls/apply.h"
#include "model/wall_record.h"

namespace st = jyt::store;
using namespace jyt::manage;
using namespace jyt::walls;
using namespace jyt::model;

namespace {

// The operator: answers in order, and remembers what was asked.
struct FakeOperator : ImportQuestions {
    // Taken from the front, one for each replace question. Once the queue is empty, the answer is
    // no.
    std::deque<bool> replaceAnswers;
    // Given to every conflict question until a test changes it; unlike the replace answers it is
    // not used up.
    ConflictAnswer conflictAnswer = ConflictAnswer::Cancel;
    // Text and caption of each question in the order asked. Tests also check that this stays
    // empty, to prove that a record was refused or stored without asking.
    std::vector<std::pair<std::string, std::string>> replaceQuestions;
    std::vector<ConflictQuestion> conflictQuestions;
    int refreshes = 0;

    bool AskReplaceWall(const std::string& text, const std::string& caption) override {
        replaceQuestions.emplace_back(text, caption);
        // With no answer left the stored wall is kept, so an unexpected question cannot delete
        // anything, and it still shows up in replaceQuestions.
        bool a = replaceAnswers.empty() ? false : replaceAnswers.front();
        if (!replaceAnswers.empty()) replaceAnswers.pop_front();
        return a;
    }
    ConflictAnswer AskConflict(const ConflictQuestion& q) override {
        conflictQuestions.push_back(q);
        return conflictAnswer;
    }
    void RefreshWallsList() override { ++refreshes; }
};

// Builds a version 2 record without touching the store. With rows at -1 the cells form one column,
// so three cells give 3 x 1; a test passes rows and columns itself for other grids, including bad
// ones. The date is fixed, so two records with equal serials have the same identity.
WallRecord Standard(const std::string& name, std::vector<std::string> cells, uint32_t serial = 1,
                    int rows = -1, uint32_t columns = 1) {
    WallRecord r;
    r.version = 2;
    r.type = kStandardWall;
    r.serial = serial;
    r.date = 0x07E30518;
    r.name = name;
    r.rows = rows < 0 ? uint32_t(cells.size()) : uint32_t(rows);
    r.columns = columns;
    for (size_t i = 0; i < cells.size(); ++i) r.cells[i] = cells[i];
    return r;
}

// Writes the values of a one-column wall directly, bypassing the import and the editors, so the
// receivers named in the cells get no record. The date equals the one in Standard: the same serial
// makes a record its twin.
void StoreStandard(uint32_t n, const std::string& name, const std::vector<std::string>& cells, uint32_t serial) {
    std::string p = WallPath(n);
    st::SetDword(p, "Type", 0);
    st::SetString(p, "WallName", name);
    st::SetDword(p, "sn", serial);
    st::SetDword(p, "Date", 0x07E30518);
    st::SetDword(p, "Rows", uint32_t(cells.size()));
    st::SetDword(p, "Columns", 1);
    for (size_t i = 0; i < cells.size(); ++i) st::SetString(p, "RxName" + std::to_string(i), cells[i]);
}

// Sets only the receiver's side of a membership. The wall need not exist and its cells are not
// changed; tests that need both sides also call StoreStandard.
void AddMember(uint32_t id, const char* wallName) {
    std::string p = st::RecordPath("", id);
    st::SetDword(p, "Role", 1);
    st::SetString(p, "WallName", wallName);
    st::SetDword(p, "Selected", 1);
}

}  // namespace

TEST(ImportNaming, TakenNamesGetANumberThenX) {
    TempStore s;
    FakeOperator op;
    StoreStandard(0, "Lobby", {"11"}, 100);
    // Serial 200 differs from 100, so this is another wall with the same name and not a twin: it
    // gets the free number 1 and a new name, without a question.
    ImportWallRecord(Standard("Lobby", {"21"}, 200), op);
    EXPECT_EQ(st::GetString(WallPath(1), "WallName"), "Lobby(1)");
    EXPECT_EQ(st::GetString("21", "WallName"), "Lobby") << "members carry the name as the file has it";
    EXPECT_EQ(st::GetDword("21", "Selected"), 1u);
    EXPECT_EQ(op.refreshes, 1);

    // With Lobby(1) from the import, this takes every name up to Lobby(8) and every wall number up
    // to 8. The next imports therefore land on 9 and 10.
    for (uint32_t i = 2; i <= 8; ++i) StoreStandard(i, "Lobby(" + std::to_string(i) + ")", {""}, 300 + i);
    ImportWallRecord(Standard("Lobby", {""}, 400), op);
    ImportWallRecord(Standard("Lobby", {""}, 401), op);
    EXPECT_EQ(st::GetString(WallPath(9), "WallName"), "Lobby(X)");
    // The X name is not made unique: the second wall that runs out of numbers gets the same text
    // as the first.
    EXPECT_EQ(st::GetString(WallPath(10), "WallName"), "Lobby(X)");
    EXPECT_EQ(ChooseStoredName("lobby"), "lobby") << "names compare with case";
}

TEST(ImportConflicts, QuestionTextAndTheThreeAnswers) {
    struct Case {
        ConflictAnswer answer;
        bool stored, applied, otherEmptied;
    } cases[] = {
        {ConflictAnswer::Ignore, true, false, false},
        {ConflictAnswer::Replace, true, true, true},
        {ConflictAnswer::Cancel, false, false, false},
    };
    for (const Case& c : cases) {
        // A new store for each answer, so that what Replace changes cannot leak into the Cancel
        // case.
        TempStore s;
        WallReceivers rx;
        // The only connected receiver. Whether it got frames tells whether the wall was applied or
        // merely stored.
        rx.Connect(55);
        st::SetDword("9", "Role", 2);
        st::SetDword("9", "ChannelID", 3);
        // The conflict needs both sides: wall 0 lists 1234 in a cell, for Replace to empty, and
        // the receiver's own record names the wall, for the question to quote.
        StoreStandard(0, "Other", {"1234"}, 100);
        AddMember(1234, "Other");
        st::SetDword("77", "Role", 1);  // a receiver without wall: no conflict
        FakeOperator op;
        op.conflictAnswer = c.answer;
        // Cells: 1234 (member of Other), 55 (connected, no record wall), 77, 888 (no record).
        WallRecord r = Standard("New", {"1234", "55", "77", "888"}, 200);
        r.transmitter = "9";
        ImportWallRecord(r, op);

        // One question for the whole record, and it lists 1234 alone. The other three cells belong
        // to no wall, so they raise no conflict.
        ASSERT_EQ(op.conflictQuestions.size(), 1u);
        const ConflictQuestion& q = op.conflictQuestions[0];
        EXPECT_EQ(q.instruction, "\"New\" in the file lists receivers of other walls:\n1234 in \"Other\"\n"
                                 "The same receiver(s) exist.\n");
        EXPECT_EQ(q.content, "Do you want \"Ignore\" or \"Replace\" receiver(s) ?\nor \"Cancel\" import the wall?\n");
        EXPECT_EQ(q.buttons[0], (std::pair{ConflictAnswer::Ignore, std::string("Ignore")}));
        EXPECT_EQ(q.buttons[1], (std::pair{ConflictAnswer::Replace, std::string("Replace")}));
        EXPECT_EQ(q.buttons[2], (std::pair{ConflictAnswer::Cancel, std::string("Cancel")}));

        std::string p = WallPath(1);
        // Cancel is the one answer after which no wall key exists.
        EXPECT_EQ(st::KeyExists(p), c.stored) << int(c.answer);
        EXPECT_EQ(rx.FrameCount(55) > 0, c.applied) << int(c.answer);
        // Replace blanks the cell in the other wall and leaves that wall in place; the other two
        // answers must not touch it.
        EXPECT_EQ(st::GetString(WallPath(0), "RxName0"), c.otherEmptied ? "" : "1234") << int(c.answer);
        if (c.answer == ConflictAnswer::Ignore) {
            EXPECT_FALSE(st::GetString(p, "RxName0").has_value()) << "the conflicting cell is left out";
            EXPECT_EQ(st::GetString(p, "RxName1"), "55");
            // After Ignore the wall is stored but not applied: it has no Type value, and receiver
            // 55 got no frames.
            EXPECT_FALSE(st::GetDword(p, "Type").has_value());
            EXPECT_EQ(st::GetString("1234", "WallName"), "Other");
            EXPECT_EQ(op.refreshes, 1);
        }
        if (c.answer == ConflictAnswer::Replace) {
            EXPECT_EQ(st::GetString(p, "RxName0"), "1234");
            EXPECT_EQ(st::GetString("1234", "WallName"), "New");
            // The order counts too, since Properties lists the SETs as they were sent.
            EXPECT_EQ(rx.Properties(55), (std::vector<uint8_t>{24, 30, 6, 25}));
        }
    }
}

TEST(ImportTwins, YesReplacesAndNoKeeps) {
    TempStore s;
    StoreStandard(0, "Keep", {"11"}, 100);
    StoreStandard(1, "Twin", {"12"}, 200);
    // A value that the import does not write. If it is gone afterwards, the key was deleted and
    // made anew, not just written over.
    st::SetString(WallPath(1), "Extra", "old");

    FakeOperator no;
    no.replaceAnswers = {false};
    // Serial and date match wall 1, which makes it the twin although the cells differ. The empty
    // conflict list plays no part, as receiver 13 has no record yet.
    ImportWallRecord(Standard("Twin", {"13"}, 200), no);
    ASSERT_EQ(no.replaceQuestions.size(), 1u);
    EXPECT_EQ(no.replaceQuestions[0].first, "\"Twin\" in the file is the stored wall \"Twin\".\nThe wall exist, replace it ?");
    EXPECT_EQ(no.replaceQuestions[0].second, "Import wall");
    EXPECT_EQ(st::GetString(WallPath(1), "RxName0"), "12");
    // A declined record must leave no trace, not even a record for the receiver it lists.
    EXPECT_FALSE(st::KeyExists("13"));

    FakeOperator yes;
    yes.replaceAnswers = {true};
    ImportWallRecord(Standard("Twin", {"13"}, 200), yes);
    EXPECT_EQ(st::GetString(WallPath(1), "RxName0"), "13");
    // Had the old wall still been there when the name was chosen, the result would have been
    // Twin(1).
    EXPECT_EQ(st::GetString(WallPath(1), "WallName"), "Twin") << "the twin's name is free again";
    EXPECT_FALSE(st::GetString(WallPath(1), "Extra").has_value()) << "the twin's key was replaced";

    // A mirror twin keeps its number, even when a lower one is free.
    st::DeleteKeyTree(WallPath(0));
    MirrorWall m;
    m.header = {kMirrorWall, "M", 0x07E30518, 300, "", 0};
    m.receivers = {5, 6};
    // Stored under 3 with serial 300 and the date that the record below repeats, which makes the
    // two twins.
    ASSERT_TRUE(StoreMirrorWall(3, m) == jyt::model::WallWrite::kWritten);
    WallRecord r;
    r.version = 2;
    r.type = kMirrorWall;
    r.serial = 300;
    r.date = 0x07E30518;
    r.name = "M";
    r.rows = r.columns = 1;
    const uint8_t ids[4] = {7, 0, 0, 0};
    r.count = 1;
    // receivers only refers to the array, so ids has to stay alive until the import has returned.
    r.receivers = ids;
    yes.replaceAnswers = {true};
    ImportWallRecord(r, yes);
    MirrorWall back;
    ASSERT_TRUE(ReadMirrorWall(3, &back));
    // The stored list 5, 6 is replaced as a whole by the record's single receiver, not merged with
    // it.
    EXPECT_EQ(back.receivers, std::vector<uint32_t>{7});
    EXPECT_FALSE(st::KeyExists(WallPath(0)));
}

TEST(ImportTwins, OnlyKeysNamedByAWallNumberAreTwins) {
    // A key "007" is no wall: its identity must not make wall 7 the twin,
    // which would delete wall 7 on Yes.
    TempStore s;
    // Wall 7 has an identity of its own, 700. It could be taken for the twin only by reading the
    // key name "007" as the number 7.
    StoreStandard(7, "Seven", {"11"}, 700);
    StoreStandard(0, "Zero", {"12"}, 1);
    st::SetDword("Walls/007", "sn", 200);
    st::SetDword("Walls/007", "Date", 0x07E30518);
    EXPECT_FALSE(FindWallByIdentity(200, 0x07E30518).has_value());
    FakeOperator yes;
    yes.replaceAnswers = {true};
    ImportWallRecord(Standard("Twin", {"13"}, 200), yes);
    EXPECT_TRUE(yes.replaceQuestions.empty());
    EXPECT_EQ(st::GetString(WallPath(7), "WallName"), "Seven");
    EXPECT_EQ(st::GetString(WallPath(7), "RxName0"), "11");
    // Wall 0 is in use, so 1 is the lowest free number.
    EXPECT_EQ(st::GetString(WallPath(1), "WallName"), "Twin") << "stored as a new wall";
    // The counterpart: under its proper key, wall 7 is still found by its own identity.
    EXPECT_EQ(FindWallByIdentity(700, 0x07E30518), std::optional<uint32_t>(7));
}

TEST(ImportSafety, UntrustedRecordsNeverReachOtherKeys) {
    TempStore s;
    FakeOperator op;
    op.replaceAnswers = {true, true};
    // Makes the key exist, so that the cell text "Firmware" below names a real key that does not
    // belong to a receiver.
    st::SetString("Firmware", "Receiver", "image.bin");
    // A 3 x 2 grid whose six texts would each pick a wrong key if used as a path: two existing
    // keys, a nested path, zero, a number too large for a StationID, and digits followed by
    // letters.
    ImportWallRecord(Standard("Evil", {"Walls", "Firmware", "1/2", "0", "99999999", "12ab"}, 1, 3, 2), op);
    EXPECT_FALSE(st::GetDword("Walls", "Selected").has_value());
    EXPECT_FALSE(st::GetDword("Firmware", "Selected").has_value());
    std::vector<std::string> keys = st::Subkeys("");
    EXPECT_EQ(keys, (std::vector<std::string>{"Firmware", "Walls"})) << "no device record was made";
    EXPECT_EQ(st::GetString(WallPath(0), "RxName0"), "Walls") << "the texts themselves are kept";

    // Grids the editors cannot make are refused, also before the twin question.
    for (auto [rows, columns] : {std::pair{0, 1u}, {6, 1u}, {1, 6u}, {65536, 65536u}}) {
        // Taken before each import, so that every refused grid has to add a log line of its own.
        uint64_t last = jyt::LogLastSeq();
        // Serial 1 is also the identity of the stored wall "Evil", so a grid check placed after
        // the twin search would have asked first. For 65536 x 65536 the product wraps to 0 in 32
        // bits, which is why each side needs its own limit.
        ImportWallRecord(Standard("Big", {"5"}, 1, rows, columns), op);
        EXPECT_GT(jyt::LogLastSeq(), last) << "a log line tells why";
    }
    WallRecord unknown = Standard("Odd", {"5"}, 1);
    unknown.type = 9;
    ImportWallRecord(unknown, op);
    EXPECT_TRUE(op.replaceQuestions.empty()) << "no refused record asks about the twin";
    // The two yes answers were still waiting in the queue; any question about the twin would have
    // replaced this wall.
    EXPECT_EQ(st::GetString(WallPath(0), "WallName"), "Evil");
    EXPECT_EQ(st::CountSubkeys("Walls"), 1u);
}

TEST(ImportSafety, FirstVersionArrayKindsAndFullWallNumbers) {
    TempStore s;
    FakeOperator op;
    WallRecord v1;
    v1.version = 1;
    v1.type = kCustomizedWall;
    v1.name = "Old canvas";
    // A grid of 0 x 0 is refused for a standard wall but accepted here, because this kind keeps
    // its receivers in an array.
    v1.rows = 0;
    v1.columns = 0;
    ImportWallRecord(v1, op);
    CustomizedWall c;
    ASSERT_TRUE(ReadCustomizedWall(0, &c));
    EXPECT_EQ(c.header.name, "Old canvas");
    EXPECT_TRUE(c.monitors.empty());
    // A customized wall without monitors is stored as four zero bytes, while the mirror wall below
    // gets a value of length 0. Both must read back as empty.
    EXPECT_EQ(st::GetBinary(WallPath(0), "RxName"), std::vector<uint8_t>(4, 0));
    v1.type = kMirrorWall;
    // A new serial keeps the mirror record from being the twin of the customized wall just stored,
    // so it becomes wall 1.
    v1.serial = 5;
    ImportWallRecord(v1, op);
    EXPECT_EQ(st::GetDword(WallPath(1), "Type"), 1u);
    EXPECT_EQ(st::GetValueSize(WallPath(1), "RxName"), 0u);

    {
        st::Batch b;
        // Occupies all 255 wall numbers, 0 to 254, so that the next import finds none free.
        for (uint32_t n = 0; n < 255; ++n) st::SetString(WallPath(n), "WallName", "W");
    }
    ImportWallRecord(Standard("Late", {"44"}, 77), op);
    EXPECT_EQ(st::GetString(WallPath(0), "WallName"), "W") << "wall 0 is not overwritten";
    // Without a number the record is dropped before any membership is written, so receiver 44 gets
    // no record.
    EXPECT_FALSE(st::KeyExists("44"));
}

TEST(ImportWalls, RoundTripGivesTheSameWalls) {
    TempStore s;
    // A standard, a mirror and a customized wall, as the editors store them.
    StandardEdit e;
    e.rows = 3;
    e.columns = 2;
    // Row by row, with 0 for an empty cell: the 3 x 2 grid has holes at cells 1 and 5, which must
    // survive the round trip.
    e.cells = {11, 0, 13, 14, 15, 0};
    e.name = "Lobby";
    e.txName = "1234";
    e.bezels = {12, 8, 12, 20};
    ASSERT_EQ(SaveAndApplyStandardWall(e, {2019, 5, 24, 14, 3, 27, 450}), 0u);
    MirrorWall m;
    // The name is "Café" in UTF-8, so the UTF-16 conversion is part of the round trip.
    m.header = {kMirrorWall, "Caf\xC3\xA9", 0x07E30519, 7, "", 0};
    m.receivers = {31, 32, 33};
    m.bezels = {1, 2, 3, 4};
    ASSERT_TRUE(StoreMirrorWall(1, m) == jyt::model::WallWrite::kWritten);
    // The monitors are written first because CustomizedApply takes no list of them in its edit.
    // Side by side, 1000 mm each, they fill the 2000 x 750 canvas set below.
    ASSERT_TRUE(WriteWorkingMonitor({700, 0, 0, 1000, 750}));
    ASSERT_TRUE(WriteWorkingMonitor({701, 1000, 0, 1000, 750}));
    CustomizedEdit ce;
    ce.nextWallNumber = 2;
    ce.stamp = {0x07E3051A, 9};
    ce.width = 2000;
    ce.height = 750;
    ce.name = "Canvas";
    ASSERT_EQ(CustomizedApply(ce, true), 2u);

    // Turns each wall into one line of text, so that the states before and after can be compared
    // as plain strings. It stops at the first number that has no wall, so a missing wall shows as
    // a shorter list.
    auto snapshot = [] {
        std::vector<std::string> r;
        for (uint32_t n = 0; n < 3; ++n) {
            StandardWall sw;
            MirrorWall mw;
            CustomizedWall cw;
            if (!ReadStandardWall(n, &sw)) return r;
            // All three readers run on every wall and these two results are ignored: whatever a
            // reader does not fill stays at its default, the same in both snapshots.
            ReadMirrorWall(n, &mw);
            ReadCustomizedWall(n, &cw);
            std::string line = std::to_string(n) + ":" + std::to_string(sw.header.type) + sw.header.name + "|" +
                               std::to_string(sw.header.date) + "/" + std::to_string(sw.header.serial) + "|" +
                               sw.header.txName + "|" + std::to_string(sw.rows) + "x" + std::to_string(sw.columns);
            for (size_t i = 0; i < sw.CellCount(); ++i) line += "," + std::to_string(sw.cells[i]);
            // The export leaves out the bezels of a customized wall, so comparing them would not
            // be a fair test of the round trip.
            if (sw.header.type != kCustomizedWall)
                line += "|" + std::to_string(sw.bezels.left) + "," + std::to_string(sw.bezels.bottom);
            for (uint32_t id : mw.receivers) line += ";" + std::to_string(id);
            for (const MonitorRecord& mr : cw.monitors) line += ";" + std::to_string(mr.stationId) + "@" + std::to_string(mr.x);
            line += "|" + std::to_string(cw.width) + "x" + std::to_string(cw.height) + "#" + std::to_string(mw.count);
            r.push_back(line);
        }
        return r;
    };
    std::vector<std::string> before = snapshot();
    ASSERT_EQ(before.size(), 3u);
    std::string file = s.dir.path + "/walls.qoa";
    ASSERT_TRUE(ExportWalls(file));
    // Removes the walls but not the receiver records. The numbers start from 0 again, so the
    // file's order alone must give back 0, 1 and 2.
    st::DeleteKeyTree("Walls");
    FakeOperator op;
    ImportWalls(file, op);
    EXPECT_EQ(snapshot(), before);
    // One refresh for each stored wall, not one for the whole file.
    EXPECT_EQ(op.refreshes, 3);

    // Importing the same file again asks once per wall; Yes to all keeps the walls.
    op.replaceAnswers = {true, true, true};
    ImportWalls(file, op);
    // All three come from the second import; the first found no twins. Receivers already belonging
    // to the walls being replaced must not get in the way either.
    EXPECT_EQ(op.replaceQuestions.size(), 3u);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(st::CountSubkeys("Walls"), 3u);

    // Missing and empty files import nothing.
    ImportWalls(s.dir.path + "/missing.qoa", op);
    std::ofstream(s.dir.path + "/empty.qoa").close();
    ImportWalls(s.dir.path + "/empty.qoa", op);
    // The count runs on from above, so staying at 3 means that neither file asked anything.
    EXPECT_EQ(op.replaceQuestions.size(), 3u);
}

TEST(ImportWalls, TwoRecordsOfOneWallAskForTheSecond) {
    TempStore s;
    StoreStandard(0, "Lobby", {"11"}, 100);
    auto bytes = *ExportWallBytes();
    bytes.insert(bytes.end(), bytes.begin(), bytes.end());
    st::DeleteKeyTree("Walls");
    FakeOperator op;
    op.replaceAnswers = {false};
    // The first copy is stored as new and thereby becomes the twin of the second, which is
    // declined. The result counts the records read, so it is 2 although one wall was stored.
    EXPECT_EQ(ImportWallBytes(bytes, op), 2u);
    EXPECT_EQ(op.replaceQuestions.size(), 1u);
    EXPECT_EQ(st::CountSubkeys("Walls"), 1u);
}

TEST(ImportSafety, AppliedWallsNameOnlyPlainStationIds) {
    // With a transmitter the stored-wall application writes Position and GroupId
    // into the receivers' records: texts and array entries from the file that
    // are no StationID must name no record there either.
    TempStore s;
    FakeOperator op;
    st::SetDword("9", "Role", 2);
    st::SetDword("9", "ChannelID", 3);
    // Of the six texts in this 3 x 2 grid only the last is a StationID. It sits at index 5, and
    // that is the Position expected below.
    WallRecord grid = Standard("Grid", {"1/2", "12ab", "99999999", "0", "", "44"}, 1, 3, 2);
    grid.transmitter = "9";
    ImportWallRecord(grid, op);

    const uint8_t ids[16] = {0, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0, 0, 1, 45, 0, 0, 0};  // 0, 0xF0000000, 0x1000000, 45
    WallRecord mirror;
    mirror.version = 2;
    mirror.type = kMirrorWall;
    mirror.serial = 2;
    mirror.name = "Mirror";
    mirror.rows = mirror.columns = 1;
    mirror.transmitter = "9";
    mirror.count = 4;
    mirror.receivers = ids;
    ImportWallRecord(mirror, op);

    std::vector<uint8_t> monitors(40, 0);
    // A monitor is 20 bytes and begins with its StationID, low byte first. Byte 3 is thus the top
    // byte of the first ID, and byte 20 the low byte of the second, which becomes 46.
    monitors[3] = 0xFF;  // StationID 0xFF000000
    monitors[20] = 46;
    // The copy keeps the version, the transmitter and the date; the serial must change, or the
    // record would be the twin of the mirror wall.
    WallRecord canvas = mirror;
    canvas.type = kCustomizedWall;
    canvas.serial = 3;
    canvas.name = "Canvas";
    canvas.count = 2;
    canvas.receivers = monitors;
    ImportWallRecord(canvas, op);

    // One good ID from each kind of wall has a record, next to the transmitter and the walls. The
    // list is in text order, so "9" comes after "46".
    EXPECT_EQ(st::Subkeys(""), (std::vector<std::string>{"44", "45", "46", "9", "Walls"}));
    EXPECT_EQ(st::GetDword("44", "Position"), 5u);
    // The transmitter's ChannelID, 3, is what ends up as GroupId in its receivers.
    EXPECT_EQ(st::GetDword("45", "GroupId"), 3u);
    EXPECT_EQ(st::GetDword("46", "GroupId"), 3u);
}

TEST(ImportSafety, LeadingZeroTextsNameNoReceiverAndNoWall) {
    // "0012" is not the text of receiver 12: it must neither write into record 12
    // nor conflict with 12 (Replace could then not take 12 out of its wall, and
    // the receiver would end in two walls), and a Walls subkey "007" is no wall 7.
    TempStore s;
    StoreStandard(0, "Other", {"12"}, 100);
    AddMember(12, "Other");
    FakeOperator op;
    op.conflictAnswer = ConflictAnswer::Replace;
    // Replace is the answer set above, so a conflict wrongly seen with 12 would empty its cell in
    // wall 0. Just 13 is valid here.
    ImportWallRecord(Standard("New", {"0012", "00", "13"}, 200), op);
    EXPECT_TRUE(op.conflictQuestions.empty()) << "0012 is no conflict with 12";
    EXPECT_EQ(st::GetString("12", "WallName"), "Other") << "membership of 12 untouched";
    EXPECT_EQ(st::GetString(WallPath(0), "RxName0"), "12");
    EXPECT_EQ(st::GetString(WallPath(1), "RxName0"), "0012") << "the cell keeps its text";
    EXPECT_EQ(st::GetString("13", "WallName"), "New");
    StandardWall back;
    ASSERT_TRUE(ReadStandardWall(1, &back));
    // Reading converts the text again and by the same strict rule, so "0012" gives 0, an empty
    // cell, and not 12.
    EXPECT_EQ(back.cells[0], 0u) << "the stored text names nothing";
    EXPECT_EQ(back.cells[2], 13u);
    EXPECT_EQ(st::Subkeys(""), (std::vector<std::string>{"12", "13", "Walls"}));

    // Membership and reads by a non-canonical text do nothing.
    SetWallMembership("012", "X", 0);
    EXPECT_EQ(st::GetDword("12", "Selected"), 1u);
    EXPECT_EQ(IsWallMember("012"), 0u);
    std::string name = "unchanged";
    EXPECT_FALSE(GetReceiverWallName("012", &name));
    // On failure the output string is left as it was, so a caller can keep its default in it.
    EXPECT_EQ(name, "unchanged");

    // Twin search: a subkey "007" holding the record's identity is no twin of wall 7.
    StoreStandard(7, "Seven", {""}, 300);
    st::SetDword("Walls/007", "sn", 400);
    st::SetDword("Walls/007", "Date", 0x07E30518);
    // "300" has no leading zero but lies above the highest wall number, 254, so its key is ignored
    // for a different reason than "007".
    st::SetDword("Walls/300", "sn", 400);
    st::SetDword("Walls/300", "Date", 0x07E30518);
    FakeOperator yes;
    yes.replaceAnswers = {true};
    ImportWallRecord(Standard("Fresh", {""}, 400), yes);
    EXPECT_TRUE(yes.replaceQuestions.empty()) << "no stored twin";
    EXPECT_EQ(st::GetString(WallPath(7), "WallName"), "Seven") << "wall 7 is kept";
    // Numbers 0, 1 and 7 are taken, so the new wall gets 2.
    EXPECT_EQ(st::GetString(WallPath(2), "WallName"), "Fresh");
    EXPECT_EQ(ParseWallNumber("254"), 254u);
    EXPECT_FALSE(ParseWallNumber("255").has_value());
    EXPECT_FALSE(ParseWallNumber("007").has_value());
}

// The summary the Management page reports, record by record, and the TxId that
// goes with a transmitter text.
TEST(ImportSummary, CountsEveryOutcome) {
    TempStore s;
    StoreStandard(0, "Lobby", {"11"}, 100);   // the twin of the first record
    StoreStandard(1, "Taken", {"12"}, 200);   // its name is taken by the third
    AddMember(13, "Other");                   // a conflict for the fourth
    WallRecord twin = Standard("Lobby", {"11"}, 100);
    // A new identity with the name of wall 1: stored without a question, as "Taken(1)".
    WallRecord renamed = Standard("Taken", {"14"}, 300);
    renamed.transmitter = "4660";
    WallRecord conflict = Standard("Clash", {"13"}, 400);
    WallRecord unknown = Standard("Odd", {"15"}, 500);
    unknown.type = 7;
    // Six cells high and one wide, one row more than a grid may have. The single cell does not
    // matter.
    WallRecord bigGrid = Standard("Big", {"16"}, 600, 6);
    FakeOperator op;
    op.replaceAnswers = {false};
    op.conflictAnswer = ConflictAnswer::Cancel;
    ImportReport report;
    // All five go into one report. Just the second is stored, so it gets number 2, the first one
    // free.
    for (const WallRecord* r : {&twin, &renamed, &conflict, &unknown, &bigGrid}) ImportWallRecord(*r, op, &report);
    const ImportSummary sum = SummarizeImport(report);
    EXPECT_EQ(sum.kept, 1u);
    EXPECT_EQ(sum.imported, 1u);
    ASSERT_EQ(sum.renamed.size(), 1u);
    EXPECT_EQ(sum.renamed[0], (std::pair<std::string, std::string>{"Taken", "Taken(1)"}));
    EXPECT_EQ(sum.cancelled, 1u);
    EXPECT_EQ(sum.unknownType, 1u);
    EXPECT_EQ(sum.badGrid, 1u);
    // The counts are unsigned and cannot cancel each other out, so a sum of 0 means that none of
    // these outcomes was reported.
    EXPECT_EQ(sum.replaced + sum.withoutReceivers + sum.noNumber + sum.notStored, 0u);
    // Stored under 2 with TxId beside TxName.
    EXPECT_EQ(st::ReadString("Walls", 2, "WallName"), "Taken(1)");
    // The transmitter text "4660" is stored as a number as well.
    EXPECT_EQ(st::ReadDword("Walls", 2, "TxId"), 4660u);

    // Replace, Ignore and the file's tail that is no record.
    op.replaceAnswers = {true};
    op.conflictAnswer = ConflictAnswer::Ignore;
    ImportReport moreReport;
    // The record that was declined before is now accepted and replaces its twin. A fresh report
    // keeps the earlier counts out of this summary.
    ImportWallRecord(twin, op, &moreReport);
    ImportWallRecord(conflict, op, &moreReport);
    const ImportSummary more = SummarizeImport(moreReport);
    EXPECT_EQ(more.replaced, 1u);
    // The conflict record's only receiver is the conflicting one, so Ignore stores the wall with
    // none left.
    EXPECT_EQ(more.withoutReceivers, 1u);
    // Too short for a record and with no known magic: nothing is imported, and all ten bytes are
    // reported as ignored.
    std::vector<uint8_t> junk(10, 0x55);
    ImportReport tailReport;
    EXPECT_EQ(ImportWallBytes(junk, op, &tailReport), 0u);
    const ImportSummary tail = SummarizeImport(tailReport);
    EXPECT_EQ(tail.ignoredBytes, 10u);
}

TEST(ImportSummary, FileProblems) {
    TempStore s;
    FakeOperator op;
    EXPECT_EQ(SummarizeImport(ImportWalls(s.dir.path + "/missing.qoa", op)).file, ImportSummary::File::kUnreadable);
    EXPECT_EQ(SummarizeImport(ImportWalls(s.dir.path, op)).file, ImportSummary::File::kUnreadable);  // a folder
    std::ofstream(s.dir.path + "/empty.qoa").close();
    EXPECT_EQ(SummarizeImport(ImportWalls(s.dir.path + "/empty.qoa", op)).file, ImportSummary::File::kEmpty);
    // One byte over the limit (a sparse file): refused unread.
    const std::string big = s.dir.path + "/big.qoa";
    std::ofstream(big).close();
    // Grows the empty file without writing data. The size exceeds the limit by one, which tests
    // the exact border without needing the space on disk.
    std::filesystem::resize_file(big, kMaxImportFileBytes + 1);
    EXPECT_EQ(SummarizeImport(ImportWalls(big, op)).file, ImportSummary::File::kTooLarge);
    EXPECT_TRUE(op.replaceQuestions.empty());
}

// The report the counts come from: each record with where it went, the
// questions it raised and why it was skipped.
TEST(ImportReport, TellsEachRecord) {
    TempStore s;
    StoreStandard(0, "Lobby", {"11"}, 100);  // the twin of the first record
    AddMember(13, "Other");                  // a conflict for the second
    FakeOperator op;
    op.replaceAnswers = {false};
    op.conflictAnswer = ConflictAnswer::Ignore;
    ImportReport report;
    ImportWallRecord(Standard("Lobby", {"11"}, 100), op, &report);
    // Only 13 belongs to another wall. 12 stays in the stored wall, so leftOut lists one receiver
    // and not the whole record.
    ImportWallRecord(Standard("Clash", {"12", "13"}, 400), op, &report);
    ImportWallRecord(Standard("Big", {"16"}, 600, 6), op, &report);
    ASSERT_EQ(report.records.size(), 3u);

    const ImportedRecord& kept = report.records[0];
    EXPECT_EQ(kept.outcome, ImportedRecord::Skipped);
    // A skipped record always has its reason in words here; the outcome alone does not tell a kept
    // twin from a bad grid.
    EXPECT_EQ(kept.reason, "the stored wall of the same identity was kept");
    ASSERT_EQ(kept.questions.size(), 1u);
    EXPECT_EQ(kept.questions[0].kind, AskedQuestion::Existing);
    EXPECT_EQ(kept.questions[0].answer, "no");

    const ImportedRecord& ignored = report.records[1];
    // index is the record's place in the report, counted from 0. It equals the wall number just by
    // chance, since wall 0 was stored beforehand.
    EXPECT_EQ(ignored.index, 1u);
    EXPECT_EQ(ignored.outcome, ImportedRecord::Stored);
    EXPECT_EQ(ignored.number, 1u);
    EXPECT_EQ(ignored.storedName, "Clash");
    EXPECT_FALSE(ignored.applied);
    EXPECT_EQ(ignored.leftOut, std::vector<std::string>{"13"});
    ASSERT_EQ(ignored.questions.size(), 1u);
    EXPECT_EQ(ignored.questions[0].choice, ConflictAnswer::Ignore);
    // The answer is logged with the label of the button the operator saw, and button 0 is Ignore.
    EXPECT_EQ(ignored.questions[0].answer, op.conflictQuestions.at(0).buttons[0].second);

    EXPECT_EQ(report.records[2].reason, "grid 6 x 1 outside 1..5 x 1..5");
    // A refused record never got a wall number, so the field is empty rather than 0, which would
    // be a valid wall.
    EXPECT_FALSE(report.records[2].number);

    const ImportSummary sum = SummarizeImport(report);
    EXPECT_EQ(sum.records, 3u);
    // The three records fall into three different groups, one each, so none is counted twice or
    // lost.
    EXPECT_EQ(sum.kept + sum.withoutReceivers + sum.badGrid, 3u);
}
