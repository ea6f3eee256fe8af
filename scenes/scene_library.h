// SPDX-License-Identifier: GPL-3.0-or-later
// The scene library: saving the current routing as a scene, applying a scene,
// renaming and deleting scenes. Qt-free and shared by every front end (the
// window's scenes dialog, the control requests, jytq), which only call these.
//
// Applying goes through the receivers once, sending each one's channel
// setting with the route request's device command, then applies the scene's
// walls. A receiver that is a member of one of those walls gets no route:
// the wall's settings would overwrite it, and the two must not disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/scene_record.h"

namespace jyt::scenes {

enum class SaveStatus {
    Saved,
    BadName,          // SceneNameProblem
    Exists,           // a scene of that name is stored and replace was not asked
    UnknownReceiver,  // a chosen receiver is no known receiver
    UnknownWall,      // a chosen wall is not stored
    NoReceivers,      // no receiver with a channel 0..9 to save
    Full,             // all 255 scene numbers are taken
};

struct SaveChoice {
    std::vector<uint32_t> receivers;  // empty: every known receiver
    std::vector<uint32_t> walls;      // applied after the routes
    bool replace = false;             // replace a stored scene of the same name
};

struct SaveResult {
    SaveStatus status = SaveStatus::Saved;
    std::string message;              // why not, for the operator
    model::Scene scene;               // what was stored
    std::vector<uint32_t> unrouted;   // receivers left out: their channel is not 0..9
};

// Reads the channel and HDMI ID of each chosen receiver from its record and
// stores them as the scene. An HDMI ID above 15 is saved as 0, as the route
// request sends it.
SaveResult SaveCurrent(std::string_view name, const SaveChoice& choice);

enum class RouteOutcome { Sent, NotConnected, Unknown, Wall };
// The word for an outcome in replies and files: "sent", "not-connected", "unknown", "wall".
const char* OutcomeWord(RouteOutcome outcome);

struct RouteResult {
    model::SceneRoute route;
    RouteOutcome outcome = RouteOutcome::Sent;
    uint32_t wall = 0;  // Wall: the scene's wall the receiver is a member of
};
struct WallResult {
    uint32_t wall = 0;
    bool applied = false;  // false: the wall is no longer stored
};
struct ApplyResult {
    std::vector<RouteResult> routes;  // in the scene's order
    std::vector<WallResult> walls;
};

// Every receiver that is a member of wall n (any kind), 0s and duplicates left out.
std::vector<uint32_t> WallMembers(uint32_t n);

ApplyResult ApplyScene(const model::Scene& scene);
// nullopt when no scene of that name is stored.
std::optional<ApplyResult> ApplySceneNamed(std::string_view name);

}  // namespace jyt::scenes
