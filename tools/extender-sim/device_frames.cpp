// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/extender-sim/device_frames.h"

#include <algorithm>
#include <cstring>

namespace jyt::sim {

namespace {
// Builds the frames a device sends and takes apart those it receives. The builders for replies,
// sets and results lay out a payload and pass it to BuildFrame, which alone writes the header. On
// the way in, FrameStream gathers bytes through Append, and Next hands out whole frames that
// WalkRecords can split into views. Those views point into the frame, so they must not outlive it.
// Between calls the stream's buffer is empty or starts with this magic or a beginning of it.
const uint8_t kMagic[4] = {'C', '2', '6', '4'};
}

// The zero fill matters: header bytes 8-11 and 16-31 are not written here. A record with 4 data
// bytes makes a 16-byte payload and so a 48-byte frame.
Bytes BuildFrame(uint8_t byte4, uint8_t role, uint8_t seq, const Bytes& payload) {
    Bytes f(net::kHeaderSize + payload.size(), 0);
    std::memcpy(f.data(), kMagic, 4);
    f[4] = byte4;
    f[5] = net::kMarker;
    f[6] = seq;
    f[7] = DeviceByte7(role);
    PutLe32(&f[12], uint32_t(payload.size()));
    std::copy(payload.begin(), payload.end(), f.begin() + net::kHeaderSize);
    return f;
}

// The count takes one byte, so a payload can announce at most 255 records.
Bytes RecordsPayload(const std::vector<Record>& records, uint8_t byte3) {
    Bytes p(4, 0);
    p[0] = uint8_t(records.size());
    for (const Record& r : records) {
        // An offset, not a pointer, because the resize may move the buffer.
        size_t at = p.size();
        p.resize(at + 8 + r.data.size(), 0);
        p[at] = 0x43;
        p[at + 1] = 0x63;
        p[at + 2] = r.property;
        p[at + 3] = byte3;
        PutLe32(&p[at + 4], uint32_t(r.data.size()));
        std::copy(r.data.begin(), r.data.end(), p.begin() + at + 8);
    }
    return p;
}

Bytes BuildQueryReply(const std::vector<Record>& records, uint8_t role, uint8_t seq) {
    return BuildFrame(net::kXactQuery | 0x80, role, seq, RecordsPayload(records));
}

Bytes BuildDeviceSet(const std::vector<Record>& records, uint8_t role, uint8_t seq) {
    return BuildFrame(net::kXactSet, role, seq, RecordsPayload(records));
}

Bytes BuildSetResult(uint32_t code, uint8_t role, uint8_t seq) {
    Bytes p(4, 0);
    PutLe32(p.data(), code);  // record count 0 in the low byte
    p[0] = 0;
    return BuildFrame(net::kXactSet, role, seq, p);
}

Bytes BuildEchoRequest(uint8_t role, uint8_t seq) { return BuildFrame(net::kXactEcho, role, seq, {}); }

bool WalkRecords(const uint8_t* frame, size_t size, std::vector<RecordView>* out) {
    out->clear();
    // A bare header is valid and has no records; 33 to 35 bytes would cut the count field, so that
    // fails.
    if (size < 36) return size == net::kHeaderSize;
    size_t count = frame[32];
    size_t at = 36;
    for (size_t i = 0; i < count; ++i) {
        if (size - at < 8) return false;
        uint32_t n = Le32(frame + at + 4);
        // Subtracting from what is left, instead of adding n to at, cannot overflow however large
        // n is. Records found before a bad one stay in out.
        if (n > size - at - 8) return false;
        out->push_back({frame[at + 2], frame + at + 8, n});
        at += 8 + n;
    }
    return true;
}

void FrameStream::Append(const uint8_t* data, size_t n) {
    buf_.insert(buf_.end(), data, data + n);
    Resync(0);
}

// Drops everything before the first magic at or after from (keeping a tail
// that may be the start of a magic).
void FrameStream::Resync(size_t from) {
    size_t at = from;
    while (at + 4 <= buf_.size() && std::memcmp(&buf_[at], kMagic, 4) != 0) ++at;
    if (at + 4 > buf_.size()) {
        // Keep up to three bytes that may begin a magic.
        size_t keep = 0;
        // Example: "zC2" keeps "C2" and skips one byte, so the magic is still found when the next
        // piece brings "64".
        for (size_t k = std::min<size_t>(3, buf_.size() - std::min(from, buf_.size())); k > 0; --k) {
            if (std::memcmp(&buf_[buf_.size() - k], kMagic, k) == 0) { keep = k; break; }
        }
        at = buf_.size() - keep;
    }
    skipped_ += at;
    buf_.erase(buf_.begin(), buf_.begin() + at);
}

bool FrameStream::Next(Bytes* frame) {
    for (;;) {
        if (buf_.size() < net::kHeaderSize) return false;
        size_t total = size_t(Le32(&buf_[12])) + net::kHeaderSize;
        // Checked before waiting for the rest, or a damaged length would hold the stream up until
        // that many bytes had arrived.
        if (buf_[5] != net::kMarker || total > limit_) {
            // Starts at 1 to get past the magic of the refused frame; from 0 the same frame would
            // be found again without end.
            Resync(1);
            continue;
        }
        if (buf_.size() < total) return false;
        frame->assign(buf_.begin(), buf_.begin() + total);
        buf_.erase(buf_.begin(), buf_.begin() + total);
        Resync(0);
        return true;
    }
}

std::string Hex(const uint8_t* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

// Compares the whole byte, so a query reply's 0x83 gives "OTHER".
const char* XactName(uint8_t type) {
    switch (type) {
        case net::kXactQuery: return "QUERY";
        case net::kXactSet: return "SET";
        case net::kXactEcho: return "ECHO";
        case net::kXactAnnounce: return "ANNOUNCE";
        case net::kXactSetIp: return "SETIP";
        default: return "OTHER";
    }
}

}  // namespace jyt::sim
