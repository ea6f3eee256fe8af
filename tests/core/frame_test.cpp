// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/connections.h"

using namespace jyt;
using namespace jyt::net;
using Bytes = std::vector<uint8_t>;

namespace {

// A frame as text of hex bytes, for readable expectations.
std::string Hex(const Bytes& b, size_t from = 0, size_t to = SIZE_MAX) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    // The end is limited by the size of b as well, so the default of SIZE_MAX means up to the last
    // byte.
    for (size_t i = from; i < b.size() && i < to; ++i) {
        if (!s.empty()) s += ' ';
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

const std::string kZero16 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

}  // namespace

TEST(Frame, QueryIsByteExact) {
    // The counter is shared by the whole process, so a test that compares byte 6 has to set it
    // first.
    ResetSequenceForTest(0x7A);
    const Bytes f = BuildQuery(0x42000060);
    ASSERT_EQ(f.size(), 44u);
    // Byte 4 is the type, 5 the marker, 6 the sequence number, and 12 starts the payload length:
    // 0x0C = 12, which with the header makes 44.
    EXPECT_EQ(Hex(f, 0, 16), "43 32 36 34 03 20 7A 14 00 00 00 00 0C 00 00 00");
    EXPECT_EQ(Hex(f, 16, 32), kZero16);
    // The mask follows as 64 bits, little-endian; 0x42000060 has bits 5, 6, 25 and 30 set.
    EXPECT_EQ(Hex(f, 32), "04 00 00 00 60 00 00 42 00 00 00 00");
}

TEST(Frame, QueryMaskLengthByte) {
    // The expected values fit the number of mask bytes up to the highest set bit: bit 6 needs 1,
    // bit 24 needs 4, bit 63 needs 8.
    struct Case {
        uint64_t mask;
        uint8_t byte32;
    } cases[] = {
        {1ull << 24, 4},                 // control mode only
        {1ull << 24 | 1ull << 30, 4},    // with the wall tile
        {1ull << 5 | 1ull << 6, 1},      // monitor status and geometry
        {0x40, 1},                       // geometry
        {0x42000060, 4},
        {0x80000000, 4},                 // canvas window
        {0x09000000, 4},
        {1ull << 63, 8},
    };
    for (const auto& c : cases) {
        const Bytes f = BuildQuery(c.mask);
        EXPECT_EQ(f[32], c.byte32) << std::hex << c.mask;
    }
}

TEST(Frame, SetCarriesRoleAndOneRecord) {
    ResetSequenceForTest(5);
    const uint8_t data[8] = {0, 2, 0, 0, 5, 0, 0, 0};
    const Bytes rx = BuildSet(model::Role::Receiver, 25, data, sizeof data);
    ASSERT_EQ(rx.size(), 52u);
    // Length 0x14 = 20: 4 bytes of count, 8 of record header and 8 of data. The role is the high
    // half of byte 7, here 1.
    EXPECT_EQ(Hex(rx, 0, 16), "43 32 36 34 04 20 05 14 00 00 00 00 14 00 00 00");
    EXPECT_EQ(Hex(rx, 16, 32), kZero16);
    EXPECT_EQ(Hex(rx, 32), "01 00 00 00 43 63 19 01 08 00 00 00 00 02 00 00 05 00 00 00");
    EXPECT_EQ(BuildSet(model::Role::Transmitter, 25, data, sizeof data)[7], 0x24);
    EXPECT_EQ(BuildSet(model::Role::Unknown, 25, data, sizeof data)[7], 0x04);  // record without Role
    // With no data the record header is still sent: 32 + 4 + 8 = 44.
    EXPECT_EQ(BuildSet(model::Role::Receiver, 24, data, 0).size(), 44u);
}

TEST(Frame, RestartIdentifyAndAddressAssignment) {
    ResetSequenceForTest(0);
    const Bytes r = BuildRestart(model::Role::Transmitter, 1);
    ASSERT_EQ(r.size(), 48u);
    EXPECT_EQ(Hex(r, 4, 16), "04 20 00 24 00 00 00 00 10 00 00 00");
    EXPECT_EQ(Hex(r, 32), "01 00 00 00 43 63 13 00 04 00 00 00 01 00 00 00");

    // The record data is 32 bytes: a 4-byte flag, then the StationID as decimal text, "1193046"
    // being 31 31 39 33 30 34 36, padded with zeros.
    const Bytes id = BuildIdentify(model::Role::Receiver, true, 1193046);
    ASSERT_EQ(id.size(), 76u);
    EXPECT_EQ(Hex(id, 4, 16), "04 20 01 14 00 00 00 00 2C 00 00 00");
    EXPECT_EQ(Hex(id, 32, 52),
              "01 00 00 00 43 63 1C 00 20 00 00 00 01 00 00 00 31 31 39 33");
    EXPECT_EQ(Hex(id, 52), "30 34 36 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

    const uint8_t mac[6] = {0x00, 0x1C, 0x91, 0x12, 0x34, 0x56};
    const uint8_t ip[4] = {192, 168, 1, 23};
    uint32_t address;
    // Copying the bytes keeps the address in network order on any host, so it must appear in the
    // frame as C0 A8 01 17.
    memcpy(&address, ip, 4);
    const Bytes a = BuildAddressAssignment(mac, address);
    ASSERT_EQ(a.size(), 68u);
    // Sequence number 2, as the restart and the identify frame above used up 0 and 1.
    EXPECT_EQ(Hex(a, 4, 16), "08 20 02 14 00 00 00 00 24 00 00 00");
    EXPECT_EQ(Hex(a, 32, 44), "01 00 00 00 43 63 16 00 18 00 00 00");
    EXPECT_EQ(Hex(a, 44), "00 01 00 00 00 1C 91 12 34 56 00 00 C0 A8 01 17 D8 70 00 00 00 00 00 00");
}

TEST(Frame, EchoAnswerSetsAnswerFlagAndKeepsHeader) {
    Bytes h(32);
    // Neighbouring bytes all differ, so a byte that was moved or dropped shows up in the
    // comparison.
    for (size_t i = 0; i < 32; ++i) h[i] = uint8_t(0xA0 + i);
    h[0] = 0x43, h[1] = 0x32, h[2] = 0x36, h[3] = 0x34;
    h[4] = 0x06, h[5] = 0x20, h[6] = 0x7A, h[7] = 0x11;
    const Bytes a = BuildEchoAnswer(h.data());
    ASSERT_EQ(a.size(), 32u);
    EXPECT_EQ(Hex(a, 4, 8), "86 20 7A 14");
    EXPECT_EQ(Hex(a, 0, 4), Hex(h, 0, 4));
    EXPECT_EQ(Hex(a, 8), Hex(h, 8));
    h[7] = 0xFF;  // reserved bits 27 and 31 are copied through
    // Byte 7 holds bits 24 to 31, so the two reserved bits are 0x08 and 0x80: 0x14 | 0x88 = 0x9C.
    EXPECT_EQ(BuildEchoAnswer(h.data())[7], 0x9C);
}

TEST(Frame, SequenceWrapsAndSurvivesThreads) {
    ResetSequenceForTest(0);
    for (int i = 0; i < 256; ++i) BuildQuery(1);
    EXPECT_EQ(BuildQuery(1)[6], 0);  // the 257th frame
    ResetSequenceForTest(0);
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([] {
            for (int i = 0; i < 1000; ++i) NextSequence();
        });
    for (auto& t : ts) t.join();
    // The numbers 0 to 3999 are used up, so the next is 4000, which is 160 in one byte. An
    // increment lost between threads would give a smaller count.
    EXPECT_EQ(NextSequence(), uint8_t(4000 % 256));  // no lost increments
}

TEST(Frame, ReceivedHeaderFields) {
    Bytes f = BuildQuery(0x40);
    EXPECT_TRUE(HasMagic(f.data()));
    EXPECT_EQ(PayloadLength(f.data()), 12u);
    // An answer has 0x80 set in its type, and the type must be recognised without it.
    EXPECT_EQ(XactTypeOf(ControlWord(f.data()) | 0x80), kXactQuery);
    f[4] = 0x17;
    f[7] = 0x02;
    // The sender's role is read from the low half of byte 7, while the frames built here put the
    // receiver's role in the high half.
    EXPECT_EQ(SenderRoleOf(ControlWord(f.data())), 2u);
    f[3] = 0x35;
    EXPECT_FALSE(HasMagic(f.data()));
}

TEST(Connections, NumbersAreNeverReusedAndEndedSendsNothing) {
    std::vector<Bytes> got;
    const uint32_t a = AddTestConnection([&](const uint8_t* d, size_t n) { got.emplace_back(d, d + n); });
    const uint8_t x[3] = {1, 2, 3};
    EXPECT_TRUE(SendOnConnection(a, x, 3));
    EndTestConnection(a);
    EXPECT_FALSE(SendOnConnection(a, x, 3));
    // 0 is never a connection, which is why a record without a Socket sends nothing.
    EXPECT_FALSE(SendOnConnection(0, x, 3));
    const uint32_t b = AddTestConnection([](const uint8_t*, size_t) {});
    // Records store connection numbers, so a reused one could send a frame meant for one device to
    // another.
    EXPECT_GT(b, a);
    EXPECT_FALSE(SendOnConnection(b + 1000, x, 3));
    EndTestConnection(b);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Bytes(x, x + 3));
}
