// SPDX-License-Identifier: GPL-3.0-or-later
// The announce handler on crafted datagrams: records, address assignment and
// its timer, channel slots of transmitters, the firmware comparison, bad input.
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "common/text_catalogue.h"
#include "discovery_fixture.h"
#include "model/device_record.h"
#include "net/discovery.h"
#include "net/connections.h"
#include "common/log.h"
#include "net/notice.h"
#include "store/store.h"

using namespace jyt;
using namespace jyt::test;

namespace {

bool LogHas(const std::string& text) {
    for (const auto& l : LogLinesSince(0))
        if (l.text == text) return true;
    return false;
}

// Waits (bounded) until pred holds.
template <class P>
bool Eventually(P pred, int ms = 3000) {
    for (int i = 0; i < ms / 10; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

}  // namespace

TEST_F(DiscoveryTest, NewDeviceIsRecordedAndGivenTheLowestFreeAddressTwice) {
    Announce a;
    a.Send();
    const uint32_t id = a.stationId;
    EXPECT_EQ(store::ReadString("", id, "ModelName"), "EX-100");
    EXPECT_EQ(store::ReadString("", id, "SerialNumber"), "SN1");
    EXPECT_EQ(store::ReadString("", id, "DeviceName"), "Lobby");
    EXPECT_EQ(store::ReadDword("", id, "StationID"), id);
    EXPECT_EQ(store::ReadString("", id, "IPAddress"), "169.254.1.2");
    EXPECT_EQ(store::ReadString("", id, "MacAddress"), "00:1B:22:12:34:56");
    EXPECT_EQ(store::ReadDword("", id, "Role"), 1u);
    EXPECT_EQ(store::ReadString("", id, "FirmwareVersion"), "2.1.4.3");
    EXPECT_EQ(store::ReadDword("", id, "VID"), 0x11u);
    EXPECT_EQ(store::ReadDword("", id, "PID"), 0x22u);
    EXPECT_EQ(store::ReadDword("", id, "Port"), 0x78u);
    bool found = true;
    store::ReadDword("", id, "Firmware", &found);
    EXPECT_FALSE(found) << "Firmware is written in State 2 only";

    // Host 1 is the PC: the lowest free host is 2.
    EXPECT_EQ(State(id), 1u);
    EXPECT_EQ(SetIp(id), "10.77.0.2");
    EXPECT_TRUE(LogHas("SetIP : 1193046, 169.254.1.2, 2"));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], frames[1]) << "both copies carry the same sequence number";
    const auto& f = frames[0];
    ASSERT_EQ(f.size(), 68u);
    EXPECT_EQ(f[4], 0x08);
    EXPECT_EQ(f[38], 22);
    const uint8_t mac[6] = {0x00, 0x1B, 0x22, 0x12, 0x34, 0x56};
    EXPECT_EQ(std::memcmp(&f[48], mac, 6), 0);
    const uint8_t ip[4] = {10, 77, 0, 2};
    EXPECT_EQ(std::memcmp(&f[56], ip, 4), 0);
    EXPECT_EQ(pages.Notified(), std::vector<uint32_t>{id});
    EXPECT_EQ(net::g_addressInUse[2], 1);
}

TEST_F(DiscoveryTest, SecondAnnounceWithinThePeriodAssignsNothing) {
    Announce a;
    a.Send();
    Announce b = a;
    b.name = "Renamed";
    b.Send();
    EXPECT_EQ(FrameCount(), 2u);
    EXPECT_EQ(SetIp(a.stationId), "10.77.0.2");
    EXPECT_EQ(State(a.stationId), 1u);
    EXPECT_EQ(store::ReadString("", a.stationId, "DeviceName"), "Renamed") << "the record is refreshed";
    EXPECT_EQ(pages.Notified().size(), 2u);
}

// A device that does not connect: its timer sets State 0 again and releases
// the hold; meanwhile a sweep that finds the address silent cannot free it.
TEST_F(DiscoveryTest, UnconnectedDeviceGetsStateZeroAndAFreshAddressLater) {
    net::SetAddressTimerPeriodMs(150);
    Announce a;
    const auto sent = std::chrono::steady_clock::now();
    a.Send();
    ASSERT_EQ(SetIp(a.stationId), "10.77.0.2");

    // A fast sweep right after the assignment: the device has not taken 10.77.0.2 yet.
    net::g_addressInUse[2] = 0;  // as the probe's write would leave it without the hold
    EXPECT_FALSE(net::AddressFree(2));
    Announce other;
    other.stationId = 0x000777;
    other.Send();
    EXPECT_EQ(SetIp(other.stationId), "10.77.0.3") << "a held address is never handed out twice";

    // The timer never runs out early: State 0 is never seen before 150 ms.
    ASSERT_TRUE(Eventually([&] {
        if (State(a.stationId) != 0) return false;
        EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(150));
        return true;
    }));
    EXPECT_TRUE(Eventually([&] { return net::PendingAddressTimers() == 0; }));
    EXPECT_FALSE(net::AddressHeld(2));
    EXPECT_TRUE(net::AddressFree(2));
    const size_t before = FrameCount();
    a.Send();
    EXPECT_EQ(State(a.stationId), 1u);
    EXPECT_EQ(SetIp(a.stationId), "10.77.0.2");
    EXPECT_EQ(FrameCount(), before + 2);
}

TEST_F(DiscoveryTest, ConnectedDeviceKeepsStateTwoWhenTheTimerRunsOut) {
    net::SetAddressTimerPeriodMs(50);
    Announce a;
    a.Send();
    store::WriteDword("", a.stationId, "State", 2);  // the connection server took it
    ASSERT_TRUE(Eventually([&] { return net::PendingAddressTimers() == 0; }));
    EXPECT_EQ(State(a.stationId), 2u);
    EXPECT_FALSE(net::AddressHeld(2));
}

TEST_F(DiscoveryTest, ManyDevicesAtOnceEachGetTheirOwnAddress) {
    // 252 free hosts (1 is the PC, 254 the gateway); one device more than that.
    std::set<std::string> given;
    for (uint32_t id = 1; id <= 253; ++id) {
        Announce a;
        a.stationId = id;
        a.Send();
        if (id == 100) {
            // A sweep in the middle finds every handed-out address still silent.
            for (int i = 2; i <= 253; ++i)
                if (net::AddressHeld(i)) net::g_addressInUse[i] = 0;
        }
        if (State(id) == 1) given.insert(SetIp(id));
    }
    EXPECT_EQ(given.size(), 252u);
    EXPECT_EQ(State(253), 0u) << "no free address left: recorded, nothing assigned";
    EXPECT_EQ(given.count("10.77.0.1") + given.count("10.77.0.254") + given.count("10.77.0.0") +
                  given.count("10.77.0.255"),
              0u);
    EXPECT_EQ(FrameCount(), 2u * 252);
}

TEST_F(DiscoveryTest, NothingIsAssignedWhileEveryAddressCountsAsTaken) {
    net::MarkAllAddressesTaken();
    Announce a;
    a.Send();
    EXPECT_EQ(State(a.stationId), 0u);
    EXPECT_EQ(FrameCount(), 0u);
    EXPECT_EQ(store::ReadString("", a.stationId, "ModelName"), "EX-100") << "the announce is still recorded";
}

TEST_F(DiscoveryTest, HdmiAndChannelChangesRefreshTheDetails) {
    Announce a;
    a.role = 1;
    a.Send();  // 0 -> 0: nothing changed
    EXPECT_TRUE(pages.Refreshed().empty());
    a.hdmi = 4;
    a.Send();
    EXPECT_EQ(pages.Refreshed().size(), 1u);
    a.hdmi = 5, a.channel = 7;
    a.Send();
    EXPECT_EQ(pages.Refreshed().size(), 3u);
    for (uint32_t s : net::g_channelSlots) EXPECT_EQ(s, 0u) << "a receiver's channel never touches the slots";
}

// ---- Channel slots of transmitters ----

namespace {

// A transmitter with a live (test) connection that records the SETs it is sent.
struct Transmitter {
    Announce a;
    std::vector<std::vector<uint8_t>> sets;
    uint32_t connection;
    explicit Transmitter(uint32_t id, uint8_t channel) {
        a.role = 2;
        a.stationId = id;
        a.channel = channel;
        connection = net::AddTestConnection([this](const uint8_t* d, size_t n) {
            if (n > 38 && d[4] == 4) sets.emplace_back(d, d + n);
        });
    }
    ~Transmitter() { net::EndTestConnection(connection); }
    void Send() {
        store::WriteDword("", a.stationId, "Socket", connection);
        a.Send();
    }
};

}  // namespace

TEST_F(DiscoveryTest, SecondTransmitterOnATakenChannelIsMovedToTheLowestFreeOne) {
    Transmitter first(0x10, 3), second(0x20, 3);
    net::g_channelSlots[0] = 0x99;  // channel 0 is someone else's: lowest free is 1
    first.Send();
    second.Send();
    EXPECT_EQ(net::g_channelSlots[3], 0x10u);
    EXPECT_TRUE(first.sets.empty());
    ASSERT_EQ(second.sets.size(), 2u);
    EXPECT_EQ(second.sets[0][38], 24);  // control mode 1 first
    EXPECT_EQ(second.sets[0][44], 1);
    EXPECT_EQ(second.sets[1][38], 25);  // then the channel IDs
    EXPECT_EQ(second.sets[1][44 + 4], 1) << "channel ID 1";
    EXPECT_EQ(second.sets[1][44 + 1], 0) << "HDMI ID 0";
    for (int c = 0; c < net::kChannelSlots; ++c)
        EXPECT_NE(net::g_channelSlots[c], 0x20u) << "the table waits for the device's next announce";
}

TEST_F(DiscoveryTest, TransmitterMovingToAFreeChannelReleasesItsOldSlot) {
    Transmitter t(0x10, 3);
    t.Send();
    t.a.channel = 5;
    t.Send();
    EXPECT_EQ(net::g_channelSlots[3], 0u);
    EXPECT_EQ(net::g_channelSlots[5], 0x10u);
    // A channel above 9 owns no slot (and indexes nothing).
    t.a.channel = 200;
    t.Send();
    for (uint32_t s : net::g_channelSlots) EXPECT_EQ(s, 0u);
    EXPECT_TRUE(t.sets.empty());
}

namespace {
struct CapturingPresenter : NoticePresenter {
    std::vector<std::pair<std::string, std::string>> shown;
    std::vector<std::function<void()>> close;
    void Present(std::string text, std::string caption, std::function<void()> closed) override {
        shown.emplace_back(text, caption);  // stays on screen until closed: the guard holds
        close.push_back(std::move(closed));
    }
};
}  // namespace

TEST_F(DiscoveryTest, NoFreeChannelShowsOneGuardedNotice) {
    for (int c = 0; c < net::kChannelSlots; ++c) net::g_channelSlots[c] = 0x100 + c;
    CapturingPresenter presenter;
    SetNoticePresenter(&presenter);
    // The texts come from above, from the user interface's catalogue.
    net::SetChannelErrorTexts([] {
        return net::ChannelErrorTexts{LookUpText(text::kChannelErrorText), LookUpText(text::kChannelErrorCaption)};
    });
    Transmitter t(0x10, 3);
    t.Send();
    t.Send();
    SetNoticePresenter(nullptr);
    net::SetChannelErrorTexts(nullptr);
    for (auto& c : presenter.close) c();
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].first, "No available channel ID (Max. ID = 9).");
    EXPECT_EQ(presenter.shown[0].second, "Channel ID error!");
    EXPECT_TRUE(t.sets.empty());
}

// ---- Firmware comparison ----

TEST_F(DiscoveryTest, FirmwareComparisonStartsTheUpgradeOfAnOlderConnectedDevice) {
    struct Case {
        uint32_t state, role, stored;
        bool upgrade;
        bool off = false;            // automatic upgrades switched off
        const char* held = nullptr;  // the image the device is held back from
    } cases[] = {
        {2, 1, 0x02010403, false},  // same version
        {2, 1, 0x02010404, true},   // newer image
        {2, 1, 0x02010402, false},
        {2, 2, 0x02010404, true},   // transmitter: Tx values
        {1, 1, 0x02010404, false},  // not connected yet
        {3, 1, 0x02010404, false},  // upgrading
        {2, 1, 0x02010404, false, true},
        {2, 2, 0x02010404, false, true},
        {2, 1, 0x02010404, false, false, "/fw/rx.bin"},  // its upgrade with this image was cancelled
        {2, 1, 0x02010404, true, false, "/fw/older-rx.bin"},  // held back from another image only
    };
    static std::vector<std::tuple<uint32_t, std::string, int, bool>> calls;
    net::g_upgradeDevice = [](uint32_t id, const char* path, model::Role role, bool silent) {
        calls.emplace_back(id, path, int(role), silent);
    };
    store::SetString("Firmware", "RxFileName", "/fw/rx.bin");
    store::SetString("Firmware", "TxFileName", "/fw/tx.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << " role " << c.role << " stored " << c.stored);
        calls.clear();
        Announce a;
        a.role = c.role;
        store::WriteDword("Firmware", c.role == 1 ? "RxVersion" : "TxVersion", c.stored);
        store::WriteDword("Firmware", c.role == 1 ? "TxVersion" : "RxVersion", 0);
        store::WriteDword("", a.stationId, "State", c.state);
        model::firmware::SetAutomaticUpgrades(!c.off);
        if (c.held) model::firmware::HoldBack(a.stationId, c.held);
        else model::firmware::ReleaseHoldBack(a.stationId);
        a.Send();
        ASSERT_EQ(calls.size(), c.upgrade ? 1u : 0u);
        if (c.upgrade) {
            EXPECT_EQ(std::get<1>(calls[0]), c.role == 1 ? "/fw/rx.bin" : "/fw/tx.bin");
            EXPECT_EQ(std::get<2>(calls[0]), int(c.role));
            EXPECT_TRUE(std::get<3>(calls[0]));
        }
        if (c.state == 2) {
            EXPECT_EQ(store::ReadDword("", a.stationId, "Firmware"), 0x02010403u);
        }
        store::DeleteTree("1193046");
    }
}

TEST(FirmwareVersion, TextAndPackedForm) {
    EXPECT_EQ(net::FirmwareVersionText(0x03041002), "2.1.4.3");
    EXPECT_EQ(net::PackedFirmwareVersion(0x03041002), 0x02010403u);
    // Only the low 8 bits of the 12-bit first component survive the packing.
    EXPECT_EQ(net::FirmwareVersionText(0xFFFFFFFF), "4095.15.255.255");
    EXPECT_EQ(net::PackedFirmwareVersion(0xFFFFFFFF), 0xFF0FFFFFu);
}

// ---- Bad input ----

TEST_F(DiscoveryTest, ShortForeignAndMalformedDatagramsAreIgnored) {
    const auto good = Announce{}.Datagram();
    struct Case {
        const char* what;
        std::vector<uint8_t> d;
    };
    std::vector<Case> cases;
    cases.push_back({"shorter than a header", {good.begin(), good.begin() + 31}});
    cases.push_back({"header only", {good.begin(), good.begin() + 32}});
    cases.push_back({"payload without the fixed fields", {good.begin(), good.begin() + 32 + 51}});
    auto magic = good;
    magic[0] = 'X';
    cases.push_back({"foreign magic", magic});
    auto assignment = good;
    assignment[4] = 8;
    cases.push_back({"an address assignment (our own kind)", assignment});
    auto query = good;
    query[4] = 3;
    cases.push_back({"another type", query});
    cases.push_back({"empty", {}});
    for (const auto& c : cases) {
        net::HandleDatagram(c.d.data(), c.d.size());
        EXPECT_FALSE(store::KeyExists("1193046")) << c.what;
    }
    EXPECT_EQ(FrameCount(), 0u);
}

TEST_F(DiscoveryTest, TextsEndAtTheDatagram) {
    Announce a;
    a.model = std::string(32, 'M');  // no NUL inside its field
    a.serial = std::string(32, 'S');
    a.name = "Name";
    auto d = a.Datagram();
    d.resize(32 + 84 + 10);  // cut in the middle of the serial number
    net::HandleDatagram(d.data(), d.size());
    EXPECT_EQ(store::ReadString("", a.stationId, "ModelName"), std::string(32, 'M'));
    EXPECT_EQ(store::ReadString("", a.stationId, "SerialNumber"), std::string(10, 'S'));
    EXPECT_EQ(store::ReadString("", a.stationId, "DeviceName"), "");
}

// A device sending random StationIDs: the records of devices that never
// connected stay bounded, real and connected devices keep theirs, and the
// removals are logged at most once a second.
TEST_F(DiscoveryTest, AnnounceFloodIsBoundedWithoutHoldingBackRealDevices) {
    Announce real;
    real.stationId = 0x0A0001;
    real.Send();
    const std::string realAddress = SetIp(real.stationId);
    ASSERT_FALSE(realAddress.empty());
    Announce connected;
    connected.stationId = 0x0A0002;
    connected.Send();
    store::WriteDword("", connected.stationId, "State", 2);  // the connection server took it
    connected.Send();

    const uint64_t mark = LogLastSeq();
    const auto floodStart = std::chrono::steady_clock::now();
    Announce flood;
    for (uint32_t i = 0; i < 1000; ++i) {
        flood.stationId = 0x100000 + i * 7;
        flood.Send();
        if (i % 100 == 0) real.Send();  // announces once a second, between the flood's
    }
    size_t records = 0;
    for (const std::string& key : store::Subkeys("")) records += key != "Walls" && key != "Firmware";
    EXPECT_LE(records, net::kMaxWaitingDevices + 1) << "the connected device, at most 254 that wait";
    EXPECT_LE(net::WaitingDevices(), net::kMaxWaitingDevices);
    EXPECT_EQ(State(real.stationId), 1u) << "the real device keeps its record";
    EXPECT_EQ(SetIp(real.stationId), realAddress);
    EXPECT_EQ(State(connected.stationId), 2u);
    EXPECT_TRUE(store::KeyExists(std::to_string(0x100000 + 999 * 7))) << "the newest flood record is there";
    int lines = 0;
    for (const auto& l : LogLinesSince(mark)) lines += l.text.rfind("Discovery: ", 0) == 0;
    EXPECT_GE(lines, 1);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - floodStart);
    EXPECT_LE(lines, seconds.count() + 1) << "at most once a second";

    // A device that stops announcing before it connected expires, and its
    // address hold goes with it.
    net::SetWaitingExpiryMs(50);
    net::ResetAnnounceBound();
    Announce quiet;
    quiet.stationId = 0x0B0001;
    for (int i = 1; i < net::kAddressTableSize; ++i) net::g_addressInUse[i] = i == 200 ? 0 : 1;
    quiet.Send();
    ASSERT_EQ(SetIp(quiet.stationId), "10.77.0.200");
    EXPECT_TRUE(net::AddressHeld(200));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    real.Send();
    EXPECT_FALSE(store::KeyExists(std::to_string(quiet.stationId)));
    EXPECT_FALSE(net::AddressHeld(200));
    EXPECT_TRUE(store::KeyExists(std::to_string(real.stationId)));
}

// A connected device that announces without an address and does not answer
// on its connection has restarted without a word: its old connection is ended
// after the short wait for an answer (not after the 7 s time-out), so that its
// next announce gets it an address.
TEST_F(DiscoveryTest, RestartedDeviceEndsItsStaleConnection) {
    net::SetAnnounceAnswerMsForTest(50);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const uint32_t connection = net::AddSocketConnection(fds[1]);
    Announce a;
    a.Send();  // as a new device: recorded and given an address
    store::WriteDword("", a.stationId, "State", 2);
    store::WriteDword("", a.stationId, "Socket", connection);
    a.Send();  // announces its address: nothing happens to the connection
    char byte;
    EXPECT_EQ(recv(fds[0], &byte, 1, MSG_DONTWAIT), -1) << "still open";
    std::memset(a.address, 0, 4);
    a.Send();
    uint8_t query[64];
    EXPECT_EQ(recv(fds[0], query, sizeof query, MSG_DONTWAIT), 44) << "the device is asked first";
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    net::CheckAnnounceAnswers();
    EXPECT_EQ(recv(fds[0], &byte, 1, MSG_DONTWAIT), 0) << "shut down: the connection thread ends it";
    net::EndConnection(connection);
    close(fds[0]);
    close(fds[1]);
    net::SetAnnounceAnswerMsForTest(0);
}

// For a connected device the live connection is the authority: an announce
// that differs from the record changes nothing, the device is asked once on its
// connection, and only without an answer is the announce taken.
TEST_F(DiscoveryTest, DifferingAnnounceOfAConnectedDeviceAsksTheDevice) {
    net::SetAnnounceAnswerMsForTest(50);
    static int upgrades;
    net::g_upgradeDevice = [](uint32_t, const char*, model::Role, bool) { ++upgrades; };
    store::SetString("Firmware", "RxFileName", "/fw/rx.bin");
    store::WriteDword("Firmware", "RxVersion", 0x02010403);  // what the device runs
    struct Case {
        const char* what;
        std::function<void(Announce&)> change;
        bool asked;    // a differing announce
        bool answers;  // the device answers the question
    };
    const Case cases[] = {
        {"the same values (serial aside)", [](Announce& a) { a.serial = "SN2"; }, false, false},
        {"address 0.0.0.0", [](Announce& a) { std::memset(a.address, 0, 4); }, true, true},
        {"another address", [](Announce& a) { a.address[3] = 99; }, true, true},
        {"another name and model", [](Announce& a) { a.name = "Spoof", a.model = "X"; }, true, true},
        {"another role", [](Announce& a) { a.role = 2; }, true, true},
        {"another channel", [](Announce& a) { a.channel = 7; }, true, true},
        {"an older firmware", [](Announce& a) { a.version = 0x03001002; }, true, true},
        {"address 0.0.0.0 and no answer", [](Announce& a) { std::memset(a.address, 0, 4); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        upgrades = 0;
        const uint64_t mark = LogLastSeq();
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        const uint32_t connection = net::AddSocketConnection(fds[1]);
        Announce real;
        real.Send();
        store::WriteDword("", real.stationId, "State", 2);
        store::WriteDword("", real.stationId, "Socket", connection);
        real.Send();
        Announce spoof = real;
        c.change(spoof);
        for (int i = 0; i < 3; ++i) spoof.Send();  // repeated: one question
        uint8_t sent[256];
        const ssize_t n = recv(fds[0], sent, sizeof sent, MSG_DONTWAIT);
        if (!c.asked) {
            EXPECT_EQ(n, -1) << "nothing asked";
            EXPECT_EQ(store::ReadString("", real.stationId, "SerialNumber"), "SN2") << "refreshed";
        } else {
            ASSERT_EQ(n, 44) << "one QUERY";
            EXPECT_EQ(sent[4], 3);
            uint64_t mask = 0;
            for (int i = 7; i >= 0; --i) mask = mask << 8 | sent[36 + i];
            EXPECT_EQ(mask, 1ull << 23 | 1ull << 25 | 1ull << 29);
            EXPECT_EQ(store::ReadString("", real.stationId, "IPAddress"), "169.254.1.2");
            EXPECT_EQ(store::ReadString("", real.stationId, "DeviceName"), "Lobby");
            EXPECT_EQ(store::ReadString("", real.stationId, "ModelName"), "EX-100");
            EXPECT_EQ(store::ReadDword("", real.stationId, "Role"), 1u);
            EXPECT_EQ(store::ReadDword("", real.stationId, "ChannelID"), 0u);
            EXPECT_EQ(store::ReadString("", real.stationId, "FirmwareVersion"), "2.1.4.3");
            int lines = 0;
            for (const auto& l : LogLinesSince(mark)) lines += l.text.find("differs from its connection") != std::string::npos;
            EXPECT_EQ(lines, 1) << "one line a second";
        }
        if (c.answers) net::NoteFrameHeard(connection);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        net::CheckAnnounceAnswers();
        char byte;
        const ssize_t after = recv(fds[0], &byte, 1, MSG_DONTWAIT);
        if (c.asked && !c.answers) {
            EXPECT_EQ(after, 0) << "its connection is ended";
            EXPECT_EQ(store::ReadString("", real.stationId, "IPAddress"), "0.0.0.0") << "the announce is taken";
            EXPECT_TRUE(LogHas("Announce : 1193046, no answer on its connection within 50 ms: it is ended and the "
                               "announce taken"));
        } else {
            EXPECT_EQ(after, -1) << "still open";
            EXPECT_EQ(upgrades, 0);
        }
        if (c.answers) {
            EXPECT_TRUE(LogHas("Announce : 1193046, the device answered on its connection: the announce is ignored"));
            spoof.Send();  // within the gap: ignored without a question
            EXPECT_EQ(recv(fds[0], sent, sizeof sent, MSG_DONTWAIT), -1);
            EXPECT_EQ(store::ReadString("", real.stationId, "DeviceName"), "Lobby");
        }
        net::EndConnection(connection);
        close(fds[0]);
        close(fds[1]);
        store::DeleteTree("1193046");
    }
    net::SetAnnounceAnswerMsForTest(0);
}
