// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/scene_record.h"

#include <algorithm>
#include <set>

#include "common/utf8.h"
#include "model/events.h"
#include "store/store.h"

namespace jyt::model {
namespace {

namespace st = store;

// Keeps scenes in the store, one subkey per scene number, and converts them to and from Scene.
// Callers know a scene by name; NumberOf finds its number by scanning the stored records, and
// ReadNumber and WriteNumber work on that number. Reading is lenient and drops bad entries one by
// one, while StoreScenes checks the whole list and refuses it for a single bad scene. Each writer
// works inside a batch and publishes ScenesChanged once that batch's scope has closed.
constexpr std::string_view kSceneName = "SceneName";
constexpr std::string_view kRoutes = "Routes";
constexpr std::string_view kWalls = "Walls";

std::string ScenePath(uint32_t n) { return st::RecordPath(kScenesKey, n); }

// Scene numbers that are stored, in number order (subkeys named otherwise are no scene).
std::vector<uint32_t> SceneNumbers() {
    std::vector<uint32_t> out;
    for (const std::string& key : st::Subkeys(kScenesKey)) {
        uint32_t n = 0;
        if (ParseStationId(key, &n) && n < kSceneNumbers) out.push_back(n);
    }
    // Sorted as numbers, so 2 comes before 10 whatever order the store lists its subkeys in.
    std::sort(out.begin(), out.end());
    return out;
}

// Needs four readable bytes at p. The top byte is widened before its shift, since a byte of 0x80
// or more would not fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A missing or invalid name loses the whole scene; a bad route or wall loses only that entry.
std::optional<Scene> ReadNumber(uint32_t n) {
    const std::string path = ScenePath(n);
    std::optional<std::string> name = st::GetString(path, kSceneName);
    if (!name || !SceneNameProblem(*name).empty()) return std::nullopt;
    Scene s;
    s.name = *name;
    const std::vector<uint8_t> routes = st::GetBinary(path, kRoutes).value_or(std::vector<uint8_t>{});
    std::set<uint32_t> seen;
    // A trailing partial record is ignored: 20 bytes give the routes at 0 and 8, and 16 + 8 is
    // past the end. The limit counts routes kept, so skipped records do not use it up.
    for (size_t at = 0; at + kSceneRouteSize <= routes.size() && s.routes.size() < kMaxSceneRoutes;
         at += kSceneRouteSize) {
        SceneRoute r{Le32(&routes[at]), routes[at + 4], routes[at + 5]};
        if (r.receiver == 0 || r.receiver > 16777215 || r.channel > kMaxSceneChannel || r.hdmi > kMaxSceneHdmi) continue;
        // Of two records for one receiver the first wins.
        if (seen.insert(r.receiver).second) s.routes.push_back(r);
    }
    const std::vector<uint8_t> walls = st::GetBinary(path, kWalls).value_or(std::vector<uint8_t>{});
    std::set<uint32_t> seenWalls;
    for (size_t at = 0; at + 4 <= walls.size() && s.walls.size() < kMaxSceneWalls; at += 4) {
        const uint32_t w = Le32(&walls[at]);
        // The set only spots repeats; the vector keeps the walls in their stored order.
        if (w < 255 && seenWalls.insert(w).second) s.walls.push_back(w);
    }
    return s;
}

// The number of the stored scene of that name.
std::optional<uint32_t> NumberOf(std::string_view name) {
    for (uint32_t n : SceneNumbers()) {
        std::optional<std::string> stored = st::GetString(ScenePath(n), kSceneName);
        if (stored && SameSceneName(*stored, name)) return n;
    }
    return std::nullopt;
}

// The scene must have passed SceneProblem: channel and HDMI ID shrink to one byte here, so a
// channel of 256 would be stored as 0.
void WriteNumber(uint32_t n, const Scene& s) {
    const std::string path = ScenePath(n);
    std::vector<uint8_t> routes, walls;
    for (const SceneRoute& r : s.routes) {
        PutLe32(routes, r.receiver);
        // Receiver 300 on channel 2, HDMI ID 1 becomes 2C 01 00 00 02 01 00 00.
        routes.insert(routes.end(), {uint8_t(r.channel), uint8_t(r.hdmi), 0, 0});
    }
    for (uint32_t w : s.walls) PutLe32(walls, w);
    st::DeleteKeyTree(path);  // no value of an older scene stays behind
    st::SetString(path, kSceneName, s.name);
    st::SetBinary(path, kRoutes, routes.data(), routes.size());
    st::SetBinary(path, kWalls, walls.data(), walls.size());
}

}  // namespace

std::string SceneNameProblem(std::string_view name) {
    if (name.empty()) return "the scene name is empty";
    if (ValidUtf8(name) != name) return "the scene name is not valid UTF-8";
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // The two-byte case covers U+0080 to U+009F, encoded C2 80 to C2 9F; U+00A0 is C2 A0 and
        // passes. The UTF-8 check above ensures that C2 is a lead byte here.
        if (c < 0x20 || c == 0x7F || (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F))
            return "the scene name contains a control character";
    }
    // The limit counts characters, not bytes: 64 letters of two bytes each pass.
    if (CutUtf8Chars(name, kMaxSceneNameChars).size() != name.size())
        return "the scene name is longer than " + std::to_string(kMaxSceneNameChars) + " characters";
    return {};
}

bool SameSceneName(std::string_view a, std::string_view b) { return st::SameName(a, b); }

// The name is checked first because the later messages quote it.
std::string SceneProblem(const Scene& s) {
    if (std::string p = SceneNameProblem(s.name); !p.empty()) return p;
    const std::string of = " in scene \"" + s.name + "\"";
    if (s.routes.size() > kMaxSceneRoutes)
        return "more than " + std::to_string(kMaxSceneRoutes) + " receivers" + of;
    if (s.walls.size() > kMaxSceneWalls) return "more than " + std::to_string(kMaxSceneWalls) + " walls" + of;
    std::set<uint32_t> receivers, walls;
    for (const SceneRoute& r : s.routes) {
        const std::string rx = "receiver " + std::to_string(r.receiver);
        if (r.receiver == 0 || r.receiver > 16777215) return rx + " is no StationID (1 to 16777215)" + of;
        if (r.channel > kMaxSceneChannel) return rx + ": channel " + std::to_string(r.channel) + " is not 0 to 9" + of;
        if (r.hdmi > kMaxSceneHdmi) return rx + ": HDMI ID " + std::to_string(r.hdmi) + " is not 0 to 15" + of;
        if (!receivers.insert(r.receiver).second) return rx + " is listed twice" + of;
    }
    for (uint32_t w : s.walls) {
        if (w > 254) return "wall " + std::to_string(w) + " is no wall number (0 to 254)" + of;
        if (!walls.insert(w).second) return "wall " + std::to_string(w) + " is listed twice" + of;
    }
    return {};
}

std::vector<Scene> ReadScenes() {
    std::vector<Scene> out;
    for (uint32_t n : SceneNumbers())
        if (std::optional<Scene> s = ReadNumber(n)) out.push_back(std::move(*s));
    return out;
}

std::optional<Scene> ReadScene(std::string_view name) {
    std::optional<uint32_t> n = NumberOf(name);
    return n ? ReadNumber(*n) : std::nullopt;
}

bool SceneExists(std::string_view name) { return NumberOf(name).has_value(); }

// Stored scenes that are not in the list stay as they are. An empty list writes nothing but still
// publishes and returns true.
bool StoreScenes(const std::vector<Scene>& scenes) {
    for (size_t i = 0; i < scenes.size(); ++i) {
        if (!SceneProblem(scenes[i]).empty()) return false;
        for (size_t j = 0; j < i; ++j)
            if (SameSceneName(scenes[i].name, scenes[j].name)) return false;
    }
    {
        st::Batch batch;
        std::vector<uint32_t> taken = SceneNumbers();
        std::vector<std::pair<uint32_t, const Scene*>> plan;
        // Only moves upwards. With 0, 1 and 3 stored, two new scenes get 2 and 4.
        uint32_t next = 0;
        for (const Scene& s : scenes) {
            std::optional<uint32_t> n = NumberOf(s.name);
            if (!n) {
                while (next < kSceneNumbers && std::find(taken.begin(), taken.end(), next) != taken.end()) ++next;
                if (next >= kSceneNumbers) return false;  // nothing written yet
                n = next;
                taken.push_back(next);
            }
            plan.emplace_back(*n, &s);
        }
        // Writing starts only when every scene has its number, so running out of numbers leaves
        // the store unchanged.
        for (const auto& [n, s] : plan) WriteNumber(n, *s);
    }
    Publish(ScenesChanged());
    return true;
}

bool RenameScene(std::string_view from, std::string_view to) {
    if (!SceneNameProblem(to).empty()) return false;
    {
        st::Batch batch;
        std::optional<uint32_t> n = NumberOf(from);
        if (!n) return false;
        std::optional<uint32_t> other = NumberOf(to);
        // Finding the scene itself is fine: that is a change of letter case only, such as "news"
        // to "News".
        if (other && *other != *n) return false;
        st::SetString(ScenePath(*n), kSceneName, to);
    }
    Publish(ScenesChanged());
    return true;
}

// The other scenes keep their numbers; the freed one can go to a later new scene.
bool DeleteScene(std::string_view name) {
    {
        st::Batch batch;
        std::optional<uint32_t> n = NumberOf(name);
        if (!n) return false;
        st::DeleteKeyTree(ScenePath(*n));
    }
    Publish(ScenesChanged());
    return true;
}

}  // namespace jyt::model
