// SPDX-License-Identifier: GPL-3.0-or-later
// jytq scenes: list, show, save, apply, rename, delete, export and import the
// stored scenes through the control requests (the store-only ones also while
// no program runs).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace jytq {

extern const char kScenesHelp[];

// Sends a request to the running program (offlineOk: or to the store while
// none runs); nullopt when neither could be reached (the reason is printed).
using SceneCaller = std::function<std::optional<nlohmann::json>(const nlohmann::json& request, bool offlineOk)>;

// args: "scenes" and what follows it. Returns the exit status: 0 done, 1
// refused (an unknown scene among others), 2 a usage error.
int RunScenes(const std::vector<std::string>& args, const std::map<std::string, std::string>& flags, bool jsonOut,
              const SceneCaller& call);

}  // namespace jytq
