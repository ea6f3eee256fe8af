// SPDX-License-Identifier: GPL-3.0-or-later
// The requests that manage the network API: tokens (token-create, tokens,
// token-revoke) and its stored settings (settings, set-setting). They work on
// the record layer alone, so they run in the program and offline in jytq.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "control/request.h"

namespace jyt::control {

struct AdminRefused {
    std::string code, message;
};

// Op::TokenCreate .. Op::SetSetting; throws AdminRefused.
nlohmann::json ExecuteAdmin(const Request& request);

}  // namespace jyt::control
