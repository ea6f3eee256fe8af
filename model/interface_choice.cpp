// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/interface_choice.h"

#include "store/store.h"

namespace jyt::model {

// Keeps one text value on the store's root, and reads a missing and an empty text alike as no
// choice made yet.
std::optional<std::string> RememberedInterface() {
    std::optional<std::string> v = store::GetString("", settings::kInterface.name);
    if (v && v->empty()) return std::nullopt;
    return v;
}

bool RememberInterface(std::string_view description) {
    return store::SetString("", settings::kInterface.name, description);
}

}  // namespace jyt::model
