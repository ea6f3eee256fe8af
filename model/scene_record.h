// SPDX-License-Identifier: GPL-3.0-or-later
// Scene records: named routing presets, one store key per scene below
// "Scenes". This file and its .cpp are the only places that name these values.
//
// Layout of Scenes/n (n = scene number 0..254, decimal):
//   SceneName  string, 1 to 64 characters, unique without regard to ASCII case
//   Routes     binary, 8 bytes per receiver: StationID (LE32), channel (0..9),
//              HDMI ID (0..15), 2 zero bytes
//   Walls      binary, the wall numbers to apply after the routes (LE32 each)
// Readers take only whole route records and skip one that names no StationID
// or a channel or HDMI ID out of range, so a damaged value cannot reach a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jyt::model {

inline constexpr const char* kScenesKey = "Scenes";
inline constexpr uint32_t kSceneNumbers = 255;  // 0..254
inline constexpr size_t kMaxSceneNameChars = 64;
// Every receiver of one segment fits many times over.
inline constexpr size_t kMaxSceneRoutes = 1024;
inline constexpr size_t kMaxSceneWalls = 255;
inline constexpr uint32_t kMaxSceneChannel = 9;
inline constexpr uint32_t kMaxSceneHdmi = 15;
inline constexpr size_t kSceneRouteSize = 8;

struct SceneRoute {
    uint32_t receiver = 0;
    uint32_t channel = 0;
    uint32_t hdmi = 0;
    bool operator==(const SceneRoute&) const = default;
};

struct Scene {
    std::string name;
    std::vector<SceneRoute> routes;
    std::vector<uint32_t> walls;
    bool operator==(const Scene&) const = default;
};

// Why the name cannot name a scene (empty when it can): empty, longer than 64
// characters, invalid UTF-8 or a control character.
std::string SceneNameProblem(std::string_view name);
// Scene names compare without regard to ASCII letter case.
bool SameSceneName(std::string_view a, std::string_view b);
// Why the scene cannot be stored as it is (empty when it can): its name, a
// StationID, channel or HDMI ID out of range, a receiver or wall listed twice,
// too many of either. Whether the receivers and walls exist is not asked here.
std::string SceneProblem(const Scene& scene);

// ---- Reading ----
// Every stored scene, in number order.
std::vector<Scene> ReadScenes();
std::optional<Scene> ReadScene(std::string_view name);
bool SceneExists(std::string_view name);

// ---- Writing (each call is one store batch and tells ScenesChanged) ----
// Stores each scene under the number of the stored scene of its name, or a
// free number. Returns false, storing nothing, when a scene fails SceneProblem,
// two of them share a name, or there are not enough free numbers.
bool StoreScenes(const std::vector<Scene>& scenes);
// False when from is not stored, or to is not a valid name or names another scene.
bool RenameScene(std::string_view from, std::string_view to);
// False when it is not stored.
bool DeleteScene(std::string_view name);

}  // namespace jyt::model
