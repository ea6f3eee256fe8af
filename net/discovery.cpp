// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/discovery.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "net/adapters.h"
#include "net/address_timer.h"
#include "net/announce_bound.h"
#include "common/metrics.h"
#include "net/arp_protocol.h"
#include "net/connections.h"
#include "net/frame.h"
#include "common/log.h"
#include "net/notice.h"
#include "net/probe.h"
#include "net/properties.h"
#include "net/runtime.h"
#include "net/udp_interface.h"
#include "model/device_record.h"
#include "model/events.h"
#include "store/store.h"
#include "common/utf8.h"

namespace jyt::net {
namespace {

// Announce payload offsets.
enum : size_t {
    kOffChannel = 0,
    kOffVga = 2,
    kOffHdmi = 3,
    kOffMac = 4,
    kOffAddress = 12,
    kOffPort = 16,
    kOffVersion = 32,
    kOffVid = 44,
    kOffPid = 48,
    kOffModel = 52,
    kOffSerial = 84,
    kOffName = 116,
    kTextField = 32,
};

std::mutex g_senderMutex;
FrameSender g_sender;
ChannelErrorTextsFn g_channelErrorTexts;  // guarded by g_senderMutex

std::mutex g_threadMutex;
std::thread g_thread;
std::atomic<bool> g_stop{false};
std::atomic<int> g_socket{-1};
using Clock = std::chrono::steady_clock;

struct StopAtExit {
    ~StopAtExit() { StopDiscovery(); }
} g_stopAtExit;

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A text field, read up to its NUL and never past the bytes that arrived.
std::string Text(const uint8_t* payload, size_t size, size_t offset) {
    if (size <= offset) return {};
    return TextFromField(payload + offset, std::min<size_t>(kTextField, size - offset));
}

// The limited broadcast leaves by the chosen interface only, from the PC's own
// address there (devices connect back to the source), never by the default route.
void BroadcastOnChosenInterface(const uint8_t* frame, size_t size) {
    const int s = g_socket.load();
    const int ifindex = LocalInterfaceIndex();
    if (s < 0 || ifindex <= 0) return;
    SendBroadcastOn(s, ifindex, g_localAddress.load(), kDiscoveryPort, frame, size);
}

void SendFrame(const std::vector<uint8_t>& frame) {
    FrameSender sender;
    {
        std::lock_guard lock(g_senderMutex);
        sender = g_sender;
    }
    if (sender) sender(frame.data(), frame.size());
    else BroadcastOnChosenInterface(frame.data(), frame.size());
}

// The channel slot table for an announcing transmitter on channel c.
void CheckChannelSlot(uint32_t id, uint8_t c) {
    if (c >= kChannelSlots) {
        ReleaseChannelSlots(id);  // a channel above 9 owns no slot
        return;
    }
    if (g_channelSlots[c].load() == id) return;
    uint32_t free = 0;
    if (g_channelSlots[c].load() == 0) {
        ReleaseChannelSlots(id);
        if (g_channelSlots[c].compare_exchange_strong(free, id)) return;
    }
    for (int i = 0; i < kChannelSlots; ++i) {
        if (g_channelSlots[i].load() == 0) {
            // The device is expected to announce again on its new channel.
            SetChannels(id, uint8_t(i), 0);
            return;
        }
    }
    ChannelErrorTextsFn texts;
    {
        std::lock_guard lock(g_senderMutex);
        texts = g_channelErrorTexts;
    }
    const ChannelErrorTexts t = texts ? texts() : ChannelErrorTexts{};
    ShowGuardedErrorNotice(t.text, t.caption);
}

void AssignAddress(uint32_t id, const uint8_t* payload) {
    const int host = LowestFreeHost();
    if (host == 0) {  // nothing free (yet): the next announce tries again
        metrics::Add("jytqoax_address_assignments_total", {{"outcome", "none-free"}});
        SweepSoon();  // after a fresh look at the silent addresses
        return;
    }
    HoldAddress(host);
    g_addressInUse[host] = 1;
    model::Write(id, model::device::kState, model::LinkState::IpSetting);
    StartAddressTimer(id, host);
    const uint32_t address = arp::HostAddress(g_localAddress.load(), unsigned(host));
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&address);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    model::Write(id, model::device::kSetIp, text);
    const std::string announced = model::Read(id, model::device::kIpAddress);
    Log("SetIP : %d, %s, %d", int(id), announced.c_str(), host);
    metrics::Add("jytqoax_address_assignments_total", {{"outcome", "given"}});
    const std::vector<uint8_t> frame = BuildAddressAssignment(payload + kOffMac, address);
    SendFrame(frame);
    SendFrame(frame);  // twice, with the same sequence number
}

void CheckFirmware(uint32_t id, model::Role role, uint32_t packed) {
    using model::Role;
    model::Write(id, model::device::kFirmware, packed);
    const Role kind = role == Role::Receiver ? Role::Receiver : Role::Transmitter;
    const uint32_t last = model::firmware::RememberedVersion(kind);
    if (last <= packed) return;
    if (!model::firmware::AutomaticUpgrades()) return;
    const std::string file = model::firmware::RememberedImage(kind);
    if (model::Read(id, model::device::kRole) != kind) return;
    if (model::firmware::HeldBack(id, file)) return;  // its upgrade with this image was cancelled
    if (UpgradeDeviceFn upgrade = g_upgradeDevice.load()) upgrade(id, file.c_str(), kind, true);
}

// Announces of a connected device that differ from its record: the device is
// asked on its connection, and only when it does not answer is the connection
// ended and the announce taken (a real restart without a word). At most one
// question every kAnnounceAskGapMs per device, and one log line a second.
struct AnnounceCheck {
    uint32_t connection = 0;
    Clock::time_point asked{};   // the last question; epoch: none yet
    bool pending = false;        // waiting for the answer to it
    bool answered = false;       // the device answered the last question
    model::Role role{};
    std::vector<uint8_t> payload;  // the announce that raised it, zero-padded
    size_t size = 0;
    Clock::time_point logged{};
};
std::mutex g_checkMutex;
std::map<uint32_t, AnnounceCheck> g_checks;  // only connected devices: bounded by the connections
std::atomic<int> g_answerMs{kAnnounceAnswerMs};

// Properties whose replies bring what an announce tells: identity, channel IDs, names.
constexpr uint64_t kAnnounceQueryMask = 1ull << kPropIdentity | 1ull << kPropChannelIds | 1ull << kPropDeviceNames;

// A log line about a StationID at most once a second (under g_checkMutex).
bool MayLog(AnnounceCheck& c, Clock::time_point now) {
    if (c.logged != Clock::time_point{} && now - c.logged < std::chrono::seconds(1)) return false;
    c.logged = now;
    return true;
}

// What of an announce differs from the record of a connected device; empty
// when it repeats what the record holds.
std::string AnnounceDiffers(uint32_t id, model::Role role, const uint8_t* p, size_t size) {
    namespace dev = model::device;
    char address[16];
    std::snprintf(address, sizeof address, "%d.%d.%d.%d", p[kOffAddress], p[kOffAddress + 1], p[kOffAddress + 2],
                  p[kOffAddress + 3]);
    std::string what;
    auto note = [&what](const char* field) { what += what.empty() ? field : std::string(", ") + field; };
    if (model::Read(id, dev::kIpAddress) != address) note((std::string("address ") + address).c_str());
    if (model::Read(id, dev::kDeviceName) != Text(p, size, kOffName)) note("name");
    if (model::Read(id, dev::kModelName) != Text(p, size, kOffModel)) note("model");
    if (model::Read(id, dev::kRole) != role) note("role");
    if (model::Read(id, dev::kChannelId) != p[kOffChannel]) note("channel");
    const uint32_t firmware = model::Read(id, dev::kFirmware);
    if (firmware != 0 && PackedFirmwareVersion(Le32(p + kOffVersion)) < firmware) note("an older firmware");
    return what;
}

void AskConnectedDevice(uint32_t id, uint32_t connection, model::Role role, const uint8_t* p, size_t size,
                        const std::string& differs) {
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard lock(g_checkMutex);
        AnnounceCheck& c = g_checks[id];
        if (c.connection != connection) c = AnnounceCheck{}, c.connection = connection;
        if (c.pending) {
            metrics::Add("jytqoax_announces_dropped_total", {{"reason", "authority"}});
            if (MayLog(c, now))
                Log("Announce : %d differs from its connection (%s), ignored: the device is being asked", int(id),
                    differs.c_str());
            return;
        }
        if (c.asked != Clock::time_point{} && now - c.asked < std::chrono::milliseconds(kAnnounceAskGapMs)) {
            metrics::Add("jytqoax_announces_dropped_total", {{"reason", "authority"}});
            if (MayLog(c, now))
                Log("Announce : %d differs from its connection (%s), ignored: %s", int(id), differs.c_str(),
                    c.answered ? "the device answered a moment ago" : "its connection is being ended");
            return;
        }
        c.asked = now;
        c.pending = true;
        c.answered = false;
        c.role = role;
        c.payload.assign(p, p + kMaxDatagram);
        c.size = size;
        c.logged = now;
    }
    Log("Announce : %d differs from its connection (%s), asking the device", int(id), differs.c_str());
    metrics::Add("jytqoax_announce_questions_total");
    Query(connection, kAnnounceQueryMask);
}

void ApplyAnnounce(model::Role role, const uint8_t* p, size_t size) {
    const uint32_t id = uint32_t(p[kOffMac + 3]) << 16 | uint32_t(p[kOffMac + 4]) << 8 | p[kOffMac + 5];
    const uint32_t version = Le32(p + kOffVersion);
    char address[16], mac[18];
    std::snprintf(address, sizeof address, "%d.%d.%d.%d", p[kOffAddress], p[kOffAddress + 1], p[kOffAddress + 2],
                  p[kOffAddress + 3]);
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", p[kOffMac], p[kOffMac + 1], p[kOffMac + 2],
                  p[kOffMac + 3], p[kOffMac + 4], p[kOffMac + 5]);

    NoteAnnounce(id);  // keeps the records of devices that never connect bounded
    namespace dev = model::device;
    bool hdmiChanged, channelChanged;
    {
        store::Batch batch;  // one transaction for the record's values
        if (!model::Write(id, dev::kModelName, Text(p, size, kOffModel))) return;
        model::Write(id, dev::kDeviceName, Text(p, size, kOffName));
        model::Write(id, dev::kSerialNumber, Text(p, size, kOffSerial));
        model::Write(id, dev::kStationId, id);
        model::Write(id, dev::kIpAddress, address);
        model::Write(id, dev::kMacAddress, mac);
        model::Write(id, dev::kRole, role);
        model::Write(id, dev::kFirmwareVersion, FirmwareVersionText(version));
        model::Write(id, dev::kVgaId, p[kOffVga]);
        hdmiChanged = model::Read(id, dev::kHdmiId) != p[kOffHdmi];
        model::Write(id, dev::kHdmiId, p[kOffHdmi]);
    }
    // Published outside any batch: subscribers read the store themselves. The
    // discovery thread does not wait for them.
    if (hdmiChanged) model::Publish(model::DetailsChanged(id, false));
    {
        store::Batch batch;
        channelChanged = model::Read(id, dev::kChannelId) != p[kOffChannel];
        model::Write(id, dev::kChannelId, p[kOffChannel]);
    }
    if (channelChanged) model::Publish(model::DetailsChanged(id, false));
    if (role == model::Role::Transmitter) CheckChannelSlot(id, p[kOffChannel]);
    {
        store::Batch batch;
        model::Write(id, dev::kVid, Le32(p + kOffVid));
        model::Write(id, dev::kPid, Le32(p + kOffPid));
        model::Write(id, dev::kPort, Le32(p + kOffPort));
    }
    model::Publish(model::DeviceChanged(id, false));
    if (AnnounceSeenFn seen = g_announceSeen.load()) seen(id, version);

    switch (model::Read(id, dev::kState)) {
    case model::LinkState::Init: AssignAddress(id, p); break;
    case model::LinkState::Connected:
        // A connected device that announces without an address has restarted:
        // its old connection is dead although no end of it arrived. Ending it
        // now lets the next announce give the device an address at once,
        // instead of after the 7 s receive time-out.
        if (Le32(p + kOffAddress) == 0) {
            if (ShutDownConnection(model::Read(id, dev::kSocket)))
                Log("Announce : %d restarted, its old connection is ended", int(id));
            break;
        }
        CheckFirmware(id, role, PackedFirmwareVersion(version));
        break;
    default: break;  // IpSetting waits for the connection, Upgrading is upgrading
    }
}


void DiscoveryThread(int s) {
    uint8_t buf[kMaxDatagram];
    while (!g_stop) {
        pollfd pf{s, POLLIN, 0};
        const int ready = poll(&pf, 1, 200);  // looks at the stop flag five times a second
        CheckAnnounceAnswers();
        if (ready <= 0) continue;
        sockaddr_in from{};
        int arrivedOn;
        ssize_t n = ReceiveWithInterface(s, buf, sizeof buf, &from, &arrivedOn, MSG_DONTWAIT);
        if (n <= 0) continue;
        // Only the chosen interface, and not our own broadcasts looped back.
        if (arrivedOn == 0 || arrivedOn != LocalInterfaceIndex()) continue;
        if (from.sin_addr.s_addr == g_localAddress.load()) continue;
        HandleDatagram(buf, size_t(n));
    }
}

}  // namespace

std::string FirmwareVersionText(uint32_t v) {
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v & 0xFFF, (v >> 12) & 0xF, (v >> 16) & 0xFF, v >> 24);
    return text;
}

uint32_t PackedFirmwareVersion(uint32_t v) {
    return (v & 0xFF) << 24 | ((v >> 12) & 0xF) << 16 | ((v >> 16) & 0xFF) << 8 | v >> 24;
}

void HandleDatagram(const uint8_t* data, size_t size) {
    if (size < kHeaderSize || size > kMaxDatagram || !HasMagic(data)) {
        metrics::Add("jytqoax_announces_dropped_total", {{"reason", "malformed"}});
        return;
    }
    const uint32_t control = ControlWord(data);
    if (XactTypeOf(control) != kXactAnnounce) return;
    if (size - kHeaderSize < kMinAnnouncePayload) {
        metrics::Add("jytqoax_announces_dropped_total", {{"reason", "malformed"}});
        return;
    }
    HandleAnnounce(model::Role(SenderRoleOf(control)), data + kHeaderSize, size - kHeaderSize);
}

void HandleAnnounce(model::Role role, const uint8_t* received, size_t size) {
    // The fields are read from a zeroed copy, so bytes past the datagram are 0.
    uint8_t p[kMaxDatagram] = {};
    size = std::min(size, sizeof p);
    std::memcpy(p, received, size);
    CheckAnnounceAnswers();
    metrics::Add("jytqoax_announces_received_total",
                 {{"role", role == model::Role::Receiver      ? "receiver"
                           : role == model::Role::Transmitter ? "transmitter"
                                                              : "other"}});
    const uint32_t id = uint32_t(p[kOffMac + 3]) << 16 | uint32_t(p[kOffMac + 4]) << 8 | p[kOffMac + 5];
    // A connected device's live connection is the authority, not an announce:
    // one that differs from the record changes nothing by itself.
    if (model::Read(id, model::device::kState) == model::LinkState::Connected) {
        const uint32_t connection = model::Read(id, model::device::kSocket);
        if (ConnectionAlive(connection)) {
            const std::string differs = AnnounceDiffers(id, role, p, size);
            if (!differs.empty()) {
                AskConnectedDevice(id, connection, role, p, size, differs);
                return;
            }
        }
    }
    ApplyAnnounce(role, p, size);
}

void CheckAnnounceAnswers() {
    struct Taken {
        uint32_t id;
        model::Role role;
        std::vector<uint8_t> payload;
        size_t size;
    };
    std::vector<Taken> taken;
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard lock(g_checkMutex);
        for (auto it = g_checks.begin(); it != g_checks.end();) {
            AnnounceCheck& c = it->second;
            if (c.pending && HeardSince(c.connection, c.asked)) {
                c.pending = false;
                c.answered = true;
                c.payload.clear();
                Log("Announce : %d, the device answered on its connection: the announce is ignored", int(it->first));
            } else if (c.pending && now - c.asked >= std::chrono::milliseconds(g_answerMs.load())) {
                c.pending = false;
                taken.push_back({it->first, c.role, std::move(c.payload), c.size});
            }
            // Settled and quiet for a while: forgotten.
            if (!c.pending && now - c.asked > std::chrono::milliseconds(kAnnounceAskGapMs) &&
                now - c.logged > std::chrono::seconds(1))
                it = g_checks.erase(it);
            else
                ++it;
        }
    }
    for (Taken& t : taken) {
        const uint32_t connection = model::Read(t.id, model::device::kSocket);
        ShutDownConnection(connection);
        Log("Announce : %d, no answer on its connection within %d ms: it is ended and the announce taken", int(t.id),
            g_answerMs.load());
        ApplyAnnounce(t.role, t.payload.data(), t.size);
    }
}

void SetAnnounceAnswerMsForTest(int ms) { g_answerMs = ms > 0 ? ms : kAnnounceAnswerMs; }

void SetAssignmentSender(FrameSender sender) {
    std::lock_guard lock(g_senderMutex);
    g_sender = std::move(sender);
}

void SetChannelErrorTexts(ChannelErrorTextsFn texts) {
    std::lock_guard lock(g_senderMutex);
    g_channelErrorTexts = std::move(texts);
}

namespace {

int g_reserved = -1;  // the socket ReserveDiscoveryPort bound, under g_threadMutex

int DiscoverySocket(bool reuse) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    int one = 1, rcvbuf = 1 << 20;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (reuse) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(s, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);  // a burst of announces at start
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(kDiscoveryPort);
    at.sin_addr.s_addr = INADDR_ANY;
    if (bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        const int e = errno;
        Log("Discovery: UDP port %d cannot be opened (%s)", kDiscoveryPort, std::strerror(e));
        close(s);
        errno = e;
        return -1;
    }
    return s;
}

}  // namespace

bool ReserveDiscoveryPort(std::string* why) {
    std::lock_guard lock(g_threadMutex);
    if (g_reserved >= 0 || g_thread.joinable()) return true;
    g_reserved = DiscoverySocket(false);
    if (g_reserved < 0 && why)
        *why = "UDP port " + std::to_string(kDiscoveryPort) + " is in use (" + std::strerror(errno) +
               "): another program, or another user's JytQoax, has it";
    return g_reserved >= 0;
}

bool StartDiscovery() {
    std::lock_guard lock(g_threadMutex);
    if (g_thread.joinable()) return true;
    int s = g_reserved >= 0 ? std::exchange(g_reserved, -1) : DiscoverySocket(true);
    if (s < 0) return false;
    // What a reserved socket took in before the start is not an announce of
    // now: discovery begins, as without the reservation, with what arrives next.
    uint8_t stale[kMaxDatagram];
    while (recv(s, stale, sizeof stale, MSG_DONTWAIT) >= 0) {
    }
    g_socket = s;
    g_stop = false;
    g_thread = std::thread(DiscoveryThread, s);
    return true;
}

void StopDiscovery() {
    std::lock_guard lock(g_threadMutex);
    if (!g_thread.joinable()) return;
    g_stop = true;
    g_thread.join();
    close(g_socket.exchange(-1));
}

}  // namespace jyt::net
