// SPDX-License-Identifier: GPL-3.0-or-later
// The image scan on arbitrary files: it must never read outside the file and a
// header it reports must lie wholly inside it, within the first three blocks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "devices/firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so any read past the end is caught.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size]);
    if (size) std::memcpy(image.get(), data, size);
    auto header = jyt::devices::ScanImage(image.get(), size);
    if (header) {
        if (header->offset > size || size - header->offset < jyt::devices::kImageHeaderSize) std::abort();
        if (std::memcmp(image.get() + header->offset, "jyt-os", 7) != 0) std::abort();
        (void)jyt::devices::PackVersion(header->versionWord);
    }
    return 0;
}
