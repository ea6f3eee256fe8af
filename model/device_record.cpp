// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/device_record.h"

#include "model/scene_record.h"
#include "model/settings.h"

#include <algorithm>
#include <cstring>

#include "common/utf8.h"
#include "model/http_record.h"
#include "model/mqtt_record.h"
#include "store/store.h"

namespace jyt::model {
namespace {

constexpr std::string_view kFirmwareKey = "Firmware";
constexpr std::string_view kWallsKey = "Walls";

// Device records lie directly under the store's root, beside keys such as Walls and Firmware. The
// loops over the root's subkeys therefore have to sort out what is no device.
std::string RecordKey(uint32_t id) { return store::RecordPath("", id); }


// Puts the four bytes together lowest first: 44, 1, 0, 0 gives 44 + 256 = 300. Another type or
// fewer than four bytes gives 0.
uint32_t DwordOf(const store::Value& v) {
    if (v.type != store::ValueType::Dword || v.data.size() < 4) return 0;
    return uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 | uint32_t(v.data[3]) << 24;
}

// Where each value of the table lands in a DeviceRecord.
struct Field {
    std::string_view name;
    // FromValues matches by name alone, so each function has to check the value's type itself
    // before it stores anything.
    void (*put)(DeviceRecord&, const store::Value&);
};

// The member is a template argument, so each field gets its own plain function that fits
// Field::put. A value of another type leaves the record's default in place.
template <auto Member>
void PutDword(DeviceRecord& r, const store::Value& v) {
    if (v.type == store::ValueType::Dword) r.*Member = DwordOf(v);
}
template <auto Member>
void PutText(DeviceRecord& r, const store::Value& v) {
    if (v.type == store::ValueType::String) r.*Member = std::string(v.data.begin(), v.data.end());
}

// The enum fields need functions of their own, because the stored number has to be cast.
void PutRole(DeviceRecord& r, const store::Value& v) {
    if (v.type == store::ValueType::Dword) r.role = Role(DwordOf(v));
}
void PutState(DeviceRecord& r, const store::Value& v) {
    if (v.type == store::ValueType::Dword) r.state = LinkState(DwordOf(v));
}
// The flag keeps a stored channel 0 apart from a record that has no channel value.
void PutChannel(DeviceRecord& r, const store::Value& v) {
    if (v.type != store::ValueType::Dword) return;
    r.channelId = DwordOf(v);
    r.hasChannelId = true;
}
// Takes the bytes at whatever length they were stored; ReadDisplayBlock is the one that limits
// them to the block size.
void PutOrientation(DeviceRecord& r, const store::Value& v) {
    if (v.type == store::ValueType::Binary) r.monitorOrientation = v.data;
}

using R = DeviceRecord;
// One row for each stored value that FromValues takes over. A value whose name has no row is
// ignored, so a new DeviceRecord field stays at its default until it gets a row here.
const Field kFields[] = {
    {device::kStationId.name, PutDword<&R::stationId>},
    {device::kRole.name, PutRole},
    {device::kModelName.name, PutText<&R::modelName>},
    {device::kSerialNumber.name, PutText<&R::serialNumber>},
    {device::kDeviceName.name, PutText<&R::deviceName>},
    {device::kMacAddress.name, PutText<&R::macAddress>},
    {device::kIpAddress.name, PutText<&R::ipAddress>},
    {device::kSetIp.name, PutText<&R::setIp>},
    {device::kFirmwareVersion.name, PutText<&R::firmwareVersion>},
    {device::kFirmware.name, PutDword<&R::firmware>},
    {device::kVgaId.name, PutDword<&R::vgaId>},
    {device::kHdmiId.name, PutDword<&R::hdmiId>},
    {device::kChannelId.name, PutChannel},
    {device::kQueryChannelId.name, PutDword<&R::queryChannelId>},
    {device::kVid.name, PutDword<&R::vid>},
    {device::kPid.name, PutDword<&R::pid>},
    {device::kPort.name, PutDword<&R::port>},
    {device::kState.name, PutState},
    {device::kSocket.name, PutDword<&R::socket>},
    {device::kIdentify.name, PutDword<&R::identify>},
    {device::kControlMode.name, PutDword<&R::controlMode>},
    {device::kAudioMode.name, PutDword<&R::audioMode>},
    {device::kMonitorState.name, PutDword<&R::monitorState>},
    {device::kMonitorName.name, PutText<&R::monitorName>},
    {device::kMonitorWidth.name, PutDword<&R::monitorWidth>},
    {device::kMonitorHeight.name, PutDword<&R::monitorHeight>},
    {device::kDimensionX.name, PutDword<&R::dimensionX>},
    {device::kDimensionY.name, PutDword<&R::dimensionY>},
    {device::kMonitorOrientation.name, PutOrientation},
    {device::kRows.name, PutDword<&R::rows>},
    {device::kColumns.name, PutDword<&R::columns>},
    {device::kWallName.name, PutText<&R::wallName>},
    {device::kSelected.name, PutDword<&R::selected>},
    {device::kGroupId.name, PutDword<&R::groupId>},
    {device::kPosition.name, PutDword<&R::position>},
    {device::kMirror.name, PutDword<&R::mirror>},
    {device::kCustomize.name, PutDword<&R::customize>},
};

// Builds the record in one pass over the key's values. No values at all gives nullopt. key comes
// from the caller, stationId from the stored value, so the two can differ.
std::optional<DeviceRecord> FromValues(uint32_t key, const std::vector<store::Value>& values) {
    if (values.empty()) return std::nullopt;
    DeviceRecord r;
    r.key = key;
    for (const store::Value& v : values)
        for (const Field& f : kFields)
            if (store::SameName(v.name, f.name)) {
                f.put(r, v);
                break;
            }
    return r;
}

}  // namespace

uint32_t Read(uint32_t id, DwordValue<uint32_t> value, bool* found) {
    return store::ReadDword("", id, value.name, found);
}

std::string Read(uint32_t id, TextValue value, bool* found) { return store::ReadString("", id, value.name, found); }

// The store's result 1 is the one taken as success.
bool Write(uint32_t id, DwordValue<uint32_t> value, uint32_t v) { return store::WriteDword("", id, value.name, v) == 1; }

bool Write(uint32_t id, TextValue value, std::string_view text) {
    return store::WriteString("", id, value.name, text) == 1;
}

// Returns the number of bytes copied, 0 when nothing is stored. A longer value is cut to the block
// size; after a shorter one the rest of out keeps what the caller had in it, so the caller has to
// fill it beforehand or heed the result.
int ReadDisplayBlock(uint32_t id, uint8_t out[device::kDisplayBlockSize]) {
    auto v = store::GetBinary(RecordKey(id), device::kMonitorOrientation.name);
    if (!v) return 0;
    const size_t k = std::min(v->size(), device::kDisplayBlockSize);
    std::memcpy(out, v->data(), k);
    return int(k);
}

bool WriteDisplayBlock(uint32_t id, const uint8_t block[device::kDisplayBlockSize]) {
    return store::SetBinary(RecordKey(id), device::kMonitorOrientation.name, block, device::kDisplayBlockSize);
}

std::optional<DeviceRecord> ReadDevice(uint32_t id) { return FromValues(id, store::Values(RecordKey(id))); }

std::vector<DeviceRecord> ReadDevices() {
    std::vector<DeviceRecord> r;
    for (const std::string& key : store::Subkeys("")) {
        uint32_t id = 0;
        if (!ParseStationId(key, &id)) continue;  // Walls, Firmware, tmp
        std::optional<DeviceRecord> d = FromValues(id, store::Values(key));
        // A key with a number for its name is not enough: the stored StationID must be there and
        // not 0.
        if (d && d->stationId != 0) r.push_back(std::move(*d));
    }
    return r;
}

bool DeviceExists(uint32_t id) { return store::KeyExists(RecordKey(id)); }

void DeleteDevice(uint32_t id) { store::DeleteTree(std::to_string(id)); }

// Gives the stored StationID, not the key's name, and reads at most two values of each key instead
// of the whole record. A key without that value reads as 0 and is skipped, and a missing role is
// compared as 0.
std::vector<uint32_t> StationIds(std::optional<Role> role) {
    std::vector<uint32_t> r;
    for (const std::string& key : store::Subkeys("")) {
        const uint32_t id = store::GetDword(key, device::kStationId.name).value_or(0);
        if (id == 0) continue;
        if (!role || Role(store::GetDword(key, device::kRole.name).value_or(0)) == *role)
            r.push_back(id);
    }
    return r;
}

// Goes by the key's name, unlike StationIds: a record that lacks the StationID value can be listed
// here but not there.
std::vector<uint32_t> RecordsOfRole(Role role) {
    std::vector<uint32_t> r;
    for (const std::string& key : store::Subkeys("")) {
        uint32_t id = 0;
        if (ParseStationId(key, &id) && id != 0 && Read(id, device::kRole) == role) r.push_back(id);
    }
    return r;
}

DeviceCounts CountDevices() {
    DeviceCounts c;
    for (const std::string& key : store::Subkeys("")) {
        if (!store::GetDword(key, device::kStationId.name).value_or(0)) continue;
        const Role role = Role(store::GetDword(key, device::kRole.name).value_or(0));
        const uint32_t state = store::GetDword(key, device::kState.name).value_or(0);
        const bool connected = LinkState(state) == LinkState::Connected;
        // The first index is 0 for receivers and 1 for transmitters. The test on state keeps the
        // second index within 0 to 3; a device with a higher state is still counted in the totals
        // below.
        if ((role == Role::Receiver || role == Role::Transmitter) && state < 4)
            ++c.byState[role == Role::Receiver ? 0 : 1][state];
        // Each comparison adds 0 or 1. A connected device of neither role raises connected alone,
        // so that total can exceed the two connected counts by role together.
        c.receivers += role == Role::Receiver;
        c.transmitters += role == Role::Transmitter;
        c.connected += connected;
        c.connectedReceivers += connected && role == Role::Receiver;
        c.connectedTransmitters += connected && role == Role::Transmitter;
    }
    return c;
}

namespace firmware {

uint32_t RememberedVersion(Role role) {
    // Any role other than Transmitter uses the receiver's entry, here and in the functions below.
    return store::ReadDword(kFirmwareKey, (role == Role::Transmitter ? kTxVersion : kRxVersion).name);
}

std::string RememberedImage(Role role) {
    return store::GetString(kFirmwareKey, (role == Role::Transmitter ? kTxFileName : kRxFileName).name)
        .value_or(std::string());
}

void Remember(Role role, std::string_view path, uint32_t packedVersion) {
    const bool tx = role == Role::Transmitter;
    // Lives to the end of the function, so the image's path and its version are written within one
    // batch.
    store::Batch batch;
    store::SetString(kFirmwareKey, (tx ? kTxFileName : kRxFileName).name, path);
    store::WriteDword(kFirmwareKey, (tx ? kTxVersion : kRxVersion).name, packedVersion);
}

void Forget(Role role) {
    const bool tx = role == Role::Transmitter;
    store::Batch batch;
    store::DeleteValue(kFirmwareKey, (tx ? kTxFileName : kRxFileName).name);
    store::DeleteValue(kFirmwareKey, (tx ? kTxVersion : kRxVersion).name);
}

bool AutomaticUpgrades() {
    // Without a stored value upgrades are on; it takes a stored 0 to turn them off.
    return store::GetDword(kFirmwareKey, kAutoUpgrade.name).value_or(1) != 0;
}

void SetAutomaticUpgrades(bool on) { store::WriteDword(kFirmwareKey, kAutoUpgrade.name, on ? 1 : 0); }

namespace {
// Below this key each held-back device has one value, named by its StationID, with the image's
// path as its text.
std::string HeldBackPath() { return std::string(kFirmwareKey) + "/" + std::string(kHeldBackKey); }
}  // namespace

void HoldBack(uint32_t stationId, std::string_view path) {
    // There is one value for each device, so holding it back for another image replaces the
    // earlier path.
    store::SetString(HeldBackPath(), std::to_string(stationId), path);
}

void ReleaseHoldBack(uint32_t stationId) { store::DeleteValue(HeldBackPath(), std::to_string(stationId)); }

bool HeldBack(uint32_t stationId, std::string_view path) {
    const std::optional<std::string> held = store::GetString(HeldBackPath(), std::to_string(stationId));
    // The hold applies to that one image: a device held back for one path is not held back for
    // another. The texts must match exactly.
    return held && *held == path;
}

std::vector<std::pair<uint32_t, std::string>> HeldBackDevices() {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const store::Value& v : store::Values(HeldBackPath())) {
        uint32_t id = 0;
        if (!ParseStationId(v.name, &id)) continue;
        // The path is read again as text, and an entry that gives none is left out.
        std::optional<std::string> path = store::GetString(HeldBackPath(), v.name);
        if (path) out.emplace_back(id, *path);
    }
    // Pairs sort by number first, so device 9 comes before device 10, which the order of the names
    // as text would reverse.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace firmware

// Looks at no age or state: each key under the root goes with all below it, device records
// included, except the six names tested here. A new key under the root that has to outlive this
// call must be added to the test.
void PurgeStaleRecords() {
    if (!store::KeyExists("")) return;
    // The names are a list of their own, so deleting keys does not disturb the loop.
    const std::vector<std::string> names = store::Subkeys("");
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        if (*it != kWallsKey && *it != kFirmwareKey && *it != settings::kSettingsKey && *it != kScenesKey &&
            !store::SameName(*it, http::kHttpKey) && !store::SameName(*it, mqtt::kMqttKey))
            store::DeleteKeyTree(*it);
}

}  // namespace jyt::model
