// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/connection_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <utility>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "model/device_record.h"
#include "net/address_timer.h"
#include "net/connections.h"
#include "net/frame_handler.h"
#include "common/log.h"
#include "common/metrics.h"
#include "model/wall_record.h"
#include "net/probe.h"
#include "net/properties.h"
#include "net/runtime.h"
#include "net/stream_reassembler.h"
#include "model/events.h"
#include "store/store.h"
#include "common/utf8.h"

namespace jyt::net {
namespace {

constexpr size_t kReceiveSize = 65535;

// One connection thread and the descriptor it owns. The mutex guards fd against
// the shutdown from StopConnectionListener racing the thread's close.
struct Worker {
    std::mutex mu;
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
    // Set by the listener; the counts below are the server's, under workersMu.
    uint32_t peer = 0;
    uint32_t stationId = 0;     // looked up by address at the accept, 0 for a stray
    bool stray = false;         // the address was not handed out
    bool unidentified = false;  // counted among the unidentified
};

using Clock = std::chrono::steady_clock;

// Why a connection was refused; one log line a second per reason at most.
enum class Refusal { PerPeer, Unidentified, Strays, Full, Count };
const char* const kRefusalText[] = {
    "connections from this address",
    "connections without an identity reply",
    "connections from addresses not handed out",
    "connections",
};
// The reason label of jytqoax_device_connections_refused_total, in the order of Refusal.
const char* const kRefusalReason[] = {"per-peer", "unidentified", "strays", "total"};

struct Server {
    ListenerOptions options;
    int listenFd = -1;
    uint16_t port = 0;
    std::thread listener;
    std::atomic<bool> stopping{false};
    std::mutex workersMu;
    std::list<std::shared_ptr<Worker>> workers;
    // Live connections, under workersMu.
    std::map<uint32_t, int> perPeer;
    int total = 0, unidentified = 0, strays = 0;
    // The listener's alone.
    Clock::time_point lastRefusalLog[size_t(Refusal::Count)]{};
    int refusedSinceLog[size_t(Refusal::Count)]{};
};

std::mutex g_serverMu;  // guards g_server across start and stop
std::unique_ptr<Server> g_server;

std::string DottedText(uint32_t address) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// One receive's worth of memory, mapped for the connection's lifetime.
class ReceiveBuffer {
public:
    ReceiveBuffer() {
        void* p = ::mmap(nullptr, kReceiveSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    ~ReceiveBuffer() {
        if (data_) ::munmap(data_, kReceiveSize);
    }
    ReceiveBuffer(const ReceiveBuffer&) = delete;
    ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;
    uint8_t* get() const { return data_; }

private:
    uint8_t* data_ = nullptr;
};

// How a connection's receive loop ended, when the program ended it.
enum class Quiet {
    None,        // the device closed it or the socket failed
    Silent,      // nothing at all arrived within the receive time-out
    NoFrame,     // bytes arrived, but no whole valid frame within the time-out
    NoIdentity,  // an unidentified peer sent no identity reply within the time-out
};

void DisconnectHandling(ConnectionBlock& b, ssize_t result, int error, Quiet quiet = Quiet::None) {
    const uint32_t id = b.stationId;
    if (quiet == Quiet::Silent) {
        Log("=== Disconnect (TimeOut) : %d, %s", int(id), b.peerText.c_str());
    } else if (quiet == Quiet::NoFrame) {
        Log("=== Disconnect (TimeOut, bytes but no whole frame) : %d, %s", int(id), b.peerText.c_str());
    } else if (quiet == Quiet::NoIdentity) {
        Log("=== Disconnect (no identity reply) : %d, %s", int(id), b.peerText.c_str());
    } else {
        Log("=== Disconnect  : %d, %s, nbytes = %d, LastError = %d", int(id), b.peerText.c_str(), int(result),
            result < 0 ? error : 0);
    }
    if (model::Read(id, model::device::kRole) == model::Role::Transmitter) ReleaseChannelSlots(id);
    const bool deleted = RemoveDevice(b.connection, id, b.peerText) == 1;
    SweepSoon();  // its address may be free for the next device
    model::Publish(model::ConnectionEnded(id, deleted));
    b.active = 0;
}

// Gives the connection's places back (at its end) or moves it out of the
// unidentified ones (at its identity reply).
void Identified(Server* server, Worker& worker) {
    std::lock_guard lock(server->workersMu);
    if (!worker.unidentified) return;
    worker.unidentified = false;
    --server->unidentified;
}

void Release(Server* server, Worker& worker) {
    std::lock_guard lock(server->workersMu);
    if (worker.unidentified) --server->unidentified;
    worker.unidentified = false;
    if (worker.stray) --server->strays;
    if (--server->perPeer[worker.peer] <= 0) server->perPeer.erase(worker.peer);
    --server->total;
}

void CloseWorker(Worker& worker) {
    std::lock_guard lock(worker.mu);
    ::close(worker.fd);
    worker.fd = -1;
}

void ConnectionThread(Server* server, std::shared_ptr<Worker> worker) {
    const int fd = worker->fd;
    // Mapped, not allocated: only the pages a receive writes are ever
    // resident (an idle connection costs a few KiB, not the whole 64 KiB), and
    // all of them go back to the system when the connection ends, instead of
    // staying in the heap of whichever thread ran it.
    ReceiveBuffer receive;
    if (!receive.get()) {
        Log("==== Refused: no memory for a connection");
        CloseWorker(*worker);
        Release(server, *worker);
        worker->done = true;
        return;
    }
    ConnectionBlock b;
    b.connection = AddSocketConnection(fd);
    b.peerAddress = worker->peer;
    b.peerText = DottedText(worker->peer);
    StreamReassembler reassembler;

    // Opening sequence, in this order (the lookup by address was the listener's).
    const uint32_t id = worker->stationId;
    b.stationId = id;
    // The device answers for its address from now on: the hold that kept the
    // address from being handed out again is no longer needed, and must not
    // outlive a short connection (a full segment has no other address to give).
    CancelAddressTimer(id);
    {
        store::Batch batch;
        model::Write(id, model::device::kState, model::LinkState::Connected);
        model::Write(id, model::device::kIpAddress, b.peerText);
        model::Write(id, model::device::kStationId, id);
        model::Write(id, model::device::kSocket, b.connection);
    }
    LookUpWallName(id);
    Query(b.connection, 0x09000000);  // control mode, audio mode
    Query(b.connection, 0x42000060);  // monitor status, geometry, channel IDs, wall tile
    const uint8_t identifyOff[32] = {};
    GeneralSet(id, kPropIdentify, identifyOff, sizeof identifyOff);
    model::Write(id, model::device::kIdentify, 0);
    Log("IDENTIFY_STATE_STOP");
    b.active = 1;

    // The receive time-out counts whole valid frames, not bytes: a peer that
    // trickles junk, or holds an unfinished frame, is as gone as a silent one.
    // An unidentified peer must also give its identity within the time-out.
    const auto timeout = std::chrono::milliseconds(server->options.receiveTimeoutMs);
    Clock::time_point lastFrame = Clock::now();
    const Clock::time_point identityBy = lastFrame + timeout;
    bool bytesSinceFrame = false;
    bool frameSeen = false;
    const auto handler = [&](const uint8_t* f, size_t n) {
        const size_t used = HandleFrame(b, f, n);
        if (used) frameSeen = true;
        return used;
    };
    while (b.active) {
        const Clock::time_point now = Clock::now();
        Quiet quiet = Quiet::None;
        if (worker->unidentified && now >= identityBy) quiet = Quiet::NoIdentity;
        else if (now >= lastFrame + timeout) quiet = bytesSinceFrame ? Quiet::NoFrame : Quiet::Silent;
        if (quiet != Quiet::None) {
            DisconnectHandling(b, -1, EAGAIN, quiet);
            break;
        }
        Clock::time_point due = lastFrame + timeout;
        if (worker->unidentified) due = std::min(due, identityBy);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        pollfd pf{fd, POLLIN, 0};
        const int ready = ::poll(&pf, 1, int(std::clamp<long long>(wait, 1, 60000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        const ssize_t r = ready < 0 ? -1 : ::recv(fd, receive.get(), kReceiveSize, MSG_DONTWAIT);
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (r <= 0) {
            const int error = errno;
            // Stopped by the program: the process is ending, the record stays
            // for the next start's purge and the pages are not called.
            if (server->stopping) break;
            DisconnectHandling(b, r, error);
            break;
        }
        frameSeen = false;
        reassembler.Feed(receive.get(), size_t(r), handler);
        if (frameSeen) {
            NoteFrameHeard(b.connection);
            lastFrame = Clock::now();
            bytesSinceFrame = reassembler.Buffered() > 0;
        } else {
            bytesSinceFrame = true;
        }
        if (worker->unidentified && b.stationId != 0) Identified(server, *worker);
    }
    b.active = 0;

    // A send stuck on a device that stopped reading holds the connection:
    // shutting the socket down makes it fail, so the end below does not wait for ever.
    ::shutdown(fd, SHUT_RDWR);
    EndConnection(b.connection);
    CloseWorker(*worker);
    Release(server, *worker);
    worker->done = true;
}

void ReapFinished(Server* server) {
    std::lock_guard lock(server->workersMu);
    for (auto it = server->workers.begin(); it != server->workers.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = server->workers.erase(it);
        } else {
            ++it;
        }
    }
}

// A refused connection: closed at once, with at most one log line a second for
// each reason (a flood writes one line a second, not one per connection).
void Refuse(Server* server, int fd, const std::string& text, Refusal why, int limit) {
    ::close(fd);
    const size_t k = size_t(why);
    metrics::Add("jytqoax_device_connections_refused_total", {{"reason", kRefusalReason[k]}});
    ++server->refusedSinceLog[k];
    const Clock::time_point now = Clock::now();
    if (now - server->lastRefusalLog[k] < std::chrono::seconds(1)) return;
    Log("==== Refused: %s (already %d %s); %d refused for this since the last such line", text.c_str(), limit,
        kRefusalText[k], server->refusedSinceLog[k]);
    server->lastRefusalLog[k] = now;
    server->refusedSinceLog[k] = 0;
}

void ListenerThread(Server* server) {
    const ListenerOptions& o = server->options;
    while (!server->stopping) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(server->listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (server->stopping) break;
            // A failed accept is retried; pause on errors that would repeat at once.
            if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        ReapFinished(server);
        const uint32_t address = peer.sin_addr.s_addr;
        const std::string text = DottedText(address);
        if (o.localNetworkOnly && !PeerInLocalNetwork(address, g_localAddress)) {
            Log("==== Refused: %s (not in the local network)", text.c_str());
            metrics::Add("jytqoax_device_connections_refused_total", {{"reason", "not-local"}});
            ::close(fd);
            continue;
        }
        // The cheap bounds first, so that a flood costs no store look-up.
        {
            std::lock_guard lock(server->workersMu);
            const auto at = server->perPeer.find(address);
            if (at != server->perPeer.end() && at->second >= o.maxPerPeer) {
                Refuse(server, fd, text, Refusal::PerPeer, o.maxPerPeer);
                continue;
            }
            if (server->total >= o.maxConnections) {
                Refuse(server, fd, text, Refusal::Full, o.maxConnections);
                continue;
            }
        }
        const uint32_t stationId = LookUpByAddress(text);
        auto worker = std::make_shared<Worker>();
        worker->fd = fd;
        worker->peer = address;
        worker->stationId = stationId;
        worker->stray = stationId == 0;
        worker->unidentified = stationId == 0;
        std::lock_guard lock(server->workersMu);
        if (server->stopping) {
            ::close(fd);
            break;
        }
        if (worker->stray) {
            if (server->unidentified >= o.maxUnidentified) {
                Refuse(server, fd, text, Refusal::Unidentified, o.maxUnidentified);
                continue;
            }
            const int strayRoom = std::max(0, o.maxConnections - kReservedForDevices);
            if (server->strays >= strayRoom) {
                Refuse(server, fd, text, Refusal::Strays, strayRoom);
                continue;
            }
            ++server->strays;
            ++server->unidentified;
        }
        ++server->perPeer[address];
        ++server->total;
        Log("==== Connect: %s", text.c_str());
        metrics::Add("jytqoax_device_connections_accepted_total");
        worker->thread = std::thread(ConnectionThread, server, worker);
        server->workers.push_back(std::move(worker));
    }
}

}  // namespace

bool PeerInLocalNetwork(uint32_t peer, uint32_t local) {
    return (ntohl(peer) & 0xFFFFFF00u) == (ntohl(local) & 0xFFFFFF00u);
}

namespace {

struct Reserved {
    int fd = -1;
    uint16_t port = 0;
    uint32_t bindAddress = 0;
} g_reserved;  // under g_serverMu

int ListeningSocket(const ListenerOptions& options) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options.port);
    addr.sin_addr.s_addr = options.bindAddress;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace

bool ReserveListenerPort(const ListenerOptions& options, std::string* why) {
    std::lock_guard lock(g_serverMu);
    if (g_server || g_reserved.fd >= 0) return true;
    const int fd = ListeningSocket(options);
    if (fd < 0) {
        if (why)
            *why = "TCP port " + std::to_string(options.port) + " is in use (" + std::strerror(errno) +
                   "): another program, or another user's JytQoax, has it";
        return false;
    }
    g_reserved = {fd, options.port, options.bindAddress};
    return true;
}

bool StartConnectionListener(const ListenerOptions& options) {
    std::lock_guard lock(g_serverMu);
    if (g_server) return true;
    auto server = std::make_unique<Server>();
    server->options = options;
    int fd = -1;
    if (g_reserved.fd >= 0 && g_reserved.port == options.port && g_reserved.bindAddress == options.bindAddress)
        fd = std::exchange(g_reserved.fd, -1);
    else
        fd = ListeningSocket(options);
    if (fd < 0) return false;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    server->listenFd = fd;
    server->port = ntohs(addr.sin_port);
    server->listener = std::thread(ListenerThread, server.get());
    g_server = std::move(server);
    return true;
}

void StopConnectionListener() {
    std::lock_guard lock(g_serverMu);
    if (!g_server) return;
    Server* s = g_server.get();
    s->stopping = true;
    ::shutdown(s->listenFd, SHUT_RDWR);  // unblocks accept
    s->listener.join();
    ::close(s->listenFd);
    std::list<std::shared_ptr<Worker>> workers;
    {
        std::lock_guard wl(s->workersMu);
        workers.swap(s->workers);
    }
    for (auto& w : workers) {
        std::lock_guard fl(w->mu);
        if (w->fd >= 0) ::shutdown(w->fd, SHUT_RDWR);  // unblocks recv and send
    }
    for (auto& w : workers) w->thread.join();
    g_server.reset();
}

uint16_t ConnectionListenerPort() {
    std::lock_guard lock(g_serverMu);
    return g_server ? g_server->port : 0;
}

ConnectionCounts CurrentConnectionCounts() {
    std::lock_guard lock(g_serverMu);
    if (!g_server) return {};
    std::lock_guard wl(g_server->workersMu);
    return {g_server->total, g_server->unidentified, g_server->strays};
}

uint32_t LookUpByAddress(const std::string& peerText) {
    // An address is handed out again once its first device's timer ran out,
    // and that device's record keeps the old SetIP: the record still waiting
    // for its connection (State 1) is the one that was given the address last.
    uint32_t first = 0;
    bool found = false;
    for (const auto& key : store::Subkeys("")) {
        uint32_t id;
        if (!ParseStationId(key, &id)) continue;
        if (model::Read(id, model::device::kSetIp) != peerText) continue;
        if (model::Read(id, model::device::kState) == model::LinkState::IpSetting) return id;
        if (!found) first = id, found = true;
    }
    return first;
}

int LookUpWallName(uint32_t stationId) {
    const model::MembershipIndex index = model::MembershipIndex::Read();
    const std::vector<model::MembershipIndex::Place> places = index.PlacesOf(stationId);
    if (places.empty()) return 0;
    model::Write(stationId, model::device::kWallName, places.front().wall->name);
    return 1;
}

int RemoveDevice(uint32_t connection, uint32_t stationId, const std::string& peerText) {
    const model::Role role = model::Read(stationId, model::device::kRole);
    if (model::Read(stationId, model::device::kSocket) != connection &&
        model::Read(stationId, model::device::kIpAddress) != peerText)
        return 0;
    model::Publish(model::DeviceRemoving(stationId, role));
    model::DeleteDevice(stationId);
    return 1;
}

}  // namespace jyt::net
