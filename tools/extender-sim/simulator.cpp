// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/extender-sim/simulator.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <map>

#include "net/properties.h"
#include "net/udp_interface.h"
#include "tools/extender-sim/netns.h"

namespace jyt::sim {

namespace {
constexpr uint16_t kAnnouncePort = 44888;
// Junk that a misbehaving device sends before its frames; holds no magic.
const uint8_t kJunk[] = {0x00, 'g', 'a', 'r', 'b', 'a', 'g', 'e', 0xFF, 'C', '2', '6'};
// Firmware blocks carry whole images in one frame.
constexpr size_t kMaxTcpFrame = size_t(256) << 20;
// A frame's log line shows only its start.
constexpr size_t kMaxHexLogged = 256;
constexpr auto kSlowReadPause = std::chrono::milliseconds(20);
}  // namespace

struct Simulator::Site {
    std::string netns, ifname;
    int ifindex = 0;
    int udp = -1;
};

struct Simulator::Device {
    explicit Device(const DeviceConfig& c) : model(c) {}
    DeviceModel model;
    Site* site = nullptr;
    enum class Phase { Unassigned, Connecting, Connected, Rebooting, Gone } phase = Phase::Unassigned;
    uint32_t assigned = 0;  // network order
    uint32_t bound = 0;     // the address added to the interface and connected from
    uint32_t server = 0;
    uint32_t port = 0;
    int fd = -1;
    FrameStream in{kMaxTcpFrame};
    std::deque<Chunk> out;
    bool firstReply = true;
    uint8_t seq = 0;
    Clock::time_point nextAnnounce, nextEcho, wakeAt, connectDeadline, nextRead;
};

Simulator::Simulator(SimSettings settings, std::vector<DeviceConfig> devices) : settings_(std::move(settings)) {
    for (const DeviceConfig& c : devices) devices_.push_back(std::make_unique<Device>(c));
}

Simulator::~Simulator() {
    for (auto& d : devices_) {
        if (d->fd >= 0) close(d->fd);
        if (d->bound) {
            InNetns in(d->site->netns);
            if (in.ok()) DeleteAddress(d->site->ifindex, d->bound, 24);
        }
    }
    for (auto& s : sites_)
        if (s->udp >= 0) close(s->udp);
    if (log_ && log_ != stdout) fclose(log_);
}

void Simulator::Line(const Device& d, const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
    fprintf(log_, "%ld.%03ld %u %s\n", ms / 1000, ms % 1000, d.model.StationId(), text);
    fflush(log_);
}

bool Simulator::Start() {
    start_ = Clock::now();
    if (!settings_.logPath.empty()) {
        log_ = fopen(settings_.logPath.c_str(), "a");
        if (!log_) {
            fprintf(stderr, "extender-sim: cannot open log %s: %s\n", settings_.logPath.c_str(), strerror(errno));
            log_ = stdout;
            return false;
        }
    }
    std::map<std::pair<std::string, std::string>, Site*> byKey;
    size_t index = 0;
    for (auto& d : devices_) {
        const DeviceConfig& c = d->model.State();
        InNetns in(c.netns);
        if (!in.ok()) {
            fprintf(stderr, "extender-sim: %s\n", in.error().c_str());
            return false;
        }
        // The machine's own network must never see a simulated device.
        if (InRootNetns()) {
            fprintf(stderr,
                    "extender-sim: refusing to run in the root network namespace; start it inside a test "
                    "network (scripts/lab.sh up, then ip netns exec ...)\n");
            return false;
        }
        std::string ifname = c.interface.empty() ? FirstInterfaceUp() : c.interface;
        int ifindex = ifname.empty() ? 0 : InterfaceIndex(ifname);
        if (ifindex == 0) {
            fprintf(stderr, "extender-sim: no interface %s in namespace %s\n",
                    ifname.empty() ? "(up, not loopback)" : ifname.c_str(), c.netns.empty() ? "(current)" : c.netns.c_str());
            return false;
        }
        Site*& site = byKey[{c.netns, ifname}];
        if (!site) {
            // Devices share the interface: removing the first address of the
            // /24 must not take the others (and their connections) with it.
            if (FILE* f = fopen(("/proc/sys/net/ipv4/conf/" + ifname + "/promote_secondaries").c_str(), "w")) {
                fputs("1", f);
                fclose(f);
            }
            auto s = std::make_unique<Site>();
            s->netns = c.netns;
            s->ifname = ifname;
            s->ifindex = ifindex;
            s->udp = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            int one = 1;
            setsockopt(s->udp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            setsockopt(s->udp, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
            setsockopt(s->udp, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(kAnnouncePort);
            if (s->udp < 0 || bind(s->udp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                fprintf(stderr, "extender-sim: cannot bind UDP %u: %s\n", kAnnouncePort, strerror(errno));
                return false;
            }
            site = s.get();
            sites_.push_back(std::move(s));
        }
        d->site = site;
        // Spread the first announces over one interval.
        d->nextAnnounce = start_ + std::chrono::milliseconds(
                                      settings_.announceMs * int64_t(index++) / int64_t(devices_.size()));
        Line(*d, "event start %s mac %02x:%02x:%02x:%02x:%02x:%02x on %s%s%s", c.role == 2 ? "tx" : "rx", c.mac[0],
             c.mac[1], c.mac[2], c.mac[3], c.mac[4], c.mac[5], ifname.c_str(), c.netns.empty() ? "" : " in ",
             c.netns.c_str());
    }
    return true;
}

void Simulator::Announce(Device& d) {
    uint32_t addr = d.phase == Device::Phase::Connected ? d.assigned : 0;
    Bytes f = d.model.BuildAnnounce(addr, d.phase == Device::Phase::Connected ? d.port : 0, d.seq++);
    // Leave by the device's own interface, whatever the routes say.
    if (net::SendBroadcastOn(d.site->udp, d.site->ifindex, 0, kAnnouncePort, f.data(), f.size()) < 0)
        Line(d, "event announce failed: %s", strerror(errno));
    else if (settings_.logTx) Line(d, "tx ANNOUNCE hex=%s", Hex(f).c_str());
}

void Simulator::ReadUdp(Site& site) {
    for (int i = 0; i < 64; ++i) {
        uint8_t buf[2048];
        sockaddr_in from{};
        int arrivedOn;
        ssize_t n = net::ReceiveWithInterface(site.udp, buf, sizeof buf, &from, &arrivedOn, 0);
        if (n < 0) return;
        if (arrivedOn != site.ifindex || n < 68 || memcmp(buf, "C264", 4) != 0) continue;
        if ((buf[4] & 0x0F) != net::kXactSetIp) continue;  // our own announces come back too
        for (auto& d : devices_)
            if (d->site == &site && memcmp(buf + 48, d->model.State().mac.data(), 6) == 0)
                TakeAssignment(*d, buf, size_t(n), from.sin_addr.s_addr);
    }
}

void Simulator::TakeAssignment(Device& d, const uint8_t* f, size_t n, uint32_t server) {
    uint32_t addr;
    memcpy(&addr, f + 56, 4);
    uint32_t port = Le32(f + 60);
    Line(d, "rx SETIP address %s port %u from %s hex=%s", Dotted(addr).c_str(), port, Dotted(server).c_str(),
         Hex(f, n).c_str());
    if (d.phase == Device::Phase::Rebooting || d.phase == Device::Phase::Gone) return;
    if (d.phase != Device::Phase::Unassigned) {
        if (addr != d.assigned) Line(d, "event assignment ignored: busy with %s", Dotted(d.assigned).c_str());
        return;  // the second copy of an assignment, or one while connected
    }
    if (port == 0 || port > 65535) {
        Line(d, "event assignment ignored: port %u", port);
        return;
    }
    d.assigned = addr;
    d.server = server;
    d.port = port;
    BeginConnect(d);
}

void Simulator::BeginConnect(Device& d) {
    const DeviceConfig& c = d.model.State();
    uint32_t from = d.assigned;
    if (c.misbehave & kUnassigned) {
        from = c.fromAddress;
        if (!from) {  // the assigned host number + 100, in the same /24
            uint32_t host = ntohl(d.assigned) & 0xFF;
            from = htonl((ntohl(d.assigned) & 0xFFFFFF00u) | ((host + 99) % 254 + 1));
        }
    }
    InNetns in(d.site->netns);
    std::string error;
    if (!AddAddress(d.site->ifindex, from, 24, &error)) {
        Line(d, "event cannot add %s: %s", Dotted(from).c_str(), error.c_str());
        return;
    }
    d.bound = from;
    d.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(d.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(d.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    local.sin_addr.s_addr = from;
    remote.sin_addr.s_addr = d.server;
    remote.sin_port = htons(uint16_t(d.port));
    if (bind(d.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (connect(d.fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
        Line(d, "event connect from %s failed: %s", Dotted(from).c_str(), strerror(errno));
        Drop(d, "connect failed", 0);
        return;
    }
    d.phase = Device::Phase::Connecting;
    d.connectDeadline = Clock::now() + std::chrono::milliseconds(settings_.connectMs);
}

void Simulator::ConnectDone(Device& d) {
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(d.fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
        Line(d, "event connect failed: %s", strerror(err));
        Drop(d, "connect failed", 0);
        return;
    }
    d.phase = Device::Phase::Connected;
    d.firstReply = true;
    d.in = FrameStream(kMaxTcpFrame);
    d.nextEcho = Clock::now() + std::chrono::milliseconds(settings_.echoMs);
    Line(d, "event connected from %s to %s:%u", Dotted(d.bound).c_str(), Dotted(d.server).c_str(), d.port);
}

void Simulator::Drop(Device& d, const char* why, int restartDelayMs) {
    if (d.fd >= 0) {
        close(d.fd);
        d.fd = -1;
        Line(d, "event disconnected: %s", why);
    }
    if (d.bound) {
        InNetns in(d.site->netns);
        DeleteAddress(d.site->ifindex, d.bound, 24);
        d.bound = 0;
    }
    d.out.clear();
    d.assigned = 0;
    if (restartDelayMs > 0) {
        d.phase = Device::Phase::Rebooting;
        d.wakeAt = Clock::now() + std::chrono::milliseconds(restartDelayMs);
    } else {
        d.phase = Device::Phase::Unassigned;
    }
}

void Simulator::ReadTcp(Device& d) {
    uint8_t buf[65536];
    // A slow reader takes 64 KiB every 20 ms.
    if (d.model.State().misbehave & kSlowRead) d.nextRead = Clock::now() + kSlowReadPause;
    ssize_t n = recv(d.fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        Drop(d, n == 0 ? "closed by the program" : strerror(errno), 0);
        return;
    }
    if (n < 0) return;
    d.in.Append(buf, size_t(n));
    std::vector<Bytes> round;
    Bytes frame;
    // Bounded: a receive holds at most 65536 / 32 frames.
    while (d.fd >= 0 && d.in.Next(&frame)) HandleFrame(d, frame, &round);
    if (d.fd >= 0) Queue(d, std::move(round));
}

void Simulator::HandleFrame(Device& d, const Bytes& f, std::vector<Bytes>* round) {
    uint8_t type = f[4] & 0x0F;
    std::vector<RecordView> recs;
    bool whole = WalkRecords(f.data(), f.size(), &recs);
    std::string props;
    for (const RecordView& r : recs) props += (props.empty() ? "" : ",") + std::to_string(r.property);
    if (type == net::kXactQuery && f.size() >= 44) {
        uint64_t mask = Le32(&f[36]) | uint64_t(Le32(&f[40])) << 32;
        Line(d, "rx QUERY mask 0x%016llx hex=%s", static_cast<unsigned long long>(mask), Hex(f).c_str());
        if (d.model.State().misbehave & kSilent) return;
        std::vector<Record> reply = d.model.AnswerQuery(mask, d.firstReply);
        d.firstReply = false;
        round->push_back(BuildQueryReply(reply, d.model.State().role, d.seq++));
        return;
    }
    if (type == net::kXactSet) {
        Line(d, "rx SET props %s%s hex=%s%s", props.empty() ? "-" : props.c_str(), whole ? "" : " (cut)",
             Hex(f.data(), std::min(f.size(), kMaxHexLogged)).c_str(), f.size() > kMaxHexLogged ? "..." : "");
        for (const RecordView& r : recs) {
            std::string note;
            auto effect = d.model.ApplySet(r.property, r.data, r.size, &note);
            Line(d, "set %u %s", r.property, note.c_str());
            if (effect != DeviceModel::Effect::None) {
                if (effect == DeviceModel::Effect::FactoryReset) d.model.FactoryReset();
                round->clear();
                if (effect == DeviceModel::Effect::Vanish) {
                    Drop(d, "gone for good after the upgrade", 0);
                    d.phase = Device::Phase::Gone;
                    return;
                }
                Drop(d, effect == DeviceModel::Effect::FactoryReset ? "factory reset" : "restart",
                     std::max(1, settings_.restartMs));
                return;
            }
        }
        return;
    }
    if (type == net::kXactEcho) {
        Line(d, "rx ECHO%s hex=%s", (f[4] & 0x80) ? " answer" : "", Hex(f).c_str());
        return;
    }
    Line(d, "rx %s (type %u, %zu bytes) hex=%s", XactName(type), type, f.size(), Hex(f).c_str());
}

// Hands the frames of one round to the socket as the device's manners say.
void Simulator::Queue(Device& d, std::vector<Bytes> frames) {
    if (frames.empty()) return;
    uint32_t bad = d.model.State().misbehave;
    auto now = Clock::now();
    auto later = std::chrono::milliseconds(settings_.splitMs);
    std::vector<Bytes> units;
    for (Bytes& f : frames) {
        if (settings_.logTx) Line(d, "tx %s hex=%s", XactName(f[4] & 0x0F), Hex(f).c_str());
        if (bad & kBadMarker) f[5] = 0x21;
        if (bad & kGarbage) f.insert(f.begin(), std::begin(kJunk), std::end(kJunk));
        units.push_back(std::move(f));
    }
    if (bad & kStraddle) {
        // Cut 20 bytes into every unit: each piece but the first and last holds
        // the tail of one frame and the start of the next.
        Bytes all;
        std::vector<size_t> cuts;
        for (const Bytes& u : units) {
            cuts.push_back(all.size() + std::min<size_t>(20, u.size() - 1));
            all.insert(all.end(), u.begin(), u.end());
        }
        size_t at = 0;
        int k = 0;
        for (size_t cut : cuts) {
            d.out.push_back({Bytes(all.begin() + at, all.begin() + cut), now + later * k++});
            at = cut;
        }
        d.out.push_back({Bytes(all.begin() + at, all.end()), now + later * k});
    } else if (bad & kPack) {
        Bytes all;
        for (const Bytes& u : units) all.insert(all.end(), u.begin(), u.end());
        d.out.push_back({std::move(all), now});
    } else if (bad & kSplit) {
        int k = 0;
        for (const Bytes& u : units) {
            size_t cut = std::min<size_t>(20, u.size() - 1);
            d.out.push_back({Bytes(u.begin(), u.begin() + cut), now + later * k++});
            d.out.push_back({Bytes(u.begin() + cut, u.end()), now + later * k});
        }
    } else {
        for (Bytes& u : units) d.out.push_back({std::move(u), now});
    }
    WriteTcp(d);
}

void Simulator::WriteTcp(Device& d) {
    auto now = Clock::now();
    while (d.fd >= 0 && !d.out.empty() && d.out.front().due <= now) {
        Chunk& c = d.out.front();
        ssize_t n = send(d.fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN) return;
            Drop(d, strerror(errno), 0);
            return;
        }
        c.bytes.erase(c.bytes.begin(), c.bytes.begin() + n);
        if (!c.bytes.empty()) return;
        d.out.pop_front();
    }
}

void Simulator::Run(const volatile int* stop) {
    auto end = settings_.durationS > 0
                   ? start_ + std::chrono::milliseconds(int64_t(settings_.durationS * 1000))
                   : Clock::time_point::max();
    std::vector<pollfd> fds;
    std::vector<std::pair<Site*, Device*>> owners;
    while (!*stop && Clock::now() < end) {
        auto now = Clock::now();
        auto wake = std::min(end, now + std::chrono::milliseconds(200));
        for (auto& dp : devices_) {
            Device& d = *dp;
            if (d.phase == Device::Phase::Rebooting && now >= d.wakeAt) {
                d.phase = Device::Phase::Unassigned;
                d.nextAnnounce = now;
                Line(d, "event up again");
            }
            if (d.phase == Device::Phase::Connecting && now >= d.connectDeadline) {
                Line(d, "event connect timed out");
                Drop(d, "connect timed out", 0);
            }
            if (d.phase == Device::Phase::Gone) continue;
            if (d.phase != Device::Phase::Rebooting && settings_.announceMs > 0 && now >= d.nextAnnounce) {
                Announce(d);
                d.nextAnnounce = now + std::chrono::milliseconds(settings_.announceMs);
            }
            if (d.phase == Device::Phase::Connected && settings_.echoMs > 0 && now >= d.nextEcho) {
                d.nextEcho = now + std::chrono::milliseconds(settings_.echoMs);
                if (!(d.model.State().misbehave & kSilent))
                    Queue(d, {BuildEchoRequest(d.model.State().role, d.seq++)});
            }
            WriteTcp(d);
            if (d.phase == Device::Phase::Rebooting) wake = std::min(wake, d.wakeAt);
            if (d.phase != Device::Phase::Rebooting && settings_.announceMs > 0) wake = std::min(wake, d.nextAnnounce);
            if (d.phase == Device::Phase::Connected && settings_.echoMs > 0) wake = std::min(wake, d.nextEcho);
            if (!d.out.empty()) wake = std::min(wake, d.out.front().due);
            if (d.fd >= 0 && d.nextRead > now) wake = std::min(wake, d.nextRead);
        }
        fds.clear();
        owners.clear();
        for (auto& s : sites_) {
            fds.push_back({s->udp, POLLIN, 0});
            owners.push_back({s.get(), nullptr});
        }
        for (auto& dp : devices_) {
            Device& d = *dp;
            if (d.fd < 0) continue;
            short ev = d.phase == Device::Phase::Connecting ? POLLOUT : (d.nextRead > now ? 0 : POLLIN);
            if (d.phase == Device::Phase::Connected && !d.out.empty() && d.out.front().due <= now) ev |= POLLOUT;
            fds.push_back({d.fd, ev, 0});
            owners.push_back({nullptr, &d});
        }
        int timeout = int(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count() + 1));
        if (poll(fds.data(), fds.size(), timeout) <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            if (owners[i].first) {
                ReadUdp(*owners[i].first);
                continue;
            }
            Device& d = *owners[i].second;
            if (d.fd != fds[i].fd) continue;  // dropped meanwhile
            if (d.phase == Device::Phase::Connecting) ConnectDone(d);
            else if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadTcp(d);
            else if (fds[i].revents & POLLOUT) WriteTcp(d);
        }
    }
}

}  // namespace jyt::sim
