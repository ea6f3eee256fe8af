// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/frame_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/connections.h"
#include "net/frame.h"
#include "common/log.h"
#include "event_recorder.h"
#include "net/properties.h"
#include "model/device_record.h"
#include "store/store.h"
#include "temp_store.h"

using namespace jyt;
using namespace jyt::net;
using Bytes = std::vector<uint8_t>;

namespace {

// The payload alone; DeviceFrame puts the 8-byte record header in front of it, so tests list only
// what they mean to send.
struct Record {
    uint8_t property;
    Bytes data;
};

// A frame as a device sends it: the given type, then the records.
Bytes DeviceFrame(uint8_t type, const std::vector<Record>& records) {
    // The 32-byte header plus the 4-byte count at offset 32, so the first record starts at offset
    // 36.
    Bytes f(36, 0);
    f[0] = 0x43, f[1] = 0x32, f[2] = 0x36, f[3] = 0x34;
    f[4] = type, f[5] = kMarker, f[7] = 0x11;
    f[32] = uint8_t(records.size());
    for (const auto& r : records) {
        const uint32_t n = uint32_t(r.data.size());
        // The record length is little-endian in the last four bytes: 24 bytes of data give 24, 0,
        // 0, 0.
        const uint8_t h[8] = {0x43, 0x63, r.property, 0, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        f.insert(f.end(), h, h + 8);
        f.insert(f.end(), r.data.begin(), r.data.end());
    }
    // The length starts counting at byte 32, so it includes the count field but not the header:
    // one record with 4 bytes of data gives 48 - 32 = 16.
    const uint32_t len = uint32_t(f.size() - 32);
    f[12] = uint8_t(len), f[13] = uint8_t(len >> 8), f[14] = uint8_t(len >> 16);
    return f;
}

// Fixed-width text, padded with zeros. The text must fit in size; when it fills the field exactly,
// no NUL is left, which the short names case relies on.
Bytes Field(const std::string& text, size_t size) {
    Bytes b(size, 0);
    std::copy(text.begin(), text.end(), b.begin());
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

// A store, a connection whose sends are kept, and a block for it.
struct HandlerFixture : ::testing::Test {
    TempStore store;
    test::EventRecorder pages;
    std::vector<Bytes> sent;
    ConnectionBlock b;
    // Taken anew for each test, before the constructor body runs, so LogSince returns only the
    // lines that this test caused.
    uint64_t logMark = LogLastSeq();

    HandlerFixture() {
        // The bytes are copied because the pointer is only promised for the call. The lambda holds
        // this, so the connection must be ended before the fixture is gone.
        b.connection = AddTestConnection([this](const uint8_t* d, size_t n) { sent.emplace_back(d, d + n); });
        b.peerText = "192.168.1.23";
    }
    ~HandlerFixture() override {
        // The destructor body runs before the members are destroyed, so sent still exists while
        // the connection is being ended.
        EndTestConnection(b.connection);
    }
    size_t Handle(const Bytes& f) { return HandleFrame(b, f.data(), f.size()); }
    std::vector<std::string> LogSince() {
        std::vector<std::string> r;
        for (auto& l : LogLinesSince(logMark)) r.push_back(l.text);
        return r;
    }
    uint32_t Dword(uint32_t id, const char* name) { return store::ReadDword("", id, name); }
    std::string Text(uint32_t id, const char* name) { return store::ReadString("", id, name); }
};

}  // namespace

TEST_F(HandlerFixture, EchoIsAnsweredWithTheHeader) {
    Bytes echo(32, 0);
    echo[0] = 0x43, echo[1] = 0x32, echo[2] = 0x36, echo[3] = 0x34;
    echo[4] = 0x06, echo[5] = 0x20, echo[6] = 0x7A, echo[7] = 0x11;
    // A byte in the otherwise zero part of the header, to show that the answer carries the rest
    // back unchanged.
    echo[20] = 0x55;
    EXPECT_EQ(Handle(echo), 32u);
    ASSERT_EQ(sent.size(), 1u);
    Bytes want = echo;
    // The answer sets bit 0x80 in the type (0x06 becomes 0x86) and changes the low half of byte 7
    // from 1 to 4. The sequence number 0x7A stays that of the request.
    want[4] = 0x86, want[7] = 0x14;
    EXPECT_EQ(sent[0], want);
}

TEST_F(HandlerFixture, RejectsWrongMagicOrMarker) {
    Bytes f = DeviceFrame(kXactQuery, {{kPropControlMode, {5, 0, 0, 0}}});
    f[5] = 0x21;
    EXPECT_EQ(Handle(f), 0u);
    // The marker is put back to 0x20 first, so that the magic is the only thing wrong this time.
    f[5] = 0x20, f[0] = 'c';
    EXPECT_EQ(Handle(f), 0u);
    EXPECT_EQ(HandleFrame(b, f.data(), 31), 0u);
    EXPECT_FALSE(store::KeyExists("0"));
}

TEST_F(HandlerFixture, IdentityReKeysTheRecordsAfterIt) {
    b.stationId = 0;
    // The same property stands before and after the identity with different values, so the store
    // shows which StationID each one was filed under.
    const Bytes f = DeviceFrame(kXactQuery, {{kPropControlMode, {3, 0, 0, 0}},
                                             {kPropIdentity, {0x00, 0x1C, 0x91, 0x12, 0x34, 0x56}},
                                             {kPropControlMode, {5, 0, 0, 0}}});
    EXPECT_EQ(Handle(f), f.size());
    // The StationID is the last three bytes of the MAC address read as one number: 0x123456 =
    // 1193046.
    EXPECT_EQ(b.stationId.load(), 1193046u);
    EXPECT_EQ(Dword(0, "ControlMode"), 3u);  // before the identity: the old StationID
    EXPECT_EQ(Dword(1193046, "ControlMode"), 5u);
    EXPECT_EQ(Text(1193046, "MacAddress"), "00:1C:91:12:34:56");
    EXPECT_EQ(Text(1193046, "IPAddress"), "192.168.1.23");
    EXPECT_EQ(Dword(1193046, "State"), 2u);
    EXPECT_EQ(Dword(1193046, "StationId"), 1193046u);
    EXPECT_EQ(Dword(1193046, "Socket"), b.connection);
    EXPECT_EQ(pages.Calls(), (std::vector<std::string>{"refresh 0", "notify 1193046", "refresh 1193046",
                                                      "refresh 1193046"}));
    const auto log = LogSince();
    // An ASSERT, since the lines below index into the log and a shorter one would be read out of
    // range.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "EXCP_XACTTYPE_QUERY : NumProperties = 3");
    EXPECT_EQ(log[1], "EXCP_XACTTYPE_QUERY : PropType = 0x18");
    EXPECT_EQ(log[2], "EXCP_XACTTYPE_QUERY : PropType = 0x17");
}

TEST_F(HandlerFixture, QueryReplyLayouts) {
    b.stationId = 77;
    // The first two fields are 16-bit little-endian: 0x0780 is 1920 and 0xFFFF is -1.
    const Bytes geometry = {0x80, 0x07, 0xFF, 0xFF, 1, 0, 2, 0, 3, 0, 4, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    Bytes tile(56, 0);
    tile[52] = 3, tile[53] = 2;
    // Three fields of 32 bytes each: model, serial number and device name. The serial field starts
    // with 0xFF, and the device name mixes a valid two-byte character with a lone 0xFF.
    const Bytes names = Cat({Field("HX-200", 32), Bytes{0xFF, 'S', 'N', 0}, Bytes(28, 0), Field("Lobby \xC3\xA9\xFF!", 32)});
    // The monitor name starts at byte 12 of its record. In the channel record byte 0 is VGA, byte
    // 1 HDMI, and the channel starts at byte 4. Property 99 has no handling expected of it, yet
    // the walk must step over its 3 bytes.
    const Bytes f = DeviceFrame(kXactQuery, {
        {kPropMonitorStatus, Cat({Bytes{0, 0, 0, 1}, Bytes(8, 0), Field("DELL U2415", 16)})},
        {kPropDisplayGeometry, geometry},
        {kPropChannelIds, {7, 2, 0, 0, 5, 0, 0, 0}},
        {kPropAudioMode, {1, 0, 0, 0}},
        {kPropDeviceNames, names},
        {kPropWallTile, tile},
        {99, Bytes(3, 0xEE)},
    });
    // Without an old value, the empty serial number expected below would not tell clearing from
    // never having been written.
    store::WriteString("", 77, "SerialNumber", "old");
    EXPECT_EQ(Handle(f), f.size());
    EXPECT_EQ(Dword(77, "MonitorState"), 1u);
    EXPECT_EQ(Text(77, "MonitorName"), "DELL U2415");
    EXPECT_EQ(Dword(77, "MonitorWidth"), 1920u);
    EXPECT_EQ(Dword(77, "MonitorHeight"), 0xFFFFFFFFu);  // -1, sign-extended
    uint8_t block[24];
    // Besides the decoded width and height, the 24 bytes are kept as they arrived and must come
    // back identical.
    ASSERT_EQ(model::ReadDisplayBlock(77, block), 24);
    EXPECT_EQ(Bytes(block, block + 24), geometry);
    EXPECT_EQ(Dword(77, "ChannelID"), 5u);
    EXPECT_EQ(Dword(77, "QueryChannelId"), 5u);
    EXPECT_EQ(Dword(77, "HdmiId"), 2u);
    EXPECT_EQ(Dword(77, "VgaID"), 0u);  // a reply does not carry it into the record
    EXPECT_EQ(Dword(77, "AudioMode"), 1u);
    EXPECT_EQ(g_lastAudioMode.load(), 1u);
    EXPECT_EQ(Text(77, "ModelName"), "HX-200");
    EXPECT_EQ(Text(77, "SerialNumber"), "");  // 0xFF in byte 32 clears it
    EXPECT_EQ(Text(77, "DeviceName"), "Lobby \xC3\xA9\xEF\xBF\xBD!");  // invalid byte replaced
    EXPECT_EQ(Dword(77, "Rows"), 3u);
    EXPECT_EQ(Dword(77, "Columns"), 2u);
    bool seen = false;
    for (const auto& l : LogSince()) seen |= l == "=== Query : (77) ChannelID = 5, HdmiId = 2";
    EXPECT_TRUE(seen);
}

TEST_F(HandlerFixture, SetsFromTheDevice) {
    b.stationId = 12;
    const Bytes names = Cat({Field("M", 32), Bytes{0xFF, 0}, Bytes(30, 0), Field("Desk", 32)});
    // The geometry is 0x0F00 by 0x0870, or 3840 by 2160. In a SET it lands in DimensionX and
    // DimensionY, while the query reply above fills MonitorWidth and MonitorHeight from the same
    // property.
    const Bytes f = DeviceFrame(kXactSet, {
        {kPropDisplayGeometry, Cat({Bytes{0x00, 0x0F, 0x70, 0x08}, Bytes(20, 0)})},
        {kPropMonitorChange, Cat({Bytes{0, 0, 0, 2}, Bytes(8, 0), Field("TV", 8)})},
        {kPropChannelIds, {4, 1, 0, 0, 9, 0, 0, 0}},
        {kPropDeviceNames, names},
        {kPropControlMode, {5, 0, 0, 0}},  // skipped
    });
    EXPECT_EQ(Handle(f), f.size());
    EXPECT_EQ(Dword(12, "DimensionX"), 3840u);
    EXPECT_EQ(Dword(12, "DimensionY"), 2160u);
    EXPECT_EQ(Dword(12, "MonitorWidth"), 0u);
    EXPECT_EQ(Dword(12, "MonitorState"), 2u);
    EXPECT_EQ(Text(12, "MonitorName"), "TV");
    EXPECT_EQ(Dword(12, "VgaId"), 4u);
    EXPECT_EQ(Dword(12, "HdmiID"), 1u);
    EXPECT_EQ(Dword(12, "ChannelID"), 9u);
    EXPECT_EQ(Text(12, "SerialNumber"), "\xEF\xBF\xBD");  // no 0xFF test in a SET: replaced
    EXPECT_EQ(Text(12, "DeviceName"), "Desk");
    // Starts as true so that the call itself has to clear it; the returned number alone would not
    // tell a missing value from a stored zero.
    bool found = true;
    store::ReadDword("", 12, "ControlMode", &found);
    EXPECT_FALSE(found);
    // The monitor change asks for the geometry.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][4], kXactQuery);
    // The query mask starts at byte 36, and 0x40 is bit 6, the number of the geometry property.
    EXPECT_EQ(sent[0][36], 0x40);
    EXPECT_EQ(LogSince()[0], "EXCP_XACTTYPE_SET : NumProp = 5, PropType = 0x06");
}

TEST_F(HandlerFixture, SetWithoutRecordsOnlyLogsItsCode) {
    b.stationId = 12;
    Bytes f = DeviceFrame(kXactSet, {});
    // With no records behind it, the field that otherwise holds the count is read as a
    // little-endian code.
    f[32] = 0x00, f[33] = 0x01;  // code 0x00000100
    EXPECT_EQ(Handle(f), 36u);
    EXPECT_EQ(LogSince(), (std::vector<std::string>{"EXCP_XACTTYPE_SET : (12) Code = 0x00000100"}));
    EXPECT_FALSE(store::KeyExists("12"));
    EXPECT_TRUE(pages.Calls().empty());
}

TEST_F(HandlerFixture, BadRecordsEndTheWalk) {
    b.stationId = 5;
    struct Case {
        const char* name;
        Bytes frame;
        uint32_t controlMode;  // of the record 5 afterwards
    };
    // The first record takes 36 to 47 (8 header bytes, 4 of data), so the second starts at 48 and
    // its length at 52.
    Bytes overlong = DeviceFrame(kXactQuery, {{kPropControlMode, {1, 0, 0, 0}}, {kPropControlMode, {2, 0, 0, 0}}});
    overlong[36 + 12 + 4] = 0xF0;  // second record claims 240 bytes
    Bytes hugeLength = DeviceFrame(kXactQuery, {{kPropControlMode, {1, 0, 0, 0}}, {kPropControlMode, {2, 0, 0, 0}}});
    hugeLength[36 + 12 + 7] = 0xFF;  // 0xFF000004: would wrap a 32-bit sum
    Bytes moreThanPresent = DeviceFrame(kXactQuery, {{kPropControlMode, {1, 0, 0, 0}}});
    // The count is only an upper limit: the walk has to stop at the end of the frame after the one
    // real record.
    moreThanPresent[32] = 200;
    Bytes shortNames = DeviceFrame(kXactQuery, {{kPropDeviceNames, Field("ABCDEFGH", 8)}, {kPropControlMode, {4, 0, 0, 0}}});
    Case cases[] = {
        {"record past the frame end", overlong, 1},
        {"wrapping record length", hugeLength, 1},
        {"more records counted than present", moreThanPresent, 1},
        {"short names record, no NUL", shortNames, 4},
    };
    for (auto& c : cases) {
        // Every case starts without record 5, so a control mode left by the case before cannot
        // satisfy this one.
        store::DeleteTree("5");
        // A walk that stops early still reports the whole frame as consumed.
        EXPECT_EQ(Handle(c.frame), c.frame.size()) << c.name;
        EXPECT_EQ(Dword(5, "ControlMode"), c.controlMode) << c.name;
    }
    // Reads what the last case left behind, so the short names case must stay last in the table.
    EXPECT_EQ(Text(5, "ModelName"), "ABCDEFGH");  // never read past the record
    // A short identity record does not re-key the connection.
    Handle(DeviceFrame(kXactQuery, {{kPropIdentity, {1, 2, 3, 4, 5}}}));
    EXPECT_EQ(b.stationId.load(), 5u);
}

TEST_F(HandlerFixture, GeneralSetAndSetChannels) {
    ResetSequenceForTest(0);
    // The sends find their connection through the stored Socket, and the stored Role decides the
    // 0x14 expected in byte 7.
    store::WriteDword("", 9, "Socket", b.connection);
    store::WriteDword("", 9, "Role", 1);
    SetChannels(9, 5, 2);
    ASSERT_EQ(sent.size(), 4u);
    // SET 24 mode 1, QUERY 24, SET 25, QUERY 25.
    EXPECT_EQ(sent[0].size(), 48u);
    EXPECT_EQ(sent[0][38], kPropControlMode);
    EXPECT_EQ(sent[0][44], 1);
    EXPECT_EQ(sent[1].size(), 44u);
    EXPECT_EQ(sent[1][39], 0x01);  // mask bit 24
    EXPECT_EQ(sent[1][32], 4);
    EXPECT_EQ(sent[2].size(), 52u);
    EXPECT_EQ(sent[2][7], 0x14);
    // HDMI 2 is in the second data byte and channel 5 starts at the fifth, the same layout the
    // device uses.
    EXPECT_EQ(Bytes(sent[2].begin() + 36, sent[2].end()),
              (Bytes{0x43, 0x63, 25, 1, 8, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}));
    EXPECT_EQ(sent[3][39], 0x02);  // mask bit 25
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sent[i][6], i);  // one counter for all

    sent.clear();
    const uint8_t canvas[48] = {};
    GeneralSet(9, kPropCanvasWindow, canvas, sizeof canvas);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 92u);
    // Bit 31 is the top bit of the lower half of the 64-bit mask. The four zero bytes after it
    // show that it was not sign-extended into the upper half.
    EXPECT_EQ(Bytes(sent[1].begin() + 32, sent[1].end()), (Bytes{4, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0}));
    bool logged = false;
    for (const auto& l : LogSince()) logged |= l == "Query : PropType = 0x80000000";
    EXPECT_TRUE(logged);

    sent.clear();
    ReleaseToHardwareControl(10);  // no record: Socket 0, nothing sent
    EXPECT_TRUE(sent.empty());
    // Looking up a record that does not exist must not create it.
    EXPECT_FALSE(store::KeyExists("10"));
}
