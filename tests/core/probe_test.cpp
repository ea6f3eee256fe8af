// SPDX-License-Identifier: GPL-3.0-or-later
// The probe threads' passes with a scripted prober (no network), the address
// holds, and the strict pipe protocol of the ARP helper.
#include <chrono>
#include <thread>

#include "discovery_fixture.h"
#include "model/device_record.h"
#include "net/arp_protocol.h"

using namespace jyt;
using namespace jyt::test;
namespace arp = jyt::net::arp;

namespace {

// Answers for the hosts in `alive`; records every set it was asked.
struct ScriptedProber : net::ArpProber {
    arp::HostSet alive;
    std::vector<arp::HostSet> asked;
    std::atomic<int> sweeps{0};
    using net::ArpProber::macs_;  // the MACs it reports
    bool Sweep(int, uint32_t, const arp::HostSet& hosts, const std::function<bool()>&,
               arp::HostSet* answered) override {
        asked.push_back(hosts);
        *answered = hosts & alive;
        ++sweeps;
        return true;
    }
    const char* Name() const override { return "scripted"; }
};

}  // namespace

TEST_F(DiscoveryTest, ProbePassCoversItsShareAndMarksLocalAndGatewayTaken) {
    net::MarkAllAddressesTaken();
    net::g_defaultGateway = Ip(10, 77, 0, 5);
    ScriptedProber prober;
    prober.alive[9] = prober.alive[13] = true;
    for (int share = 0; share < net::kProbeThreads; ++share) ASSERT_TRUE(net::ProbePass(share, prober, nullptr));
    ASSERT_EQ(prober.asked.size(), 4u);
    arp::HostSet all;
    for (int share = 0; share < 4; ++share) {
        const auto& s = prober.asked[size_t(share)];
        for (int i = 0; i < 256; ++i)
            if (s[size_t(i)]) {
                EXPECT_EQ(i % 4, share) << "host " << i;
            }
        EXPECT_TRUE((all & s).none());
        all |= s;
    }
    // Everything but 0, 255, the PC (1) and the gateway (5) was asked.
    EXPECT_EQ(all.count(), 252u);
    for (int i : {0, 1, 5, 255}) EXPECT_FALSE(all[size_t(i)]) << i;
    EXPECT_EQ(net::g_addressInUse[0], 1);
    EXPECT_EQ(net::g_addressInUse[1], 1);
    EXPECT_EQ(net::g_addressInUse[5], 1);
    EXPECT_EQ(net::g_addressInUse[9], 1);
    EXPECT_EQ(net::g_addressInUse[13], 1);
    EXPECT_EQ(net::g_addressInUse[2], 0);
    EXPECT_EQ(net::LowestFreeHost(), 2);

    // A held address stays taken through a sweep that finds it silent.
    net::HoldAddress(2);
    net::g_addressInUse[2] = 1;
    net::ProbePass(2, prober, nullptr);
    EXPECT_EQ(net::g_addressInUse[2], 1);
    EXPECT_EQ(net::LowestFreeHost(), 3);
}

namespace {

// Hears nobody; runs `during` while its sweep is out, as the other threads
// would go on meanwhile (a sweep takes about a second).
struct SlowProber : net::ArpProber {
    std::function<void()> during;
    bool Sweep(int, uint32_t, const arp::HostSet&, const std::function<bool()>&, arp::HostSet* answered) override {
        if (during) during();
        answered->reset();
        return true;
    }
    const char* Name() const override { return "slow"; }
};

// The connection server's first steps for a device that took its address.
void Connects(uint32_t id) {
    net::CancelAddressTimer(id);
    store::WriteDword("", id, "State", 2);
}

}  // namespace

// Devices that start about a second apart: a sweep that was out while the
// first one was given its address and connected must not free that address,
// or the next device is given the same one.
TEST_F(DiscoveryTest, SweepOutDuringAnAssignmentAndItsConnectionKeepsTheAddressTaken) {
    Announce first;
    first.stationId = 0x000101;
    SlowProber prober;
    prober.during = [&] {
        first.Send();
        ASSERT_EQ(SetIp(first.stationId), "10.77.0.2");
        Connects(first.stationId);
    };
    ASSERT_TRUE(net::ProbePass(2, prober, nullptr));
    EXPECT_FALSE(net::AddressHeld(2));
    EXPECT_FALSE(net::AddressFree(2)) << "freed by a sweep older than the device's address";
    Announce second;
    second.stationId = 0x000102;
    second.Send();
    EXPECT_EQ(SetIp(second.stationId), "10.77.0.3");

    // A sweep that began after the assignment, while the device had not yet
    // taken its address, and ended after it connected: the same.
    Announce third;
    third.stationId = 0x000103;
    third.Send();
    ASSERT_EQ(SetIp(third.stationId), "10.77.0.4");
    prober.during = [&] { Connects(third.stationId); };
    ASSERT_TRUE(net::ProbePass(0, prober, nullptr));
    EXPECT_FALSE(net::AddressFree(4));

    // A sweep that begins after the connection and hears nobody there frees it
    // (the device went away), as before.
    prober.during = nullptr;
    ASSERT_TRUE(net::ProbePass(0, prober, nullptr));
    EXPECT_TRUE(net::AddressFree(4));
}

TEST_F(DiscoveryTest, NoLocalNetworkMeansNoProbeAndNoAssignment) {
    net::MarkAllAddressesTaken();
    net::g_localAddress = 0;
    ScriptedProber prober;
    for (int share = 0; share < 4; ++share) net::ProbePass(share, prober, nullptr);
    EXPECT_TRUE(prober.asked.empty());
    Announce a;
    a.Send();
    EXPECT_EQ(State(a.stationId), 0u);
    EXPECT_EQ(FrameCount(), 0u);
}

// Start-up order: nothing is handed out before a probe has freed an address.
TEST_F(DiscoveryTest, ThreadsFreeAddressesAndStopCleanly) {
    net::MarkAllAddressesTaken();
    Announce a;
    a.Send();
    EXPECT_EQ(State(a.stationId), 0u);

    std::vector<ScriptedProber*> made;
    std::mutex m;
    net::SetProberFactory([&] {
        auto p = std::make_unique<ScriptedProber>();
        std::lock_guard l(m);
        made.push_back(p.get());
        return p;
    });
    net::SetProbePacingUnitMs(5);
    net::StartProbeThreads();
    bool freed = false;
    for (int i = 0; i < 300 && !freed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        freed = net::LowestFreeHost() == 2;
    }
    // The threads keep sweeping (paced) until stopped; stopping joins them.
    const auto t0 = std::chrono::steady_clock::now();
    net::StopProbeThreads();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    net::SetProberFactory(nullptr);
    net::SetProbePacingUnitMs(1000);
    ASSERT_TRUE(freed);
    EXPECT_EQ(made.size(), 4u);
    a.Send();
    EXPECT_EQ(SetIp(a.stationId), "10.77.0.2");
    net::g_runFlag = 1;
}

// A device went away, or an announce found no address free: the threads cut
// their pause (up to 9 s) short and sweep again at once.
TEST_F(DiscoveryTest, SweepSoonCutsThePauseShort) {
    std::vector<ScriptedProber*> made;
    std::mutex m;
    net::SetProberFactory([&] {
        auto p = std::make_unique<ScriptedProber>();
        std::lock_guard l(m);
        made.push_back(p.get());
        return p;
    });
    net::SetProbePacingUnitMs(60000);  // every pause at least a minute
    net::g_probePacing = 0;            // the first pauses are 1 to 4 units
    net::StartProbeThreads();
    auto sweeps = [&] {
        std::lock_guard l(m);
        int n = 0;
        for (auto* p : made) n += p->sweeps;
        return made.size() == 4 ? n : -1;
    };
    for (int i = 0; i < 300 && sweeps() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(sweeps(), 4) << "one pass each, then the long pause";
    // No free address for an announce: a fresh look at once.
    net::MarkAllAddressesTaken();
    Announce a;
    a.Send();
    bool again = false;
    for (int i = 0; i < 300 && !again; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        again = sweeps() >= 8;
    }
    net::StopProbeThreads();
    net::SetProberFactory(nullptr);
    net::SetProbePacingUnitMs(1000);
    net::g_runFlag = 1;
    EXPECT_TRUE(again);
}

// ---- The ARP helper's pipe protocol ----

namespace {
arp::Request GoodRequest() {
    arp::Request r;
    r.ifindex = 3;
    r.source = Ip(10, 77, 0, 1);
    r.waitMs = 1000;
    r.hosts[2] = r.hosts[254] = true;
    return r;
}
}  // namespace

TEST(ArpProtocol, RequestRoundTripsAndOnlyStrictRequestsDecode) {
    const arp::Request good = GoodRequest();
    auto b = arp::EncodeRequest(good);
    arp::Request back;
    ASSERT_TRUE(arp::DecodeRequest(b.data(), b.size(), &back));
    EXPECT_EQ(back.ifindex, 3u);
    EXPECT_EQ(back.source, good.source);
    EXPECT_EQ(back.waitMs, 1000);
    EXPECT_EQ(back.hosts, good.hosts);

    struct Case {
        const char* what;
        void (*spoil)(arp::Request&);
    } cases[] = {
        {"no interface", [](arp::Request& r) { r.ifindex = 0; }},
        {"source 0.x", [](arp::Request& r) { r.source = Ip(0, 0, 0, 1); }},
        {"loopback source", [](arp::Request& r) { r.source = Ip(127, 0, 0, 1); }},
        {"multicast source", [](arp::Request& r) { r.source = Ip(224, 0, 0, 1); }},
        {"limited broadcast source", [](arp::Request& r) { r.source = Ip(255, 255, 255, 255); }},
        {"source host 0", [](arp::Request& r) { r.source = Ip(10, 77, 0, 0); }},
        {"source host 255", [](arp::Request& r) { r.source = Ip(10, 77, 0, 255); }},
        {"no wait", [](arp::Request& r) { r.waitMs = 0; }},
        {"too long a wait", [](arp::Request& r) { r.waitMs = arp::kMaxWaitMs + 1; }},
        {"no hosts", [](arp::Request& r) { r.hosts.reset(); }},
        {"host 0", [](arp::Request& r) { r.hosts[0] = true; }},
        {"host 255", [](arp::Request& r) { r.hosts[255] = true; }},
        {"its own address", [](arp::Request& r) { r.hosts[1] = true; }},
    };
    for (const auto& c : cases) {
        arp::Request r = GoodRequest();
        c.spoil(r);
        EXPECT_FALSE(arp::Valid(r)) << c.what;
        auto e = arp::EncodeRequest(r);
        EXPECT_FALSE(arp::DecodeRequest(e.data(), e.size(), &back)) << c.what;
    }
    auto bad = b;
    bad[0] = 'X';
    EXPECT_FALSE(arp::DecodeRequest(bad.data(), bad.size(), &back)) << "magic";
    bad = b;
    bad[14] = 2;
    EXPECT_FALSE(arp::DecodeRequest(bad.data(), bad.size(), &back)) << "unknown flag";
    bad = b;
    bad[15] = 1;
    EXPECT_FALSE(arp::DecodeRequest(bad.data(), bad.size(), &back)) << "reserved byte";
    bad = b;
    bad[14] = arp::kWantMacs;
    ASSERT_TRUE(arp::DecodeRequest(bad.data(), bad.size(), &back)) << "asking for MACs";
    EXPECT_EQ(back.flags, arp::kWantMacs);
    EXPECT_FALSE(arp::DecodeRequest(b.data(), b.size() - 1, &back)) << "short";
}

TEST(ArpProtocol, ReplyRoundTrips) {
    arp::Reply r;
    r.status = 1;
    r.answered[7] = r.answered[254] = true;
    auto b = arp::EncodeReply(r);
    arp::Reply back;
    ASSERT_TRUE(arp::DecodeReply(b.data(), b.size(), &back));
    EXPECT_EQ(back.status, 1u);
    EXPECT_EQ(back.answered, r.answered);
    b[3] = 'Q';
    EXPECT_FALSE(arp::DecodeReply(b.data(), b.size(), &back));
}

TEST(ArpProtocol, MacBlockRoundTripsAndHasExactlyItsSize) {
    arp::Reply r;
    r.answered[7] = r.answered[254] = true;
    r.macs[7] = {2, 0, 0, 0, 0, 7};
    r.macs[254] = {2, 0, 0, 0, 0, 0xfe};
    auto m = arp::EncodeMacs(r);
    ASSERT_EQ(m.size(), 12u);
    arp::Reply back;
    back.answered = r.answered;
    ASSERT_TRUE(arp::DecodeMacs(m.data(), m.size(), &back));
    EXPECT_EQ(back.macs[7], r.macs[7]);
    EXPECT_EQ(back.macs[254], r.macs[254]);
    EXPECT_FALSE(arp::DecodeMacs(m.data(), m.size() - 1, &back)) << "short";
    r.status = 1;
    EXPECT_TRUE(arp::EncodeMacs(r).empty()) << "a status reply carries none";
    arp::Reply all;
    all.answered.set();  // a reply that claims more than 254 hosts is refused, not read
    EXPECT_GT(arp::MacBlockSize(all), arp::kMaxMacBytes);
}

namespace {
// Every host answers with one MAC except host 9 (a MAC of its own).
struct OneMacForAll : ScriptedProber {
    OneMacForAll() {
        alive.set();
        for (auto& m : macs_) m = {2, 0x66, 0, 0, 0, 1};
        macs_[9] = {2, 0x4a, 0x59, 0, 0, 9};
    }
};
}  // namespace

// A MAC that answers for many addresses is a conflict: those answers do not
// make addresses taken, except one that a device record holds as its own.
TEST_F(DiscoveryTest, OneMacAnsweringForManyAddressesDoesNotTakeThem) {
    net::MarkAllAddressesTaken();
    model::Write(0x123456, model::device::kSetIp, "10.77.0.6");
    model::Write(0x123457, model::device::kIpAddress, "10.77.0.11");
    OneMacForAll prober;
    for (int share = 0; share < net::kProbeThreads; ++share) ASSERT_TRUE(net::ProbePass(share, prober, nullptr));
    EXPECT_EQ(net::g_addressInUse[2], 0);
    EXPECT_EQ(net::g_addressInUse[200], 0);
    EXPECT_EQ(net::g_addressInUse[6], 1) << "a record's SetIP";
    EXPECT_EQ(net::g_addressInUse[11], 1) << "a record's IPAddress";
    EXPECT_EQ(net::g_addressInUse[9], 1) << "its own MAC";
    EXPECT_EQ(net::LowestFreeHost(), 2);

    // A few addresses per MAC, as a real host with aliases has, stay taken.
    ScriptedProber few;
    for (int i : {2, 3, 4, 5, 6, 7, 8, 10}) {  // two of each share
        few.alive[size_t(i)] = true;
        few.macs_[size_t(i)] = {2, 0x66, 0, 0, 0, 2};
    }
    for (int share = 0; share < net::kProbeThreads; ++share) ASSERT_TRUE(net::ProbePass(share, few, nullptr));
    EXPECT_EQ(net::LowestFreeHost(), 9);
}
