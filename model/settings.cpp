// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/settings.h"

#include "store/store.h"

namespace jyt::model::settings {

// Keeps one remembered folder under the Settings key; forgetting it deletes the value, and a
// missing value reads as an empty string.
std::string WallFileFolder() {
    return store::GetString(kSettingsKey, kWallFileFolder.name).value_or(std::string());
}

void RememberWallFileFolder(std::string_view folder) {
    if (folder.empty()) store::DeleteValue(kSettingsKey, kWallFileFolder.name);
    else store::SetString(kSettingsKey, kWallFileFolder.name, folder);
}

}  // namespace jyt::model::settings
