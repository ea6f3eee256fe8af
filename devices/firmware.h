// SPDX-License-Identifier: GPL-3.0-or-later
// Firmware images and the upgrade of one device.
//
// An image is a file of up to three blocks laid end to end; the block that
// carries the header named "jyt-os" gives the image's version, vendor ID and
// product ID. An accepted image goes whole to the device as one SET of
// property 20 (force flag, length, the whole file), followed by a QUERY of
// property 20. Only the block headers are read before the send; the file's
// bytes go from the file to the socket as they are sent.
//
// RunUpgrade does the whole upgrade on the calling thread; the program calls it
// only from the upgrade workers (devices/upgrade_service.h), never from the UI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "model/device_record.h"

namespace jyt::devices {

// Header fields, offsets within a block.
inline constexpr char kImageName[] = "jyt-os";
inline constexpr size_t kImageHeaderSize = 64;
inline constexpr size_t kBlockLengthOffset = 12;
inline constexpr size_t kVersionOffset = 24;
inline constexpr size_t kVendorOffset = 56;
inline constexpr size_t kProductOffset = 60;
inline constexpr int kMaxImageBlocks = 3;

// Property 20 data: 8 bytes (force flag in byte 2, length in 4..7), then the file.
inline constexpr size_t kFirmwarePrefixSize = 8;
// SET frame header (32) + record count (4) + record header (8).
inline constexpr size_t kSetOverhead = 44;

struct ImageHeader {
    size_t offset;         // start of the block that holds the header
    uint32_t versionWord;  // as in the announce
    uint32_t vendorId;
    uint32_t productId;
};

// Looks for the header in the first three blocks. A block that starts less than
// 64 bytes before the end, or (when not the header) has a block length of 0,
// ends the scan without a header. Never reads outside [data, data + size).
std::optional<ImageHeader> ScanImage(const uint8_t* data, size_t size);

// The version word packed for comparisons (only the low 8 bits of the first
// component survive): 0x03041002 -> 0x02010403.
uint32_t PackVersion(uint32_t word);

// How an upgrade ended. The numbered errors are shown to the operator with
// their code; the others are silent.
enum class UpgradeResult {
    Sent = 0,             // handed to the connection; State 3 written
    Downgrade = 1,        // error 1: the image is older than the device
    ForeignVendor = 2,    // error 2
    ForeignProduct = 3,   // error 3
    NoHeader = 4,         // error 4: empty, unreadable or no header
    SendFailed = 5,       // error 5: the connection did not take the image
    ImageChanged = 6,     // error 6: the file changed size between the checks and the send
    MissingFile,          // nothing happens
    SameVersion,          // refused without a message
    OutOfMemory,          // the image is too large for the frame's 32-bit lengths
    Abandoned,            // the program stopped during the send
};

// What a file holds as an image, read as an upgrade reads it (headers only).
enum class ImageCheck { Ok, Missing, Unreadable, TooLarge, NoHeader };
struct ImageInfo {
    ImageCheck check = ImageCheck::Missing;
    uint64_t size = 0;
    std::optional<ImageHeader> header;  // set when check is Ok
};
ImageInfo InspectImageFile(const std::string& path);

// The checks of an upgrade that is not forced: Sent when the device with these
// values (its VID, PID and packed Firmware) would be sent the image, else why not.
UpgradeResult CheckImage(const ImageHeader& header, uint32_t vendorId, uint32_t productId, uint32_t firmware);

// The packed version a device runs: its Firmware value, or, until that is
// written (on the first announce once connected; a restarted device has a new
// record), its announced FirmwareVersion text "a.b.c.d". 0 when neither says.
uint32_t RunningVersion(const model::DeviceRecord& r);

// The error code shown for a result, 0 for the results shown without a message.
int ErrorCode(UpgradeResult result);
// "(%d) %s 0x%08X" of the StationID, text 63 and the code.
std::string UpgradeErrorText(uint32_t stationId, int code);

struct UpgradeRequest {
    uint32_t stationId = 0;
    std::string path;
    model::Role role = model::Role::Receiver;  // Transmitter, or any other: a receiver
    bool silent = false;  // automatic upgrades show nothing
    bool force = false;   // skip the checks, force flag 1
    bool summarised = false;  // part of an "upgrade all": errors go into its one summary notice
    bool remember = true;     // an accepted image becomes the role's remembered image
};

// Bytes of the SET frame handed to the connection so far, of its total size;
// returning false abandons the send.
using UpgradeProgressFn = std::function<bool(uint64_t sent, uint64_t total)>;
// Told the image's version word once a header was found, before the checks.
using ImageReadFn = std::function<void(uint32_t versionWord)>;

// The upgrade of one device: open, scan, check, remember the image for the
// role (only an image the checks accepted, and only when asked to), send,
// State 3 and NotifyDevice. Shows the error notices unless silent.
UpgradeResult RunUpgrade(const UpgradeRequest& request, const UpgradeProgressFn& progress = {},
                         const ImageReadFn& imageRead = {});

}  // namespace jyt::devices
