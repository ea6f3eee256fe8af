// SPDX-License-Identifier: GPL-3.0-or-later
// Reassembly of the frames in a connection's byte stream.
//
// Every complete frame is handed to the handler exactly once and in order; a
// partial frame is kept until the rest arrives. Bytes that do not start a frame
// (junk, a frame the handler rejects, a frame too long for the buffer) are
// dropped up to the next "C264". Nothing is ever written past the buffer.
//
// Space is taken as frames need it: a frame that one receive holds whole is
// handled from that receive, and only the start of an incomplete frame is kept
// (growing up to kCapacity, so the largest frame still fits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace jyt::net {

class StreamReassembler {
public:
    static constexpr size_t kCapacity = 131070;  // twice the largest receive
    // Returns the frame's size when it handled the frame, 0 when it rejects it.
    using Handler = std::function<size_t(const uint8_t* frame, size_t size)>;

    // Takes the bytes of one receive and hands on every frame they complete.
    void Feed(const uint8_t* data, size_t n, const Handler& handler);
    // Bytes kept for the next receive.
    size_t Buffered() const { return fill_ - start_; }
    // Space held for kept bytes now.
    size_t HeldBytes() const { return buf_.capacity(); }

private:
    // Hands on the frames in [p, p + n); returns the bytes used up.
    size_t Parse(const uint8_t* p, size_t n, const Handler& handler);
    // Makes the n bytes at data (outside buf_) the only kept ones.
    void Keep(const uint8_t* data, size_t n);

    std::vector<uint8_t> buf_;
    size_t start_ = 0;  // first kept byte
    size_t fill_ = 0;   // end of the kept bytes
};

}  // namespace jyt::net
