#include "net/stream_reassembler.h"

#include <algorithm>
#include <cstring>

#include "net/frame.h"

namespace jyt::net {
namespace {

constexpr uint8_t kMagic[4] = {0x43, 0x32, 0x36, 0x34};

}  // namespace

StreamReassembler::StreamReassembler() : buf_(kCapacity, 0) {}

void StreamReassembler::Feed(const uint8_t* data, size_t n, const Handler& handler) {
    while (n > 0) {
        // Move the kept bytes to the front, then append what fits.
        if (start_ > 0) {
            std::memmove(buf_.data(), buf_.data() + start_, fill_ - start_);
            fill_ -= start_;
            start_ = 0;
        }
        const size_t k = std::min(n, kCapacity - fill_);
        std::memcpy(buf_.data() + fill_, data, k);
        fill_ += k;
        data += k;
        n -= k;
        Parse(handler);
    }
}

void StreamReassembler::Parse(const Handler& handler) {
    for (;;) {
        const uint8_t* p = buf_.data() + start_;
        const size_t have = fill_ - start_;
        // Find the start of a frame; keep a tail that may be the beginning of the magic.
        if (have >= 4 && std::memcmp(p, kMagic, 4) != 0) {
            const uint8_t* hit = nullptr;
            for (size_t i = 1; i + 4 <= have; ++i) {
                if (p[i] == kMagic[0] && std::memcmp(p + i, kMagic, 4) == 0) {
                    hit = p + i;
                    break;
                }
            }
            if (!hit) {
                size_t keep = 0;
                for (size_t t = 3; t > 0; --t) {
                    if (std::memcmp(p + have - t, kMagic, t) == 0) {
                        keep = t;
                        break;
                    }
                }
                Drop(have - keep);
                return;
            }
            Drop(size_t(hit - p));
            continue;
        }
        if (have < 4) {
            if (have > 0 && std::memcmp(p, kMagic, have) != 0) Drop(1);
            else return;
            continue;
        }
        if (have < kHeaderSize) return;
        if (p[5] != kMarker) {  // rejected: look for the next frame after this magic
            Drop(1);
            continue;
        }
        const uint64_t size = uint64_t(PayloadLength(p)) + kHeaderSize;
        if (size > kCapacity) {  // can never be held: discard and re-synchronise
            Drop(1);
            continue;
        }
        if (have < size) return;
        if (handler(p, size_t(size)) == 0) {
            Drop(1);
            continue;
        }
        Drop(size_t(size));
    }
}

}  // namespace jyt::net
