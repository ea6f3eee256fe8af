// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's password: stored only as an Argon2id hash (libargon2) with a
// random salt, checked against it. The cost (kTimeCost passes over
// kMemoryKiB) makes each guess take tens of milliseconds; the listener's
// limit of failed sign-ins per address does the rest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jyt::control {

inline constexpr uint32_t kTimeCost = 2;
inline constexpr uint32_t kMemoryKiB = 19456;
inline constexpr size_t kMinPasswordBytes = 8;
inline constexpr size_t kMaxPasswordBytes = 1024;

// The encoded hash ("$argon2id$v=19$m=...") of the password; empty when the
// kernel gave no random salt or libargon2 failed.
std::string HashPassword(std::string_view password);
// Whether the password matches the encoded hash (false for an empty or
// damaged one).
bool PasswordMatches(std::string_view encoded, std::string_view password);
// Whether it matches the stored web password (false when none is set).
bool CheckWebPassword(std::string_view password);
// How often the password was set in this process: a sign-in session made
// before the last change has ended (http/web_session.h).
uint64_t WebPasswordGeneration();
void NoteWebPasswordSet();

}  // namespace jyt::control
