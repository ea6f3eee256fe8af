// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/firmware.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/device_record.h"
#include "common/text_catalogue.h"
#include "net/connections.h"
#include "net/frame.h"
#include "common/log.h"
#include "net/notice.h"
#include "model/events.h"
#include "net/properties.h"
#include "store/store.h"

namespace jyt::devices {
namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void ShowError(const UpgradeRequest& request, UpgradeResult result) {
    int code = ErrorCode(result);
    if (request.silent || request.summarised || code == 0) return;
    ShowErrorNotice(UpgradeErrorText(request.stationId, code), LookUpText(text::kUpgradeCaption));
}

// The largest image whose frame lengths still fit the 32-bit length fields.
constexpr uint64_t kMaxImageSize = 0xFFFFFFFFull - kSetOverhead - kFirmwarePrefixSize;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

enum class OpenOutcome { Ok, Missing, Unreadable, TooLarge };

// Opens the image and takes its size; the upgrade keeps the descriptor, so the
// bytes sent come from the file that was checked even if the path is replaced.
OpenOutcome OpenImage(const std::string& path, Fd& out, uint64_t* size) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return (errno == ENOENT || errno == ENOTDIR) ? OpenOutcome::Missing : OpenOutcome::Unreadable;
    out.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (out.fd < 0) return OpenOutcome::Unreadable;
    if (fstat(out.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return OpenOutcome::Unreadable;
    if (uint64_t(st.st_size) > kMaxImageSize) return OpenOutcome::TooLarge;
    *size = uint64_t(st.st_size);
    return OpenOutcome::Ok;
}

// The block scan over at most three headers; read(offset, header) fetches the
// 64 bytes at offset (all inside the file) and returns false when it cannot.
template <class ReadHeader>
std::optional<ImageHeader> Scan(uint64_t size, ReadHeader&& read) {
    uint8_t b[kImageHeaderSize];
    uint64_t offset = 0;
    for (int block = 0; block < kMaxImageBlocks && offset < size; ++block) {
        if (size - offset < kImageHeaderSize) break;
        if (!read(offset, b)) break;
        if (std::memcmp(b, kImageName, sizeof kImageName) == 0)
            return ImageHeader{size_t(offset), Le32(b + kVersionOffset), Le32(b + kVendorOffset),
                               Le32(b + kProductOffset)};
        uint32_t length = Le32(b + kBlockLengthOffset);
        if (length == 0) break;
        offset += length;
    }
    return std::nullopt;
}

std::optional<ImageHeader> ScanFile(int fd, uint64_t size) {
    return Scan(size, [fd](uint64_t offset, uint8_t* b) {
        size_t got = 0;
        while (got < kImageHeaderSize) {
            ssize_t r = pread(fd, b + got, kImageHeaderSize - got, off_t(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    });
}

}  // namespace

std::optional<ImageHeader> ScanImage(const uint8_t* data, size_t size) {
    return Scan(size, [data](uint64_t offset, uint8_t* b) {
        std::memcpy(b, data + offset, kImageHeaderSize);
        return true;
    });
}

uint32_t PackVersion(uint32_t w) {
    return (w & 0xFF) << 24 | ((w >> 12) & 0xF) << 16 | ((w >> 16) & 0xFF) << 8 | (w >> 24);
}

ImageInfo InspectImageFile(const std::string& path) {
    ImageInfo info;
    Fd file;
    switch (OpenImage(path, file, &info.size)) {
    case OpenOutcome::Missing: info.check = ImageCheck::Missing; return info;
    case OpenOutcome::Unreadable: info.check = ImageCheck::Unreadable; return info;
    case OpenOutcome::TooLarge: info.check = ImageCheck::TooLarge; return info;
    case OpenOutcome::Ok: break;
    }
    info.header = ScanFile(file.fd, info.size);
    info.check = info.header ? ImageCheck::Ok : ImageCheck::NoHeader;
    return info;
}

UpgradeResult CheckImage(const ImageHeader& header, uint32_t vendorId, uint32_t productId, uint32_t firmware) {
    const uint32_t version = PackVersion(header.versionWord);
    if (version < firmware) return UpgradeResult::Downgrade;
    if (header.vendorId != vendorId) return UpgradeResult::ForeignVendor;
    if (header.productId != productId) return UpgradeResult::ForeignProduct;
    if (version == firmware) return UpgradeResult::SameVersion;
    return UpgradeResult::Sent;
}

uint32_t RunningVersion(const model::DeviceRecord& r) {
    if (r.firmware) return r.firmware;
    unsigned a, b, c, d;
    char end;
    if (std::sscanf(r.firmwareVersion.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) != 4 || a > 255 || b > 255 ||
        c > 255 || d > 255)
        return 0;
    return a << 24 | b << 16 | c << 8 | d;
}

int ErrorCode(UpgradeResult result) {
    int v = int(result);
    return (v >= 1 && v <= 6) ? v : 0;
}

std::string UpgradeErrorText(uint32_t stationId, int code) {
    std::string error = LookUpText(text::kUpgradeError);
    char tail[16];
    std::snprintf(tail, sizeof tail, " 0x%08X", unsigned(code));
    return "(" + std::to_string(int(stationId)) + ") " + error + tail;
}

UpgradeResult RunUpgrade(const UpgradeRequest& request, const UpgradeProgressFn& progress,
                         const ImageReadFn& imageRead) {
    const uint32_t id = request.stationId;
    Fd file;
    uint64_t n = 0;
    switch (OpenImage(request.path, file, &n)) {
    case OpenOutcome::Missing: return UpgradeResult::MissingFile;
    case OpenOutcome::TooLarge: return UpgradeResult::OutOfMemory;
    case OpenOutcome::Unreadable: ShowError(request, UpgradeResult::NoHeader); return UpgradeResult::NoHeader;
    case OpenOutcome::Ok: break;
    }

    auto header = ScanFile(file.fd, n);
    if (!header) {
        ShowError(request, UpgradeResult::NoHeader);
        return UpgradeResult::NoHeader;
    }
    if (imageRead) imageRead(header->versionWord);

    uint32_t vid = model::Read(id, model::device::kVid);
    uint32_t pid = model::Read(id, model::device::kPid);
    uint32_t firmware = model::Read(id, model::device::kFirmware);
    uint32_t version = PackVersion(header->versionWord);

    if (!request.force) {
        UpgradeResult refusal = CheckImage(*header, vid, pid, firmware);
        if (refusal != UpgradeResult::Sent) {
            ShowError(request, refusal);
            return refusal;
        }
    }

    // Only an image a device of the role accepted becomes the remembered one:
    // a refused or older image never upgrades other devices unasked.
    if (request.remember)
        model::firmware::Remember(request.role == model::Role::Transmitter ? model::Role::Transmitter : model::Role::Receiver, request.path,
                                  version);

    // The general SET of property 20 of an empty image (52 bytes) with its
    // two lengths widened to n; the n file bytes follow it on the wire.
    uint32_t connection = model::Read(id, model::device::kSocket);
    const model::Role role = model::Read(id, model::device::kRole);
    uint8_t prefix[kFirmwarePrefixSize] = {0, 0, uint8_t(request.force ? 1 : 0), 0};
    PutLe32(prefix + 4, uint32_t(n));
    std::vector<uint8_t> head = net::BuildSet(role, net::kPropFirmwareBlock, prefix, sizeof prefix);
    PutLe32(head.data() + 12, uint32_t(head.size() - net::kHeaderSize + n));
    PutLe32(head.data() + 40, uint32_t(kFirmwarePrefixSize + n));
    const uint64_t total = head.size() + n;

    // The lengths promise the size that was checked: a file that has changed
    // size since is not sent (and one that shrinks during the send cuts the
    // connection, see SendHeadAndFile).
    struct stat now{};
    if (fstat(file.fd, &now) != 0 || uint64_t(now.st_size) != n) {
        Log("Upgrade : %u, image changed before the send", unsigned(id));
        ShowError(request, UpgradeResult::ImageChanged);
        return UpgradeResult::ImageChanged;
    }

    // Told before the first byte: a stop now needs no cut connection.
    if (progress && !progress(0, total)) return UpgradeResult::Abandoned;
    bool abandoned = false;
    net::FileSendResult sent =
        net::SendHeadAndFile(connection, head.data(), head.size(), file.fd, 0, n, [&](uint64_t done) {
            if (progress && !progress(done, total)) abandoned = true;
            return !abandoned;
        });
    if (sent != net::FileSendResult::Sent) {
        Log("Upgrade : %u, send failed", unsigned(id));
        if (abandoned) return UpgradeResult::Abandoned;
        UpgradeResult failure =
            sent == net::FileSendResult::FileShort ? UpgradeResult::ImageChanged : UpgradeResult::SendFailed;
        ShowError(request, failure);
        return failure;
    }
    if (progress) progress(total, total);
    net::Query(connection, uint64_t(1) << net::kPropFirmwareBlock);

    // State 3 only while the record still belongs to the connection the image
    // went to: a device that already rebooted must not get back a record.
    bool marked = false;
    {
        store::Batch batch;
        if (model::Read(id, model::device::kSocket) == connection && model::DeviceExists(id))
            marked = model::Write(id, model::device::kState, model::LinkState::Upgrading);
    }
    if (marked) model::Publish(model::DeviceChanged(id));
    return UpgradeResult::Sent;
}

}  // namespace jyt::devices
