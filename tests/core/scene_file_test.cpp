// SPDX-License-Identifier: GPL-3.0-or-later
// The scenes file: written and read back, checked against its schema, and a
// table of files that are refused as a whole with the store left as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "model/scene_record.h"
#include "model/wall_record.h"
#include "scenes/scene_file.h"
#include "store/store.h"
#include "tests/core/temp_store.h"

using namespace jyt;

namespace {

// Binary mode keeps the bytes as given, including broken UTF-8. Opening truncates an earlier file
// of that name, and the stream closes on return, so the text is on disk before an import reads it.
void Write(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// The scenes text is inserted unchecked between the brackets, so a case can pass several scenes
// joined with ", " or malformed ones.
std::string File(const std::string& scenes) {
    return R"({"format": "jytqoax-scenes", "version": 1, "scenes": [)" + scenes + "]}";
}

void StoreWall(uint32_t n) {
    model::StandardWall w;
    w.header.name = "W" + std::to_string(n);
    w.rows = 1;
    w.columns = 1;
    model::StoreStandardWall(n, w, false);
}

// Runs python3's jsonschema on the file; "skip" when the module is missing.
std::string SchemaVerdict(const std::string& path) {
    // Both paths reach Python through sys.argv, so they need no escaping in its code, but a single
    // quote in a path would end the shell's quoting.
    const std::string schema = std::string(JYT_SOURCE_DIR) + "/docs/scenes-file.schema.json";
    // The schema itself is checked first, then the file against it. Because stderr is captured
    // too, a missing python3 or a file that json.load cannot read yields an error text instead of
    // "valid", "invalid" or "skip", and the caller's comparison fails.
    const std::string cmd =
        "python3 -c 'import sys, json\ntry:\n import jsonschema\nexcept ImportError:\n print(\"skip\"); sys.exit()\n"
        "s = json.load(open(sys.argv[1])); jsonschema.Draft202012Validator.check_schema(s)\n"
        "errors = list(jsonschema.Draft202012Validator(s).iter_errors(json.load(open(sys.argv[2]))))\n"
        "print(\"valid\" if not errors else \"invalid\")' '" + schema + "' '" + path + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

struct SceneFile : ::testing::Test {
    TempStore store;
    std::string Path(const char* name) { return store.dir.path + "/" + name; }
};

}  // namespace

TEST_F(SceneFile, ExportedScenesImportAsTheyWere) {
    // "Presentation" names wall 2, and an import refuses scenes whose walls are not stored.
    StoreWall(2);
    // The values are picked to strain the format: HDMI 15 is one below the refused 16, and the
    // second name holds quotes that need escaping and a character of several UTF-8 bytes.
    const std::vector<model::Scene> scenes = {
        {"Presentation", {{1193046, 1, 0}, {1193047, 1, 15}}, {2}},
        {"All on camera 2 \xE2\x80\x94 \"quoted\"", {{1193046, 2, 0}}, {}},
    };
    const std::string path = Path("scenes.json");
    // The scenes are passed in directly and not stored yet, so what the import below puts in the
    // store can only come from the file.
    const scenes::ExportResult written = scenes::ExportScenes(path, scenes);
    ASSERT_EQ(written.status, scenes::FileStatus::Ok) << written.message;
    EXPECT_EQ(written.scenes, 2u);
    const std::string verdict = SchemaVerdict(path);
    if (verdict != "skip") {
        EXPECT_EQ(verdict, "valid");
    }

    const scenes::ImportResult imported = scenes::ImportScenes(path, false);
    ASSERT_EQ(imported.status, scenes::FileStatus::Ok) << imported.message;
    EXPECT_EQ(imported.added.size(), 2u);
    EXPECT_EQ(model::ReadScenes(), scenes);

    // Again: every name is stored now.
    EXPECT_EQ(scenes::ImportScenes(path, false).status, scenes::FileStatus::Exists);
    // With true, scenes whose names are taken are replaced, so the list afterwards equals the
    // first one, with no doubled entries and the same order.
    const scenes::ImportResult again = scenes::ImportScenes(path, true);
    EXPECT_EQ(again.status, scenes::FileStatus::Ok);
    EXPECT_EQ(again.replaced.size(), 2u);
    EXPECT_EQ(model::ReadScenes(), scenes);
}

TEST_F(SceneFile, TheDocumentedExampleIsAScenesFile) {
    const std::string example = std::string(JYT_SOURCE_DIR) + "/docs/examples/scenes.json";
    // Reads the example without importing it. Checking the same file against the schema then shows
    // that example, schema and reader agree.
    const scenes::FileResult read = scenes::ReadScenesFile(example);
    ASSERT_EQ(read.status, scenes::FileStatus::Ok) << read.message;
    EXPECT_EQ(read.scenes.size(), 2u);
    const std::string verdict = SchemaVerdict(example);
    if (verdict != "skip") {
        EXPECT_EQ(verdict, "valid");
    }
}

TEST_F(SceneFile, ABadFileIsRefusedAndNothingIsStored) {
    // With wall 0 stored, the case with walls [0, 9] can fail only because of wall 9.
    StoreWall(0);
    // Serves two purposes: "STORED" must clash with it despite the different case, and the count
    // of one after each case shows that nothing was added.
    ASSERT_TRUE(model::StoreScenes({{"Stored", {{5, 5, 0}}, {}}}));
    // The smallest good scene, without "hdmi" or "walls". It is reused where the fault must lie
    // elsewhere, such as in a second scene or in the size of the file.
    const std::string ok = R"({"name": "A", "routes": [{"receiver": 1, "channel": 1}]})";
    using S = scenes::FileStatus;
    struct Case {
        const char* what;
        std::string text;
        // NotScenes stands for a wrong shape or type and BadScene for a value out of range in a
        // well-formed scene: channel -1 gives the first, channel 10 the second. The "too large"
        // case adds only trailing spaces, which JSON allows, so nothing but the size can refuse
        // it.
        S status;
        // False where a schema cannot see the fault, such as a receiver listed twice, a stored
        // name or a doubled field, of which Python's json keeps just the last. It is also false
        // where Python cannot load the text at all, since SchemaVerdict would then return an error
        // text and not "invalid".
        bool schemaToo;  // the schema alone refuses it as well
    } cases[] = {
        {"empty", "", S::Empty, false},
        {"not JSON", "scenes: yes", S::NotScenes, false},
        {"a wall exchange file", "[Walls]\nCount=1\n", S::NotScenes, false},
        {"JSON of another kind", R"({"walls": []})", S::NotScenes, true},
        {"another format", R"({"format": "jytqoax-walls", "version": 1, "scenes": []})", S::NotScenes, true},
        {"another version", R"({"format": "jytqoax-scenes", "version": 2, "scenes": []})", S::NotScenes, true},
        {"unknown field", File(R"({"name": "A", "routes": [], "colour": 1})"), S::NotScenes, true},
        {"a field twice", File(R"({"name": "A", "name": "B", "routes": []})"), S::NotScenes, false},
        {"routes missing", File(R"({"name": "A"})"), S::NotScenes, true},
        {"channel as text", File(R"({"name": "A", "routes": [{"receiver": 1, "channel": "1"}]})"), S::NotScenes, true},
        {"negative channel", File(R"({"name": "A", "routes": [{"receiver": 1, "channel": -1}]})"), S::NotScenes, true},
        {"channel 10", File(R"({"name": "A", "routes": [{"receiver": 1, "channel": 10}]})"), S::BadScene, true},
        {"HDMI 16", File(R"({"name": "A", "routes": [{"receiver": 1, "channel": 1, "hdmi": 16}]})"), S::BadScene, true},
        {"receiver 0", File(R"({"name": "A", "routes": [{"receiver": 0, "channel": 1}]})"), S::BadScene, true},
        {"receiver twice", File(R"({"name": "A", "routes": [{"receiver": 1, "channel": 1}, {"receiver": 1, "channel": 2}]})"), S::BadScene, false},
        {"name too long", File(R"({"name": ")" + std::string(65, 'n') + R"(", "routes": []})"), S::BadScene, true},
        {"empty name", File(R"({"name": "", "routes": []})"), S::BadScene, true},
        {"name with a newline", File(R"({"name": "A\nB", "routes": []})"), S::BadScene, true},
        {"duplicate names", File(ok + ", " + R"({"name": "a", "routes": []})"), S::Duplicate, false},
        {"the name of a stored scene", File(R"({"name": "STORED", "routes": []})"), S::Exists, false},
        {"a wall not stored", File(R"({"name": "A", "routes": [], "walls": [0, 9]})"), S::UnknownWall, false},
        {"wall 255", File(R"({"name": "A", "routes": [], "walls": [255]})"), S::BadScene, true},
        {"broken UTF-8", File(R"({"name": "Caf)" + std::string("\xC3") + R"(", "routes": []})"), S::BadUtf8, false},
        {"too large", File(ok) + std::string(scenes::kMaxFileBytes, ' '), S::TooLarge, false},
        {"nested deep", File(R"({"name": "A", "routes": [[[[[[[[[[1]]]]]]]]]]})"), S::NotScenes, true},
    };
    for (const Case& c : cases) {
        const std::string path = Path("bad.json");
        Write(path, c.text);
        const scenes::ImportResult r = scenes::ImportScenes(path, false);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.message;
        EXPECT_FALSE(r.message.empty()) << c.what;
        // Checked inside the loop, so a case that stores something is named in the failure itself.
        EXPECT_EQ(model::ReadScenes().size(), 1u) << c.what;
        if (c.schemaToo) {
            const std::string verdict = SchemaVerdict(path);
            if (verdict != "skip") {
                EXPECT_EQ(verdict, "invalid") << c.what;
            }
        }
    }
    // One good scene next to a bad one: neither is stored.
    Write(Path("half.json"), File(ok + R"(, {"name": "B", "routes": [{"receiver": 2, "channel": 11}]})"));
    EXPECT_EQ(scenes::ImportScenes(Path("half.json"), false).status, S::BadScene);
    // "A" is valid and comes first in the file, so storing scenes one by one while reading would
    // have left it behind.
    EXPECT_FALSE(model::SceneExists("A"));

    EXPECT_EQ(scenes::ImportScenes(Path("missing.json"), false).status, S::Unreadable);
    EXPECT_EQ(scenes::ImportScenes(store.dir.path, false).status, S::Unreadable) << "a folder";
}

TEST_F(SceneFile, AnExportThatCannotBeWrittenLeavesNoFile) {
    // The parent folders do not exist, and the export is expected to fail rather than create them.
    const std::string path = Path("no/such/folder/scenes.json");
    EXPECT_EQ(scenes::ExportScenes(path, {{"A", {{1, 1, 0}}, {}}}).status, scenes::FileStatus::WriteFailed);
    EXPECT_FALSE(std::ifstream(path).good());
}
