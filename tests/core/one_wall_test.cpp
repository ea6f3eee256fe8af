// SPDX-License-Identifier: GPL-3.0-or-later
// One receiver, one wall: which walls of any kind list a receiver, taking it
// out of one and releasing it there, and the import's questions and answers
// when an incoming wall of any kind lists receivers of another.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "manage/exchange_file.h"
#include "manage/import.h"
#include "manage/import_report.h"
#include "manage/wall_release.h"
#include "model/wall_record.h"
#include "store/store.h"
#include "temp_store.h"
#include "wall_capture.h"
#include "walls/apply.h"

namespace st = jyt::store;
using namespace jyt::manage;
using namespace jyt::model;

namespace {

constexpr uint8_t kControlMode = 24;

std::vector<uint8_t> StandAlone() {
    const auto p = jyt::walls::ControlModePayload(jyt::walls::kModeHardware);
    return {p.begin(), p.end()};
}

void StoreGrid(uint32_t n, const std::string& name, std::vector<std::string> cells, uint32_t serial = 100) {
    StandardWall w;
    w.header = {kStandardWall, name, 0x07E30518, serial, "", 0};
    w.rows = uint32_t(cells.size());
    w.columns = 1;
    for (size_t i = 0; i < cells.size(); ++i) w.cells[i] = StationIdOf(cells[i]);
    ASSERT_EQ(StoreStandardWall(n, w, true), WallWrite::kWritten);
    for (const std::string& c : cells)
        if (!c.empty()) SetWallMembership(c, name, 1);
}

void StoreMirror(uint32_t n, const std::string& name, std::vector<uint32_t> ids, uint32_t serial = 200) {
    MirrorWall m;
    m.header = {kMirrorWall, name, 0x07E30518, serial, "", 0};
    m.receivers = ids;
    m.count = uint32_t(ids.size());
    ASSERT_EQ(StoreMirrorWall(n, m), WallWrite::kWritten);
}

void StoreCustomized(uint32_t n, const std::string& name, std::vector<uint32_t> ids, uint32_t serial = 300) {
    CustomizedWall c;
    c.header = {kCustomizedWall, name, 0x07E30518, serial, "", 0};
    c.width = 2000;
    c.height = 1500;
    uint32_t x = 0;
    for (uint32_t id : ids) c.monitors.push_back({id, x += 10, 0, 100, 50});
    ASSERT_EQ(StoreCustomizedWall(n, c), WallWrite::kWritten);
}

std::vector<uint32_t> Members(uint32_t n) {
    const MembershipIndex index = MembershipIndex::Read();
    for (const MembershipIndex::Wall& w : index.Walls())
        if (w.Number() == n) return w.receivers;
    return {};
}

std::vector<std::string> HolderNames(uint32_t id) {
    const MembershipIndex index = MembershipIndex::Read();
    std::vector<std::string> names;
    for (const MembershipIndex::Wall* w : index.HoldersOf(id)) names.push_back(w->name);
    return names;
}

struct Operator : ImportQuestions {
    std::deque<bool> replace;
    ConflictAnswer conflict = ConflictAnswer::Cancel;
    std::vector<std::string> replaceTexts;
    std::vector<ConflictQuestion> conflicts;
    bool AskReplaceWall(const std::string& text, const std::string&) override {
        replaceTexts.push_back(text);
        const bool a = !replace.empty() && replace.front();
        if (!replace.empty()) replace.pop_front();
        return a;
    }
    ConflictAnswer AskConflict(const ConflictQuestion& q) override {
        conflicts.push_back(q);
        return conflict;
    }
    void RefreshWallsList() override {}
};

// The array of an incoming mirror (LE32 entries) or customized record.
struct Incoming {
    WallRecord record;
    std::vector<uint8_t> bytes;
};

Incoming IncomingWall(uint32_t type, const std::string& name, std::vector<uint32_t> ids, uint32_t serial) {
    Incoming in;
    WallRecord& r = in.record;
    r.version = 2;
    r.type = type;
    r.name = name;
    r.serial = serial;
    r.date = 0x07E30518;
    r.rows = r.columns = 1;
    if (type == kStandardWall) {
        r.rows = uint32_t(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) r.cells[i] = std::to_string(ids[i]);
    } else if (type == kMirrorWall) {
        for (uint32_t id : ids)
            for (int b = 0; b < 4; ++b) in.bytes.push_back(uint8_t(id >> (8 * b)));
    } else {
        std::vector<MonitorRecord> monitors;
        for (uint32_t id : ids) monitors.push_back({id, 0, 0, 100, 50});
        in.bytes = EncodeMonitors(monitors);
        r.wallWidth = 2000;
        r.wallHeight = 1500;
    }
    r.count = uint32_t(ids.size());
    r.arrayLength = uint32_t(in.bytes.size());
    return in;
}

}  // namespace

// Every kind lists its receivers the way its readers take them; a receiver in
// walls of two kinds has both as holders.
TEST(OneWall, HoldersAcrossKinds) {
    TempStore s;
    StoreGrid(0, "Foyer", {"11", "", "0012", "13"});
    StoreMirror(1, "Stage", {13, 14, 0});
    StoreCustomized(2, "Hall", {15, 13});
    // A Count smaller than the array: the entries past Count are no members.
    st::SetDword(WallPath(1), "Count", 2);
    // A key that names no wall ("007") holds no receiver: no editor opens it.
    st::SetDword("Walls/007", "Type", 1);
    st::SetDword("Walls/007", "Count", 1);
    const uint8_t one[4] = {16, 0, 0, 0};
    st::SetBinary("Walls/007", "RxName", one, 4);

    EXPECT_EQ(Members(0), (std::vector<uint32_t>{11, 13})) << "\"0012\" names no receiver";
    EXPECT_EQ(Members(1), (std::vector<uint32_t>{13, 14}));
    EXPECT_EQ(Members(2), (std::vector<uint32_t>{15, 13}));
    struct Case {
        uint32_t id;
        std::vector<std::string> holders;
    } cases[] = {
        {11, {"Foyer"}}, {12, {}}, {13, {"Foyer", "Stage", "Hall"}}, {14, {"Stage"}},
        {15, {"Hall"}},  {0, {}},  {16, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(HolderNames(c.id), c.holders) << c.id;
}

// Taking a receiver out of a wall of each kind leaves the others in place,
// releases it (control mode 0 when it is connected) and clears its membership.
TEST(OneWall, TakeReceiverOutOfEachKind) {
    TempStore s;
    WallReceivers rx;
    for (uint32_t id : {21u, 22u, 23u}) rx.Connect(id);
    StoreGrid(0, "Foyer", {"21", "31"});
    StoreMirror(1, "Stage", {22, 32});
    StoreCustomized(2, "Hall", {33, 23});
    struct Case {
        uint32_t wall, id;
        std::vector<uint32_t> left;
    } cases[] = {{0, 21, {31}}, {1, 22, {32}}, {2, 23, {33}}};
    for (const Case& c : cases) {
        EXPECT_FALSE(TakeReceiverOutOfWall(c.wall, 99)) << "not listed: nothing happens";
        EXPECT_EQ(rx.FrameCount(c.id), 0u);
        ASSERT_TRUE(TakeReceiverOutOfWall(c.wall, c.id)) << c.wall;
        EXPECT_EQ(Members(c.wall), c.left) << c.wall;
        const std::vector<SentSet> sets = rx.Sets(c.id);
        ASSERT_EQ(sets.size(), 1u) << c.id;
        EXPECT_EQ(sets[0].property, kControlMode);
        EXPECT_EQ(sets[0].data, StandAlone()) << "back to stand-alone operation";
        EXPECT_EQ(IsWallMember(std::to_string(c.id)), 0u);
        EXPECT_FALSE(TakeReceiverOutOfWall(c.wall, c.id)) << "taken once";
    }
    MirrorWall m;
    ReadMirrorWall(1, &m);
    EXPECT_EQ(m.count, 1u);
    CustomizedWall h;
    ReadCustomizedWall(2, &h);
    ASSERT_EQ(h.monitors.size(), 1u);
    EXPECT_EQ(h.monitors[0].x, 10u) << "the other monitor keeps its place";

    // From every wall but the one it goes to.
    StoreGrid(3, "Left", {"40"});
    StoreMirror(4, "Right", {40});
    StoreCustomized(5, "Target", {40});
    const std::vector<TakenFrom> taken = TakeFromOtherWalls(40, 5);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].name, "Left");
    EXPECT_EQ(taken[1].name, "Right");
    EXPECT_EQ(HolderNames(40), std::vector<std::string>{"Target"});
}

// An incoming wall of any kind whose receivers another wall of any kind holds
// is asked about, naming the walls and the receivers; Replace takes them out
// and the report says from where, Ignore stores the wall without them.
TEST(OneWall, ImportConflictsAcrossKinds) {
    struct Case {
        uint32_t incoming, stored;
    } cases[] = {
        {kMirrorWall, kStandardWall},    {kCustomizedWall, kMirrorWall}, {kStandardWall, kCustomizedWall},
        {kMirrorWall, kCustomizedWall},  {kCustomizedWall, kStandardWall},
    };
    for (const Case& c : cases) {
        for (ConflictAnswer answer : {ConflictAnswer::Ignore, ConflictAnswer::Replace, ConflictAnswer::Cancel}) {
            SCOPED_TRACE(testing::Message() << c.incoming << " over " << c.stored << " answer " << int(answer));
            TempStore s;
            WallReceivers rx;
            rx.Connect(51);
            st::SetString(st::RecordPath("", 51), "DeviceName", "Left screen");
            if (c.stored == kStandardWall) StoreGrid(0, "Foyer", {"51", "52"});
            if (c.stored == kMirrorWall) StoreMirror(0, "Foyer", {51, 52});
            if (c.stored == kCustomizedWall) StoreCustomized(0, "Foyer", {51, 52});
            Incoming in = IncomingWall(c.incoming, "Lobby", {53, 51}, 900);
            in.record.receivers = in.bytes;
            Operator op;
            op.conflict = answer;
            ImportReport report;
            ImportWallRecord(in.record, op, &report);

            ASSERT_EQ(op.conflicts.size(), 1u);
            EXPECT_EQ(op.conflicts[0].instruction,
                      "\"Lobby\" in the file lists receivers of other walls:\n51 Left screen in \"Foyer\"\n"
                      "The same receiver(s) exist.\n");
            ASSERT_EQ(report.records.size(), 1u);
            const ImportedRecord& r = report.records[0];
            if (answer == ConflictAnswer::Cancel) {
                EXPECT_EQ(r.skip, ImportedRecord::Skip::Cancelled);
                EXPECT_EQ(Members(0), (std::vector<uint32_t>{51, 52}));
                continue;
            }
            ASSERT_TRUE(r.number);
            if (answer == ConflictAnswer::Ignore) {
                EXPECT_EQ(Members(0), (std::vector<uint32_t>{51, 52}));
                EXPECT_EQ(Members(*r.number), std::vector<uint32_t>{53}) << "stored without 51";
                EXPECT_EQ(r.leftOut, std::vector<std::string>{"51"});
                EXPECT_TRUE(r.tookFrom.empty());
                EXPECT_EQ(rx.FrameCount(51), 0u);
                continue;
            }
            EXPECT_EQ(Members(0), std::vector<uint32_t>{52});
            EXPECT_EQ(Members(*r.number), (std::vector<uint32_t>{53, 51}));
            EXPECT_EQ(HolderNames(51), std::vector<std::string>{"Lobby"});
            ASSERT_EQ(r.tookFrom.size(), 1u);
            EXPECT_EQ(r.tookFrom[0].name, "Foyer");
            EXPECT_EQ(r.tookFrom[0].receivers, std::vector<std::string>{"51"});
            // Configured for Lobby straight away: its one control mode is the
            // apply's, no stand-alone step before it.
            const std::vector<SentSet> sets = rx.Sets(51);
            ASSERT_FALSE(sets.empty());
            EXPECT_EQ(std::count_if(sets.begin(), sets.end(), [](const SentSet& x) { return x.property == kControlMode; }),
                      1);
            const ImportSummary sum = SummarizeImport(report);
            ASSERT_EQ(sum.lost.size(), 1u);
            EXPECT_EQ(sum.lost[0].wall, "Foyer");
            EXPECT_EQ(sum.lost[0].receivers, "51");
            EXPECT_EQ(sum.lost[0].to, "Lobby");
        }
    }
}

// Replacing a twin: its own receivers are no conflict, another wall's are
// asked about before the twin goes, so Cancel keeps the twin whole. Each
// existence question names its wall.
TEST(OneWall, ReplacingATwinAsksAboutOtherWallsFirst) {
    TempStore s;
    StoreMirror(0, "Stage", {61, 62}, 500);
    StoreGrid(1, "Foyer", {"63"});
    StoreCustomized(2, "Hall", {64}, 700);
    Incoming stage = IncomingWall(kMirrorWall, "Stage", {61, 63}, 500);
    stage.record.receivers = stage.bytes;
    Operator op;
    op.replace = {true};
    op.conflict = ConflictAnswer::Cancel;
    ImportWallRecord(stage.record, op);
    ASSERT_EQ(op.conflicts.size(), 1u) << "61 is the twin's own";
    EXPECT_EQ(op.conflicts[0].instruction,
              "\"Stage\" in the file lists receivers of other walls:\n63 in \"Foyer\"\nThe same receiver(s) exist.\n");
    EXPECT_EQ(Members(0), (std::vector<uint32_t>{61, 62})) << "Cancel keeps the twin";

    Incoming hall = IncomingWall(kCustomizedWall, "Hall", {64}, 700);
    hall.record.receivers = hall.bytes;
    Incoming foyer = IncomingWall(kStandardWall, "Foyer", {63}, 100);
    op.replace = {false, false, false};
    for (const WallRecord* r : {&stage.record, &hall.record, &foyer.record}) ImportWallRecord(*r, op);
    ASSERT_EQ(op.replaceTexts.size(), 4u);
    EXPECT_EQ(op.replaceTexts[1], "\"Stage\" in the file is the stored wall \"Stage\".\nThe wall exist, replace it ?");
    EXPECT_EQ(op.replaceTexts[2], "\"Hall\" in the file is the stored wall \"Hall\".\nThe wall exist, replace it ?");
    EXPECT_EQ(op.replaceTexts[3], "\"Foyer\" in the file is the stored wall \"Foyer\".\nThe wall exist, replace it ?");
}
