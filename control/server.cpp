// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/server.h"

#include "common/private_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "control/handler.h"
#include "devices/upgrade_tracker.h"
#include "common/log.h"
#include "model/events.h"

namespace jyt::control {
namespace {

using nlohmann::json;

struct Client {
    int fd = -1;
    std::string in;        // bytes of the unfinished line
    std::string out;       // queued replies and events
    size_t outOffset = 0;  // bytes of out already sent
    int badLines = 0;
    std::chrono::steady_clock::time_point lastHeard = std::chrono::steady_clock::now();
    bool closing = false;  // drop once out is sent
    bool dead = false;
    bool wantsSnapshot = false;  // subscribed, its snapshot not yet sent
    Session session;
};

// The changed StationIDs and upgrade rows and the server thread's wake-up,
// fed by the domain events on the publishers' threads (it must not block).
struct Changes {
    int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::mutex mutex;
    std::set<uint32_t> ids;
    // Devices whose record is being deleted: DeviceRemoving comes while the
    // record still holds its values (the pages may take their time before the
    // delete), so reading it then would show the device as it was.
    std::set<uint32_t> removed;
    std::set<uint64_t> jobs;  // upgrades whose tracker row changed
    ~Changes() {
        if (wakeFd >= 0) close(wakeFd);
    }
    void Wake() {
        uint64_t one = 1;
        ssize_t r = write(wakeFd, &one, sizeof one);
        (void)r;
    }
    // The events of a device that appeared, changed or went away, and of an
    // upgrade row; the rest (a connection's end, walls) send no line.
    void Take(const model::Event& e) {
        {
            std::lock_guard lock(mutex);
            switch (e.kind) {
            case model::EventKind::DeviceChanged:
            case model::EventKind::DetailsChanged:
            case model::EventKind::DeviceRemoved:
                if (e.stationId == 0) return;
                ids.insert(e.stationId);
                break;
            case model::EventKind::DeviceRemoving:
                if (e.stationId == 0) return;
                ids.erase(e.stationId);  // what changed before is gone with it
                removed.insert(e.stationId);
                break;
            case model::EventKind::UpgradeRowChanged:
                jobs.insert(e.job);
                break;
            default:
                return;
            }
        }
        Wake();
    }
};

struct Server {
    int listenFd = -1;
    std::shared_ptr<Changes> changes = std::make_shared<Changes>();
    std::string path;
    SocketAccess access = SocketAccess::User;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::list<Client> clients;
    std::atomic<int> clientCount{0};
    // The last event line sent per device: an announce that changes nothing
    // (one a second per device) sends no event.
    std::map<uint32_t, std::string> lastEvent;
    std::map<uint64_t, std::string> lastUpgrade;
    int subscription = 0;  // the domain events (model/events.h)
};

Server* g_server = nullptr;

void Queue(Client& c, const std::string& line) {
    if (c.dead) return;
    if (c.out.size() - c.outOffset + line.size() + 1 > kMaxQueuedBytes) {
        Log("Control: client dropped, it does not read its replies");
        c.dead = true;
        return;
    }
    c.out += line;
    c.out += '\n';
}

void Flush(Client& c) {
    while (!c.dead && c.outOffset < c.out.size()) {
        ssize_t n = send(c.fd, c.out.data() + c.outOffset, c.out.size() - c.outOffset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.outOffset += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            c.dead = true;
        }
    }
    if (c.outOffset == c.out.size()) {
        c.out.clear();
        c.outOffset = 0;
        if (c.closing) c.dead = true;
    } else if (c.outOffset > (1u << 16)) {
        c.out.erase(0, c.outOffset);
        c.outOffset = 0;
    }
}

void DropOverlong(Client& c) {
    Log("Control: client dropped, request line over %zu bytes", kMaxRequestBytes);
    CountRefusedLine("too-long");
    Queue(c, Dump(ErrorReply(nullptr, "too-long", "the request is longer than 1 MiB; the connection is closed")));
    c.in.clear();
    c.closing = true;
}

void HandleLines(Client& c) {
    size_t start = 0;
    for (;;) {
        size_t nl = c.in.find('\n', start);
        if (nl == std::string::npos) break;
        std::string_view line(c.in.data() + start, nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = nl + 1;
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        if (line.size() > kMaxRequestBytes) {
            // Its end came in the read of its last bytes: dropped as one that never ends.
            DropOverlong(c);
            return;
        }
        ParsedRequest p = ParseRequest(line);
        if (!p.request) {
            Queue(c, Dump(ParseErrorReply(p)));
            if (p.error.code == "bad-json" || p.error.code == "bad-utf8") {
                if (++c.badLines >= kMaxBadLines) {
                    Log("Control: client dropped after %d unreadable requests", kMaxBadLines);
                    c.closing = true;
                    break;
                }
            }
            continue;
        }
        c.badLines = 0;
        const bool wasSubscribed = c.session.subscribed;
        Queue(c, Dump(Handle(*p.request, c.session)));
        c.wantsSnapshot = c.session.subscribed && (c.wantsSnapshot || !wasSubscribed);
        if (c.wantsSnapshot && g_server) g_server->changes->Wake();  // its snapshot goes out next
        if (c.dead) break;
    }
    c.in.erase(0, start);
    if (c.in.size() > kMaxRequestBytes) DropOverlong(c);
}

void Read(Client& c) {
    char buf[65536];
    for (int rounds = 0; rounds < 64 && !c.dead && !c.closing; ++rounds) {
        ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            c.lastHeard = std::chrono::steady_clock::now();
            c.in.append(buf, size_t(n));
            HandleLines(c);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            // The client is done sending; what it asked is answered, then it
            // goes. A last line without its newline is a request too.
            if (n == 0 && !c.in.empty()) {
                c.in += '\n';
                HandleLines(c);
            }
            c.closing = true;
            return;
        }
    }
}

// The socket's mode keeps others out already; the credentials are checked
// again here, so a socket file handed on (or a mode changed by hand) does not
// open the program to them.
bool PeerAllowed(int fd, const ucred& cred, SocketAccess access) {
    if (cred.uid == geteuid()) return true;
    if (access == SocketAccess::User) return false;
    if (cred.uid == 0 || cred.gid == getegid()) return true;
    gid_t groups[256];
    socklen_t len = sizeof groups;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &len) != 0) return false;
    for (size_t i = 0; i < len / sizeof(gid_t); ++i)
        if (groups[i] == getegid()) return true;
    return false;
}

void Accept(Server& s) {
    for (;;) {
        int fd = accept4(s.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        struct ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !PeerAllowed(fd, cred, s.access)) {
            Log("Control: connection of another user (uid %d) refused", int(cred.uid));
            close(fd);
            continue;
        }
        if (int(s.clients.size()) >= kMaxClients) {
            static const char kBusy[] =
                "{\"ok\":false,\"error\":\"busy\",\"message\":\"too many control connections\"}\n";
            ssize_t r = send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            (void)r;
            close(fd);
            continue;
        }
        Client c;
        c.fd = fd;
        s.clients.push_back(std::move(c));
    }
}

std::atomic<int64_t> g_idleMs{std::chrono::duration_cast<std::chrono::milliseconds>(kIdleTimeout).count()};

// A connection that sent nothing for the idle time and follows no events is
// told so and closed: idle clients cannot hold every place.
void CloseIdle(Server& s) {
    const auto now = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(g_idleMs.load());
    for (Client& c : s.clients) {
        if (c.dead || c.closing || c.session.subscribed || now - c.lastHeard < limit) continue;
        Log("Control: idle client closed");
        Queue(c, Dump(ErrorReply(nullptr, "idle", "no request for " + std::to_string(limit.count() / 1000) +
                                                     " s and no subscription; the connection is closed")));
        c.closing = true;
    }
}

// Pending changes go to the subscribers that have their snapshot; a new
// subscriber then gets the snapshot (every device, then snapshot-end), which
// also becomes the last line sent per device, so that afterwards only real
// changes go out.
void PublishChanges(Server& s) {
    std::set<uint32_t> changed, removed;
    std::set<uint64_t> jobs;
    {
        std::lock_guard lock(s.changes->mutex);
        changed.swap(s.changes->ids);
        removed.swap(s.changes->removed);
        jobs.swap(s.changes->jobs);
    }
    bool any = false, fresh = false;
    for (Client& c : s.clients) {
        if (!c.session.subscribed || c.dead) continue;
        any = true;
        fresh |= c.wantsSnapshot;
    }
    if (!any) {
        s.lastEvent.clear();
        s.lastUpgrade.clear();
        return;
    }
    const auto toFollowers = [&s](const std::string& line) {
        for (Client& c : s.clients)
            if (c.session.subscribed && !c.wantsSnapshot) Queue(c, line);
    };
    // Removals first: a device changed after its removal (it came back) is
    // read from the store below.
    const auto send = [&s, &toFollowers](uint32_t id, const std::string& line) {
        std::string& last = s.lastEvent[id];
        if (last == line) return;
        last = line;
        toFollowers(line);
    };
    for (uint32_t id : removed) send(id, Dump(RemovedEvent(id)));
    for (uint32_t id : changed) send(id, Dump(ChangeEvent(id)));
    if (fresh) {
        const auto snapshot = SnapshotEvents();
        std::vector<std::string> lines;
        for (const auto& [id, event] : snapshot) {
            lines.push_back(Dump(event));
            send(id, lines.back());  // a change the followers have not heard yet
        }
        lines.push_back(Dump(SnapshotEndEvent(snapshot.size())));
        for (Client& c : s.clients) {
            if (!c.session.subscribed || !c.wantsSnapshot) continue;
            for (const std::string& line : lines) Queue(c, line);
            c.wantsSnapshot = false;
        }
    }
    for (uint64_t job : jobs) {
        const json e = UpgradeEvent(job);
        if (e.is_null()) continue;
        const std::string line = Dump(e);
        std::string& last = s.lastUpgrade[job];
        if (last == line) continue;
        last = line;
        toFollowers(line);
    }
}

void Serve(Server& s) {
    std::vector<pollfd> fds;
    while (!s.stop.load()) {
        fds.clear();
        fds.push_back({s.listenFd, POLLIN, 0});
        fds.push_back({s.changes->wakeFd, POLLIN, 0});
        for (Client& c : s.clients) {
            short ev = c.closing ? 0 : POLLIN;
            if (c.outOffset < c.out.size()) ev |= POLLOUT;
            fds.push_back({c.fd, ev, 0});
        }
        const int64_t idleMs = g_idleMs.load();
        int n = poll(fds.data(), fds.size(), int(std::min<int64_t>(1000, std::max<int64_t>(idleMs / 4, 10))));
        if (n < 0 && errno != EINTR) break;
        if (s.stop.load()) break;
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            ssize_t r = read(s.changes->wakeFd, &v, sizeof v);
            (void)r;
            PublishChanges(s);
        }
        size_t i = 2;
        for (Client& c : s.clients) {
            if (i >= fds.size()) break;
            const short re = fds[i++].revents;
            if (re & (POLLIN | POLLHUP | POLLERR)) Read(c);
            Flush(c);
        }
        if (fds[0].revents & POLLIN) Accept(s);
        CloseIdle(s);
        for (Client& c : s.clients)
            if (c.closing && c.outOffset < c.out.size()) Flush(c);
        for (auto it = s.clients.begin(); it != s.clients.end();) {
            if (it->dead) {
                close(it->fd);
                it = s.clients.erase(it);
            } else {
                ++it;
            }
        }
        s.clientCount = int(s.clients.size());
    }
    for (Client& c : s.clients) close(c.fd);
    s.clients.clear();
    s.clientCount = 0;
}

}  // namespace

std::string SystemControlSocketPath() { return JYT_SYSTEM_SOCKET; }

std::string ControlSocketPath() {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/') return std::string(x) + "/JytQoax.control";
    return DefaultLogDir() + "/JytQoax.control";
}

bool StartControlServer(const std::string& path, std::string* error, SocketAccess access) {
    StopControlServer();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return fail("the socket path " + path + " is too long");
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!MakePrivateFolders(folder)) return fail("the folder " + folder + " cannot be made");
    // A socket left by a copy that ended without removing it: the caller holds
    // the single-instance lock, so nobody serves it.
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return fail(path + " exists and is not a socket");
        unlink(path.c_str());
    }
    // 0600 before anyone can reach it, without a process-wide umask (other
    // threads run): bound in a fresh 0700 folder beside it, made 0600 there,
    // then renamed into place.
    std::string scratch = folder + "/.JytQoax.control-XXXXXX";
    if (scratch.size() + 3 >= sizeof addr.sun_path) return fail("the socket path " + path + " is too long");
    if (!mkdtemp(scratch.data())) return fail("mkdtemp in " + folder + ": " + std::strerror(errno));
    const std::string bound = scratch + "/s";
    auto cleanScratch = [&] {
        unlink(bound.c_str());
        rmdir(scratch.c_str());
    };
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        cleanScratch();
        return fail(std::string("socket: ") + std::strerror(errno));
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, bound.c_str(), bound.size());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(bound.c_str(), access == SocketAccess::Group ? 0660 : 0600) != 0 ||
        rename(bound.c_str(), path.c_str()) != 0) {
        const int e = errno;
        close(fd);
        cleanScratch();
        return fail("bind " + path + ": " + std::strerror(e));
    }
    rmdir(scratch.c_str());
    if (listen(fd, 16) != 0) {
        close(fd);
        unlink(path.c_str());
        return fail(std::string("listen: ") + std::strerror(errno));
    }
    auto* s = new Server;
    s->listenFd = fd;
    s->path = path;
    s->access = access;
    g_server = s;
    s->subscription = model::Subscribe([changes = s->changes](const model::Event& e) { changes->Take(e); });
    s->thread = std::thread([s] { Serve(*s); });
    Log("Control: serving %s", path.c_str());
    return true;
}

void StopControlServer() {
    Server* s = g_server;
    if (!s) return;
    model::Unsubscribe(s->subscription);
    s->stop = true;
    s->changes->Wake();
    if (s->thread.joinable()) s->thread.join();
    close(s->listenFd);
    unlink(s->path.c_str());
    g_server = nullptr;
    delete s;
}

int ControlClientCount() { return g_server ? g_server->clientCount.load() : 0; }

void SetIdleTimeoutForTest(std::chrono::milliseconds timeout) {
    g_idleMs = timeout.count() > 0 ? timeout.count()
                                   : std::chrono::duration_cast<std::chrono::milliseconds>(kIdleTimeout).count();
}

}  // namespace jyt::control
