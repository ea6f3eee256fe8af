// SPDX-License-Identifier: GPL-3.0-or-later
// The record layer over the store: typed values keep their stored names and
// types, the whole-record read finds every value whatever its spelling, and the
// enumerations and counts pick the records they promise.
#include <gtest/gtest.h>

#include <functional>

#include "model/device_record.h"
#include "tests/core/temp_store.h"

using namespace jyt;
using namespace jyt::model;
namespace dev = jyt::model::device;

namespace {

// The test framework builds a new fixture object for each test, so records written by one test are
// not seen by the next.
class DeviceRecordTest : public ::testing::Test {
    TempStore store_;
};

// The stored value of record id called name, as the store lists it.
std::optional<store::Value> Stored(uint32_t id, std::string_view name) {
    // Compares the exact spelling, so a value stored as "StationId" would not be found as
    // "StationID".
    for (store::Value& v : store::Values(std::to_string(id)))
        if (v.name == name) return v;
    return std::nullopt;
}

TEST_F(DeviceRecordTest, TypedWritesKeepTheStoredNamesAndTypes) {
    EXPECT_TRUE(Write(7, dev::kRole, Role::Transmitter));
    EXPECT_TRUE(Write(7, dev::kState, LinkState::Upgrading));
    EXPECT_TRUE(Write(7, dev::kSetIp, "10.0.0.9"));
    EXPECT_TRUE(Write(7, dev::kChannelId, 4));
    // Only the first three bytes are given; the language fills the rest of the 24 with zeros.
    const uint8_t block[dev::kDisplayBlockSize] = {1, 2, 3};
    EXPECT_TRUE(WriteDisplayBlock(7, block));

    const struct {
        std::string_view name;
        store::ValueType type;
        std::vector<uint8_t> data;
    } cases[] = {
        {"Role", store::ValueType::Dword, {2, 0, 0, 0}},
        {"State", store::ValueType::Dword, {3, 0, 0, 0}},
        {"SetIP", store::ValueType::String, {'1', '0', '.', '0', '.', '0', '.', '9'}},
        {"ChannelID", store::ValueType::Dword, {4, 0, 0, 0}},
        {"MonitorOrientation", store::ValueType::Binary, std::vector<uint8_t>(block, block + sizeof block)},
    };
    for (const auto& c : cases) {
        const auto v = Stored(7, c.name);
        // ASSERT, because the optional is dereferenced on the next lines.
        ASSERT_TRUE(v) << c.name;
        EXPECT_EQ(v->type, c.type) << c.name;
        EXPECT_EQ(v->data, c.data) << c.name;
    }
    EXPECT_EQ(Read(7, dev::kSetIp), "10.0.0.9");
    EXPECT_EQ(Read(7, dev::kRole), Role::Transmitter);
    EXPECT_EQ(Read(7, dev::kState), LinkState::Upgrading);
    uint8_t out[dev::kDisplayBlockSize] = {};
    // The result is the number of bytes read: 24 for a full block, and 0 further down for a record
    // that has none.
    EXPECT_EQ(ReadDisplayBlock(7, out), 24);
    EXPECT_EQ(out[2], 3);

    // Starts as true so that the check below proves Read wrote false. The returned 0 alone could
    // not tell a missing value from a stored zero.
    bool found = true;
    EXPECT_EQ(Read(8, dev::kHdmiId, &found), 0u);
    EXPECT_FALSE(found);
    EXPECT_EQ(ReadDisplayBlock(8, out), 0);
    // Checked after the reads, so it also shows that reading a missing record does not create it.
    EXPECT_FALSE(DeviceExists(8));
}

TEST_F(DeviceRecordTest, TheWholeRecordHoldsEveryValueWhateverItsSpelling) {
    // A missing record gives an empty optional and not a record full of defaults.
    EXPECT_FALSE(ReadDevice(5));
    using Check = std::function<bool(const DeviceRecord&)>;
    // Every row is one value of the same record 5, together with the test that the whole-record
    // read understood it.
    const struct {
        const char* name;  // spelled as an older writer may have
        uint32_t dword;    // stored as a DWORD when text is null
        const char* text;
        // The ChannelId row stores 0, so it also needs hasChannelId: channel 0 on its own would
        // look the same as no channel.
        Check check;
    } cases[] = {
        {"StationId", 5, nullptr, [](const DeviceRecord& r) { return r.stationId == 5; }},
        {"ROLE", 1, nullptr, [](const DeviceRecord& r) { return r.IsReceiver(); }},
        {"devicename", 0, "Lobby", [](const DeviceRecord& r) { return r.deviceName == "Lobby"; }},
        {"MacAddress", 0, "00:11:22:00:00:05", [](const DeviceRecord& r) { return r.macAddress == "00:11:22:00:00:05"; }},
        {"State", 2, nullptr, [](const DeviceRecord& r) { return r.state == LinkState::Connected; }},
        {"ChannelId", 0, nullptr, [](const DeviceRecord& r) { return r.hasChannelId && r.channelId == 0; }},
        {"HdmiID", 3, nullptr, [](const DeviceRecord& r) { return r.hdmiId == 3; }},
        {"MonitorName", 0, "Panel", [](const DeviceRecord& r) { return r.monitorName == "Panel"; }},
        {"Mirror", 9, nullptr, [](const DeviceRecord& r) { return r.mirror == 9; }},
        {"WallName", 0, "Hall", [](const DeviceRecord& r) { return r.wallName == "Hall"; }},
        // A value of the wrong type reads as missing, as a single read does.
        {"Socket", 0, "12", [](const DeviceRecord& r) { return r.socket == 0; }},
        {"IPAddress", 7, nullptr, [](const DeviceRecord& r) { return r.ipAddress.empty(); }},
    };
    // All rows are stored before the single read below, so the values also have to be found next
    // to one another.
    for (const auto& c : cases) {
        if (c.text) store::SetString("5", c.name, c.text);
        else store::SetDword("5", c.name, c.dword);
    }
    const std::optional<DeviceRecord> r = ReadDevice(5);
    ASSERT_TRUE(r);
    // The key comes from the record's name in the store, whereas stationId is a value inside it;
    // the two are separate fields.
    EXPECT_EQ(r->key, 5u);
    for (const auto& c : cases) EXPECT_TRUE(c.check(*r)) << c.name;
}

// The rows are written out of numeric order, so the sorted results below are the work of the
// enumerations. Role and state are mixed so that each filter and count leaves something out.
TEST_F(DeviceRecordTest, EnumerationsAndCountsPickTheirRecords) {
    const struct {
        uint32_t id;
        bool withStationId;
        Role role;
        LinkState state;
    } records[] = {
        {30, true, Role::Receiver, LinkState::Connected},
        {20, true, Role::Receiver, LinkState::IpSetting},
        {10, true, Role::Transmitter, LinkState::Connected},
        {40, true, Role::Unknown, LinkState::Connected},
        {50, false, Role::Receiver, LinkState::Connected},  // no StationID value yet
    };
    for (const auto& r : records) {
        // Record 50 skips this write. It is then missing from StationIds, ReadDevices and the
        // counts, but RecordsOfRole still finds it.
        if (r.withStationId) Write(r.id, dev::kStationId, r.id);
        Write(r.id, dev::kRole, r.role);
        Write(r.id, dev::kState, r.state);
    }
    store::SetDword("Walls/1", "Role", 1);  // not a device record
    Write(0, dev::kRole, Role::Receiver);   // record "0" is never a device

    EXPECT_EQ(StationIds(), (std::vector<uint32_t>{10, 20, 30, 40}));
    EXPECT_EQ(StationIds(Role::Receiver), (std::vector<uint32_t>{20, 30}));
    // Unknown is a filter like the other roles: it picks record 40 alone and does not mean every
    // role.
    EXPECT_EQ(StationIds(Role::Unknown), (std::vector<uint32_t>{40}));
    EXPECT_EQ(RecordsOfRole(Role::Receiver), (std::vector<uint32_t>{20, 30, 50}));

    std::vector<uint32_t> read;
    for (const DeviceRecord& r : ReadDevices()) read.push_back(r.stationId);
    EXPECT_EQ(read, (std::vector<uint32_t>{10, 20, 30, 40}));

    const DeviceCounts c = CountDevices();
    // Records 20 and 30; record 50 is a receiver too but has no StationID value.
    EXPECT_EQ(c.receivers, 2u);
    EXPECT_EQ(c.transmitters, 1u);
    // Records 30, 10 and 40. Record 40 has no known role, so this total is larger than the two
    // connected counts by role, 1 + 1.
    EXPECT_EQ(c.connected, 3u);
    // Only record 30, since record 20 is still at IpSetting.
    EXPECT_EQ(c.connectedReceivers, 1u);
    EXPECT_EQ(c.connectedTransmitters, 1u);

    DeleteDevice(30);
    EXPECT_FALSE(DeviceExists(30));
    // Record 20 is the one receiver left in the count, and it is not connected.
    EXPECT_EQ(CountDevices().connectedReceivers, 0u);
}

// Forgetting one role's image leaves the other; automatic upgrades are on until
// switched off; a device is held back only from the image it names.
TEST_F(DeviceRecordTest, TheFirmwareKeyForgetsSwitchesAndHoldsBack) {
    firmware::Remember(Role::Transmitter, "/fw/tx.bin", 0x01020304);
    firmware::Remember(Role::Receiver, "/fw/rx.bin", 0x05060708);
    firmware::Forget(Role::Receiver);
    EXPECT_EQ(firmware::RememberedImage(Role::Receiver), "");
    // A forgotten image gives version 0 along with its empty name, so neither half of the pair
    // stays behind.
    EXPECT_EQ(firmware::RememberedVersion(Role::Receiver), 0u);
    EXPECT_EQ(firmware::RememberedImage(Role::Transmitter), "/fw/tx.bin");

    // Nothing has been stored for the switch yet, so this checks the default.
    EXPECT_TRUE(firmware::AutomaticUpgrades());
    firmware::SetAutomaticUpgrades(false);
    EXPECT_FALSE(firmware::AutomaticUpgrades());
    firmware::SetAutomaticUpgrades(true);
    EXPECT_TRUE(firmware::AutomaticUpgrades());

    // The ids are chosen for their order: as text "258" sorts before "3", but the list below has
    // to be in numeric order, with 3 first.
    firmware::HoldBack(258, "/fw/rx.bin");
    firmware::HoldBack(3, "/fw/rx2.bin");
    EXPECT_TRUE(firmware::HeldBack(258, "/fw/rx.bin"));
    // The hold is on the pair of device and image, so the same device may still take another
    // image.
    EXPECT_FALSE(firmware::HeldBack(258, "/fw/rx2.bin"));
    EXPECT_FALSE(firmware::HeldBack(4, "/fw/rx.bin"));
    using Held = std::vector<std::pair<uint32_t, std::string>>;
    EXPECT_EQ(firmware::HeldBackDevices(), (Held{{3, "/fw/rx2.bin"}, {258, "/fw/rx.bin"}}));
    firmware::ReleaseHoldBack(258);
    EXPECT_FALSE(firmware::HeldBack(258, "/fw/rx.bin"));
    EXPECT_EQ(firmware::HeldBackDevices(), (Held{{3, "/fw/rx2.bin"}}));
    // A purge of the device records keeps all of it.
    PurgeStaleRecords();
    // The hold on device 3 and the transmitter's image have to outlive the purge, or a held device
    // could be offered the same image again.
    EXPECT_EQ(firmware::HeldBackDevices(), (Held{{3, "/fw/rx2.bin"}}));
    EXPECT_EQ(firmware::RememberedImage(Role::Transmitter), "/fw/tx.bin");
}

// Both roles are stored before either is read, so a second Remember that overwrote the first would
// show.
TEST_F(DeviceRecordTest, TheFirmwareKeyRemembersAnImagePerRole) {
    firmware::Remember(Role::Transmitter, "/fw/tx.bin", 0x01020304);
    firmware::Remember(Role::Receiver, "/fw/rx.bin", 0x05060708);
    EXPECT_EQ(firmware::RememberedImage(Role::Transmitter), "/fw/tx.bin");
    EXPECT_EQ(firmware::RememberedVersion(Role::Transmitter), 0x01020304u);
    EXPECT_EQ(firmware::RememberedImage(Role::Receiver), "/fw/rx.bin");
    EXPECT_EQ(firmware::RememberedVersion(Role::Receiver), 0x05060708u);
    // Under the names and types the key has always had.
    EXPECT_EQ(store::GetString("Firmware", "TxFileName"), "/fw/tx.bin");
    // Read directly from the store, past the typed layer, so renaming a stored value fails here
    // even if the layer still agrees with itself.
    EXPECT_EQ(store::GetDword("Firmware", "RxVersion"), 0x05060708u);
}

}  // namespace
