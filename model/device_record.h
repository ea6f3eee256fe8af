// The device record: one store key per known device, named by the decimal
// StationID, holding the values below. This table is the device schema; code
// elsewhere names a value by its constant here, never by its text, and reads
// Role and State as the enums below, never as raw numbers.
//
// A missing value reads as 0 or empty text. Value names compare without regard
// to letter case, so "StationId" read by an older caller is the same value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace device

}  // namespace jyt::model
