// SPDX-License-Identifier: GPL-3.0-or-later
// The extender simulator on the lab network, against a plain peer written in
// the test: announce, assignment, connection, answers, settings, restart and
// the ways it can misbehave.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "tests/lab/lab.h"
#include "tests/lab/lab_peer.h"
#include "tools/extender-sim/device.h"

using namespace std::chrono_literals;
using namespace jyt::lab;
using jyt::sim::Hex;

namespace {

// Both tests play the PC's side: they enter its network namespace, open their sockets there, start
// the simulator, wait for an announce, send back an address and accept the connection the device
// then opens. The first follows one device through queries, settings and a restart; the second
// runs seven devices in one simulator and compares their reply bytes with an expected stream.
// Devices are told apart by the MAC in the announce and, once connected, by source address, held
// in network byte order as Host returns it.
uint32_t Host(const Lab& lab, int host) {
    in_addr a{};
    inet_pton(AF_INET, (lab.Subnet() + "." + std::to_string(host)).c_str(), &a);
    return a.s_addr;
}

// Closes its descriptor on every way out of the scope, including the early return of a failed
// ASSERT.
struct Fd {
    int fd = -1;
    ~Fd() { if (fd >= 0) close(fd); }
};

TEST(SimulatorLab, AnnouncesTakesItsAddressAnswersAndRestarts) {
    JYT_LAB_REQUIRE();
    Lab lab;
    ASSERT_TRUE(lab.ok()) << lab.error();
    // A socket stays in the namespace it was created in, so this has to come before PeerSockets.
    EnterNetns pc(lab.PcNs());
    ASSERT_TRUE(pc.ok());
    PeerSockets peer(lab.PcAddress(), Lab::Interface());
    ASSERT_TRUE(peer.ok());
    Process sim = lab.StartSimulator(1, {"--announce-ms", "100", "--echo-ms", "300", "--restart-ms", "400", "--rx",
                                         "mac=02:4a:59:12:34:56,name=Lobby,serial=S-9,model=M-2,channel=4,hdmi=1"});

    auto announce = peer.NextAnnounce(3s);
    ASSERT_TRUE(announce) << "no announce; " << sim.log;
    ASSERT_EQ(announce->size(), 180u);
    // Four hex digits are two bytes: only bytes 4 and 5 are compared here.
    EXPECT_EQ(Hex(Bytes(announce->begin() + 4, announce->begin() + 8)).substr(0, 4), "0720");
    EXPECT_EQ((*announce)[7] & 7, 1);  // receiver
    // Points into the announce's own buffer, which must stay alive and unchanged while mac is
    // used. The MAC is at offset 36, the address at 44.
    const uint8_t* mac = announce->data() + 36;
    EXPECT_EQ(Hex(mac, 6), "024a59123456");
    EXPECT_EQ(Hex(announce->data() + 44, 4), "00000000");  // no address yet

    ASSERT_TRUE(peer.SendAssignment(mac, Host(lab, 7)));
    ASSERT_TRUE(peer.SendAssignment(mac, Host(lab, 7)));  // sent twice, as the program does
    Fd conn;
    uint32_t from = 0;
    conn.fd = peer.Accept(3s, &from);
    ASSERT_GE(conn.fd, 0) << "the device did not connect";
    // The source address shows that the device really took the address it was assigned.
    EXPECT_EQ(from, Host(lab, 7));
    FrameReader reader(conn.fd);

    // The opening queries: identity first, once; then the properties asked for.
    ASSERT_TRUE(SendAll(conn.fd, Query(0x09000000, 1)));
    // One bit per property: 0x42000060 has bits 5, 6, 25 and 30 set, the list expected below. The
    // first query, 0x09000000, asks for 24 and 27.
    ASSERT_TRUE(SendAll(conn.fd, Query(0x42000060, 2)));
    auto replies = reader.Read(2, 3s);
    ASSERT_EQ(replies.size(), 2u);
    // After the 32-byte header comes a little-endian record count, here 3, then the records: two
    // tag bytes, a 16-bit property, a 32-bit size and the data. 0x17 is property 23, the MAC,
    // which leads this first reply though it was not asked for; the second reply does not repeat
    // it.
    EXPECT_EQ(Hex(Bytes(replies[0].begin() + 32, replies[0].end())),
              "03000000" "4363170006000000" "024a59123456"
              "4363180004000000" "00000000"
              "43631b0004000000" "00000000");
    std::vector<jyt::sim::RecordView> recs;
    ASSERT_TRUE(jyt::sim::WalkRecords(replies[1].data(), replies[1].size(), &recs));
    std::vector<int> props;
    for (auto& r : recs) props.push_back(r.property);
    EXPECT_EQ(props, (std::vector<int>{5, 6, 25, 30}));
    // The third record is property 25; its second 32-bit word is the channel=4 from the --rx text.
    EXPECT_EQ(Hex(recs[2].data, recs[2].size), "0001000004000000");

    // Identify off, exactly as sent, in the device's log.
    Bytes identifyOff = Set(28, Bytes(32, 0), 3);
    ASSERT_TRUE(SendAll(conn.fd, identifyOff));
    EXPECT_TRUE(WaitForLine(sim.log, {"rx SET props 28", "hex=" + Hex(identifyOff)}, 3s));
    EXPECT_TRUE(WaitForLine(sim.log, "set 28 identify off", 3s));

    // Names and channel take effect and are reported back.
    Bytes names(96, 0);
    // Three fields of 32 bytes each. The buffer starts zeroed, so the copied text needs no
    // terminator of its own.
    memcpy(&names[32], "S-10", 4);
    memcpy(&names[64], "Stage", 5);
    ASSERT_TRUE(SendAll(conn.fd, Set(29, names, 4)));
    ASSERT_TRUE(SendAll(conn.fd, Set(25, {0, 2, 0, 0, 5, 0, 0, 0}, 5)));
    // Sent on the same connection after both sets, so the reply has to show the new values.
    // Records come in property order: 25 first, then 29.
    ASSERT_TRUE(SendAll(conn.fd, Query((1u << 29) | (1u << 25), 6)));
    // Echo requests may come in between: skip them.
    std::vector<Bytes> frames = reader.Read(4, 3s);
    auto reply = std::find_if(frames.begin(), frames.end(), [](const Bytes& f) { return (f[4] & 0x0F) == 3; });
    ASSERT_NE(reply, frames.end());
    ASSERT_TRUE(jyt::sim::WalkRecords(reply->data(), reply->size(), &recs));
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(Hex(recs[0].data, recs[0].size), "0002000005000000");
    EXPECT_EQ(jyt::sim::GetField(recs[1].data + 64, 32), "Stage");
    EXPECT_EQ(jyt::sim::GetField(recs[1].data + 32, 32), "S-10");
    EXPECT_EQ(jyt::sim::GetField(recs[1].data, 32), "");  // all three fields are set

    // Keep-alive: a header-only echo request, 06 20 seq 11.
    bool sawEcho = std::any_of(frames.begin(), frames.end(), [](const Bytes& f) { return f[4] == 6; });
    // Only if the frames above held no echo request: up to five more reads of a second each, ample
    // for a 300 ms period.
    for (int i = 0; i < 5 && !sawEcho; ++i)
        for (const Bytes& f : reader.Read(1, 1s))
            if (f[4] == 6) {
                sawEcho = true;
                EXPECT_EQ(f.size(), 32u);
                EXPECT_EQ(f[5], 0x20);
                EXPECT_EQ(f[7], 0x11);
            }
    EXPECT_TRUE(sawEcho);

    // Restart: the connection drops, the device announces again after its
    // restart time, without an address and with the channel it was given.
    auto sent = std::chrono::steady_clock::now();
    Bytes reboot(4, 0);
    ASSERT_TRUE(SendAll(conn.fd, Set(19, reboot, 7)));
    bool closed = false;
    // Asks for far more than will come, so the read drains leftover frames until the device closes
    // or 3 s pass.
    ReadBytes(conn.fd, 1 << 20, 3s, &closed);
    EXPECT_TRUE(closed);
    std::optional<Bytes> again;
    for (int i = 0; i < 50; ++i) {  // announces still queued from before the restart come first
        // 350 ms lies just under the 400 ms restart time: older announces are skipped, but the
        // first one after the restart is not.
        again = peer.NextAnnounce(3s);
        if (!again || std::chrono::steady_clock::now() - sent >= 350ms) break;
    }
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[32], 5);
    EXPECT_EQ(Hex(again->data() + 44, 4), "00000000");
    EXPECT_TRUE(WaitForLine(sim.log, "event up again", 1s));
}

TEST(SimulatorLab, MisbehavingDevicesSendWhatTheyAreToldTo) {
    JYT_LAB_REQUIRE();
    Lab lab;
    ASSERT_TRUE(lab.ok()) << lab.error();
    EnterNetns pc(lab.PcNs());
    PeerSockets peer(lab.PcAddress(), Lab::Interface());
    ASSERT_TRUE(peer.ok());
    struct Case {
        const char* misbehave;
        int host;           // assigned host number
        int connectsFrom;   // host number it connects from
        bool answers;
    } cases[] = {
        {"none", 11, 11, true},     {"split", 12, 12, true},       {"pack", 13, 13, true},
        {"straddle", 14, 14, true}, {"garbage", 15, 15, true},     {"unassigned", 16, 116, true},
        {"silent", 17, 17, false},
    };
    // An echo request among the replies would upset the byte-for-byte comparison below, hence the
    // 0.
    std::vector<std::string> args{"--announce-ms", "100", "--echo-ms", "0"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        char mac[32];
        // The last MAC byte is the case's index plus one, 01 to 07, and is what ties an announce
        // to its case.
        snprintf(mac, sizeof mac, "02:4a:59:00:01:%02zx", i + 1);
        args.push_back("--rx");
        args.push_back(std::string("mac=") + mac + ",misbehave=" + cases[i].misbehave);
    }
    Process sim = lab.StartSimulator(1, args);

    std::map<int, const Case*> byLastMacByte;
    for (size_t i = 0; i < std::size(cases); ++i) byLastMacByte[int(i + 1)] = &cases[i];
    std::map<uint32_t, const Case*> byPeer;
    // Assign every device its address as its announce arrives (bounded).
    for (int i = 0; i < 200 && byLastMacByte.size() > 0; ++i) {
        auto a = peer.NextAnnounce(3s);
        ASSERT_TRUE(a) << "announces stopped";
        // Byte 41 is the last of the MAC: 36 + 5.
        auto it = byLastMacByte.find((*a)[41]);
        // Already assigned: devices go on announcing while the others are served.
        if (it == byLastMacByte.end()) continue;
        ASSERT_TRUE(peer.SendAssignment(a->data() + 36, Host(lab, it->second->host)));
        byLastMacByte.erase(it);
    }
    ASSERT_TRUE(byLastMacByte.empty());

    // The second query asks for 23 by its bit, so the identity record is expected in both replies.
    Bytes q1 = Query(1u << 24, 1), q2 = Query((1u << 27) | (1u << 23), 2);
    Bytes expected;
    for (const auto& reply : {jyt::sim::BuildQueryReply({{23, {2, 0x4a, 0x59, 0, 1, 0}}, {24, {0, 0, 0, 0}}}, 1, 0),
                              jyt::sim::BuildQueryReply({{23, {2, 0x4a, 0x59, 0, 1, 0}}, {27, {0, 0, 0, 0}}}, 1, 1)})
        expected.insert(expected.end(), reply.begin(), reply.end());
    for (size_t i = 0; i < std::size(cases); ++i) {
        Fd conn;
        uint32_t from = 0;
        conn.fd = peer.Accept(3s, &from);
        ASSERT_GE(conn.fd, 0) << "only " << i << " devices connected";
        const Case* c = nullptr;
        // Devices may connect in any order, so the case is found by the source address. The
        // unassigned device is given host 16 but connects from 116.
        for (const Case& k : cases)
            if (Host(lab, k.connectsFrom) == from) c = &k;
        ASSERT_NE(c, nullptr) << "connection from an unexpected address";
        SCOPED_TRACE(c->misbehave);
        ASSERT_TRUE(SendAll(conn.fd, q1));
        ASSERT_TRUE(SendAll(conn.fd, q2));
        Bytes want = expected;
        uint8_t last = uint8_t(&*c - cases + 1);
        // The identity record carries the device's own MAC.
        want[36 + 8 + 5] = last;
        // 32 header bytes, 4 of count and 8 of record header put the MAC at 44 and its last byte
        // at 49. Both replies are 62 bytes long, so the second one's is at 62 + 49 = 111. This
        // must precede the junk, which shifts the offsets.
        want[want.size() / 2 + 36 + 8 + 5] = last;
        if (std::string(c->misbehave) == "garbage") {
            Bytes junk = {0x00, 'g', 'a', 'r', 'b', 'a', 'g', 'e', 0xFF, 'C', '2', '6'};
            size_t half = want.size() / 2;
            // The later position goes first, while half still marks the start of the second reply.
            // The junk ends in the first three bytes of the frame marker, directly before a real
            // one.
            want.insert(want.begin() + half, junk.begin(), junk.end());
            want.insert(want.begin(), junk.begin(), junk.end());
        }
        // Only the byte stream counts, however the device cuts or joins its writes. For the silent
        // device, one byte within 700 ms would already be a failure.
        Bytes got = ReadBytes(conn.fd, c->answers ? want.size() : 1, c->answers ? 3s : 700ms);
        if (!c->answers) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        // Sequence numbers are the device's own: compare without them.
        ASSERT_EQ(got.size(), want.size());
        // Each frame starts with C264 and has its sequence number in byte 6. The junk's trailing
        // C26 does not match, as the next byte is the C of the real marker.
        for (size_t at = 0; at + 4 <= got.size(); ++at)
            if (memcmp(&got[at], "C264", 4) == 0) got[at + 6] = want[at + 6];
        EXPECT_EQ(Hex(got), Hex(want));
    }
}

}  // namespace
