#include "devices/firmware.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "app/text_catalogue.h"
#include "net/connections.h"
#include "net/frame.h"
#include "net/log.h"
#include "net/notice.h"
#include "net/page_events.h"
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
    if (request.silent || code == 0) return;
    ShowErrorNotice(UpgradeErrorText(request.stationId, code), LookUpText(text::kUpgradeCaption));
}

// The largest image whose frame lengths still fit the 32-bit length fields.
constexpr uint64_t kMaxImageSize = 0xFFFFFFFFull - kSetOverhead - kFirmwarePrefixSize;

// The file read whole into a buffer that already leaves room for the SET frame
// in front of it, so the image is never copied again.
struct ImageBuffer {
    std::unique_ptr<uint8_t[]> frame;
    size_t size = 0;  // image bytes, at frame + kSetOverhead + kFirmwarePrefixSize
    uint8_t* image() const { return frame.get() + kSetOverhead + kFirmwarePrefixSize; }
};

enum class ReadOutcome { Ok, Missing, Unreadable, OutOfMemory };

ReadOutcome ReadImage(const std::string& path, ImageBuffer& out) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return (errno == ENOENT || errno == ENOTDIR) ? ReadOutcome::Missing : ReadOutcome::Unreadable;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ReadOutcome::Unreadable;
    struct FdCloser {
        int fd;
        ~FdCloser() { close(fd); }
    } closer{fd};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return ReadOutcome::Unreadable;
    if (uint64_t(st.st_size) > kMaxImageSize) return ReadOutcome::OutOfMemory;
    size_t size = size_t(st.st_size);
    out.frame.reset(new (std::nothrow) uint8_t[kSetOverhead + kFirmwarePrefixSize + size]);
    if (!out.frame) return ReadOutcome::OutOfMemory;
    size_t got = 0;
    while (got < size) {
        ssize_t r = read(fd, out.image() + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return ReadOutcome::Unreadable;
        if (r == 0) break;  // the file shrank meanwhile: send what it holds now
        got += size_t(r);
    }
    out.size = got;
    return got ? ReadOutcome::Ok : ReadOutcome::Unreadable;
}

}  // namespace

std::optional<ImageHeader> ScanImage(const uint8_t* data, size_t size) {
    uint64_t offset = 0;
    for (int block = 0; block < kMaxImageBlocks && offset < size; ++block) {
        if (size - offset < kImageHeaderSize) break;
        const uint8_t* b = data + offset;
        if (std::memcmp(b, kImageName, sizeof kImageName) == 0) {
            return ImageHeader{size_t(offset), Le32(b + kVersionOffset), Le32(b + kVendorOffset),
                               Le32(b + kProductOffset)};
        }
        uint32_t length = Le32(b + kBlockLengthOffset);
        if (length == 0) break;
        offset += length;
    }
    return std::nullopt;
}

uint32_t PackVersion(uint32_t w) {
    return (w & 0xFF) << 24 | ((w >> 12) & 0xF) << 16 | ((w >> 16) & 0xFF) << 8 | (w >> 24);
}

int ErrorCode(UpgradeResult result) {
    int v = int(result);
    return (v >= 1 && v <= 5) ? v : 0;
}

std::string UpgradeErrorText(uint32_t stationId, int code) {
    std::string error = LookUpText(text::kUpgradeError);
    char tail[16];
    std::snprintf(tail, sizeof tail, " 0x%08X", unsigned(code));
    return "(" + std::to_string(int(stationId)) + ") " + error + tail;
}

UpgradeResult RunUpgrade(const UpgradeRequest& request, const UpgradeProgressFn& progress) {
    const uint32_t id = request.stationId;
    ImageBuffer buffer;
    switch (ReadImage(request.path, buffer)) {
    case ReadOutcome::Missing: return UpgradeResult::MissingFile;
    case ReadOutcome::OutOfMemory: return UpgradeResult::OutOfMemory;
    case ReadOutcome::Unreadable: ShowError(request, UpgradeResult::NoHeader); return UpgradeResult::NoHeader;
    case ReadOutcome::Ok: break;
    }
    const size_t n = buffer.size;

    auto header = ScanImage(buffer.image(), n);
    if (!header) {
        ShowError(request, UpgradeResult::NoHeader);
        return UpgradeResult::NoHeader;
    }

    uint32_t vid = store::ReadDword("", id, "VID");
    uint32_t pid = store::ReadDword("", id, "PID");
    uint32_t firmware = store::ReadDword("", id, "Firmware");
    uint32_t version = PackVersion(header->versionWord);

    // Remembered before the checks, so a refused image is remembered too.
    {
        store::Batch batch;
        bool tx = request.role == 2;
        store::WriteFirmwareString(tx ? "TxFileName" : "RxFileName", request.path);
        store::WriteDword("Firmware", tx ? "TxVersion" : "RxVersion", version);
    }

    if (!request.force) {
        UpgradeResult refusal = UpgradeResult::Sent;
        if (version < firmware) refusal = UpgradeResult::Downgrade;
        else if (header->vendorId != vid) refusal = UpgradeResult::ForeignVendor;
        else if (header->productId != pid) refusal = UpgradeResult::ForeignProduct;
        else if (version == firmware) refusal = UpgradeResult::SameVersion;
        if (refusal != UpgradeResult::Sent) {
            ShowError(request, refusal);
            return refusal;
        }
    }

    // The general SET of property 20, built around the image in place: the
    // 52-byte frame of an empty image, with its two lengths widened to n.
    uint32_t connection = store::ReadDword("", id, "Socket");
    uint32_t role = store::ReadDword("", id, "Role");
    uint8_t prefix[kFirmwarePrefixSize] = {0, 0, uint8_t(request.force ? 1 : 0), 0};
    PutLe32(prefix + 4, uint32_t(n));
    std::vector<uint8_t> head = net::BuildSet(role, net::kPropFirmwareBlock, prefix, sizeof prefix);
    uint8_t* frame = buffer.frame.get();
    std::memcpy(frame, head.data(), head.size());
    PutLe32(frame + 12, uint32_t(head.size() - net::kHeaderSize + n));
    PutLe32(frame + 40, uint32_t(kFirmwarePrefixSize + n));
    const uint64_t total = head.size() + n;

    bool abandoned = false;
    bool sent = net::SendOnConnection(connection, frame, size_t(total), [&](size_t done) {
        if (progress && !progress(done, total)) abandoned = true;
        return !abandoned;
    });
    if (!sent) {
        Log("Upgrade : %u, send failed", unsigned(id));
        if (abandoned) return UpgradeResult::Abandoned;
        ShowError(request, UpgradeResult::SendFailed);
        return UpgradeResult::SendFailed;
    }
    if (progress) progress(total, total);
    net::Query(connection, uint64_t(1) << net::kPropFirmwareBlock);

    // State 3 only while the record still belongs to the connection the image
    // went to: a device that already rebooted must not get back a record.
    bool marked = false;
    {
        store::Batch batch;
        if (store::ReadDword("", id, "Socket") == connection && store::KeyExists(store::RecordPath("", id)))
            marked = store::WriteDword("", id, "State", 3) == 1;
    }
    if (marked) net::Pages().NotifyDevice(id);
    return UpgradeResult::Sent;
}

}  // namespace jyt::devices
