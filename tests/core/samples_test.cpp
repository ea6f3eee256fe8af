// SPDX-License-Identifier: GPL-3.0-or-later
// The files the README's automation examples use: the sample wall file imports
// as the wall the example applies, and the image maker's images are what an
// upgrade reads (header, version, vendor and product), or it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "devices/firmware.h"
#include "manage/exchange_file.h"
#include "manage/import.h"
#include "model/wall_record.h"
#include "store/store.h"
#include "temp_store.h"

namespace {

struct NoQuestions : jyt::manage::ImportQuestions {
    int asked = 0;
    bool AskReplaceWall(const std::string&, const std::string&) override { return ++asked, true; }
    jyt::manage::ConflictAnswer AskConflict(const jyt::manage::ConflictQuestion&) override {
        ++asked;
        return jyt::manage::ConflictAnswer::Cancel;
    }
    void RefreshWallsList() override {}
};

TEST(Samples, TheSampleWallFileImports) {
    TempStore store;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(jyt::manage::ReadImportFile(JYT_SOURCE_DIR "/docs/examples/lobby.qoa", &bytes),
              jyt::manage::ImportFileStatus::Ok);
    NoQuestions ui;
    ASSERT_EQ(jyt::manage::ImportWallBytes(bytes, ui), 1u);
    EXPECT_EQ(ui.asked, 0);
    // The lab example's two receivers (StationIDs 1 and 2) side by side,
    // fed by the camera (257): "walls apply 0" shows it.
    jyt::model::StandardWall wall;
    ASSERT_TRUE(jyt::model::ReadStandardWall(0, &wall));
    EXPECT_EQ(wall.header.name, "Lobby");
    EXPECT_EQ(wall.header.txId, 257u);
    EXPECT_EQ(wall.rows, 1u);
    EXPECT_EQ(wall.columns, 2u);
    EXPECT_EQ(wall.cells[0], 1u);
    EXPECT_EQ(wall.cells[1], 2u);
    // The file is the program's own export of that wall, byte for byte: a
    // changed sample is made again with `jytq walls export` from a store
    // holding the wall above.
    const std::optional<std::vector<uint8_t>> exported = jyt::manage::ExportWallBytes();
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(*exported, bytes) << "docs/examples/lobby.qoa is not what the export writes for its wall";
}

int MakeImage(const std::string& args) {
    const std::string cmd = JYT_SOURCE_DIR "/tools/extender-sim/make-test-image.sh " + args + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Samples, TheImageMakersImagesAreRead) {
    TempDir dir;
    struct Case {
        const char* args;
        uint32_t word, vendor, product;
        uint64_t size;
    };
    const Case made[] = {
        {"", 0x04041002, 0x1B3F, 0x2008, 65536},  // one above the simulator's own version
        {"fw=2.1.4.9 vid=0x1234 pid=22136 size=64", 0x09041002, 0x1234, 0x5678, 64},
        {"fw=0x03051002 size=1000", 0x03051002, 0x1B3F, 0x2008, 1000},
        {"fw=4095.15.255.255", 0xFFFFFFFF, 0x1B3F, 0x2008, 65536},
    };
    int n = 0;
    for (const Case& c : made) {
        const std::string path = dir.path + "/made" + std::to_string(n++) + ".bin";
        ASSERT_EQ(MakeImage(path + " " + c.args), 0) << c.args;
        const jyt::devices::ImageInfo info = jyt::devices::InspectImageFile(path);
        ASSERT_EQ(info.check, jyt::devices::ImageCheck::Ok) << c.args;
        EXPECT_EQ(info.size, c.size) << c.args;
        EXPECT_EQ(info.header->offset, 0u) << c.args;
        EXPECT_EQ(info.header->versionWord, c.word) << c.args;
        EXPECT_EQ(info.header->vendorId, c.vendor) << c.args;
        EXPECT_EQ(info.header->productId, c.product) << c.args;
    }
    // Bad arguments make nothing.
    for (const char* args : {"fw=2.16.0.0", "fw=1.2.3", "vid=-1", "size=63", "size=12ab", "colour=red", ""}) {
        const std::string path = dir.path + "/bad.bin";
        EXPECT_EQ(MakeImage(*args ? path + " " + args : std::string()), 2) << args;
        EXPECT_FALSE(std::filesystem::exists(path)) << args;
    }
}

}  // namespace
