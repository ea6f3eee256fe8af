// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/device_view.h"

#include <cstdio>

#include "model/device_record.h"
#include "common/text_catalogue.h"
#include "devices/commands.h"
#include "model/wall_record.h"
#include "net/runtime.h"

namespace jyt::devices {

// The Identify flag is looked at before the link state, so a device that shows its ID reads as
// identifying even while it is connecting or upgrading. A link state the text table does not know
// gives an empty string rather than an error.
std::string StateText(uint32_t stationId, StateTextUse use) {
    // Filling the lists uses the built-in word whatever the text file says.
    if (model::Read(stationId, model::device::kIdentify) == 1)
        return use == StateTextUse::Filling ? std::string(text::kStateIdentify.text) : LookUpText(text::kStateIdentify);
    const TextDef* t = text::StateText(uint32_t(model::Read(stationId, model::device::kState)));
    return t ? LookUpText(*t) : std::string();
}

// The bits are tested in the order 2, 4, 1 and the first one set decides: mode 3 reads as
// customized and mode 5 as wall, both with the editors disabled. A value with none of these bits,
// such as 8, yields the null text and leaves the editors as they are.
ControlModeView ViewControlMode(uint32_t mode) {
    if (mode == 0) return {&text::kModeHardware, EditorState::Enabled, true};
    if (mode & 2) return {&text::kModeCustomized, EditorState::Disabled, false};
    if (mode & 4) return {&text::kModeWall, EditorState::Disabled, false};
    if (mode & 1) return {&text::kModeUser, EditorState::Enabled, true};
    return {nullptr, EditorState::Unchanged, false};
}

std::string ListEntryText(uint32_t stationId, const std::string& tail) {
    char head[64];
    // Ten digits hold the largest 32-bit ID, so the head is 28 characters whatever the station and
    // the tails line up. The tail is joined outside the buffer and may have any length.
    std::snprintf(head, sizeof head, "%*s%-10u%*s", 6, "", unsigned(stationId), 12, "");
    return head + tail;
}

std::vector<std::string> TransmitterWallReceivers(uint32_t stationId, bool* feeds) {
    std::vector<std::string> r;
    *feeds = false;
    if (stationId == 0) return r;
    const model::MembershipIndex index = model::MembershipIndex::Read();
    // feeds is set per wall, not per cell: a wall with only empty cells gives true with an empty
    // list. A receiver named in two walls appears twice, because nothing removes duplicates.
    for (const model::MembershipIndex::Wall* wall : index.FedBy(stationId)) {
        *feeds = true;
        for (const std::string& cell : wall->cells)
            if (!cell.empty()) r.push_back(cell);
    }
    return r;
}

std::string DeviceAddressText(uint32_t stationId) {
    if (stationId == 0) return {};
    const std::string announced = model::Read(stationId, model::device::kIpAddress);
    const std::string given = model::Read(stationId, model::device::kSetIp);
    // Both conditions must hold, so a device in the IP setting state that has no given address yet
    // still shows the announced one.
    if (model::Read(stationId, model::device::kState) == model::LinkState::IpSetting && !given.empty()) return given;
    return announced;
}

std::string TransmitterTitle(uint32_t stationId) {
    const std::string name = model::Read(stationId, model::device::kDeviceName);
    return name.empty() ? std::to_string(stationId) : name;
}

std::vector<uint32_t> TransmittersByChannel() {
    std::vector<uint32_t> r(net::kChannelSlots, 0);
    for (uint32_t id : model::StationIds(model::Role::Transmitter)) {
        bool found = false;
        const uint32_t c = model::Read(id, model::device::kChannelId, &found);
        // The test for 0 lets the first transmitter keep the channel when two records name the
        // same one. The size test comes before the indexing and drops values such as 255.
        if (found && c < r.size() && r[c] == 0) r[c] = id;
    }
    return r;
}

uint32_t ChannelTakenBy(int channel, uint32_t self) {
    if (channel < 0 || channel >= net::kChannelSlots) return 0;
    // The slot is read once into a local, so the comparison and the returned ID agree even if the
    // slot changes meanwhile.
    const uint32_t owner = net::g_channelSlots[channel].load();
    return owner == self ? 0 : owner;
}

}  // namespace jyt::devices
