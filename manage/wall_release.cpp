// SPDX-License-Identifier: GPL-3.0-or-later
#include "manage/wall_release.h"

#include <algorithm>
#include <string>

#include "net/properties.h"
#include "common/utf8.h"
#include "walls/apply.h"
#include "model/wall_record.h"

namespace jyt::manage {

namespace {

// Counts a receiver before the send and adds to sent only when GeneralSet reports success: two
// receivers with one unreachable give receivers 2, sent 1. An id that is no StationID counts in
// neither.
void SendStandAlone(uint32_t stationId, ReleaseResult& r) {
    if (!model::IsStationId(stationId)) return;
    const auto payload = walls::ControlModePayload(walls::kModeHardware);
    ++r.receivers;
    if (net::GeneralSet(stationId, net::kPropControlMode, payload.data(), payload.size())) ++r.sent;
}

// The receivers a release of the stored wall sends control mode 0 to, in order.
std::vector<uint32_t> Releasable(const model::StoredWall& stored, uint32_t n) {
    // Walks the wall as ReleaseWall does and keeps the ids that pass the same checks, repeated
    // ones included, so the count shown before a delete agrees with the receivers of the release.
    // A change to one walk belongs in the other too.
    std::vector<uint32_t> ids;
    switch (stored.Type()) {
    case model::kStandardWall: {
        const size_t cells = model::CellCount(stored.Rows(), stored.Columns());
        for (size_t k = 0; k < cells; ++k) {
            // Declared without a value, so it may be looked at only after ParseStationId has
            // succeeded; the order of the && below sees to that.
            uint32_t id;
            if (ParseStationId(stored.CellText(k), &id) && model::IsStationId(id)) ids.push_back(id);
        }
        break;
    }
    case model::kMirrorWall: {
        model::MirrorWall wall;
        model::ReadMirrorWall(n, &wall);
        // Entries beyond either limit are left out: a count of 4 with 3 stored receivers looks at
        // 3, a count of 2 looks at the first 2.
        const size_t count = std::min<size_t>(wall.count, wall.receivers.size());
        for (size_t i = 0; i < count; ++i)
            if (model::IsStationId(wall.receivers[i])) ids.push_back(wall.receivers[i]);
        break;
    }
    case model::kCustomizedWall: {
        model::CustomizedWall wall;
        model::ReadCustomizedWall(n, &wall);
        for (const model::MonitorRecord& m : wall.monitors)
            if (model::IsStationId(m.stationId)) ids.push_back(m.stationId);
        break;
    }
    default:
        break;
    }
    return ids;
}

void ClearMembership(uint32_t stationId) {
    if (model::IsStationId(stationId)) model::SetWallMembership(std::to_string(stationId), "", 0);
}

}  // namespace

int ReleasableReceivers(uint32_t n) {
    const std::optional<model::StoredWall> stored = model::StoredWall::Read(n);
    // A wall that does not exist and a wall without receivers both give 0.
    return stored ? int(Releasable(*stored, n).size()) : 0;
}

ReleaseResult ReleaseWall(uint32_t n) {
    ReleaseResult r;
    const std::optional<model::StoredWall> stored = model::StoredWall::Read(n);
    if (!stored) return r;
    switch (stored->Type()) {
    case model::kStandardWall: {
        const size_t cells = model::CellCount(stored->Rows(), stored->Columns());
        for (size_t k = 0; k < cells; ++k) {
            const std::string text = stored->CellText(k);
            // An empty text and "0" both mark a cell without a receiver, so there is nothing to
            // clear or send.
            if (text.empty() || text == "0") continue;
            model::SetWallMembership(text, "", 0);
            model::ClearWallCell(std::to_string(n), k);
            uint32_t id;
            if (ParseStationId(text, &id)) SendStandAlone(id, r);
        }
        break;
    }
    case model::kMirrorWall: {
        model::MirrorWall wall;
        model::ReadMirrorWall(n, &wall);
        const size_t count = std::min<size_t>(wall.count, wall.receivers.size());
        for (size_t i = 0; i < count; ++i) {
            // This call and the next each check the id themselves, so an entry that is no
            // StationID passes through both without effect.
            SendStandAlone(wall.receivers[i], r);
            ClearMembership(wall.receivers[i]);
        }
        break;
    }
    case model::kCustomizedWall: {
        model::CustomizedWall wall;
        model::ReadCustomizedWall(n, &wall);
        for (const model::MonitorRecord& m : wall.monitors) {
            SendStandAlone(m.stationId, r);
            ClearMembership(m.stationId);
        }
        break;
    }
    default:
        break;
    }
    return r;
}

bool TakeReceiverOutOfWall(uint32_t n, uint32_t stationId, bool standAlone) {
    if (!model::IsStationId(stationId)) return false;
    const std::optional<model::StoredWall> stored = model::StoredWall::Read(n);
    if (!stored) return false;
    // Set when the wall's own list held the receiver. The send and the membership clear at the end
    // depend on it, so a receiver of some other wall is left alone.
    bool listed = false;
    switch (stored->Type()) {
    case model::kStandardWall: {
        // The loop goes on after a match, because the receiver may stand in more than one cell.
        const size_t cells = model::CellCount(stored->Rows(), stored->Columns());
        for (size_t k = 0; k < cells; ++k)
            if (model::StationIdOf(stored->CellText(k)) == stationId) {
                model::ClearWallCell(std::to_string(n), k);
                listed = true;
            }
        break;
    }
    case model::kMirrorWall: {
        model::MirrorWall wall;
        model::ReadMirrorWall(n, &wall);
        // Entries past Count are no members. Cutting them off before the size is noted keeps a
        // match there from counting: with Count 2 and receivers 5, 6, 7, taking out 7 changes
        // nothing and returns false.
        wall.receivers.resize(std::min<size_t>(wall.count, wall.receivers.size()));
        const size_t before = wall.receivers.size();
        std::erase(wall.receivers, stationId);
        if ((listed = wall.receivers.size() != before)) {
            model::WallValues v;
            v.count = uint32_t(wall.receivers.size());
            // The array holds four bytes for each id, lowest byte first: 258 becomes 2, 1, 0, 0.
            std::vector<uint8_t> bytes;
            for (uint32_t id : wall.receivers)
                for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(id >> (8 * b)));
            v.array = std::move(bytes);
            model::WriteWall(n, v);
        }
        break;
    }
    case model::kCustomizedWall: {
        model::CustomizedWall wall;
        model::ReadCustomizedWall(n, &wall);
        const size_t before = wall.monitors.size();
        // Removes each monitor record of the station; the new Count and the array below both come
        // from what remains, so they agree.
        std::erase_if(wall.monitors, [&](const model::MonitorRecord& m) { return m.stationId == stationId; });
        if ((listed = wall.monitors.size() != before)) {
            model::WallValues v;
            v.count = uint32_t(wall.monitors.size());
            v.array = model::EncodeMonitors(wall.monitors);
            model::WriteWall(n, v);
        }
        break;
    }
    default:
        break;
    }
    if (!listed) return false;
    // SendStandAlone needs a tally to add to; this one is dropped.
    ReleaseResult sent;
    if (standAlone) SendStandAlone(stationId, sent);
    ClearMembership(stationId);
    return true;
}

std::vector<TakenFrom> TakeFromOtherWalls(uint32_t stationId, std::optional<uint32_t> keep) {
    std::vector<TakenFrom> taken;
    const model::MembershipIndex index = model::MembershipIndex::Read();
    for (const model::MembershipIndex::Wall* w : index.HoldersOf(stationId)) {
        const std::optional<uint32_t> n = w->Number();
        // With no keep given, the comparison is false for any number and no wall is spared. A
        // holder whose key gives no wall number is passed over.
        if (!n || n == keep) continue;
        // standAlone keeps its default here, so the receiver is sent the stand-alone mode for each
        // wall it leaves.
        if (TakeReceiverOutOfWall(*n, stationId)) taken.push_back({*n, w->name});
    }
    return taken;
}

bool DeleteWall(uint32_t n, ReleaseResult* released) {
    if (!model::WallExists(n)) return false;
    // The release needs the stored list of receivers, so it comes before the key is deleted. On
    // the false return above, released is not written.
    const ReleaseResult r = ReleaseWall(n);
    if (released) *released = r;
    model::DeleteWall(n);
    return true;
}

ReleaseResult DeleteAllWalls(const std::vector<uint32_t>& listed) {
    ReleaseResult total;
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
        ReleaseResult r;
        // A listed number whose wall is gone adds nothing to the total.
        if (DeleteWall(*it, &r)) total += r;
    }
    model::DeleteAllWallKeys();
    return total;
}

int DeleteAllWalls() {
    const std::vector<uint32_t> listed = model::StoredWallNumbers();
    DeleteAllWalls(listed);
    return int(listed.size());
}

walls::ApplyResult BindTransmitter(uint32_t n, uint32_t transmitter) {
    model::WallValues binding;
    binding.txName = std::to_string(transmitter);
    binding.txId = transmitter;
    // ApplyStoredWall is given just the wall's number, so the binding has to be in the store
    // before the call.
    model::WriteWall(n, binding);
    return walls::ApplyStoredWall(n);
}

void ApplyAllWalls() {
    for (uint32_t n : model::StoredWallNumbers()) walls::ApplyStoredWall(n);
}

}  // namespace jyt::manage
