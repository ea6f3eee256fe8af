// SPDX-License-Identifier: GPL-3.0-or-later
// Scene records and the scene library: what is stored and read back, what is
// refused before anything is stored, saving the routing the receivers show,
// and what applying a scene sends to each receiver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/device_record.h"
#include "model/scene_record.h"
#include "model/wall_record.h"
#include "scenes/scene_library.h"
#include "store/store.h"
#include "tests/core/event_recorder.h"
#include "tests/core/temp_store.h"
#include "tests/core/wall_capture.h"

using namespace jyt;

namespace {

// Checks scenes from the rules on a single record up to the commands that reach the receivers.
// MakeScene builds the input, each route given as StationID, channel ID and HDMI ID, while
// Receiver and GridWall write the device and wall records that the library works from. Tests that
// touch the store run on a fixture with a fresh temporary one, and SceneLibrary adds receivers
// whose captured property sets show what applying a scene sent.
model::Scene MakeScene(std::string name, std::vector<model::SceneRoute> routes, std::vector<uint32_t> walls = {}) {
    return {std::move(name), std::move(routes), std::move(walls)};
}

// Writes straight into the store, so a test can give a receiver an ID that no scene may carry,
// such as HDMI ID 40. Role 1 makes the record count as a receiver; one with role 2 is refused
// below as UnknownReceiver.
void Receiver(uint32_t id, uint32_t channel, uint32_t hdmi) {
    const std::string p = store::RecordPath("", id);
    store::SetDword(p, "StationID", id);
    store::SetDword(p, "Role", 1);
    store::SetDword(p, "ChannelID", channel);
    store::SetDword(p, "HdmiID", hdmi);
}

// Two cells, one above the other; a StationID of 0 leaves its cell without a receiver.
void GridWall(uint32_t n, const std::string& name, uint32_t a, uint32_t b) {
    model::StandardWall w;
    w.header.name = name;
    w.rows = 2;
    w.columns = 1;
    w.cells[0] = a;
    w.cells[1] = b;
    model::StoreStandardWall(n, w, false);
}

}  // namespace

// Each refused scene breaks one rule and is otherwise valid, so a failure points at the rule that
// slipped. Accepted ones sit on the limits: channel 9, HDMI 15, walls 0 and 254, 64 characters.
TEST(SceneProblem, RefusesWhatCannotBeStored) {
    // The limit counts characters, not bytes: the two-byte case below is 128 bytes long and still
    // passes.
    const std::string longest(64, 'x');
    struct Case {
        const char* what;
        model::Scene scene;
        bool ok;
    } cases[] = {
        {"plain", MakeScene("Concert", {{5, 9, 15}}, {0, 254}), true},
        {"64 characters", MakeScene(longest, {{5, 0, 0}}), true},
        {"64 characters of 2 bytes", MakeScene([] { std::string s; for (int i = 0; i < 64; ++i) s += "\xC3\xA9"; return s; }(), {{5, 0, 0}}), true},
        {"no receivers", MakeScene("Empty", {}), true},
        {"65 characters", MakeScene(longest + "y", {{5, 0, 0}}), false},
        {"empty name", MakeScene("", {{5, 0, 0}}), false},
        {"control character", MakeScene("A\tB", {{5, 0, 0}}), false},
        {"C1 control", MakeScene("A\xC2\x85", {{5, 0, 0}}), false},
        {"broken UTF-8", MakeScene("A\xC3", {{5, 0, 0}}), false},
        {"channel 10", MakeScene("S", {{5, 10, 0}}), false},
        {"HDMI 16", MakeScene("S", {{5, 0, 16}}), false},
        {"StationID 0", MakeScene("S", {{0, 1, 0}}), false},
        {"StationID past 24 bits", MakeScene("S", {{16777216, 1, 0}}), false},
        {"receiver twice", MakeScene("S", {{5, 1, 0}, {5, 2, 0}}), false},
        {"wall 255", MakeScene("S", {{5, 1, 0}}, {255}), false},
        {"wall twice", MakeScene("S", {{5, 1, 0}}, {3, 3}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(model::SceneProblem(c.scene).empty(), c.ok) << c.what;
}

struct SceneRecords : ::testing::Test {
    TempStore store;
};

// The five events come from the two stores, the two renames and the one delete that succeed.
// Refused calls add none, and the first store adds only one although it holds two scenes.
TEST_F(SceneRecords, StoredReadRenamedDeletedWithOneEventEach) {
    test::EventRecorder events;
    const model::Scene concert = MakeScene("Concert", {{7, 2, 1}, {3, 0, 0}}, {4});
    ASSERT_TRUE(model::StoreScenes({concert, MakeScene("Lecture", {{7, 1, 0}})}));
    EXPECT_EQ(model::ReadScenes().size(), 2u);
    EXPECT_EQ(model::ReadScene("concert"), concert) << "names compare without regard to case";

    // Storing a scene of a stored name replaces it under its number.
    ASSERT_TRUE(model::StoreScenes({MakeScene("CONCERT", {{9, 5, 0}})}));
    EXPECT_EQ(model::ReadScenes().size(), 2u);
    EXPECT_EQ(model::ReadScene("Concert")->routes, (std::vector<model::SceneRoute>{{9, 5, 0}}));
    EXPECT_TRUE(model::ReadScene("Concert")->walls.empty()) << "no value of the older scene stays";

    EXPECT_FALSE(model::RenameScene("Concert", "lecture")) << "another scene's name";
    EXPECT_FALSE(model::RenameScene("Nothing", "Else"));
    // The check for a taken name has to leave out the scene itself, or Concert would collide with
    // its own record.
    EXPECT_TRUE(model::RenameScene("Concert", "concert")) << "its own name in other letters";
    EXPECT_TRUE(model::RenameScene("concert", "Opera"));
    EXPECT_FALSE(model::SceneExists("Concert"));
    EXPECT_TRUE(model::DeleteScene("OPERA"));
    EXPECT_FALSE(model::DeleteScene("Opera"));
    EXPECT_EQ(model::ReadScenes().size(), 1u);
    EXPECT_EQ(events.Calls(), (std::vector<std::string>{"scenes", "scenes", "scenes", "scenes", "scenes"}));
}

// In both refused batches the fault shows only at the second scene, so a store that wrote as it
// checked would already hold the first. The whole batch has to pass before the first write.
TEST_F(SceneRecords, ABatchWithABadSceneStoresNothing) {
    ASSERT_TRUE(model::StoreScenes({MakeScene("Kept", {{1, 1, 0}})}));
    test::EventRecorder events;
    EXPECT_FALSE(model::StoreScenes({MakeScene("New", {{1, 1, 0}}), MakeScene("Bad", {{2, 12, 0}})}));
    // Neither name is stored yet, so the clash is found only by comparing the scenes of the batch
    // with each other.
    EXPECT_FALSE(model::StoreScenes({MakeScene("Twin", {{1, 1, 0}}), MakeScene("twin", {{2, 1, 0}})}));
    EXPECT_EQ(model::ReadScenes().size(), 1u);
    EXPECT_TRUE(events.Calls().empty());
}

TEST_F(SceneRecords, TheLastFreeNumberAndThenNone) {
    std::vector<model::Scene> many;
    for (uint32_t i = 0; i < model::kSceneNumbers; ++i) many.push_back(MakeScene("S" + std::to_string(i), {{1, 0, 0}}));
    ASSERT_TRUE(model::StoreScenes(many));
    EXPECT_FALSE(model::StoreScenes({MakeScene("One more", {{1, 0, 0}})}));
    EXPECT_TRUE(model::StoreScenes({MakeScene("s7", {{2, 0, 0}})})) << "a replacement needs no free number";
    EXPECT_EQ(model::ReadScenes().size(), model::kSceneNumbers);
}

// A stored route takes eight bytes: the StationID in four, low byte first, then the channel, the
// HDMI ID and two more. Each route is judged by itself, so a bad one does not cost the scene its
// good ones. Here 5 with channel 3 and HDMI 1 stays; StationID 0, 6 with channel 200 and 7 with
// HDMI 99 go, the second entry for 5 loses to the first, and the last three bytes are too short
// for a route.
TEST_F(SceneRecords, ADamagedRecordReadsAsWhatCanBeSentSafely) {
    // Routes as a hand-edited store could hold them: a short tail, StationID 0,
    // channel 200, HDMI 99, a receiver twice; walls past 254.
    const uint8_t routes[] = {5, 0, 0, 0, 3, 1, 0, 0,   0, 0, 0, 0, 1, 0, 0, 0,   6, 0, 0, 0, 200, 0, 0, 0,
                              7, 0, 0, 0, 1, 99, 0, 0,  5, 0, 0, 0, 4, 0, 0, 0,   8, 0, 0};
    // Four bytes per wall number: 2 stays, 255 is out of range, and the single byte at the end is
    // dropped as incomplete.
    const uint8_t walls[] = {2, 0, 0, 0, 0xFF, 0, 0, 0, 1};
    store::SetString("Scenes/3", "SceneName", "Hand made");
    store::SetBinary("Scenes/3", "Routes", routes, sizeof routes);
    store::SetBinary("Scenes/3", "Walls", walls, sizeof walls);
    store::SetString("Scenes/007", "SceneName", "No number");  // not a scene number
    store::SetString("Scenes/4", "SceneName", "");              // no valid name
    const std::vector<model::Scene> read = model::ReadScenes();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], MakeScene("Hand made", {{5, 3, 1}}, {2}));
}

TEST_F(SceneRecords, TheStartUpPurgeKeepsTheScenes) {
    ASSERT_TRUE(model::StoreScenes({MakeScene("Kept", {{1, 1, 0}})}));
    // Gives the purge something to remove; without it the test would pass even if the purge did
    // nothing.
    Receiver(1, 1, 0);
    model::PurgeStaleRecords();
    EXPECT_TRUE(model::SceneExists("Kept"));
    EXPECT_FALSE(store::KeyExists("1"));
}

// Members are built in this order and destroyed in reverse, so the store is open for the whole
// life of rx.
struct SceneLibrary : ::testing::Test {
    TempStore store;
    WallReceivers rx;
};

// With no choice given, each receiver that shows a valid channel is taken. Routes come out by
// ascending StationID, 10 before 30, although 30 was written first. Receiver 20 is reported in
// unrouted, and transmitter 99 in neither list.
TEST_F(SceneLibrary, SaveTakesTheRoutingTheReceiversShow) {
    Receiver(30, 4, 2);
    Receiver(10, 1, 40);   // an HDMI ID past 15 is saved as 0, as route sends it
    Receiver(20, 255, 0);  // nothing selected: left out
    store::SetDword("99", "StationID", 99);
    store::SetDword("99", "Role", 2);  // a transmitter
    GridWall(0, "Lobby", 10, 30);

    scenes::SaveResult all = scenes::SaveCurrent("Now", {});
    ASSERT_EQ(all.status, scenes::SaveStatus::Saved) << all.message;
    EXPECT_EQ(all.scene.routes, (std::vector<model::SceneRoute>{{10, 1, 0}, {30, 4, 2}}));
    EXPECT_EQ(all.unrouted, std::vector<uint32_t>{20});
    EXPECT_EQ(model::ReadScene("Now"), all.scene);

    struct Case {
        const char* what;
        const char* name;
        scenes::SaveChoice choice;
        scenes::SaveStatus status;
    } cases[] = {
        {"stored name", "now", {}, scenes::SaveStatus::Exists},
        {"bad name", "", {}, scenes::SaveStatus::BadName},
        {"unknown receiver", "X", {{10, 11}}, scenes::SaveStatus::UnknownReceiver},
        {"a transmitter", "X", {{99}}, scenes::SaveStatus::UnknownReceiver},
        {"unknown wall", "X", {{10}, {0, 6}}, scenes::SaveStatus::UnknownWall},
        {"only unrouted", "X", {{20}}, scenes::SaveStatus::NoReceivers},
    };
    // A partly good choice is refused as a whole: receiver 10 and wall 0 exist, but 11 and 6 do
    // not, and X must not be stored with what was found.
    for (const Case& c : cases) {
        EXPECT_EQ(scenes::SaveCurrent(c.name, c.choice).status, c.status) << c.what;
        EXPECT_FALSE(model::SceneExists("X")) << c.what;
    }

    // The last member of the choice allows replacing a stored scene; without it this name gave
    // Exists above. Receiver 30 is named twice but saved once.
    scenes::SaveResult chosen = scenes::SaveCurrent("NOW", {{30, 30}, {0}, true});
    ASSERT_EQ(chosen.status, scenes::SaveStatus::Saved) << chosen.message;
    EXPECT_EQ(model::ReadScene("now"), MakeScene("NOW", {{30, 4, 2}}, {0}));
    EXPECT_EQ(model::ReadScenes().size(), 1u);
}

// Results keep the order of the scene's routes, and a route that cannot be sent does not stop the
// others. Receiver 4 has a record but no connection, 8 has no record, and 3 belongs to wall 5, so
// its route to channel 9 is held back.
TEST_F(SceneLibrary, ApplySendsEachRouteOnceAndLeavesWallMembersToTheWall) {
    rx.Connect(1);
    rx.Connect(2);
    rx.Connect(3);
    store::SetDword("4", "StationID", 4);  // known, not connected
    store::SetDword("4", "Role", 1);
    GridWall(5, "Pair", 3, 0);
    const model::Scene scene = MakeScene("Mixed", {{2, 7, 3}, {1, 0, 0}, {4, 1, 0}, {8, 2, 0}, {3, 9, 0}}, {5, 6});
    ASSERT_TRUE(model::StoreScenes({scene}));

    const std::optional<scenes::ApplyResult> result = scenes::ApplySceneNamed("mixed");
    ASSERT_TRUE(result);
    std::vector<std::string> outcomes;
    for (const scenes::RouteResult& r : result->routes)
        outcomes.push_back(std::to_string(r.route.receiver) + " " + scenes::OutcomeWord(r.outcome));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"2 sent", "1 sent", "4 not-connected", "8 unknown", "3 wall"}));
    EXPECT_EQ(result->routes[4].wall, 5u);
    ASSERT_EQ(result->walls.size(), 2u);
    EXPECT_TRUE(result->walls[0].applied);
    EXPECT_FALSE(result->walls[1].applied) << "wall 6 is not stored";

    // The route request's command: control mode 1, then the channel IDs.
    for (auto [id, channel, hdmi] : {std::tuple{2u, 7u, 3u}, std::tuple{1u, 0u, 0u}}) {
        // Exactly two sets show that the route went out once. For receiver 2 the second carries
        // channel 7 in byte 4 and HDMI ID 3 in byte 1.
        const std::vector<SentSet> sets = rx.Sets(id);
        ASSERT_EQ(sets.size(), 2u) << id;
        EXPECT_EQ(sets[0].property, 24);
        EXPECT_EQ(sets[0].data[0], 1);
        EXPECT_EQ(sets[1].property, 25);
        EXPECT_EQ(sets[1].data[4], channel);
        EXPECT_EQ(sets[1].data[1], hdmi);
    }
    // The wall member gets the wall's setting (no transmitter: hardware mode), no route.
    const std::vector<SentSet> member = rx.Sets(3);
    ASSERT_EQ(member.size(), 1u);
    EXPECT_EQ(member[0].property, 24);
    EXPECT_EQ(member[0].data[0], 0);
    EXPECT_TRUE(rx.WellFormed());
    EXPECT_FALSE(scenes::ApplySceneNamed("Nothing"));
}

TEST_F(SceneLibrary, MembersOfEveryWallKind) {
    GridWall(0, "Grid", 4, 4);
    model::MirrorWall m;
    m.header.name = "Mirror";
    // The count includes the gap: the third place still belongs to the wall, so 7 is a member.
    m.count = 3;
    m.receivers = {6, 0, 7};
    model::StoreMirrorWall(1, m);
    model::CustomizedWall c;
    c.header.name = "Free";
    c.width = 100;
    c.height = 100;
    c.monitors = {{9, 0, 0, 10, 10}};
    model::StoreCustomizedWall(2, c);
    EXPECT_EQ(scenes::WallMembers(0), std::vector<uint32_t>{4});
    EXPECT_EQ(scenes::WallMembers(1), (std::vector<uint32_t>{6, 7}));
    EXPECT_EQ(scenes::WallMembers(2), std::vector<uint32_t>{9});
    EXPECT_TRUE(scenes::WallMembers(3).empty());
}
