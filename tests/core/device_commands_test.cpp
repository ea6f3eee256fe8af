// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/commands.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/texts.h"
#include "devices/device_view.h"
#include "net/connections.h"
#include "event_recorder.h"
#include "net/properties.h"
#include "net/runtime.h"
#include "tests/core/temp_store.h"

using namespace jyt;
using namespace jyt::devices;

namespace {

using Frame = std::vector<uint8_t>;

// A device record with a test connection that records every frame sent to it.
struct Device {
    // Also the name of the device's record in the store, so two live devices in one test need
    // different ids.
    uint32_t id;
    // Handle from AddTestConnection. It is stored as the record's Socket value, which ties the
    // record to this connection.
    uint32_t connection;
    std::vector<Frame> frames;
    // The callback captures this, so a Device must stay where it was built: a copied or moved one
    // would leave the frames going to the old object. The tests therefore name each device and
    // pass pointers.
    Device(uint32_t stationId, uint32_t role) : id(stationId) {
        connection = net::AddTestConnection(
            [this](const uint8_t* d, size_t n) { frames.emplace_back(d, d + n); });
        store::WriteDword("", id, "StationID", id);
        store::WriteDword("", id, "Role", role);
        store::WriteDword("", id, "Socket", connection);
    }
    // The body runs before the members are destroyed, so frames still exists while the connection
    // is being ended.
    ~Device() { net::EndTestConnection(connection); }
};

// Gives each test its own store and event recorder. The members are built in this order and
// destroyed in reverse, so the recorder goes before the store.
struct Fixture : ::testing::Test {
    TempStore store;
    test::EventRecorder pages;
    void SetUp() override {
        SetTextFilePath("");
        // A process-wide switch that ToggleShowAllIds flips; without the reset, a test would start
        // from whatever the one before it left.
        g_showAllIds = false;
    }
};

using DeviceCommands = Fixture;

}  // namespace

TEST_F(DeviceCommands, RebootAllSendsOneRestartEachAndEmptiesTheLists) {
    Device rx1(100, 1), rx2(200, 1), tx(300, 2);
    RestartAll(kReboot);
    for (Device* d : {&rx1, &rx2, &tx}) {
        // ASSERT and not EXPECT, since the next line indexes the first frame.
        ASSERT_EQ(d->frames.size(), 1u) << d->id;
        const Frame& f = d->frames[0];
        // Data starts at byte 44, so a four-byte value gives 48. The length in byte 12 counts from
        // byte 32: 48 - 32 = 16.
        ASSERT_EQ(f.size(), 48u);
        EXPECT_EQ(f[4], 0x04);                       // SET
        // The high half of the byte is the role and the low half is 4: role 1 gives 0x14, role 2
        // gives 0x24.
        EXPECT_EQ(f[7], d->id == 300 ? 0x24 : 0x14);  // addressed to its Role
        EXPECT_EQ(f[12], 16);                        // payload length
        EXPECT_EQ(f[38], 19);                        // property 19
        EXPECT_EQ(f[39], 0);                         // record byte 3 is 0 outside the general SET
        EXPECT_EQ(f[40], 4);
        EXPECT_EQ(f[44], kReboot);
        EXPECT_FALSE(store::KeyExists(std::to_string(d->id)));
    }
    // The whole list is compared, so a second removal or an additional change event would fail
    // here too.
    EXPECT_EQ(pages.Calls(), (std::vector<std::string>{"removing 100 receiver", "removing 200 receiver",
                                                        "removing 300 transmitter"}));
    EXPECT_TRUE(ListStations().empty());
}

TEST_F(DeviceCommands, ResetOfADeviceWithoutConnectionStillDropsIt) {
    store::WriteDword("", 5, "StationID", 5);  // no Socket: nothing can be sent
    // The record has to go even though no frame can leave, or a device that is offline could not
    // be dropped.
    RestartDevice(5, kResetToDefaults);
    EXPECT_FALSE(store::KeyExists("5"));
}

TEST_F(DeviceCommands, ShowAllIdsOnAndOff) {
    Device rx1(1193046, 1), rx2(7, 1), tx(8, 2);
    EXPECT_TRUE(ToggleShowAllIds());
    // Only the two receivers are walked; the transmitter is checked further down for having
    // received nothing.
    for (Device* d : {&rx1, &rx2}) {
        ASSERT_EQ(d->frames.size(), 1u);
        const Frame& f = d->frames[0];
        // 44 bytes before the data and 32 bytes of identify data; byte 12 is again the size less
        // 32, which is 44.
        ASSERT_EQ(f.size(), 76u);
        EXPECT_EQ(f[12], 44);
        EXPECT_EQ(f[38], 28);
        EXPECT_EQ(f[44], 1);
        EXPECT_EQ(store::ReadDword("", d->id, "Identify"), 1u);
        // No State was written, and that alone would read as "Init.", so the Identify flag takes
        // precedence in this use.
        EXPECT_EQ(StateText(d->id, StateTextUse::Filling), "Identify");
    }
    // The identify data of 1193046: its seven digits at data bytes 4 to 10, then 0.
    EXPECT_EQ(std::string(rx1.frames[0].begin() + 48, rx1.frames[0].begin() + 55), "1193046");
    // Byte 55 is data byte 11, directly after the seven digits in bytes 48 to 54.
    EXPECT_EQ(rx1.frames[0][55], 0);
    EXPECT_TRUE(tx.frames.empty());
    // In the store's order: subkey names sorted as text.
    EXPECT_EQ(pages.Notified(), (std::vector<uint32_t>{1193046, 7}));

    EXPECT_FALSE(ToggleShowAllIds());
    // The off command is the newest frame, hence back(): frames still holds the on command from
    // the first toggle.
    EXPECT_EQ(rx1.frames.back()[44], 0);
    EXPECT_EQ(store::ReadDword("", 7, "Identify"), 0u);
}

TEST_F(DeviceCommands, AudioSendsTheComplement) {
    Device rx(10, 1);
    // The value sent is the opposite of this last known mode: 0 here becomes 1 in the frame.
    net::g_lastAudioMode = 0;  // audio on: the command turns it off
    ToggleAudio(10);
    ASSERT_GE(rx.frames.size(), 2u);  // the SET and its QUERY
    const Frame& f = rx.frames[0];
    ASSERT_EQ(f.size(), 48u);
    EXPECT_EQ(f[38], 27);
    // This command goes out as a general SET, so record byte 3 is 1 where the restart frame has 0.
    EXPECT_EQ(f[39], 1);
    // The value fills four bytes with the lowest first, so 1 is sent as 1, 0, 0, 0.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 44, f.end()), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(rx.frames[1][4], 0x03);  // QUERY of the same property
}

TEST_F(DeviceCommands, NameEditPayloadAndImmediateWrite) {
    Device rx(11, 1);
    store::WriteString("", 11, "ModelName", "RX-100");
    store::WriteString("", 11, "SerialNumber", "SN42");
    SendDeviceName(11, "Hall1");
    const Frame& f = rx.frames.at(0);
    // The data is three fields of 32 bytes: model at 0, serial number at 32 and name at 64.
    // Editing the name sends the stored model and serial number along with it.
    ASSERT_EQ(f.size(), 44u + 96u);
    const uint8_t* d = f.data() + 44;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d)), "RX-100");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 32)), "SN42");
    // Read by length, so the loop below can prove the rest of the field is zero from byte 69,
    // which is 64 + 5.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 64), 5), "Hall1");
    for (int i = 69; i < 96; ++i) EXPECT_EQ(d[i], 0) << i;
    // The store already has the new name although no device has answered.
    EXPECT_EQ(store::ReadString("", 11, "DeviceName"), "Hall1");

    // Sixteen two-byte characters are 32 bytes: cut at 30, between characters.
    std::string wide;
    // Each pass adds one two-byte UTF-8 character. With one byte kept for the ending zero, 31
    // bytes would fit, but that would split the sixteenth character, so fifteen remain.
    for (int i = 0; i < 16; ++i) wide += "\xC3\xA9";
    SendDeviceName(11, wide);
    const Frame& g = rx.frames[rx.frames.size() - 2];  // the SET before its QUERY
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.data() + 44 + 64)), wide.substr(0, 30));
    EXPECT_EQ(g[44 + 64 + 30], 0);
}

TEST_F(DeviceCommands, ChannelSelections) {
    Device rx(12, 1), tx(13, 2);
    SelectReceiverChannels(12, 3, 10);  // channel 3, HDMI "A"
    // One selection adds four frames: index 0 is the SET of property 24 and index 2 the SET of
    // property 25, each followed by its QUERY.
    ASSERT_EQ(rx.frames.size(), 4u);    // 24 + QUERY, 25 + QUERY
    EXPECT_EQ(rx.frames[0][38], 24);
    EXPECT_EQ(rx.frames[0][44], 1);
    // Data byte 1 is the HDMI value 10 and data byte 4 is the channel 3.
    EXPECT_EQ(std::vector<uint8_t>(rx.frames[2].begin() + 44, rx.frames[2].end()),
              (std::vector<uint8_t>{0, 10, 0, 0, 3, 0, 0, 0}));
    SelectReceiverChannels(12, -1, 2);  // nothing selected goes out as 255
    // The second selection fills frames 4 to 7, so its SET of property 25 is frame 6. Byte 48 is
    // data byte 4, the channel, where -1 becomes 255.
    EXPECT_EQ(rx.frames[6][48], 255);

    // A slot holds the id of the transmitter that occupies the channel. Leaving a channel may
    // clear the slot only if it holds the caller's own id.
    net::g_channelSlots[2] = 13;
    net::g_channelSlots[4] = 99;
    SelectTransmitterChannel(13, 2, 5);
    EXPECT_EQ(net::g_channelSlots[2], 0u);
    SelectTransmitterChannel(13, 4, 6);  // slot 4 is another transmitter's: kept
    EXPECT_EQ(net::g_channelSlots[4], 99u);
    // The new channel 5 goes out in data byte 4, as for a receiver, while data byte 1, the
    // receiver's HDMI value, is 0.
    EXPECT_EQ(tx.frames[2][48], 5);
    EXPECT_EQ(tx.frames[2][45], 0);
    // The slots are global and outlive the fixture. Slot 2 was already cleared by the first
    // selection.
    net::g_channelSlots[4] = 0;
}

TEST_F(DeviceCommands, StateAndControlModeTexts) {
    store::WriteDword("", 1, "State", 2);
    EXPECT_EQ(StateText(1, StateTextUse::Updating), "Connected");
    store::WriteDword("", 1, "State", 3);
    EXPECT_EQ(StateText(1, StateTextUse::Filling), "Upgrading");
    EXPECT_EQ(StateText(2, StateTextUse::Filling), "Init.");  // no record: State 0
    store::WriteDword("", 1, "State", 9);
    // A state without a text gives an empty string, unlike a missing record, which counts as State
    // 0.
    EXPECT_EQ(StateText(1, StateTextUse::Filling), "");

    // Mode 2 shares the text of mode 3. Mode 8 stands for an unknown mode: it has no text and
    // leaves the editors as they are.
    struct Case { uint32_t mode; const char* text; EditorState editors; } cases[] = {
        {0, "Hardware mode", EditorState::Enabled}, {1, "User mode", EditorState::Enabled},
        {3, "Customized mode", EditorState::Disabled}, {5, "Wall mode", EditorState::Disabled},
        {2, "Customized mode", EditorState::Disabled}, {8, nullptr, EditorState::Unchanged},
    };
    for (auto& c : cases) {
        ControlModeView v = ViewControlMode(c.mode);
        // The text pointer may be null, so both sides turn null into an empty string before
        // comparing.
        EXPECT_EQ(v.text ? std::string(v.text->text) : std::string(), c.text ? c.text : "") << c.mode;
        EXPECT_EQ(v.editors, c.editors) << c.mode;
    }
}

TEST_F(DeviceCommands, ListEntriesAndTransmitterWalls) {
    // The expected string is two literals joined: the id with six spaces on each side, then the
    // indented address.
    EXPECT_EQ(ListEntryText(1234, "00:11:22:33:44:55"),
              "      1234      " "            00:11:22:33:44:55");
    store::SetDword("Walls/0", "TxId", 13);
    store::SetString("Walls/0", "RxName0", "100");
    store::SetString("Walls/0", "RxName1", "");
    // RxName1 is empty and RxName2 is absent, yet this receiver still has to be listed: a gap does
    // not end the search.
    store::SetString("Walls/0", "RxName3", "200");
    store::SetString("Walls/1", "TxName", "13");  // found by its text too
    store::SetString("Walls/2", "TxName", "14");
    // Left unset on purpose of the calls below: the function has to write it both when a wall is
    // found and when none is.
    bool feeds;
    EXPECT_EQ(TransmitterWallReceivers(13, &feeds), (std::vector<std::string>{"100", "200"}));
    EXPECT_TRUE(feeds);
    EXPECT_TRUE(TransmitterWallReceivers(15, &feeds).empty());
    EXPECT_FALSE(feeds);
}
