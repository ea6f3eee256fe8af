// SPDX-License-Identifier: GPL-3.0-or-later
// jytq's commands for the network API: `token create NAME [--read-only]`,
// `token list`, `token revoke NAME`, `settings` and `settings set NAME VALUE`.
// Like the firmware memory they work on a running program and, while none
// runs, on its store.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace jytq {

// Sends one request (to the program, or the store while none runs) and prints
// the reply through human (or as JSON with --json); returns the exit status.
using Call = std::function<int(const nlohmann::json& request, const std::function<void(const nlohmann::json&)>& human)>;

// Empty when args[0] is none of these commands. A usage error is thrown as
// std::invalid_argument with its message.
std::optional<int> RunAdminCommand(const std::vector<std::string>& args, const std::map<std::string, std::string>& flags,
                                   const Call& call);

extern const char kTokenHelp[];
extern const char kSettingsHelp[];
extern const char kWebHelp[];

}  // namespace jytq
