// SPDX-License-Identifier: GPL-3.0-or-later
// Access tokens of the network API: made from the kernel's random source,
// stored only as their SHA-256 (a token carries 256 random bits, so a plain
// hash cannot be searched back), checked in constant time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/http_record.h"

namespace jyt::control {

// "jyt_" and 64 hex digits (256 bits); empty when the kernel gives no randomness.
std::string NewToken();
// The SHA-256 of the token as 64 lower-case hex digits.
std::string TokenHash(std::string_view token);
// The stored token that matches, if any. Every stored hash is compared in
// full, so the time taken tells nothing about how near a guess was.
std::optional<model::http::TokenRecord> CheckToken(std::string_view token);

}  // namespace jyt::control
