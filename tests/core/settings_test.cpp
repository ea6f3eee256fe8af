// SPDX-License-Identifier: GPL-3.0-or-later
// The Settings key: the wall exchange folder is remembered across the
// start-up purge, under its own key, and forgotten by an empty folder.
#include <gtest/gtest.h>

#include "model/device_record.h"
#include "model/settings.h"
#include "store/store.h"
#include "tests/core/temp_store.h"

using namespace jyt;
using namespace jyt::model;

TEST(Settings, WallFileFolderOutlivesThePurgeAndCanBeForgotten) {
    TempStore temp;
    EXPECT_EQ(settings::WallFileFolder(), "");
    settings::RememberWallFileFolder("/home/op/walls");
    store::WriteDword("", 700, "StationID", 700);  // a device record of this run
    PurgeStaleRecords();
    EXPECT_FALSE(store::KeyExists("700"));
    EXPECT_EQ(settings::WallFileFolder(), "/home/op/walls");
    EXPECT_EQ(store::GetString("Settings", "WallFileFolder"), "/home/op/walls");
    // A folder name is kept as given, spaces and UTF-8 included.
    settings::RememberWallFileFolder("/home/op/Wände und Säle");
    EXPECT_EQ(settings::WallFileFolder(), "/home/op/Wände und Säle");
    settings::RememberWallFileFolder("");
    EXPECT_EQ(settings::WallFileFolder(), "");
    EXPECT_FALSE(store::GetString("Settings", "WallFileFolder"));
}
