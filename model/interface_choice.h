// SPDX-License-Identifier: GPL-3.0-or-later
// The interface the operator chose in the interface dialog, remembered for
// the next starts: a text value on the product root. The start-up purge takes
// the root's subkeys only, so the choice outlives it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/device_record.h"

namespace jyt::model {

namespace settings {
// The chosen adapter's description, as the interface dialog lists it.
inline constexpr TextValue kInterface{"Interface"};
}  // namespace settings

// nullopt before the first choice (an empty stored text counts as none).
std::optional<std::string> RememberedInterface();
// Returns whether the store kept it.
bool RememberInterface(std::string_view description);

}  // namespace jyt::model
