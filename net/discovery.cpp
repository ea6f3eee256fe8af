#include "net/discovery.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "net/adapters.h"
#include "net/address_timer.h"
#include "net/announce_bound.h"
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

void DiscoveryThread(int s) {
    uint8_t buf[kMaxDatagram];
    while (!g_stop) {
        pollfd pf{s, POLLIN, 0};
        if (poll(&pf, 1, 200) <= 0) continue;  // look at the stop flag five times a second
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
    if (size < kHeaderSize || size > kMaxDatagram || !HasMagic(data)) return;
    const uint32_t control = ControlWord(data);
    if (XactTypeOf(control) != kXactAnnounce) return;
    if (size - kHeaderSize < kMinAnnouncePayload) return;
    HandleAnnounce(model::Role(SenderRoleOf(control)), data + kHeaderSize, size - kHeaderSize);
}

void HandleAnnounce(model::Role role, const uint8_t* received, size_t size) {
    // The fields are read from a zeroed copy, so bytes past the datagram are 0.
    uint8_t p[kMaxDatagram] = {};
    size = std::min(size, sizeof p);
    std::memcpy(p, received, size);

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

void SetAssignmentSender(FrameSender sender) {
    std::lock_guard lock(g_senderMutex);
    g_sender = std::move(sender);
}

void SetChannelErrorTexts(ChannelErrorTextsFn texts) {
    std::lock_guard lock(g_senderMutex);
    g_channelErrorTexts = std::move(texts);
}

bool StartDiscovery() {
    std::lock_guard lock(g_threadMutex);
    if (g_thread.joinable()) return true;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    int one = 1, rcvbuf = 1 << 20;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(s, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);  // a burst of announces at start
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(kDiscoveryPort);
    at.sin_addr.s_addr = INADDR_ANY;
    if (bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        Log("Discovery: UDP port %d cannot be opened (%s)", kDiscoveryPort, std::strerror(errno));
        close(s);
        return false;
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
