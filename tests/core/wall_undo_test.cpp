// SPDX-License-Identifier: GPL-3.0-or-later
// What applies and releases report they sent, and Undo of a delete: the walls
// come back value for value and the bound ones are applied again.
#include <gtest/gtest.h>

#include "manage/wall_release.h"
#include "manage/wall_undo.h"
#include "model/device_record.h"
#include "store/store.h"
#include "temp_store.h"
#include "wall_capture.h"
#include "walls/apply.h"

namespace st = jyt::store;
using namespace jyt;
using namespace jyt::model;

namespace {

// Every value of the wall as stored, for comparing a wall with its restored self.
std::map<std::string, std::pair<int, std::vector<uint8_t>>> Dump(uint32_t n) {
    std::map<std::string, std::pair<int, std::vector<uint8_t>>> r;
    for (st::Value& v : st::Values(WallPath(n))) r[v.name] = {int(v.type), v.data};
    return r;
}

void Transmitter(uint32_t id, uint32_t channel) {
    st::SetDword(st::RecordPath("", id), "Role", 2);
    st::SetDword(st::RecordPath("", id), "ChannelID", channel);
}

void Receiver(uint32_t id) {  // a receiver without a connection
    st::SetDword(st::RecordPath("", id), "Role", 1);
    st::SetDword(st::RecordPath("", id), "StationId", id);
}

}  // namespace

// The counts the status line reports: connected, not connected, no group, no transmitter.
TEST(ApplyResult, CountsWhatWentOut) {
    TempStore s;
    WallReceivers rx;
    rx.Connect(21);
    Receiver(22);  // listed, not connected
    Transmitter(900, 4);
    StandardWall grid;
    grid.header.name = "Stage";
    grid.header.txName = "900";
    grid.rows = 3;
    grid.columns = 1;
    grid.cells = {21, 0, 22};
    ASSERT_EQ(StoreStandardWall(1, grid, true), WallWrite::kWritten);
    WallValues tx;
    tx.txId = 900;
    WriteWall(1, tx);

    walls::ApplyResult r = walls::ApplyStoredWall(1);
    EXPECT_EQ(r.wallName, "Stage");
    EXPECT_EQ(r.receivers, 2);
    EXPECT_EQ(r.sent, 1);
    EXPECT_TRUE(r.bound);
    EXPECT_FALSE(r.released);

    // Without a transmitter a grid sends control mode 0: released, not applied.
    WallValues unbound;
    unbound.txId = 0;
    unbound.txName = "";
    WriteWall(1, unbound);
    r = walls::ApplyStoredWall(1);
    EXPECT_TRUE(r.released);
    EXPECT_EQ(r.sent, 1);
    EXPECT_EQ(walls::ApplyStoredWall(77).receivers, 0) << "no such wall";

    // The customized apply skips receivers without a group and says how many.
    DeleteWorkingCopy();
    WriteWorkingMonitor({21, 0, 0, 100, 100});
    WriteWorkingMonitor({22, 100, 0, 100, 100});
    Write(21, device::kGroupId, 3);
    SetWallMembership("22", "", 0);  // the grid gave it a group: gone again
    walls::CustomizedEdit edit;
    edit.nextWallNumber = 2;
    edit.width = 400;
    edit.height = 300;
    edit.name = "Canvas";
    ASSERT_TRUE(walls::CustomizedApply(edit, false, &r));
    EXPECT_EQ(r.receivers, 2);
    EXPECT_EQ(r.withoutGroup, 1);
    EXPECT_EQ(r.sent, 1);
}

TEST(ReleaseResult, CountsMatchTheQuestion) {
    TempStore s;
    WallReceivers rx;
    rx.Connect(31);
    Receiver(32);
    StandardWall grid;
    grid.header.name = "Hall";
    grid.rows = 2;
    grid.columns = 2;
    grid.cells = {31, 32, 0, 0};
    ASSERT_EQ(StoreStandardWall(0, grid, true), WallWrite::kWritten);
    st::SetString(WallPath(0), "RxName3", "0012");  // not a StationID: never released
    MirrorWall mirror;
    mirror.header.name = "Twins";
    mirror.receivers = {31, 0, 0x1000000};  // 0 and past 24 bits name no device
    mirror.count = 3;
    ASSERT_EQ(StoreMirrorWall(1, mirror), WallWrite::kWritten);

    EXPECT_EQ(manage::ReleasableReceivers(0), 2);
    EXPECT_EQ(manage::ReleasableReceivers(1), 1);
    EXPECT_EQ(manage::ReleasableReceivers(9), 0);
    const manage::ReleaseResult all = manage::DeleteAllWalls({0, 1});
    EXPECT_EQ(all.receivers, 3);
    EXPECT_EQ(all.sent, 2) << "31 twice, 32 has no connection";
}

TEST(DeletedWalls, UndoStoresEveryValueAgainAndAppliesTheBound) {
    TempStore s;
    WallReceivers rx;
    rx.Connect(41);
    rx.Connect(42);
    Transmitter(900, 5);
    StandardWall grid;
    grid.header = {0, "Lobby", 0x07E30101, 77, "900", 900};
    grid.rows = 2;
    grid.columns = 1;
    grid.cells = {41, 0};
    grid.bezels = {1, 2, 3, 4};
    ASSERT_EQ(StoreStandardWall(3, grid, true), WallWrite::kWritten);
    WallValues bound;
    bound.txId = 900;
    WriteWall(3, bound);
    st::SetString(WallPath(3), "RxName7", "odd");  // past the grid, kept as it was
    CustomizedWall canvas;
    canvas.header.name = "Canvas";
    canvas.width = 2000;
    canvas.height = 1000;
    canvas.monitors = {{42, 10, 20, 300, 200}};
    ASSERT_EQ(StoreCustomizedWall(4, canvas), WallWrite::kWritten);
    SetWallMembership("41", "Lobby", 1);
    const auto lobby = Dump(3), stage = Dump(4);

    manage::DeletedWalls deleted;
    EXPECT_FALSE(deleted.CanUndo());
    const manage::ReleaseResult released = deleted.Delete({3, 4}, true);
    EXPECT_EQ(released.receivers, 2);
    EXPECT_FALSE(HasWallsKey());
    EXPECT_EQ(IsWallMember("41"), 0u);
    ASSERT_TRUE(deleted.CanUndo());
    EXPECT_EQ(deleted.UndoNames(), (std::vector<std::string>{"Lobby", "Canvas"}));

    // Meanwhile a new wall took number 3: the grid comes back under the lowest free number.
    StandardWall other;
    other.header.name = "New";
    ASSERT_EQ(StoreStandardWall(3, other, true), WallWrite::kWritten);
    rx.Clear();
    const manage::UndoResult undone = deleted.Undo();
    EXPECT_EQ(undone.restored, (std::vector<std::string>{"Lobby", "Canvas"}));
    EXPECT_EQ(undone.notRestored, 0);
    EXPECT_EQ(undone.applied, 1) << "only the bound grid is applied";
    EXPECT_EQ(undone.sent, 1);
    EXPECT_EQ(Dump(0), lobby);
    EXPECT_EQ(Dump(4), stage);
    EXPECT_EQ(IsWallMember("41"), 1u);
    EXPECT_EQ(rx.Properties(41), (std::vector<uint8_t>{24, 30, 6, 25}));
    EXPECT_EQ(rx.FrameCount(42), 0u);
    EXPECT_FALSE(deleted.CanUndo());
    EXPECT_TRUE(deleted.Undo().restored.empty()) << "nothing left to undo";
}

// Deletes are undone last first; a delete of walls that do not exist keeps nothing.
TEST(DeletedWalls, UndoesTheLastDeleteFirst) {
    TempStore s;
    for (uint32_t n : {0u, 1u}) {
        StandardWall w;
        w.header.name = "W" + std::to_string(n);
        ASSERT_EQ(StoreStandardWall(n, w, true), WallWrite::kWritten);
    }
    manage::DeletedWalls deleted;
    deleted.Delete({0});
    deleted.Delete({1});
    deleted.Delete({8});
    EXPECT_EQ(deleted.UndoNames(), std::vector<std::string>{"W1"});
    deleted.Undo();
    EXPECT_TRUE(WallExists(1));
    EXPECT_FALSE(WallExists(0));
    EXPECT_EQ(deleted.UndoNames(), std::vector<std::string>{"W0"});
}
