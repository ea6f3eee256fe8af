// SPDX-License-Identifier: GPL-3.0-or-later
// The Settings key: what the program remembers for the operator between runs,
// outside every device and wall record (the start-up purge keeps it).
#pragma once

#include <string>
#include <string_view>

#include "model/device_record.h"

namespace jyt::model::settings {

inline constexpr std::string_view kSettingsKey = "Settings";
// The folder of the wall exchange file last imported or exported.
inline constexpr TextValue kWallFileFolder{"WallFileFolder"};

// The folder remembered, empty when none is.
std::string WallFileFolder();
// Remembers a folder; an empty one forgets it.
void RememberWallFileFolder(std::string_view folder);

}  // namespace jyt::model::settings
