// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/request.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "common/utf8.h"
#include "control/web_password.h"
#include "model/scene_record.h"

namespace jyt::control {
namespace {

using nlohmann::json;

// Indexed by the numeric value of Op, so the two lists must keep the same order: Op::Rename is 4
// and "rename" is entry 4. An Op inserted in the middle without its name here shifts the names
// after it. A name too many fails to compile, while one too few leaves an empty last entry without
// any warning.
constexpr std::array<std::string_view, 41> kOpNames = {
    "status", "devices", "walls", "route", "rename", "identify", "show-ids", "audio", "reboot", "reset",
    "upgrade", "progress", "cancel", "apply", "bind", "delete-walls", "export", "import", "inspect",
    "subscribe", "unsubscribe", "raise", "remembered", "forget", "auto-upgrade", "metrics",
    "token-create", "tokens", "token-revoke", "settings", "set-setting",
    "scenes", "scene-show", "scene-save", "scene-apply", "scene-rename", "scene-delete", "scene-export",
    "scene-import", "web-password", "log",
};

// Fields each request may carry besides "request" and "id".
struct Shape {
    Op op;
    // A view, not a copy: the list's texts live as long as the Shape that the braces initialize,
    // which for kShapes at namespace scope is the whole run.
    std::initializer_list<std::string_view> fields;
};
// Build searches this table by name, so its order is free, but an Op without a row is answered
// with "unknown-request" even though kOpNames has it. A field that Build reads must also be listed
// here, or the request is refused before its case runs.
const Shape kShapes[] = {
    {Op::Status, {}},
    {Op::Devices, {}},
    {Op::Walls, {}},
    {Op::Route, {"receiver", "channel", "hdmi", "transmitter"}},
    {Op::Rename, {"device", "name"}},
    {Op::Identify, {"device", "on"}},
    {Op::ShowIds, {"on"}},
    {Op::Audio, {"device", "on"}},
    {Op::Reboot, {"device", "role"}},
    {Op::Reset, {"device", "role"}},
    {Op::Upgrade, {"device", "role", "image", "remember"}},
    {Op::Progress, {"jobs"}},
    {Op::Cancel, {"job"}},
    {Op::Apply, {"wall"}},
    {Op::Bind, {"wall", "transmitter"}},
    {Op::DeleteWalls, {"walls", "all"}},
    {Op::Export, {"file"}},
    {Op::Import, {"file", "existing", "conflicts"}},
    {Op::Inspect, {"image"}},
    {Op::Subscribe, {}},
    {Op::Unsubscribe, {}},
    {Op::Raise, {}},
    {Op::Remembered, {}},
    {Op::Forget, {"role"}},
    {Op::AutoUpgrade, {"on"}},
    {Op::Metrics, {}},
    {Op::TokenCreate, {"name", "read-only"}},
    {Op::Tokens, {}},
    {Op::TokenRevoke, {"name"}},
    {Op::Settings, {}},
    {Op::SetSetting, {"name", "value"}},
    {Op::Scenes, {}},
    {Op::SceneShow, {"scene"}},
    {Op::SceneSave, {"name", "receivers", "walls", "replace"}},
    {Op::SceneApply, {"scene"}},
    {Op::SceneRename, {"scene", "name"}},
    {Op::SceneDelete, {"scene"}},
    {Op::SceneExport, {"file", "scenes"}},
    {Op::SceneImport, {"file", "existing"}},
    {Op::WebPassword, {"password"}},
    {Op::Log, {"after", "limit"}},
};

// Thrown by the checks below to leave Build from any depth. It does not derive from
// std::exception; ParseRequest catches it by this type, so a helper that may refuse has to run
// inside that try block.
struct Refusal {
    RequestError error;
};

// The noreturn mark lets Unsigned, Bool and RoleOf end in a refusal without a return value.
[[noreturn]] void Refuse(std::string code, std::string message) {
    throw Refusal{{std::move(code), std::move(message)}};
}

// Depth of nesting, outside strings, without parsing: a deep request is
// refused before the JSON library recurses into it.
int Nesting(std::string_view s) {
    // depth counts the open brackets and most its peak: {"a":[1]} gives 2. Surplus closers can
    // push depth below zero, which does no harm, since the parser rejects the text at the first
    // closer that has no opener.
    int depth = 0, most = 0;
    bool inString = false, escaped = false;
    for (char c : s) {
        if (inString) {
            // A backslash shields exactly one character: \" stays inside the string, while in \\"
            // the second backslash is the shielded one and the quote ends it. Without this,
            // brackets within a text would be counted.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') most = std::max(most, ++depth);
        else if (c == ']' || c == '}') --depth;
        // Stops at the first bracket over the limit, so the result is then kMaxNesting + 1 and not
        // the true depth. The caller just compares it with the limit.
        if (most > kMaxNesting) return most;
    }
    return most;
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, C2 80 to C2 9F in
// UTF-8): nothing a device shows as a name.
bool HasControlCharacter(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // Testing the upper bound is enough because the text is valid UTF-8: the byte after C2 is
        // 80 to BF. U+0085 (C2 85) is caught, U+00A0 (C2 A0) passes, and letters such as U+00E9
        // start with C3.
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
    }
    return false;
}

// Null means the key is absent. A key present with the JSON value null gives a valid pointer, so
// "hdmi":null is not taken as left out but fails the type check. The pointer leads into j and is
// good while j lives.
const json* Field(const json& j, std::string_view name) {
    auto it = j.find(name);
    return it == j.end() ? nullptr : &*it;
}

// Both bounds are inclusive. The parser stores fractions, exponents and integers beyond 64 bits as
// floating point, so 1.0 or 18446744073709551616 is refused as "bad-type", not as "out-of-range".
uint64_t Unsigned(const json& v, std::string_view name, uint64_t lo, uint64_t hi) {
    if (!v.is_number_integer()) Refuse("bad-type", std::string(name) + " must be a whole number");
    if (v.is_number_unsigned()) {
        uint64_t x = v.get<uint64_t>();
        if (x >= lo && x <= hi) return x;
    } else {
        // Negative numbers arrive here. The sign is tested before the cast because -1 would become
        // 18446744073709551615 and pass where hi is UINT64_MAX, as it is for job numbers.
        int64_t x = v.get<int64_t>();
        if (x >= 0 && uint64_t(x) >= lo && uint64_t(x) <= hi) return uint64_t(x);
    }
    Refuse("out-of-range", std::string(name) + " must be " + std::to_string(lo) + " to " + std::to_string(hi));
}

// Zero is refused, which keeps 0 free to mean "none given" in Request::device and
// Request::transmitter.
uint32_t StationOf(const json& v, std::string_view name) {
    return uint32_t(Unsigned(v, name, 1, 16777215));
}

// Wall 0 is a real wall and also the default of Request::wall, so an absent wall cannot be told
// from the value; apply and bind therefore demand the field.
uint32_t WallOf(const json& v, std::string_view name) { return uint32_t(Unsigned(v, name, 0, 254)); }

bool Bool(const json& v, std::string_view name) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (s == "on") return true;
        if (s == "off") return false;
    }
    Refuse("bad-type", std::string(name) + " must be true or false (or \"on\"/\"off\")");
}

// Returns a reference into the parsed JSON, so callers copy what they keep. The limit counts
// bytes, and an empty text passes: callers that need content test for it themselves.
const std::string& Text(const json& v, std::string_view name, size_t maxBytes) {
    if (!v.is_string()) Refuse("bad-type", std::string(name) + " must be a text");
    const std::string& s = v.get_ref<const std::string&>();
    if (s.size() > maxBytes)
        Refuse("too-long", std::string(name) + " is longer than " + std::to_string(maxBytes) + " bytes");
    if (s.find('\0') != std::string::npos) Refuse("bad-text", std::string(name) + " contains a NUL character");
    return s;
}

std::string Path(const json& v, std::string_view name) {
    std::string s = Text(v, name, kMaxPathBytes);
    if (s.empty() || s[0] != '/')
        Refuse("bad-path", std::string(name) + " must be an absolute path (the program's folder is not yours)");
    return s;
}

model::Role RoleOf(const json& v) {
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (s == "rx" || s == "receiver" || s == "receivers") return model::Role::Receiver;
        if (s == "tx" || s == "transmitter" || s == "transmitters") return model::Role::Transmitter;
    } else if (v.is_number_integer() && (v == 1 || v == 2)) {
        return model::Role(v.get<int>());
    }
    Refuse("bad-role", "role must be \"rx\" or \"tx\"");
}

// One device or all of a role, exactly one of the two.
void DeviceOrRole(const json& j, Request& r) {
    // On return a nonzero r.device means one device, and zero means r.role was filled in. This
    // works because StationOf refuses 0.
    const json* d = Field(j, "device");
    const json* role = Field(j, "role");
    if (d && role) Refuse("bad-request", "give either device or role, not both");
    if (!d && !role) Refuse("missing-field", "device or role is required");
    if (d) r.device = StationOf(*d, "device");
    else r.role = RoleOf(*role);
}

const json& Required(const json& j, std::string_view name) {
    const json* v = Field(j, name);
    if (!v) Refuse("missing-field", std::string(name) + " is required");
    return *v;
}

// A scene named by a request: any text a name could be (the handler says
// whether it is stored).
std::string SceneNamed(const json& j) { return Text(Required(j, "scene"), "scene", kMaxSceneNameBytes); }

// A name for a scene to be stored.
std::string NewSceneName(const json& j) {
    std::string name = Text(Required(j, "name"), "name", kMaxSceneNameBytes);
    // SceneNameProblem returns an empty text for a good name, otherwise the message for the
    // operator. Names that refer to a stored scene go through SceneNamed instead, which skips this
    // check.
    if (std::string problem = model::SceneNameProblem(name); !problem.empty()) Refuse("bad-name", problem);
    return name;
}

// Leaving the field out and "keep" come to the same: replaceExisting stays false.
void ExistingAnswer(const json& j, Request& r) {
    if (const json* e = Field(j, "existing")) {
        const std::string& s = Text(*e, "existing", 16);
        if (s == "replace") r.replaceExisting = true;
        else if (s != "keep") Refuse("bad-value", "existing must be \"replace\" or \"keep\"");
    }
}

// Turns a parsed object into a Request or throws Refusal. It finds the shape, rejects fields the
// shape does not list, then reads the fields of that one operation. Optional fields that are
// absent keep the defaults of Request, so changing a default there changes what a request means.
Request Build(const json& j) {
    const json* name = Field(j, "request");
    if (!name) Refuse("missing-field", "request is required");
    if (!name->is_string()) Refuse("bad-type", "request must be a text");
    const std::string& op = name->get_ref<const std::string&>();
    const Shape* shape = nullptr;
    for (const Shape& s : kShapes)
        if (OpName(s.op) == op) shape = &s;
    // Cutting at 64 bytes keeps the reply short but may split a character, so ValidUtf8 runs on
    // the piece to keep the message valid UTF-8.
    if (!shape) Refuse("unknown-request", "unknown request \"" + ValidUtf8(op.substr(0, 64)) + "\"");
    // Runs before any field is read, so a misspelt optional field is reported, not ignored: a
    // route with "hmdi" would otherwise go ahead as if no hdmi had been given.
    for (const auto& [key, value] : j.items()) {
        if (key == "request" || key == "id") continue;
        bool known = false;
        for (std::string_view f : shape->fields) known |= f == key;
        if (!known) Refuse("unknown-field", "unknown field \"" + ValidUtf8(key.substr(0, 64)) + "\" for " + op);
    }

    Request r;
    r.op = shape->op;
    switch (r.op) {
    case Op::Route: {
        r.device = StationOf(Required(j, "receiver"), "receiver");
        const json* ch = Field(j, "channel");
        const json* tx = Field(j, "transmitter");
        if (ch && tx) Refuse("bad-request", "give either channel or transmitter, not both");
        if (!ch && !tx) Refuse("missing-field", "channel or transmitter is required");
        // Exactly one of the two is set here. When routing by transmitter, channel stays -1, which
        // stands for that transmitter's channel.
        if (ch) r.channel = int(Unsigned(*ch, "channel", 0, kMaxChannel));
        else r.transmitter = StationOf(*tx, "transmitter");
        if (const json* h = Field(j, "hdmi")) r.hdmi = int(Unsigned(*h, "hdmi", 0, kMaxHdmi));
        break;
    }
    case Op::Rename: {
        r.device = StationOf(Required(j, "device"), "device");
        // Two limits apply, bytes here and characters below. Sixteen two-byte letters make 32
        // bytes and fail the 30-byte limit, while 20 ASCII letters fit the bytes but fail the 16
        // characters.
        r.text = Text(Required(j, "name"), "name", kMaxNameBytes);
        if (r.text.empty()) Refuse("bad-text", "name is empty");
        if (HasControlCharacter(r.text)) Refuse("bad-text", "name contains a control character");
        // The cut shortens the text just when it has more than kMaxNameChars characters, so
        // comparing sizes does the counting.
        if (CutUtf8Chars(r.text, kMaxNameChars).size() != r.text.size())
            Refuse("too-long", "name is longer than " + std::to_string(kMaxNameChars) + " characters");
        break;
    }
    case Op::Identify:
    case Op::Audio:
        r.device = StationOf(Required(j, "device"), "device");
        r.on = Bool(Required(j, "on"), "on");
        break;
    case Op::ShowIds:
        r.on = Bool(Required(j, "on"), "on");
        break;
    case Op::Reboot:
    case Op::Reset:
        DeviceOrRole(j, r);
        break;
    case Op::Upgrade:
        DeviceOrRole(j, r);
        r.text = Path(Required(j, "image"), "image");
        if (const json* remember = Field(j, "remember")) r.remember = Bool(*remember, "remember");
        break;
    case Op::Forget:
        if (const json* role = Field(j, "role")) r.role = RoleOf(*role);  // none: both roles
        break;
    case Op::AutoUpgrade:
        r.on = Bool(Required(j, "on"), "on");
        break;
    case Op::Progress:
        // A missing field and an empty array both leave r.jobs empty, which asks for all jobs.
        if (const json* jobs = Field(j, "jobs")) {
            if (!jobs->is_array()) Refuse("bad-type", "jobs must be an array of job numbers");
            if (jobs->size() > 1024) Refuse("too-long", "at most 1024 jobs");
            for (const json& v : *jobs) r.jobs.push_back(Unsigned(v, "job", 1, UINT64_MAX));
        }
        break;
    case Op::Cancel:
        r.jobs.push_back(Unsigned(Required(j, "job"), "job", 1, UINT64_MAX));
        break;
    case Op::Apply:
        r.wall = WallOf(Required(j, "wall"), "wall");
        break;
    case Op::Bind:
        r.wall = WallOf(Required(j, "wall"), "wall");
        r.transmitter = StationOf(Required(j, "transmitter"), "transmitter");
        break;
    case Op::DeleteWalls: {
        const json* walls = Field(j, "walls");
        const json* all = Field(j, "all");
        if (all) r.all = Bool(*all, "all");
        // Tests the value of all, not its presence: "all":false beside walls is accepted, and
        // "all":false alone ends in "missing-field". An empty walls array is refused too. Repeated
        // wall numbers are passed on as given.
        if (walls && r.all) Refuse("bad-request", "give either walls or all, not both");
        if (walls) {
            if (!walls->is_array()) Refuse("bad-type", "walls must be an array of wall numbers");
            if (walls->empty() || walls->size() > 255) Refuse("out-of-range", "walls must list 1 to 255 walls");
            for (const json& v : *walls) r.walls.push_back(WallOf(v, "wall"));
        } else if (!r.all) {
            Refuse("missing-field", "walls or all is required");
        }
        break;
    }
    case Op::Export:
        r.text = Path(Required(j, "file"), "file");
        break;
    case Op::Import: {
        r.text = Path(Required(j, "file"), "file");
        // Without a conflicts field the answer stays Cancel, so ignoring or replacing has to be
        // asked for by name.
        r.conflictAnswer = manage::ConflictAnswer::Cancel;
        if (const json* e = Field(j, "existing")) {
            const std::string& s = Text(*e, "existing", 16);
            if (s == "replace") r.replaceExisting = true;
            else if (s != "keep") Refuse("bad-value", "existing must be \"replace\" or \"keep\"");
        }
        if (const json* c = Field(j, "conflicts")) {
            const std::string& s = Text(*c, "conflicts", 16);
            if (s == "ignore") r.conflictAnswer = manage::ConflictAnswer::Ignore;
            else if (s == "replace") r.conflictAnswer = manage::ConflictAnswer::Replace;
            else if (s != "cancel") Refuse("bad-value", "conflicts must be \"ignore\", \"replace\" or \"cancel\"");
        }
        break;
    }
    case Op::Inspect:
        r.text = Path(Required(j, "image"), "image");
        break;
    case Op::TokenCreate:
    case Op::TokenRevoke: {
        r.text = Text(Required(j, "name"), "name", kMaxTokenNameBytes);
        // find_first_not_of also reports npos for an empty text, hence the separate test for
        // emptiness.
        const bool plain = !r.text.empty() && r.text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                       "0123456789._-") == std::string::npos;
        if (!plain) Refuse("bad-text", "name must be 1 to 64 of the letters A-Z and a-z, digits, '.', '_' and '-'");
        // Acts for token-create alone: token-revoke does not list "read-only" in its shape, so the
        // field was refused earlier.
        if (const json* ro = Field(j, "read-only")) r.readOnly = Bool(*ro, "read-only");
        break;
    }
    case Op::WebPassword:
        r.value = Text(Required(j, "password"), "password", kMaxPasswordBytes);
        // The length is counted in bytes, so letters outside ASCII count more than once. The
        // refusals state the limits and do not repeat the password.
        if (r.value.size() < kMinPasswordBytes)
            Refuse("bad-text", "the password must be at least " + std::to_string(kMinPasswordBytes) + " bytes long");
        break;
    case Op::SetSetting:
        r.text = Text(Required(j, "name"), "name", 64);
        // An empty value is let through on purpose, as it means unsetting the setting. Whether the
        // name is a known setting is not checked here.
        r.value = Text(Required(j, "value"), "value", kMaxPathBytes);
        break;
    case Op::SceneShow:
    case Op::SceneApply:
    case Op::SceneDelete:
        r.scene = SceneNamed(j);
        break;
    case Op::SceneRename:
        r.scene = SceneNamed(j);
        r.text = NewSceneName(j);
        break;
    case Op::SceneSave: {
        r.text = NewSceneName(j);
        if (const json* rx = Field(j, "receivers")) {
            if (!rx->is_array()) Refuse("bad-type", "receivers must be an array of StationIDs");
            // An empty list is refused because an empty r.receivers means every receiver; that is
            // asked for by leaving the field out. For walls below, [] is accepted and equals an
            // absent field.
            if (rx->empty() || rx->size() > model::kMaxSceneRoutes)
                Refuse("out-of-range", "receivers must list 1 to " + std::to_string(model::kMaxSceneRoutes) + " receivers");
            for (const json& v : *rx) r.receivers.push_back(StationOf(v, "receiver"));
        }
        if (const json* walls = Field(j, "walls")) {
            if (!walls->is_array()) Refuse("bad-type", "walls must be an array of wall numbers");
            if (walls->size() > model::kMaxSceneWalls) Refuse("out-of-range", "walls must list at most 255 walls");
            for (const json& v : *walls) r.walls.push_back(WallOf(v, "wall"));
        }
        if (const json* replace = Field(j, "replace")) r.replaceExisting = Bool(*replace, "replace");
        break;
    }
    case Op::SceneExport:
        r.text = Path(Required(j, "file"), "file");
        if (const json* names = Field(j, "scenes")) {
            if (!names->is_array()) Refuse("bad-type", "scenes must be an array of scene names");
            // As with receivers, [] is refused so that it cannot turn into an export of every
            // scene, which is what an empty r.scenes stands for.
            if (names->empty() || names->size() > model::kSceneNumbers)
                Refuse("out-of-range", "scenes must list 1 to 255 scenes");
            for (const json& v : *names) r.scenes.push_back(Text(v, "scene", kMaxSceneNameBytes));
        }
        break;
    case Op::SceneImport:
        r.text = Path(Required(j, "file"), "file");
        ExistingAnswer(j, r);
        break;
    case Op::Log:
        if (const json* after = Field(j, "after")) r.after = Unsigned(*after, "after", 0, UINT64_MAX);
        if (const json* limit = Field(j, "limit")) r.limit = size_t(Unsigned(*limit, "limit", 1, kMaxLogLines));
        break;
    // Reached by the operations whose shape has no fields. An operation with fields but no case
    // would land here too, and its fields would be accepted and then dropped.
    default:
        break;
    }
    return r;
}

}  // namespace

std::string_view OpName(Op op) { return kOpNames[size_t(op)]; }

// Runs the cheap checks on the raw line first, then parses, takes the id and hands the object to
// Build. The result holds either a request or an error. Refusals made before the id is read carry
// a null id.
ParsedRequest ParseRequest(std::string_view line) {
    ParsedRequest out;
    auto fail = [&](std::string code, std::string message) {
        out.error = {std::move(code), std::move(message)};
        return out;
    };
    if (line.size() > kMaxRequestBytes) return fail("too-long", "the request is longer than 1 MiB");
    // ValidUtf8 gives back a repaired text, so any difference from the line means it held invalid
    // bytes.
    if (ValidUtf8(line) != line) return fail("bad-utf8", "the request is not valid UTF-8");
    if (Nesting(line) > kMaxNesting) return fail("bad-json", "the request nests too deep");
    // JSON texts hold no raw NUL: one anywhere (also after the object) is not JSON.
    if (line.find('\0') != std::string_view::npos) return fail("bad-json", "the request contains a NUL byte");
    // A key twice in one object would leave one of its values unseen.
    std::vector<std::vector<std::string>> keys;  // per open object
    bool duplicate = false;
    json::parser_callback_t noteKeys = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            keys.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            if (!keys.empty()) keys.pop_back();
        } else if (event == json::parse_event_t::key && !keys.empty()) {
            const std::string& key = parsed.get_ref<const std::string&>();
            auto& seen = keys.back();
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) duplicate = true;
            else seen.push_back(key);
        }
        return true;
    };
    // The false turns exceptions off: bad JSON gives a discarded value, which has to be tested
    // before anything else is asked of j.
    json j = json::parse(line, noteKeys, false);
    if (j.is_discarded()) return fail("bad-json", "the request is not valid JSON");
    if (!j.is_object()) return fail("bad-json", "the request must be a JSON object");
    if (duplicate) return fail("bad-json", "the request names a field twice");
    // Read before Build so that a refusal from there can still carry the client's id. An explicit
    // null is refused, unlike a missing id.
    if (const json* id = Field(j, "id")) {
        const bool number = id->is_number();
        const bool text = id->is_string() && id->get_ref<const std::string&>().size() <= kMaxIdBytes;
        if (!number && !text) return fail("bad-type", "id must be a number or a text of at most 256 bytes");
        out.id = *id;
    }
    try {
        out.request = Build(j);
        out.request->id = out.id;
    } catch (const Refusal& r) {
        // Keeps the rule that an error comes without a request, so a caller testing request cannot
        // act on a refused one.
        out.request.reset();
        out.error = r.error;
    } catch (const json::exception&) {
        out.request.reset();
        out.error = {"bad-json", "the request has a value of the wrong kind"};
    }
    return out;
}

}  // namespace jyt::control
