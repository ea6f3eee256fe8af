// SPDX-License-Identifier: GPL-3.0-or-later
#include "scenes/scene_library.h"

#include <algorithm>
#include <map>
#include <set>

#include "devices/commands.h"
#include "model/device_record.h"
#include "model/wall_record.h"
#include "net/connections.h"
#include "walls/apply.h"

namespace jyt::scenes {

using model::Role;

// Saves the routing held in the device records as a scene and plays a scene back onto receivers
// and walls. SaveCurrent collects and checks everything in its result and makes its one store call
// last, so a refusal leaves the store untouched. ApplyScene first asks WallMembers which receivers
// the scene's walls hold, then sends settings to the remaining ones, and applies the walls after
// that. It does not stop at a receiver or wall it cannot serve but records an outcome for each, in
// the scene's order.
const char* OutcomeWord(RouteOutcome outcome) {
    switch (outcome) {
    case RouteOutcome::Sent: return "sent";
    case RouteOutcome::NotConnected: return "not-connected";
    case RouteOutcome::Unknown: return "unknown";
    case RouteOutcome::Wall: return "wall";
    }
    return "unknown";
}

// On a refusal the returned scene may be half filled, so a caller must look at the status before
// using it.
SaveResult SaveCurrent(std::string_view name, const SaveChoice& choice) {
    SaveResult out;
    auto fail = [&](SaveStatus status, std::string message) {
        out.status = status;
        out.message = std::move(message);
        return out;
    };
    if (std::string p = model::SceneNameProblem(name); !p.empty()) return fail(SaveStatus::BadName, p);
    if (!choice.replace && model::SceneExists(name))
        return fail(SaveStatus::Exists, "a scene \"" + std::string(name) + "\" is stored already");
    // Drops repeated walls but keeps the order of first mention, as the walls are applied in that
    // order: 3, 1, 3 is saved as 3, 1.
    std::set<uint32_t> seenWalls;
    for (uint32_t w : choice.walls) {
        if (!model::WallExists(w)) return fail(SaveStatus::UnknownWall, "no wall " + std::to_string(w) + " is stored");
        if (seenWalls.insert(w).second) out.scene.walls.push_back(w);
    }
    std::vector<uint32_t> receivers = choice.receivers;
    if (receivers.empty()) {
        receivers = devices::ListStations(Role::Receiver);
        // Sorted so that the saved order does not depend on how the stations are listed. Receivers
        // chosen by the caller keep the caller's order.
        std::sort(receivers.begin(), receivers.end());
    }
    std::set<uint32_t> seen;
    for (uint32_t id : receivers) {
        if (!seen.insert(id).second) continue;
        const std::optional<model::DeviceRecord> r = model::ReadDevice(id);
        // A record with station ID 0 counts as no device, just like a missing one. One such
        // receiver refuses the whole save.
        if (!r || r->stationId == 0 || r->role != Role::Receiver)
            return fail(SaveStatus::UnknownReceiver, "no receiver " + std::to_string(id) + " is known");
        // A receiver with no usable channel is set aside and the save goes on. An HDMI ID out of
        // range, by contrast, does not cost the receiver its place.
        if (r->channelId > model::kMaxSceneChannel) {
            out.unrouted.push_back(id);
            continue;
        }
        const uint32_t hdmi = r->hdmiId > model::kMaxSceneHdmi ? 0 : r->hdmiId;
        out.scene.routes.push_back({id, r->channelId, hdmi});
    }
    // Tested after the loop, so duplicates and unrouted receivers do not count towards the limit.
    if (out.scene.routes.size() > model::kMaxSceneRoutes)
        return fail(SaveStatus::NoReceivers, "more receivers than a scene holds (" +
                                                 std::to_string(model::kMaxSceneRoutes) + ")");
    if (out.scene.routes.empty()) return fail(SaveStatus::NoReceivers, "no receiver shows a channel 0 to 9: nothing to save");
    out.scene.name = std::string(name);
    if (!model::StoreScenes({out.scene})) return fail(SaveStatus::Full, "every scene number is taken (255 scenes)");
    return out;
}

// Gives the members in the order they first appear. A wall that is not stored, cannot be read or
// has an unknown type yields an empty list, so to ApplyScene it holds nobody.
std::vector<uint32_t> WallMembers(uint32_t n) {
    std::vector<uint32_t> out;
    auto add = [&](uint32_t id) {
        if (model::IsStationId(id) && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    };
    model::WallHeader h;
    if (!model::ReadWallHeader(n, &h)) return out;
    switch (h.type) {
    case model::kStandardWall: {
        model::StandardWall w;
        if (model::ReadStandardWall(n, &w))
            for (size_t i = 0; i < w.CellCount(); ++i) add(w.cells[i]);
        break;
    }
    case model::kMirrorWall: {
        model::MirrorWall w;
        if (model::ReadMirrorWall(n, &w))
            for (uint32_t id : w.receivers) add(id);
        break;
    }
    case model::kCustomizedWall: {
        model::CustomizedWall w;
        if (model::ReadCustomizedWall(n, &w))
            for (const model::MonitorRecord& m : w.monitors) add(m.stationId);
        break;
    }
    default: break;
    }
    return out;
}

ApplyResult ApplyScene(const model::Scene& scene) {
    ApplyResult out;
    std::map<uint32_t, uint32_t> inWall;  // receiver -> the first scene wall holding it
    // emplace leaves an existing entry alone, so if walls 4 and 7 both hold a receiver and 4 is
    // listed first, the result names 4. A wall no longer stored adds no members, and its former
    // receivers get their routes as usual.
    for (uint32_t w : scene.walls)
        for (uint32_t id : WallMembers(w)) inWall.emplace(id, w);
    // One pass over the receivers: every setting goes out before any wall work.
    for (const model::SceneRoute& route : scene.routes) {
        // The outcome starts as Sent, which is why the last branch below does not set it. Sent
        // means that the command was issued, not that the receiver confirmed it.
        RouteResult r{route};
        const std::optional<model::DeviceRecord> rec = model::ReadDevice(route.receiver);
        // Wall membership is tested first, so a member that is unknown or offline is still
        // reported as Wall.
        if (auto it = inWall.find(route.receiver); it != inWall.end()) {
            r.outcome = RouteOutcome::Wall;
            r.wall = it->second;
        } else if (!rec || rec->stationId == 0 || rec->role != Role::Receiver) {
            r.outcome = RouteOutcome::Unknown;
        } else if (!net::ConnectionAlive(rec->socket)) {
            r.outcome = RouteOutcome::NotConnected;
        } else {
            devices::SelectReceiverChannels(route.receiver, int(route.channel), int(route.hdmi));
        }
        out.routes.push_back(r);
    }
    for (uint32_t w : scene.walls) {
        const bool stored = model::WallExists(w);
        if (stored) walls::ApplyStoredWall(w);
        out.walls.push_back({w, stored});
    }
    return out;
}

std::optional<ApplyResult> ApplySceneNamed(std::string_view name) {
    const std::optional<model::Scene> scene = model::ReadScene(name);
    if (!scene) return std::nullopt;
    return ApplyScene(*scene);
}

}  // namespace jyt::scenes
