// SPDX-License-Identifier: GPL-3.0-or-later
// The scene control requests: their shape, the refusals of the handler, which
// of them work without a running program, and jytq scenes on a store alone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "common/texts.h"
#include "control/handler.h"
#include "control/request.h"
#include "model/scene_record.h"
#include "model/wall_record.h"
#include "store/store.h"
#include "tests/core/temp_store.h"
#include "tests/core/wall_capture.h"

using namespace jyt;
using nlohmann::json;

namespace {

// Sends the request as one line of text through HandleLine, so the parser's checks run before the
// handler's. Each call gets a new session, so nothing kept in a session carries over to the next
// call.
json Call(const json& request) {
    control::Session session;
    return json::parse(control::HandleLine(request.dump(), session));
}

// Folds a reply into one word so that the tables can list successes and refusals in the same
// column: "ok" on success, otherwise the error code, or "?" when the reply has none.
std::string ErrorOf(const json& reply) { return reply.value("ok", false) ? "ok" : reply.value("error", std::string("?")); }

struct SceneRequests : ::testing::Test {
    TempStore store;
    void SetUp() override {
        SetTextFilePath("");
        // Headless lets requests that need a running program work inside the test process. A test
        // for the other situation sets Offline itself after this has run.
        control::SetMode(control::Mode::Headless);
    }
    // The mode is set through a free function and outlives the fixture, so it is put back for the
    // tests that run afterwards.
    void TearDown() override { control::SetMode(control::Mode::Offline); }
};

}  // namespace

// Only ParseRequest is called here, without a store or a mode, so these codes depend on the text
// of the request alone. That is why this is a plain TEST and not one on the fixture.
TEST(SceneRequestShape, RefusedBeforeTheHandler) {
    struct Case {
        const char* line;
        const char* code;
    } cases[] = {
        {R"({"request": "scene-show"})", "missing-field"},
        {R"({"request": "scene-show", "scene": 3})", "bad-type"},
        {R"({"request": "scene-save", "name": ""})", "bad-name"},
        {R"({"request": "scene-save", "name": "a\u0007b"})", "bad-name"},
        {R"({"request": "scene-save", "name": "x", "receivers": []})", "out-of-range"},
        {R"({"request": "scene-save", "name": "x", "receivers": [0]})", "out-of-range"},
        {R"({"request": "scene-save", "name": "x", "walls": [255]})", "out-of-range"},
        {R"({"request": "scene-save", "name": "x", "replace": 2})", "bad-type"},
        {R"({"request": "scene-rename", "scene": "a", "name": "\u0001"})", "bad-name"},
        {R"({"request": "scene-apply", "scene": "a", "channel": 1})", "unknown-field"},
        {R"({"request": "scene-export", "file": "relative.json"})", "bad-path"},
        {R"({"request": "scene-export", "file": "/tmp/x", "scenes": "a"})", "bad-type"},
        {R"({"request": "scene-import", "file": "/tmp/x", "existing": "merge"})", "bad-value"},
    };
    for (const Case& c : cases) {
        const control::ParsedRequest p = control::ParseRequest(c.line);
        // A refusal must leave the request empty as well as set the code, since callers could
        // otherwise act on a half-checked request.
        EXPECT_FALSE(p.request) << c.line;
        EXPECT_EQ(p.error.code, c.code) << c.line;
    }
    // Checks both sides of the length limit: 65 characters are refused, and substr(1) drops one of
    // them, leaving 64, which pass.
    std::string name65(65, 'n');
    EXPECT_EQ(control::ParseRequest(R"({"request": "scene-save", "name": ")" + name65 + R"("})").error.code, "bad-name");
    EXPECT_TRUE(control::ParseRequest(R"({"request": "scene-save", "name": ")" + name65.substr(1) + R"("})").request);
}

TEST_F(SceneRequests, UnknownScenesAndNamesTaken) {
    // "Concert" below names wall 0, so a minimal wall of one cell is stored under that number
    // first.
    model::StandardWall w;
    w.header.name = "W";
    w.rows = w.columns = 1;
    model::StoreStandardWall(0, w, false);
    // Each route is receiver, channel and HDMI, so {5, 2, 0} is receiver 5 on channel 2, as the
    // scene-show reply at the end of this test spells out.
    ASSERT_TRUE(model::StoreScenes({{"Concert", {{5, 2, 0}}, {0}}, {"Lecture", {{5, 1, 0}}, {}}}));
    const std::string file = store.dir.path + "/out.json";
    struct Case {
        // nlohmann::json turns a brace list into an object when each element is a pair starting
        // with a string, and into an array otherwise. So {"receivers", {77}} becomes "receivers":
        // [77].
        json request;
        const char* code;
    } cases[] = {
        {{{"request", "scene-show"}, {"scene", "Opera"}}, "unknown-scene"},
        {{{"request", "scene-apply"}, {"scene", "Opera"}}, "unknown-scene"},
        {{{"request", "scene-delete"}, {"scene", "Opera"}}, "unknown-scene"},
        {{{"request", "scene-rename"}, {"scene", "Opera"}, {"name", "X"}}, "unknown-scene"},
        {{{"request", "scene-export"}, {"file", file}, {"scenes", {"Concert", "Opera"}}}, "unknown-scene"},
        {{{"request", "scene-rename"}, {"scene", "Concert"}, {"name", "LECTURE"}}, "scene-exists"},
        {{{"request", "scene-save"}, {"name", "lecture"}}, "scene-exists"},
        {{{"request", "scene-save"}, {"name", "New"}, {"receivers", {77}}}, "unknown-device"},
        {{{"request", "scene-import"}, {"file", file}}, "missing-file"},
        {{{"request", "scene-import"}, {"file", store.dir.path}}, "bad-path"},
    };
    // The order matters: the import row expects "missing-file" for the same path that the export
    // row was given, so that refused export must not have created it. "LECTURE" and "lecture" both
    // clash with "Lecture" because names are compared without regard to case.
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(Call(c.request)), c.code) << c.request.dump();
    EXPECT_FALSE(std::ifstream(file).good()) << "an export naming an unknown scene writes nothing";
    EXPECT_EQ(model::ReadScenes().size(), 2u);

    // The lookup ignores case too, but the reply gives the name as it is stored.
    const json shown = Call({{"request", "scene-show"}, {"scene", "concert"}});
    EXPECT_EQ(shown["scene"], json::parse(R"({"name": "Concert", "routes": [{"receiver": 5, "channel": 2, "hdmi": 0}], "walls": [0]})"));
}

TEST_F(SceneRequests, ApplyListsEveryReceiver) {
    WallReceivers rx;
    // Only receiver 5 is connected, so the scene's other receiver, 6, has to come back as
    // "unknown".
    rx.Connect(5);
    ASSERT_TRUE(model::StoreScenes({{"Concert", {{5, 2, 0}, {6, 3, 0}}, {}}}));
    const json reply = Call({{"request", "scene-apply"}, {"scene", "Concert"}});
    // The reply is still ok although one receiver could not be reached; a caller learns of it from
    // the list and the counts.
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    EXPECT_EQ(reply["receivers"], json::parse(R"([{"receiver": 5, "channel": 2, "hdmi": 0, "result": "sent"},
                                                  {"receiver": 6, "channel": 3, "hdmi": 0, "result": "unknown"}])"));
    EXPECT_EQ(reply["sent"], 1);
    EXPECT_EQ(reply["unknown"], 1);
    EXPECT_EQ(rx.Properties(5), (std::vector<uint8_t>{24, 25}));
}

TEST_F(SceneRequests, WithoutARunningProgramTheStoreOnesWork) {
    // Replaces the Headless mode that SetUp has just set.
    control::SetMode(control::Mode::Offline);
    ASSERT_TRUE(model::StoreScenes({{"Concert", {{5, 2, 0}}, {}}}));
    const std::string file = store.dir.path + "/s.json";
    struct Case {
        json request;
        const char* result;
    } cases[] = {
        {{{"request", "scenes"}}, "ok"},
        {{{"request", "scene-show"}, {"scene", "Concert"}}, "ok"},
        {{{"request", "scene-save"}, {"name", "Now"}}, "no-instance"},
        {{{"request", "scene-apply"}, {"scene", "Concert"}}, "no-instance"},
        {{{"request", "scene-export"}, {"file", file}}, "ok"},
        {{{"request", "scene-rename"}, {"scene", "Concert"}, {"name", "Opera"}}, "ok"},
        {{{"request", "scene-import"}, {"file", file}}, "ok"},  // adds "Concert" again
        {{{"request", "scene-delete"}, {"scene", "Opera"}}, "ok"},
    };
    // The rows build on each other: the export saves "Concert", the rename turns the stored one
    // into "Opera" and so frees the name, the import brings "Concert" back, and the delete removes
    // "Opera". That leaves the single scene checked below.
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(Call(c.request)), c.result) << c.request.dump();
    const json list = Call({{"request", "scenes"}});
    EXPECT_EQ(list["scenes"], json::parse(R"([{"name": "Concert", "receivers": 1, "walls": []}])"));
}

TEST(JytqScenes, OnAStoreAloneAnUnknownSceneExitsOne) {
    TempDir dir;
    const std::string path = dir.path + "/store.sqlite3";
    ASSERT_TRUE(store::Open(path));
    ASSERT_TRUE(model::StoreScenes({{"Concert", {{5, 2, 0}}, {}}}));
    // The store is closed before separate jytq processes open the same file.
    store::Close();
    auto jytq = [&](const std::string& args) {
        // XDG_RUNTIME_DIR points to the temporary folder, so jytq does not get the runtime folder
        // of the user's own session, where a program may be running.
        const std::string cmd = "XDG_RUNTIME_DIR='" + dir.path + "' '" + JYT_BINARY_DIR + "/jytq' --store '" + path +
                                "' " + args + " >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        // std::system returns a wait status, not the exit code itself. A child ended by a signal
        // gives -1, which matches none of the expected codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(jytq("scenes"), 0);
    EXPECT_EQ(jytq("scenes show Concert"), 0);
    EXPECT_EQ(jytq("scenes show Opera"), 1);
    EXPECT_EQ(jytq("scenes apply Concert"), 1) << "needs the running program";
    EXPECT_EQ(jytq("scenes delete Opera"), 1);
    // The shell passes '' on as an empty argument, so the command line is complete and the name
    // itself is refused with 1. The next two calls are wrong as command lines, one lacking its
    // name and one with an option that does not belong, and exit with 2.
    EXPECT_EQ(jytq("scenes rename Concert ''"), 1);
    EXPECT_EQ(jytq("scenes save"), 2);
    EXPECT_EQ(jytq("scenes show Concert --replace"), 2);
    // The two imports below read this file while "Concert" is still stored, so the first meets a
    // taken name and the second may replace it.
    EXPECT_EQ(jytq("scenes export '" + dir.path + "/s.json'"), 0);
    EXPECT_EQ(jytq("scenes import '" + dir.path + "/s.json'"), 1) << "the name is stored";
    EXPECT_EQ(jytq("scenes import '" + dir.path + "/s.json' --existing replace"), 0);
}
