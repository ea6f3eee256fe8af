// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/stream_reassembler.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/frame.h"

using namespace jyt::net;
using Bytes = std::vector<uint8_t>;

namespace {

// A received-style frame: magic, marker, type, payload of n bytes tagged with tag.
Bytes Frame(uint8_t tag, size_t n = 12) {
    // The header takes 32 bytes and the payload n, so a default frame is 44 bytes long. The cut
    // points and sizes in the tests below rely on that number.
    Bytes f(32 + n, 0);
    f[0] = 0x43, f[1] = 0x32, f[2] = 0x36, f[3] = 0x34;
    f[4] = kXactQuery, f[5] = kMarker;
    // The payload length is stored low byte first: n = 300 (0x012C) gives 0x2C, 0x01, 0x00. Byte
    // 15 stays zero, so n must stay below 2^24.
    f[12] = uint8_t(n), f[13] = uint8_t(n >> 8), f[14] = uint8_t(n >> 16);
    // Offset 16 lies inside the 32-byte header, so a frame with n = 0 carries a tag too.
    f[16] = tag;
    return f;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

// Feeds the receives one by one and returns the tags of the frames handed on.
struct Stream {
    StreamReassembler r;
    std::vector<int> tags;
    // The return value tells the reassembler what became of the frame: its full size accepts it,
    // while 0 refuses it, as the resync test does for tag 8.
    size_t Handle(const uint8_t* f, size_t size) {
        tags.push_back(f[16]);
        return size;
    }
    void Feed(const Bytes& b) {
        r.Feed(b.data(), b.size(), [&](const uint8_t* f, size_t n) { return Handle(f, n); });
    }
};

}  // namespace

// The range is half-open, so Part(a, 0, 20) and Part(a, 20, 44) join up to a again. The end must
// not exceed f.size().
static Bytes Part(const Bytes& f, size_t from, size_t to) { return Bytes(f.begin() + from, f.begin() + to); }

TEST(Reassembler, EveryFrameOnceAndInOrder) {
    const Bytes a = Frame(1), b = Frame(2), c = Frame(3, 0);
    struct Case {
        const char* name;
        std::vector<Bytes> receives;
        std::vector<size_t> handledAfter;  // frames handed on after each receive
        std::vector<int> tags;             // in this order
    } cases[] = {
        {"split 20 + 24", {Part(a, 0, 20), Part(a, 20, 44)}, {0, 1}, {1}},
        {"two in one receive", {Cat({a, b})}, {2}, {1, 2}},
        {"tail of one and start of the next",
         {Part(a, 0, 10), Cat({Part(a, 10, 44), Part(b, 0, 3)}), Part(b, 3, 44)}, {0, 1, 2}, {1, 2}},
        {"magic in the last bytes of a receive", {Cat({a, Part(b, 0, 4)}), Part(b, 4, 44)}, {1, 2}, {1, 2}},
        {"junk before a frame", {Cat({Bytes{1, 2, 3, 0x43, 0x32}, a})}, {1}, {1}},
        {"frame after junk of the previous receive",
         {Bytes{9, 9, 9}, Cat({Bytes{7}, a, Part(b, 0, 33)}), Part(b, 33, 44)}, {0, 1, 2}, {1, 2}},
        {"magic cut over two receives", {Cat({Bytes{5, 5}, Part(a, 0, 2)}), Part(a, 2, 44)}, {0, 1}, {1}},
        {"header-only frame between two", {Cat({a, c, b})}, {3}, {1, 3, 2}},
    };
    for (const auto& k : cases) {
        Stream run;
        for (size_t i = 0; i < k.receives.size(); ++i) {
            run.Feed(k.receives[i]);
            // Counting after each receive catches a frame that is handed on late, which the final
            // tag list alone would not show.
            EXPECT_EQ(run.tags.size(), k.handledAfter[i]) << k.name << ", receive " << i;
        }
        EXPECT_EQ(run.tags, k.tags) << k.name;
        EXPECT_EQ(run.r.Buffered(), 0u) << k.name;
    }
}

TEST(Reassembler, ByteByByteStream) {
    Stream run;
    // The stray 0x43 equals the first magic byte and stands right before a real magic, so the
    // search must start again at the second 0x43 or frame 2 is lost.
    const Bytes s = Cat({Frame(1), Bytes{0, 0x43}, Frame(2, 300), Frame(3)});
    for (uint8_t x : s) run.Feed(Bytes{x});
    EXPECT_EQ(run.tags, (std::vector<int>{1, 2, 3}));
}

TEST(Reassembler, RejectedFramesResyncOnTheNextMagic) {
    Bytes bad = Frame(9);
    bad[5] = 0x21;  // wrong marker byte
    Bytes refused = Frame(8);
    Stream run;
    // The handler refuses tag 8; the frames after each bad one still arrive.
    run.r.Feed(Cat({bad, Frame(1), refused, Frame(2)}).data(), 4 * 44, [&](const uint8_t* f, size_t n) {
        // Returning 0 refuses a frame whose header is well formed, so this takes another path than
        // the wrong marker byte of the first frame.
        if (f[16] == 8) return size_t(0);
        return run.Handle(f, n);
    });
    EXPECT_EQ(run.tags, (std::vector<int>{1, 2}));
}

TEST(Reassembler, OverlongFrameIsDiscardedWithoutOverrun) {
    Bytes huge = Frame(7);
    // Adding the 32 header bytes in 32-bit arithmetic would wrap to 31, and a size check done that
    // way would let this frame pass.
    huge[12] = 0xFF, huge[13] = 0xFF, huge[14] = 0xFF, huge[15] = 0xFF;  // 4 GiB
    Bytes justTooLong = Frame(6);
    // One payload byte more than fits: header and payload together come to kCapacity + 1.
    const uint32_t n = StreamReassembler::kCapacity - 32 + 1;
    justTooLong[12] = uint8_t(n), justTooLong[13] = uint8_t(n >> 8), justTooLong[14] = uint8_t(n >> 16);
    Stream run;
    run.Feed(Cat({huge, justTooLong}));
    // The filler holds no 0x43, so no frame can seem to start in it, and frame 1 must be found
    // right behind it.
    Bytes filler(65535, 0xAA);  // more than the buffer holds in all
    for (int i = 0; i < 3; ++i) run.Feed(filler);
    run.Feed(Frame(1));
    const Bytes biggest = Frame(2, StreamReassembler::kCapacity - 32);  // fits exactly
    run.Feed(Part(biggest, 0, 65535));
    run.Feed(Part(biggest, 65535, biggest.size()));
    EXPECT_EQ(run.tags, (std::vector<int>{1, 2}));
    EXPECT_EQ(run.r.Buffered(), 0u);
}

TEST(Reassembler, HoldsSpaceOnlyForIncompleteFrames) {
    Stream run;
    EXPECT_EQ(run.r.HeldBytes(), 0u) << "nothing is taken before a frame needs it";
    run.Feed(Cat({Frame(1, 300), Frame(2, 300)}));  // whole frames: handled in place
    EXPECT_EQ(run.r.HeldBytes(), 0u);
    const Bytes f = Frame(3, 500);
    // These 100 of 532 bytes include the whole header, so the frame's length is already known
    // while its payload is still incomplete.
    run.Feed(Part(f, 0, 100));
    EXPECT_EQ(run.r.Buffered(), 100u);
    EXPECT_LE(run.r.HeldBytes(), 4096u) << "a small frame's start takes little";
    run.Feed(Part(f, 100, f.size()));
    // The largest frame is still taken whole, and its space given back after it.
    const Bytes biggest = Frame(4, StreamReassembler::kCapacity - 32);
    for (size_t at = 0; at < biggest.size(); at += 1460)
        run.Feed(Part(biggest, at, std::min(biggest.size(), at + 1460)));
    EXPECT_EQ(run.tags, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(run.r.Buffered(), 0u);
    EXPECT_LE(run.r.HeldBytes(), 4096u);
}
