// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/stream_reassembler.h"

#include <algorithm>
#include <cstring>

#include "net/frame.h"

namespace jyt::net {
namespace {

constexpr uint8_t kMagic[4] = {0x43, 0x32, 0x36, 0x34};
// Kept space above this is given back once nothing is buffered: a connection
// that once carried a large frame does not hold its memory for ever.
constexpr size_t kKeepCapacity = 4096;

}  // namespace

void StreamReassembler::Feed(const uint8_t* data, size_t n, const Handler& handler) {
    if (Buffered() == 0) {
        // Nothing kept: frames are handled straight from the receive, and only
        // the start of an incomplete frame is copied.
        const size_t used = Parse(data, n, handler);
        Keep(data + used, n - used);
        return;
    }
    while (n > 0) {
        // Move the kept bytes to the front, then append what fits.
        if (start_ > 0) {
            std::memmove(buf_.data(), buf_.data() + start_, fill_ - start_);
            fill_ -= start_;
            start_ = 0;
        }
        const size_t k = std::min(n, kCapacity - fill_);
        if (buf_.size() < fill_ + k) buf_.resize(std::min(kCapacity, std::max(fill_ + k, 2 * buf_.size())));
        std::memcpy(buf_.data() + fill_, data, k);
        fill_ += k;
        data += k;
        n -= k;
        start_ += Parse(buf_.data() + start_, fill_ - start_, handler);
    }
    if (Buffered() == 0) Keep(nullptr, 0);
}

void StreamReassembler::Keep(const uint8_t* data, size_t n) {
    start_ = 0;
    fill_ = n;
    if (n == 0 && buf_.capacity() > kKeepCapacity) {
        std::vector<uint8_t>().swap(buf_);
        return;
    }
    if (buf_.size() < n) buf_.resize(n);
    if (n) std::memmove(buf_.data(), data, n);
}

size_t StreamReassembler::Parse(const uint8_t* base, size_t total, const Handler& handler) {
    size_t used = 0;
    for (;;) {
        const uint8_t* p = base + used;
        const size_t have = total - used;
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
                return used + have - keep;
            }
            used += size_t(hit - p);
            continue;
        }
        if (have < 4) {
            if (have > 0 && std::memcmp(p, kMagic, have) != 0) {
                used += 1;
                continue;
            }
            return used;
        }
        if (have < kHeaderSize) return used;
        if (p[5] != kMarker) {  // rejected: look for the next frame after this magic
            used += 1;
            continue;
        }
        const uint64_t size = uint64_t(PayloadLength(p)) + kHeaderSize;
        if (size > kCapacity) {  // can never be held: discard and re-synchronise
            used += 1;
            continue;
        }
        if (have < size) return used;
        if (handler(p, size_t(size)) == 0) {
            used += 1;
            continue;
        }
        used += size_t(size);
    }
}

}  // namespace jyt::net
