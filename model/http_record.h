// SPDX-License-Identifier: GPL-3.0-or-later
// The network API's stored state below the key "Http": its settings (where it
// listens, its TLS files, whether plain HTTP and public metrics are allowed)
// and its access tokens, each "Http/Tokens/NAME" holding only the SHA-256 of
// the token, never the token itself, and "Http/Web" holding the web page's
// password only as its Argon2id hash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jyt::model::http {

inline constexpr std::string_view kHttpKey = "Http";

// A stored setting: its name as `jytq settings` shows it, and whether it is on/off.
struct SettingInfo {
    std::string_view name;  // "listen", "tls-cert", "tls-key", "allow-plain-http", "metrics-public"
    bool onOff;
};
const std::vector<SettingInfo>& Settings();
const SettingInfo* FindSetting(std::string_view name);

// The stored text of a setting ("" when not set; "on"/"off" for the on/off ones).
std::string ReadSetting(std::string_view name);
// Stores it (an empty text removes it); false when the store refused.
bool WriteSetting(std::string_view name, std::string_view value);

struct TokenRecord {
    std::string name;
    std::string hashHex;   // 64 hex digits
    bool readOnly = false;
    std::string created;   // UTC, ISO 8601
};

std::vector<TokenRecord> ReadTokens();
std::optional<TokenRecord> ReadToken(std::string_view name);
bool WriteToken(const TokenRecord& token);
bool DeleteToken(std::string_view name);

// The web page's password as an encoded Argon2id hash ("$argon2id$..."),
// empty when none is set (the page then cannot be signed in to).
std::string ReadWebPasswordHash();
bool WriteWebPasswordHash(std::string_view encoded, std::string_view setUtc);

}  // namespace jyt::model::http
