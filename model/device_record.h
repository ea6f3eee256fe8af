// SPDX-License-Identifier: GPL-3.0-or-later
// The device record: one store key per known device, named by the decimal
// StationID, holding the values below. This table is the device schema; code
// elsewhere names a value by its constant here, never by its text, and reads
// Role and State as the enums below, never as raw numbers.
//
// A missing value reads as 0 or empty text. Value names compare without regard
// to letter case, so "StationId" read by an older caller is the same value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jyt::model {

enum class Role : uint32_t { Unknown = 0, Receiver = 1, Transmitter = 2 };
enum class LinkState : uint32_t { Init = 0, IpSetting = 1, Connected = 2, Upgrading = 3 };

// A value of a record: its stored name and what it holds. T is uint32_t or one
// of the enums above for DWORDs.
template <class T>
struct DwordValue {
    std::string_view name;
};
struct TextValue {
    std::string_view name;
};
struct BinaryValue {
    std::string_view name;
};

namespace device {

// Identity and announce values.
inline constexpr DwordValue<uint32_t> kStationId{"StationID"};
inline constexpr DwordValue<Role> kRole{"Role"};
inline constexpr TextValue kModelName{"ModelName"};
inline constexpr TextValue kSerialNumber{"SerialNumber"};
inline constexpr TextValue kDeviceName{"DeviceName"};
inline constexpr TextValue kMacAddress{"MacAddress"};    // "%02X:%02X:..." upper-case
inline constexpr TextValue kIpAddress{"IPAddress"};      // announced, then the TCP peer's
inline constexpr TextValue kSetIp{"SetIP"};              // the address this program gave
inline constexpr TextValue kFirmwareVersion{"FirmwareVersion"};  // "%d.%d.%d.%d"
inline constexpr DwordValue<uint32_t> kFirmware{"Firmware"};     // packed, for comparisons
inline constexpr DwordValue<uint32_t> kVgaId{"VgaID"};
inline constexpr DwordValue<uint32_t> kHdmiId{"HdmiID"};
inline constexpr DwordValue<uint32_t> kChannelId{"ChannelID"};
inline constexpr DwordValue<uint32_t> kQueryChannelId{"QueryChannelId"};
inline constexpr DwordValue<uint32_t> kVid{"VID"};
inline constexpr DwordValue<uint32_t> kPid{"PID"};
inline constexpr DwordValue<uint32_t> kPort{"Port"};

// Link values.
inline constexpr DwordValue<LinkState> kState{"State"};
inline constexpr DwordValue<uint32_t> kSocket{"Socket"};  // a connection number (net/connections.h)
inline constexpr DwordValue<uint32_t> kIdentify{"Identify"};

// Property values.
inline constexpr DwordValue<uint32_t> kControlMode{"ControlMode"};
inline constexpr DwordValue<uint32_t> kAudioMode{"AudioMode"};
inline constexpr DwordValue<uint32_t> kMonitorState{"MonitorState"};
inline constexpr TextValue kMonitorName{"MonitorName"};
inline constexpr DwordValue<uint32_t> kMonitorWidth{"MonitorWidth"};
inline constexpr DwordValue<uint32_t> kMonitorHeight{"MonitorHeight"};
inline constexpr DwordValue<uint32_t> kDimensionX{"DimensionX"};
inline constexpr DwordValue<uint32_t> kDimensionY{"DimensionY"};
inline constexpr BinaryValue kMonitorOrientation{"MonitorOrientation"};  // 24 bytes
inline constexpr DwordValue<uint32_t> kRows{"Rows"};
inline constexpr DwordValue<uint32_t> kColumns{"Columns"};

// Wall membership of a receiver.
inline constexpr TextValue kWallName{"WallName"};
inline constexpr DwordValue<uint32_t> kSelected{"Selected"};
inline constexpr DwordValue<uint32_t> kGroupId{"GroupId"};
inline constexpr DwordValue<uint32_t> kPosition{"Position"};
inline constexpr DwordValue<uint32_t> kMirror{"Mirror"};
inline constexpr DwordValue<uint32_t> kCustomize{"Customize"};

inline constexpr size_t kDisplayBlockSize = 24;  // kMonitorOrientation's bytes

}  // namespace device

// The Firmware key: the image last chosen for each role and its packed version,
// so an announce of an older device of that role can upgrade it unasked.
namespace firmware {
inline constexpr TextValue kTxFileName{"TxFileName"};
inline constexpr DwordValue<uint32_t> kTxVersion{"TxVersion"};
inline constexpr TextValue kRxFileName{"RxFileName"};
inline constexpr DwordValue<uint32_t> kRxVersion{"RxVersion"};
// Automatic upgrades of older devices: 0 off, anything else (or missing) on.
inline constexpr DwordValue<uint32_t> kAutoUpgrade{"AutoUpgrade"};
// Below the Firmware key: a text per device, named by its decimal StationID,
// holding the image whose upgrade was cancelled on that device.
inline constexpr std::string_view kHeldBackKey = "HeldBack";
}  // namespace firmware

// ---- One value of device record id ----
// Reads give 0 (or the enum's 0) and empty text when the value or the record is
// missing; found, when given, tells whether the value exists. Writes create the
// record when needed and return whether the store kept the value.
uint32_t Read(uint32_t id, DwordValue<uint32_t> value, bool* found = nullptr);
std::string Read(uint32_t id, TextValue value, bool* found = nullptr);
inline Role Read(uint32_t id, DwordValue<Role> value) {
    return Role(Read(id, DwordValue<uint32_t>{value.name}));
}
inline LinkState Read(uint32_t id, DwordValue<LinkState> value) {
    return LinkState(Read(id, DwordValue<uint32_t>{value.name}));
}
bool Write(uint32_t id, DwordValue<uint32_t> value, uint32_t v);
bool Write(uint32_t id, TextValue value, std::string_view text);
inline bool Write(uint32_t id, DwordValue<Role> value, Role v) {
    return Write(id, DwordValue<uint32_t>{value.name}, uint32_t(v));
}
inline bool Write(uint32_t id, DwordValue<LinkState> value, LinkState v) {
    return Write(id, DwordValue<uint32_t>{value.name}, uint32_t(v));
}
// MonitorOrientation: the bytes read into out (24 when the value exists, else 0),
// and its write (false when the record cannot be made).
int ReadDisplayBlock(uint32_t id, uint8_t out[device::kDisplayBlockSize]);
bool WriteDisplayBlock(uint32_t id, const uint8_t block[device::kDisplayBlockSize]);

// ---- Whole records ----
// A device record as one value: every value of the table above. A missing value
// is 0 or empty; the has* flags tell the few that callers tell apart from 0.
struct DeviceRecord {
    uint32_t key = 0;  // the record's key, its StationID as the key names it
    uint32_t stationId = 0;
    Role role = Role::Unknown;
    std::string modelName, serialNumber, deviceName, macAddress, ipAddress, setIp, firmwareVersion;
    uint32_t firmware = 0, vgaId = 0, hdmiId = 0, channelId = 0, queryChannelId = 0;
    bool hasChannelId = false;
    uint32_t vid = 0, pid = 0, port = 0;
    LinkState state = LinkState::Init;
    uint32_t socket = 0, identify = 0;
    uint32_t controlMode = 0, audioMode = 0, monitorState = 0;
    std::string monitorName;
    uint32_t monitorWidth = 0, monitorHeight = 0, dimensionX = 0, dimensionY = 0;
    std::vector<uint8_t> monitorOrientation;
    uint32_t rows = 0, columns = 0;
    std::string wallName;
    uint32_t selected = 0, groupId = 0, position = 0, mirror = 0, customize = 0;

    bool IsReceiver() const { return role == Role::Receiver; }
    bool IsTransmitter() const { return role == Role::Transmitter; }
};

// The record of device id read in one store access; nullopt when it holds no value.
std::optional<DeviceRecord> ReadDevice(uint32_t id);
// Every record whose key names a StationID and whose StationID value is not 0,
// in the store's key order.
std::vector<DeviceRecord> ReadDevices();

bool DeviceExists(uint32_t id);
// Deletes device id's record with everything below it.
void DeleteDevice(uint32_t id);

// The StationIDs of the known devices (a record with a StationID value other
// than 0), of one role or of every role, in the store's key order.
std::vector<uint32_t> StationIds(std::optional<Role> role = std::nullopt);
// The records of one role by their keys (StationID 0 aside), whether or not
// they hold a StationID value yet: the devices an upgrade of a role reaches.
std::vector<uint32_t> RecordsOfRole(Role role);

// The one count of the known and the connected devices.
struct DeviceCounts {
    size_t receivers = 0, transmitters = 0;
    size_t connected = 0;  // of every role
    size_t connectedReceivers = 0, connectedTransmitters = 0;
    // Receivers [0] and transmitters [1] by State 0..3 (a State outside that
    // range is not counted here).
    size_t byState[2][4] = {};
};
DeviceCounts CountDevices();

// A link that a connection holds: connected, or upgrading over it.
inline bool HoldsConnection(LinkState s) { return s == LinkState::Connected || s == LinkState::Upgrading; }

// ---- The Firmware key ----
namespace firmware {
uint32_t RememberedVersion(Role role);
std::string RememberedImage(Role role);
// Both in one transaction: the file name first, then the version.
void Remember(Role role, std::string_view path, uint32_t packedVersion);
// Removes the role's image and version: no automatic upgrade of that role
// until an image is remembered again.
void Forget(Role role);
// Whether an announce of an older device may upgrade it unasked (default on).
bool AutomaticUpgrades();
void SetAutomaticUpgrades(bool on);
// A device whose upgrade with an image was cancelled is held back from
// automatic upgrades with that image until it is upgraded by hand again.
void HoldBack(uint32_t stationId, std::string_view path);
void ReleaseHoldBack(uint32_t stationId);
bool HeldBack(uint32_t stationId, std::string_view path);
// Every held-back device and its image, in StationID order.
std::vector<std::pair<uint32_t, std::string>> HeldBackDevices();
}  // namespace firmware

// ---- Start-up ----
// Device records describe one run: every key of the store's root except exactly
// "Walls", "Firmware" and "Settings" (case-sensitive) and the network API's "Http" is deleted with its tree, so the
// working copy under "tmp" goes too. Does nothing on a first run.
void PurgeStaleRecords();

}  // namespace jyt::model
