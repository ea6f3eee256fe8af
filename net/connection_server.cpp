#include "net/connection_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "model/device_record.h"
#include "net/address_timer.h"
#include "net/connections.h"
#include "net/frame_handler.h"
#include "common/log.h"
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
};

struct Server {
    ListenerOptions options;
    int listenFd = -1;
    uint16_t port = 0;
    std::thread listener;
    std::atomic<bool> stopping{false};
    std::mutex workersMu;
    std::list<std::shared_ptr<Worker>> workers;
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

void DisconnectHandling(ConnectionBlock& b, ssize_t result, int error) {
    const uint32_t id = b.stationId;
    if (result < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
        Log("=== Disconnect (TimeOut) : %d, %s", int(id), b.peerText.c_str());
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

void ConnectionThread(Server* server, std::shared_ptr<Worker> worker, uint32_t peerAddress) {
    const int fd = worker->fd;
    // Mapped, not allocated: only the pages a receive writes are ever
    // resident (an idle connection costs a few KiB, not the whole 64 KiB), and
    // all of them go back to the system when the connection ends, instead of
    // staying in the heap of whichever thread ran it.
    ReceiveBuffer receive;
    if (!receive.get()) {
        Log("==== Refused: no memory for a connection");
        std::lock_guard lock(worker->mu);
        ::close(worker->fd);
        worker->fd = -1;
        worker->done = true;
        return;
    }
    ConnectionBlock b;
    b.connection = AddSocketConnection(fd);
    b.peerAddress = peerAddress;
    b.peerText = DottedText(peerAddress);
    StreamReassembler reassembler;

    // Opening sequence, in this order.
    const uint32_t id = LookUpByAddress(b.peerText);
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
    timeval tv{};
    tv.tv_sec = server->options.receiveTimeoutMs / 1000;
    tv.tv_usec = (server->options.receiveTimeoutMs % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    b.active = 1;

    const auto handler = [&b](const uint8_t* f, size_t n) { return HandleFrame(b, f, n); };
    while (b.active) {
        const ssize_t r = ::recv(fd, receive.get(), kReceiveSize, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            const int error = errno;
            // Stopped by the program: the process is ending, the record stays
            // for the next start's purge and the pages are not called.
            if (server->stopping) break;
            DisconnectHandling(b, r, error);
            break;
        }
        reassembler.Feed(receive.get(), size_t(r), handler);
    }
    b.active = 0;

    // A send stuck on a device that stopped reading holds the connection:
    // shutting the socket down makes it fail, so the end below does not wait for ever.
    ::shutdown(fd, SHUT_RDWR);
    EndConnection(b.connection);
    {
        std::lock_guard lock(worker->mu);
        ::close(worker->fd);
        worker->fd = -1;
    }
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

void ListenerThread(Server* server) {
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
        const std::string text = DottedText(peer.sin_addr.s_addr);
        if (server->options.localNetworkOnly && !PeerInLocalNetwork(peer.sin_addr.s_addr, g_localAddress)) {
            Log("==== Refused: %s (not in the local network)", text.c_str());
            ::close(fd);
            continue;
        }
        Log("==== Connect: %s", text.c_str());
        auto worker = std::make_shared<Worker>();
        worker->fd = fd;
        std::lock_guard lock(server->workersMu);
        if (server->stopping) {
            ::close(fd);
            break;
        }
        worker->thread = std::thread(ConnectionThread, server, worker, uint32_t(peer.sin_addr.s_addr));
        server->workers.push_back(std::move(worker));
    }
}

}  // namespace

bool PeerInLocalNetwork(uint32_t peer, uint32_t local) {
    return (ntohl(peer) & 0xFFFFFF00u) == (ntohl(local) & 0xFFFFFF00u);
}

bool StartConnectionListener(const ListenerOptions& options) {
    std::lock_guard lock(g_serverMu);
    if (g_server) return true;
    auto server = std::make_unique<Server>();
    server->options = options;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options.port);
    addr.sin_addr.s_addr = options.bindAddress;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return false;
    }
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
