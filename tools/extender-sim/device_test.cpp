// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <cstring>

#include "net/properties.h"
#include "tools/extender-sim/device.h"

using namespace jyt::sim;
using namespace jyt::net;

namespace {

// Checks the byte layouts and state changes of a simulated device, without sockets. Several tests
// start from this one receiver, whose values differ from each other so that a swapped field shows
// up. It is filled through SetDeviceKey, so the key parser is exercised as well. The tests then
// follow a device's life: announce, answer queries, apply sets, reassemble a stream, reject bad
// settings and take firmware.
DeviceConfig Receiver() {
    DeviceConfig c;
    std::string error;
    for (auto [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"mac", "02:4a:59:12:34:56"}, {"name", "Lobby"}, {"serial", "S-1"}, {"model", "M-1"},
             {"fw", "2.1.4.3"}, {"vid", "0x1234"}, {"pid", "0x5678"}, {"channel", "3"}, {"vga", "7"},
             {"hdmi", "2"}, {"monitor", "1"}, {"monitor-name", "Panel"}, {"width", "1920"}, {"height", "-2"}}) {
        EXPECT_TRUE(SetDeviceKey(&c, k, v, &error)) << error;
    }
    return c;
}

// Offsets are counted from the start of the payload, which begins at byte 32 of the frame; 148
// payload bytes plus that header give 180.
TEST(ExtenderSimDevice, AnnounceCarriesEveryFieldAtItsOffset) {
    DeviceModel m(Receiver());
    EXPECT_EQ(m.StationId(), 0x123456u);
    // On a little-endian machine this number lies in memory as C0 A8 01 0A, which is the byte
    // order expected at payload offset 12.
    uint32_t addr = 0x0A01A8C0;  // 192.168.1.10 in network order
    Bytes f = m.BuildAnnounce(addr, 28888, 9);
    ASSERT_EQ(f.size(), 180u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{'C', '2', '6', '4', 0x07, 0x20, 9, 0x11}));
    EXPECT_EQ(Le32(&f[12]), 148u);
    const uint8_t* p = &f[32];
    // The channel (3) leads the payload, followed at bytes 2 and 3 by the vga (7) and hdmi (2)
    // values.
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[2], 7);
    EXPECT_EQ(p[3], 2);
    EXPECT_EQ(Bytes(p + 4, p + 10), (Bytes{0x02, 0x4a, 0x59, 0x12, 0x34, 0x56}));
    EXPECT_EQ(Bytes(p + 12, p + 16), (Bytes{192, 168, 1, 10}));
    EXPECT_EQ(Le32(p + 16), 28888u);
    EXPECT_EQ(Le32(p + 32), 0x03041002u);
    EXPECT_EQ(Le32(p + 44), 0x1234u);
    EXPECT_EQ(Le32(p + 48), 0x5678u);
    EXPECT_EQ(GetField(p + 52, 32), "M-1");
    EXPECT_EQ(GetField(p + 84, 32), "S-1");
    EXPECT_EQ(GetField(p + 116, 32), "Lobby");

    // Byte 7 combines the role with 0x10, so a transmitter gives 0x12 where the receiver above
    // gave 0x11.
    DeviceConfig tx = Receiver();
    tx.role = 2;
    EXPECT_EQ(DeviceModel(tx).BuildAnnounce(0, 0, 0)[7], 0x12);
}

TEST(ExtenderSimDevice, QueryReplyLayouts) {
    DeviceModel m(Receiver());
    // The opening queries of a connection: identity comes first, once.
    auto first = m.AnswerQuery(0x42000060, true);
    std::vector<uint8_t> props;
    for (auto& r : first) props.push_back(r.property);
    EXPECT_EQ(props, (std::vector<uint8_t>{23, 5, 6, 25, 30}));
    // Bits 24 and 27, and no longer the first reply, so just the two records asked for come back.
    EXPECT_EQ(m.AnswerQuery(0x09000000, false).size(), 2u);

    // Only the leading bytes are compared, with the full size checked apart. In the geometry case,
    // width 1920 is 0x0780 and goes out as 80 07, while height -2 becomes FE FF in two's
    // complement.
    struct Case {
        uint8_t property;
        Bytes expected;  // leading bytes of the data
        size_t size;
    } cases[] = {
        {kPropIdentity, {0x02, 0x4a, 0x59, 0x12, 0x34, 0x56}, 6},
        {kPropMonitorStatus, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 'P', 'a', 'n', 'e', 'l', 0}, 44},
        {kPropDisplayGeometry, {0x80, 0x07, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 60}, 24},
        {kPropControlMode, {0, 0, 0, 0}, 4},
        {kPropChannelIds, {7, 2, 0, 0, 3, 0, 0, 0}, 8},
        {kPropAudioMode, {0, 0, 0, 0}, 4},
        {kPropIdentify, {0, 0, 0, 0, 0}, 32},
        {kPropDeviceNames, {'M', '-', '1', 0}, 96},
        {kPropWallTile, {0, 0, 0, 0}, 56},
        {kPropCanvasWindow, {0, 0, 0, 0}, 48},
    };
    for (const Case& c : cases) {
        Bytes d = m.PropertyData(c.property);
        // ASSERT rather than EXPECT: it leaves the test on a wrong size, so the next line cannot
        // read past the end of data that is too short.
        ASSERT_EQ(d.size(), c.size) << int(c.property);
        EXPECT_EQ(Bytes(d.begin(), d.begin() + c.expected.size()), c.expected) << int(c.property);
    }
    EXPECT_TRUE(m.PropertyData(7).empty());
    EXPECT_EQ(GetField(&m.PropertyData(kPropDeviceNames)[32], 32), "S-1");
    EXPECT_EQ(GetField(&m.PropertyData(kPropDeviceNames)[64], 32), "Lobby");

    // The length field 0x10 is 4 bytes of count, 8 of record header and 4 of data. Byte 4 is 0x83,
    // the query type with the answer flag, and 0x1b is property 27.
    Bytes reply = BuildQueryReply(m.AnswerQuery(1ull << kPropAudioMode, false), 1, 5);
    EXPECT_EQ(Hex(reply), "43323634832005110000000010000000" "00000000000000000000000000000000"
                          "01000000" "43631b0004000000" "00000000");
}

// Each property is written with ApplySet and read back with PropertyData, which must return the
// same bytes.
TEST(ExtenderSimDevice, SetsChangeWhatLaterQueriesReport) {
    DeviceModel m(Receiver());
    Bytes names(96, 0);
    PutField(&names[0], 32, "Model X");
    PutField(&names[32], 32, "Serial Y");
    PutField(&names[64], 32, "Stage left");
    Bytes tile(56, 0);
    tile[0] = 0x21;
    PutField(&tile[16], 32, "Wall A");
    tile[52] = 2, tile[53] = 3, tile[54] = 4;
    Bytes window(48, 0);
    window[0] = 100, window[32] = 50;
    Bytes geometry(24, 0);
    // Width 0x0F00 is 3840 and byte 4 is a bezel. Byte 23 is the last of the bytes the device
    // merely stores, so it shows that the whole block is kept.
    geometry[0] = 0x00, geometry[1] = 0x0F, geometry[4] = 12, geometry[23] = 9;
    Bytes identify(32, 0);
    identify[0] = 1;
    PutField(&identify[4], 28, "1193046");
    struct Case {
        uint8_t property;
        Bytes data;
        Bytes reported;  // what a QUERY of the property then returns
    } cases[] = {
        {kPropDeviceNames, names, names},
        {kPropChannelIds, {0, 2, 0, 0, 5, 0, 0, 0}, {0, 2, 0, 0, 5, 0, 0, 0}},
        {kPropControlMode, {5, 0, 0, 0}, {5, 0, 0, 0}},
        {kPropAudioMode, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {kPropIdentify, identify, identify},
        {kPropWallTile, tile, tile},
        {kPropCanvasWindow, window, window},
        {kPropDisplayGeometry, geometry, geometry},
    };
    // The cases share one model and their changes add up; the channel of 5 checked after the loop
    // comes from the second case.
    for (const Case& c : cases) {
        std::string note;
        EXPECT_EQ(m.ApplySet(c.property, c.data.data(), c.data.size(), &note), DeviceModel::Effect::None);
        EXPECT_EQ(m.PropertyData(c.property), c.reported) << int(c.property) << " " << note;
    }
    EXPECT_EQ(m.State().channel, 5);
    EXPECT_EQ(m.BuildAnnounce(0, 0, 0)[32], 5);  // a new channel is announced too

    // Short records change nothing.
    std::string note;
    // One byte less than the three 32-byte fields need, so the record is refused as a whole and
    // the note says so.
    m.ApplySet(kPropDeviceNames, names.data(), 95, &note);
    EXPECT_NE(note.find("ignored"), std::string::npos);

    // The first byte of the restart property selects the effect: 0 restarts, 1 resets to factory
    // settings.
    uint8_t reboot[4] = {0, 0, 0, 0}, reset[4] = {1, 0, 0, 0};
    EXPECT_EQ(m.ApplySet(kPropRestart, reboot, 4, &note), DeviceModel::Effect::Restart);
    EXPECT_EQ(m.ApplySet(kPropRestart, reset, 4, &note), DeviceModel::Effect::FactoryReset);
    // ApplySet reports the reset as an effect and leaves carrying it out to the caller. Name and
    // channel then return to the values the model was constructed with.
    m.FactoryReset();
    EXPECT_EQ(m.State().name, "Lobby");
    EXPECT_EQ(m.State().channel, 3);
}

TEST(ExtenderSimDevice, FrameStreamHandsOutEachFrameOnceAndResynchronises) {
    Bytes a = BuildQueryReply({{kPropAudioMode, {1, 0, 0, 0}}}, 1, 1);  // 44 bytes
    Bytes b = BuildEchoRequest(1, 2);
    EXPECT_EQ(Hex(Bytes(b.begin() + 4, b.begin() + 8)), "06200211");
    Bytes bad = a;
    bad[5] = 0x21;
    Bytes huge = a;
    // A length of 1 GiB is far over the stream's 4096-byte limit, so the frame must be dropped at
    // once rather than waited for.
    PutLe32(&huge[12], 1u << 30);
    struct Case {
        const char* name;
        std::vector<Bytes> pieces;
        std::vector<Bytes> frames;
    } cases[] = {
        {"split 20 + 24", {Bytes(a.begin(), a.begin() + 20), Bytes(a.begin() + 20, a.end())}, {a}},
        {"two in one", {[&] { Bytes t = a; t.insert(t.end(), b.begin(), b.end()); return t; }()}, {a, b}},
        {"junk before", {{'x', 'C', '2', 'y'}, a}, {a}},
        {"magic cut over pieces", {{'z', 'C', '2'}, Bytes(a.begin() + 2, a.end())}, {a}},
        {"bad marker skipped", {bad, b}, {b}},
        {"oversize skipped", {huge, b}, {b}},
    };
    for (const Case& c : cases) {
        // A new stream for each case, so leftovers of one cannot help or disturb the next.
        FrameStream s(4096);
        std::vector<Bytes> got;
        Bytes f;
        // Frames are drained after every piece, as a socket reader would do. A first piece of 20
        // bytes is shorter than a header and yields nothing yet.
        for (const Bytes& piece : c.pieces) {
            s.Append(piece.data(), piece.size());
            while (s.Next(&f)) got.push_back(f);
        }
        EXPECT_EQ(got, c.frames) << c.name;
    }
}

TEST(ExtenderSimDevice, ConfigValuesAreChecked) {
    DeviceConfig c;
    std::string error;
    uint32_t bits = 0;
    EXPECT_TRUE(ParseMisbehave("split+garbage", &bits));
    EXPECT_EQ(bits, uint32_t(kSplit | kGarbage));
    // The same variable is reused on purpose: the result must hold just the new bits, 128 + 256 +
    // 512 = 896, with nothing left of the earlier 18.
    EXPECT_TRUE(ParseMisbehave("keepold+noreturn+slowread", &bits));
    EXPECT_EQ(bits, uint32_t(kKeepOld | kNoReturn | kSlowRead));
    EXPECT_FALSE(ParseMisbehave("split+loud", &bits));
    uint32_t word = 0;
    EXPECT_TRUE(ParseFirmware("2.1.4.3", &word));
    EXPECT_EQ(word, 0x03041002u);
    // The second number sits in four bits from bit 12, so 15 is its largest value; 16 would run
    // into the third number at bit 16.
    EXPECT_FALSE(ParseFirmware("2.16.4.3", &word));
    // One value of each bad kind: a MAC of five bytes, a channel above 255, a width above the
    // signed 16-bit maximum of 32767, an unknown role and an unknown key.
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"mac", "02:4a:59:12:34"}, {"channel", "256"}, {"width", "40000"}, {"role", "hub"}, {"colour", "red"}}) {
        EXPECT_FALSE(SetDeviceKey(&c, k, v, &error)) << k;
    }
    // Names longer than a field are cut on a character boundary.
    uint8_t field[8];
    // The text is 8 bytes and the field has room for 7 plus the NUL. Cutting at 7 would split the
    // second two-byte character, so 6 bytes remain.
    PutField(field, sizeof field, "abcd\xc3\xa9\xc3\xa9");
    EXPECT_EQ(GetField(field, sizeof field), "abcd\xc3\xa9");
}

}  // namespace

TEST(DeviceModel, AcceptsAWholeFirmwareBlockAndTakesItsVersion) {
    DeviceModel m(DeviceConfig{});
    // Builds a block: the declared length in bytes 4-6, then the image from byte 8. The image
    // starts with its name and has the version word at its offset 24, so size must be at least 28.
    auto block = [](uint32_t declared, size_t size, bool named) {
        Bytes d(8 + size, 0);
        d[4] = uint8_t(declared), d[5] = uint8_t(declared >> 8), d[6] = uint8_t(declared >> 16);
        if (named && size >= 64) std::memcpy(&d[8], "jyt-os", 7);
        d[8 + 24] = 0x02, d[8 + 25] = 0x10, d[8 + 26] = 0x05, d[8 + 27] = 0x03;  // 0x03051002
        return d;
    };
    std::string note;
    Bytes cut = block(200, 100, true);      // fewer bytes than declared
    Bytes nameless = block(100, 100, false);
    Bytes good = block(100, 100, true);
    // Both bad blocks go first, so the version check after them proves that neither left a trace.
    EXPECT_EQ(m.ApplySet(kPropFirmwareBlock, cut.data(), cut.size(), &note), DeviceModel::Effect::None);
    EXPECT_EQ(m.ApplySet(kPropFirmwareBlock, nameless.data(), nameless.size(), &note), DeviceModel::Effect::None);
    EXPECT_EQ(m.State().firmware, 0x03041002u);
    EXPECT_EQ(m.ApplySet(kPropFirmwareBlock, good.data(), good.size(), &note), DeviceModel::Effect::Restart);
    EXPECT_EQ(m.State().firmware, 0x03051002u);
    // FactoryReset copies the initial settings back, so the new version has to be stored in those
    // too.
    m.FactoryReset();  // the new firmware stays
    EXPECT_EQ(m.State().firmware, 0x03051002u);

    // Devices that take the image but keep their version, or never return.
    DeviceConfig keep, gone;
    keep.misbehave = kKeepOld;
    gone.misbehave = kNoReturn;
    DeviceModel k(keep), g(gone);
    // Restart is still reported although the version stays the same; the caller cannot tell from
    // the effect alone that the update did not take.
    EXPECT_EQ(k.ApplySet(kPropFirmwareBlock, good.data(), good.size(), &note), DeviceModel::Effect::Restart);
    EXPECT_EQ(k.State().firmware, 0x03041002u);
    EXPECT_EQ(g.ApplySet(kPropFirmwareBlock, good.data(), good.size(), &note), DeviceModel::Effect::Vanish);
}
