// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/http_record.h"

#include "store/store.h"

namespace jyt::model::http {
namespace {

// Maps the network API's settings, tokens and web password onto store keys. Settings go through
// one table that pairs the outer name with the store's value name and the on/off kind, so a
// setting added there is listed, read and written without further code. A token is a subkey of its
// own, and its Hash value decides whether it exists for readers.
constexpr std::string_view kTokensKey = "Http/Tokens";
constexpr std::string_view kWebKey = "Http/Web";

struct Stored {
    std::string_view setting, value;
    bool onOff;
};
// The setting names on the wire and the value names in the store.
constexpr Stored kStored[] = {
    {"listen", "Listen", false},
    {"tls-cert", "TlsCert", false},
    {"tls-key", "TlsKey", false},
    {"allow-plain-http", "AllowPlainHttp", true},
    {"metrics-public", "MetricsPublic", true},
};

const Stored* Find(std::string_view name) {
    for (const Stored& s : kStored)
        if (s.setting == name) return &s;
    return nullptr;
}

std::string TokenKey(std::string_view name) { return std::string(kTokensKey) + "/" + std::string(name); }

}  // namespace

const std::vector<SettingInfo>& Settings() {
    static const std::vector<SettingInfo> all = [] {
        std::vector<SettingInfo> v;
        for (const Stored& s : kStored) v.push_back({s.setting, s.onOff});
        return v;
    }();
    return all;
}

// The pointer stays valid for the program's life, since it points into the static list that
// Settings builds once.
const SettingInfo* FindSetting(std::string_view name) {
    for (const SettingInfo& s : Settings())
        if (s.name == name) return &s;
    return nullptr;
}

// An unknown name gives empty text, the same as an unset text setting; a missing on/off setting
// reads as "off".
std::string ReadSetting(std::string_view name) {
    const Stored* s = Find(name);
    if (!s) return {};
    if (s->onOff) return store::GetDword(kHttpKey, s->value).value_or(0) ? "on" : "off";
    return store::GetString(kHttpKey, s->value).value_or(std::string());
}

bool WriteSetting(std::string_view name, std::string_view value) {
    const Stored* s = Find(name);
    if (!s) return false;
    // Only the exact text "on" stores 1; "ON", "1" or an empty text store 0.
    if (s->onOff) return store::SetDword(kHttpKey, s->value, value == "on" ? 1 : 0);
    // When the delete reports false, the value is looked up: if it is absent, the setting is
    // cleared all the same and the result is true.
    if (value.empty()) return store::DeleteValue(kHttpKey, s->value) || !store::GetString(kHttpKey, s->value);
    return store::SetString(kHttpKey, s->value, value);
}

std::optional<TokenRecord> ReadToken(std::string_view name) {
    const std::string key = TokenKey(name);
    std::optional<std::string> hash = store::GetString(key, "Hash");
    if (!hash) return std::nullopt;
    TokenRecord t;
    t.name = std::string(name);
    t.hashHex = *hash;
    t.readOnly = store::GetDword(key, "ReadOnly").value_or(0) != 0;
    t.created = store::GetString(key, "Created").value_or(std::string());
    return t;
}

std::vector<TokenRecord> ReadTokens() {
    std::vector<TokenRecord> out;
    if (!store::KeyExists(kTokensKey)) return out;
    // A subkey without a Hash value gives nullopt and is left out of the list.
    for (const std::string& name : store::Subkeys(kTokensKey))
        if (auto t = ReadToken(name)) out.push_back(std::move(*t));
    return out;
}

bool WriteToken(const TokenRecord& t) {
    const std::string key = TokenKey(t.name);
    store::Batch batch;
    // The chain stops at the first refused write, and the values after it are then not attempted.
    return store::SetString(key, "Hash", t.hashHex) && store::SetDword(key, "ReadOnly", t.readOnly ? 1 : 0) &&
           store::SetString(key, "Created", t.created);
}

bool DeleteToken(std::string_view name) {
    const std::string key = TokenKey(name);
    if (!store::KeyExists(key)) return false;
    return store::DeleteKeyTree(key);
}

std::string ReadWebPasswordHash() { return store::GetString(kWebKey, "PasswordHash").value_or(std::string()); }

bool WriteWebPasswordHash(std::string_view encoded, std::string_view setUtc) {
    store::Batch batch;
    return store::SetString(kWebKey, "PasswordHash", encoded) && store::SetString(kWebKey, "PasswordSet", setUtc);
}

}  // namespace jyt::model::http
