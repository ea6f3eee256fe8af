// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/commands.h"

#include "model/device_record.h"
#include "model/events.h"
#include "net/connections.h"
#include "net/frame.h"
#include "net/properties.h"
#include "net/runtime.h"
#include "common/utf8.h"

namespace jyt::devices {

std::atomic<bool> g_showAllIds{false};

namespace {

void SendToDevice(uint32_t stationId, const std::vector<uint8_t>& frame) {
    // The socket is looked up in the device's record at the moment of sending, so a frame has to
    // go out before that record is deleted.
    net::SendOnConnection(model::Read(stationId, model::device::kSocket), frame.data(), frame.size());
}

}  // namespace

std::vector<uint32_t> ListStations() { return model::StationIds(); }
std::vector<uint32_t> ListStations(model::Role role) { return model::StationIds(role); }

void RestartDevice(uint32_t stationId, uint8_t mode) {
    // Read up front: both the frame and the event need the role, and the record is gone at the
    // end.
    const model::Role role = model::Read(stationId, model::device::kRole);
    SendToDevice(stationId, net::BuildRestart(role, mode));
    // Published between the send and the delete, so subscribers are told while the record still
    // exists.
    model::Publish(model::DeviceRemoving(stationId, role));
    model::DeleteDevice(stationId);
}

void RestartAll(uint8_t mode) {
    // ListStations returns its own vector, so the records RestartDevice deletes do not disturb the
    // loop.
    for (uint32_t id : ListStations()) RestartDevice(id, mode);
}

void RestartAllOfRole(model::Role role, uint8_t mode) {
    for (uint32_t id : ListStations(role)) RestartDevice(id, mode);
}

void ShowReceiverId(uint32_t stationId, bool on) {
    const model::Role role = model::Read(stationId, model::device::kRole);
    SendToDevice(stationId, net::BuildIdentify(role, on, stationId));
    // Stored without waiting for an answer from the device, and before the event, so a subscriber
    // that reads the record on DeviceChanged finds the new value.
    model::Write(stationId, model::device::kIdentify, on ? 1 : 0);
    model::Publish(model::DeviceChanged(stationId));
}

void ShowAllReceiverIds(bool on) {
    for (uint32_t id : model::StationIds(model::Role::Receiver)) ShowReceiverId(id, on);
}

bool ToggleShowAllIds() {
    bool on = !g_showAllIds.load();
    g_showAllIds = on;
    ShowAllReceiverIds(on);
    return on;
}

// Follows the last mode noted for the whole program, not one kept per station: after an "off" (1)
// sent to one station, a toggle on another sends "on" (0).
void ToggleAudio(uint32_t stationId) { SetAudio(stationId, net::g_lastAudioMode.load() != 0); }

void SetAudio(uint32_t stationId, bool on) {
    // The value is inverted: on is sent as 0, off as 1.
    const uint32_t value = on ? 0 : 1;
    net::g_lastAudioMode = value;
    uint8_t data[4] = {uint8_t(value), 0, 0, 0};
    net::GeneralSet(stationId, net::kPropAudioMode, data, sizeof data);
}

void SendDeviceName(uint32_t stationId, const std::string& newName) {
    // Three 32-byte fields: model name at 0, serial number at 32, device name at 64. They travel
    // as one property, so the first two are filled from the record even though only the name
    // changes.
    uint8_t data[96];
    PutTextField(data, 32, model::Read(stationId, model::device::kModelName), 30);
    PutTextField(data + 32, 32, model::Read(stationId, model::device::kSerialNumber), 30);
    PutTextField(data + 64, 32, newName, 30);
    net::GeneralSet(stationId, net::kPropDeviceNames, data, sizeof data);
    model::Write(stationId, model::device::kDeviceName, newName);
}

void SelectReceiverChannels(uint32_t stationId, int channelIndex, int hdmiIndex) {
    // A negative index is sent as 255; 3 is sent as 3.
    net::SetChannels(stationId, uint8_t(channelIndex < 0 ? 255 : channelIndex),
                     uint8_t(hdmiIndex < 0 ? 255 : hdmiIndex));
}

void SelectTransmitterChannel(uint32_t stationId, int oldChannel, int newChannel) {
    // Keeps a negative or too large old channel from indexing outside the slot table.
    if (oldChannel >= 0 && oldChannel < net::kChannelSlots) {
        uint32_t expected = stationId;
        // Frees the old slot only if it still holds this station; one that another station has
        // taken since stays as it is. A failed exchange writes the value it found into expected,
        // hence the local copy.
        net::g_channelSlots[oldChannel].compare_exchange_strong(expected, 0);
    }
    net::SetChannels(stationId, uint8_t(newChannel < 0 ? 255 : newChannel), 0);
}

}  // namespace jyt::devices
