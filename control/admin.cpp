// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/admin.h"

#include <ctime>

#include "common/endpoint.h"
#include "common/log.h"
#include "common/utf8.h"
#include "control/tokens.h"
#include "common/broker_url.h"
#include "control/web_password.h"
#include "model/http_record.h"
#include "model/mqtt_record.h"

namespace jyt::control {
namespace {

using nlohmann::json;
namespace mh = model::http;

// HandleUncounted catches AdminRefused and turns it into the error reply. Being noreturn, it can
// end a check without a return after it.
[[noreturn]] void Refuse(std::string code, std::string message) {
    throw AdminRefused{std::move(code), std::move(message)};
}

// Uses gmtime_r, which fills the local tm, because gmtime's shared buffer would not suit several
// threads. The text has 20 characters and fits buf with room to spare.
std::string NowUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The value as it is stored, or a refusal saying what is wrong with it.
std::string CheckedSetting(const mh::SettingInfo& s, const std::string& value) {
    // The match is exact: "On", "1" or an empty value is refused.
    if (s.onOff) {
        if (value != "on" && value != "off") Refuse("bad-value", std::string(s.name) + " is \"on\" or \"off\"");
        return value;
    }
    if (s.name == "listen") {
        std::string bad;
        auto list = ParseEndpointList(value, &bad);
        // bad holds the part the parser rejected. It is cut at 64 bytes, which can split a
        // character, so ValidUtf8 runs after the cut.
        if (!list)
            Refuse("bad-value", "\"" + ValidUtf8(bad.substr(0, 64)) +
                                    "\" is no ADDR:PORT (for example 0.0.0.0:8443 or [::1]:8443)");
        std::string joined;
        // Stores the list rebuilt from the parsed endpoints rather than the text as typed, so the
        // stored form has a single comma between entries.
        for (const Endpoint& e : *list) joined += (joined.empty() ? "" : ",") + e.Text();
        return joined;
    }
    // Every setting that is neither a switch nor "listen" is treated as a path. An empty value
    // passes and is stored as it is.
    if (!value.empty() && value[0] != '/') Refuse("bad-path", std::string(s.name) + " must be an absolute path");
    return value;
}

// The MQTT bridge's settings: the URL, two absolute paths and three topic texts.
std::string CheckedMqttSetting(std::string_view name, const std::string& value) {
    // An empty value is accepted for each MQTT setting before its own check, which is how a
    // setting is emptied again.
    if (value.empty()) return value;
    // Only for the refusal texts: at most 64 bytes of the value, repaired after the cut. The full
    // value is what gets checked and returned.
    const std::string shown = "\"" + ValidUtf8(value.substr(0, 64)) + "\"";
    if (name == "mqtt") {
        if (!ParseBrokerUrl(value)) Refuse("bad-value", shown + " is no mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    } else if (name == "mqtt-ca" || name == "mqtt-credentials") {
        if (value[0] != '/') Refuse("bad-path", std::string(name) + " must be an absolute path");
    } else if (name == "mqtt-client-id") {
        if (!ValidClientId(value)) Refuse("bad-value", shown + " is no client ID (1 to 64 of A-Z a-z 0-9 . _ -)");
    } else if (name == "mqtt-site") {
        // The last branch takes any name not listed above as a topic prefix, so a new MQTT setting
        // of another kind needs its own branch before it.
        if (!ValidTopicLevel(value)) Refuse("bad-value", shown + " is no topic level (no / + # or control characters)");
    } else if (!ValidTopicPrefix(value)) {
        Refuse("bad-value", shown + " is no topic prefix (levels split by /, none empty, no + # or $ at the start)");
    }
    return value;
}

// Puts the HTTP and the MQTT settings into one flat object; the two groups must not share a name,
// or the later one would replace the earlier.
json SettingsJson() {
    json j = json::object();
    for (const mh::SettingInfo& s : mh::Settings()) j[std::string(s.name)] = ValidUtf8(mh::ReadSetting(s.name));
    for (std::string_view name : model::mqtt::Settings())
        j[std::string(name)] = ValidUtf8(model::mqtt::ReadSetting(name));
    return j;
}

}  // namespace

// Returns the fields of a successful reply and leaves by AdminRefused otherwise. Within the
// program HandleUncounted runs these requests one at a time, which keeps a check and the write
// after it together.
json ExecuteAdmin(const Request& q) {
    switch (q.op) {
    case Op::TokenCreate: {
        // An existing name is refused rather than overwritten, since writing over it would replace
        // the hash and cut off whoever uses that token.
        if (mh::ReadToken(q.text)) Refuse("exists", "a token named " + q.text + " exists; revoke it first");
        const std::string token = NewToken();
        if (token.empty()) Refuse("internal", "the kernel gave no random bytes");
        // Only the hash goes into the record. The token itself appears in this one reply and
        // cannot be read back from the store later.
        mh::TokenRecord t{q.text, TokenHash(token), q.readOnly, NowUtc()};
        if (!mh::WriteToken(t)) Refuse("write-failed", "the store did not keep the token");
        Log("HTTP: token %s created (%s)", q.text.c_str(), q.readOnly ? "read-only" : "full");
        return {{"name", q.text}, {"token", token}, {"readOnly", q.readOnly}, {"created", t.created}};
    }
    case Op::Tokens: {
        json list = json::array();
        // Lists name, rights and creation time; the hashes stay out of the reply.
        for (const mh::TokenRecord& t : mh::ReadTokens())
            list.push_back({{"name", ValidUtf8(t.name)}, {"readOnly", t.readOnly}, {"created", ValidUtf8(t.created)}});
        return {{"tokens", std::move(list)}};
    }
    case Op::TokenRevoke:
        if (!mh::DeleteToken(q.text)) Refuse("unknown-token", "no token named " + q.text);
        Log("HTTP: token %s revoked", q.text.c_str());
        return {{"name", q.text}};
    case Op::Settings:
        return {{"settings", SettingsJson()}};
    case Op::SetSetting: {
        // The MQTT names are tried first; whatever is not one of them is looked up among the HTTP
        // settings.
        if (model::mqtt::IsSetting(q.text)) {
            const std::string value = CheckedMqttSetting(q.text, q.value);
            if (!model::mqtt::WriteSetting(q.text, value)) Refuse("write-failed", "the store did not keep the setting");
            // The reply gives the value as checked, together with all settings read back after the
            // write.
            return {{"name", q.text}, {"value", ValidUtf8(value)}, {"settings", SettingsJson()}};
        }
        const mh::SettingInfo* s = mh::FindSetting(q.text);
        if (!s) {
            // Collects the names of both groups, so the refusal tells the caller what could have
            // been set.
            std::string names;
            for (const mh::SettingInfo& i : mh::Settings()) names += (names.empty() ? "" : ", ") + std::string(i.name);
            for (std::string_view i : model::mqtt::Settings()) names += ", " + std::string(i);
            Refuse("unknown-setting", "no setting \"" + ValidUtf8(q.text.substr(0, 64)) + "\" (there are: " + names + ")");
        }
        const std::string value = CheckedSetting(*s, q.value);
        if (!mh::WriteSetting(s->name, value)) Refuse("write-failed", "the store did not keep the setting");
        return {{"name", std::string(s->name)}, {"value", ValidUtf8(value)}, {"settings", SettingsJson()}};
    }
    case Op::WebPassword: {
        // An empty hash means that hashing failed. It is refused before the write, so the password
        // stored so far stays in force.
        const std::string hash = HashPassword(q.value);
        if (hash.empty()) Refuse("internal", "the password could not be hashed");
        const std::string when = NowUtc();
        if (!mh::WriteWebPasswordHash(hash, when)) Refuse("write-failed", "the store did not keep the password");
        // Runs after the write has succeeded; a refused write leaves the signed-in pages as they
        // were.
        NoteWebPasswordSet();  // every page signed in with the old one is signed out
        Log("HTTP: the web page's password was set");
        return {{"set", when}};
    }
    default:
        return json::object();
    }
}

}  // namespace jyt::control
