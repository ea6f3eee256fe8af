// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/connections.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace jyt::net {
namespace {

// One live connection. Its mutex serialises the sends, so frames from two
// threads never interleave, and lets EndConnection wait for a send to finish.
struct Entry {
    std::mutex mu;
    int fd = -1;
    std::function<void(const uint8_t*, size_t)> sink;  // test connections
    bool ended = false;
    // The last whole frame from the device, steady clock in nanoseconds.
    std::atomic<int64_t> heard{std::numeric_limits<int64_t>::min()};
};

std::mutex g_tableMu;
std::map<uint32_t, std::shared_ptr<Entry>> g_table;
uint32_t g_lastNumber = 0;  // numbers are never reused within a run

uint32_t Add(std::shared_ptr<Entry> e) {
    std::lock_guard lock(g_tableMu);
    const uint32_t n = ++g_lastNumber;
    g_table[n] = std::move(e);
    return n;
}

std::shared_ptr<Entry> Find(uint32_t connection) {
    if (connection == 0) return nullptr;
    std::lock_guard lock(g_tableMu);
    auto it = g_table.find(connection);
    return it == g_table.end() ? nullptr : it->second;
}

constexpr size_t kChunk = 64 * 1024;
// A device that takes no byte of a frame for this long has stopped reading:
// the send fails instead of holding the connection (whose end waits for the
// send) and its sender for ever.
std::atomic<int> g_stalledSendMs{7000};

bool SendAllUnlessStalled(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, g_stalledSendMs.load());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t r = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (r <= 0) return false;
        data += r;
        size -= size_t(r);
    }
    return true;
}

// File bytes per sendfile call (and per progress report).
constexpr size_t kFileChunk = 1 << 20;

// Sends with the flags until all went or the socket failed (a time-out too).
bool SendAllFlags(int fd, const uint8_t* data, size_t size, int flags) {
    while (size > 0) {
        const ssize_t r = ::send(fd, data, size, MSG_NOSIGNAL | flags);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        data += r;
        size -= size_t(r);
    }
    return true;
}

// While alive, blocking sends on the socket give up after the stall time, so a
// sendfile into a device that stopped reading ends instead of waiting for ever.
// Only the sender (holding the entry's mutex) touches the send time-out.
class StallGuard {
public:
    explicit StallGuard(int fd) : fd_(fd) {
        socklen_t len = sizeof old_;
        saved_ = getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &old_, &len) == 0;
        const int ms = g_stalledSendMs.load();
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    ~StallGuard() {
        timeval none{};
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, saved_ ? &old_ : &none, sizeof old_);
    }

private:
    int fd_;
    timeval old_{};
    bool saved_ = false;
};

// The file part of a frame through a buffer: for test connections and files
// that sendfile does not take. give(data, n) hands bytes on.
FileSendResult CopyFile(int fd, uint64_t offset, uint64_t length, uint64_t sent,
                        const std::function<bool(const uint8_t*, size_t)>& give,
                        const std::function<bool(uint64_t)>& progress) {
    std::vector<uint8_t> buf(size_t(std::min<uint64_t>(kFileChunk, length)));
    while (length > 0) {
        const ssize_t r = ::pread(fd, buf.data(), size_t(std::min<uint64_t>(buf.size(), length)), off_t(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return FileSendResult::Failed;
        if (r == 0) return FileSendResult::FileShort;
        if (!give(buf.data(), size_t(r))) return FileSendResult::Failed;
        offset += uint64_t(r);
        length -= uint64_t(r);
        sent += uint64_t(r);
        if (progress && !progress(sent)) return FileSendResult::Abandoned;
    }
    return FileSendResult::Sent;
}

// sendfile takes no MSG_NOSIGNAL: into a socket whose device went away it
// raises SIGPIPE, whose default ends the whole process. While one runs, this
// thread holds SIGPIPE back, and a SIGPIPE it raised is taken away after, so
// the send just fails (EPIPE).
class HoldSigpipe {
public:
    HoldSigpipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        hadPending_ = sigismember(&pending, SIGPIPE) == 1;
        held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
    }
    ~HoldSigpipe() {
        if (!held_) return;
        if (!hadPending_) {
            const timespec none{};
            while (sigtimedwait(&pipe_, nullptr, &none) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    HoldSigpipe(const HoldSigpipe&) = delete;
    HoldSigpipe& operator=(const HoldSigpipe&) = delete;

private:
    sigset_t pipe_, old_;
    bool hadPending_ = false, held_ = false;
};

FileSendResult SendFileToSocket(int sock, const uint8_t* head, size_t headSize, int fd, uint64_t offset,
                                uint64_t length, const std::function<bool(uint64_t)>& progress) {
    StallGuard guard(sock);
    HoldSigpipe noSigpipe;
    // MSG_MORE lets the head leave in one segment with the first file bytes.
    if (!SendAllFlags(sock, head, headSize, length ? MSG_MORE : 0)) return FileSendResult::Failed;
    uint64_t sent = headSize;
    if (progress && !progress(sent)) return FileSendResult::Abandoned;
    while (length > 0) {
        off_t at = off_t(offset);
        const ssize_t r = ::sendfile(sock, fd, &at, size_t(std::min<uint64_t>(kFileChunk, length)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EINVAL || errno == ENOSYS))  // a file sendfile cannot read from
            return CopyFile(fd, offset, length, sent,
                            [sock](const uint8_t* d, size_t n) { return SendAllFlags(sock, d, n, 0); }, progress);
        if (r < 0) return FileSendResult::Failed;  // EAGAIN: no byte taken within the stall time
        if (r == 0) return FileSendResult::FileShort;
        offset += uint64_t(r);
        length -= uint64_t(r);
        sent += uint64_t(r);
        if (progress && !progress(sent)) return FileSendResult::Abandoned;
    }
    return FileSendResult::Sent;
}

}  // namespace

FileSendResult SendHeadAndFile(uint32_t connection, const uint8_t* head, size_t headSize, int fd, uint64_t offset,
                               uint64_t length, const std::function<bool(uint64_t sent)>& progress) {
    auto e = Find(connection);
    if (!e) return FileSendResult::NoConnection;
    std::lock_guard lock(e->mu);
    if (e->ended) return FileSendResult::NoConnection;
    FileSendResult r;
    if (e->sink) {
        e->sink(head, headSize);
        r = (progress && !progress(headSize))
                ? FileSendResult::Abandoned
                : CopyFile(fd, offset, length, headSize,
                           [&e](const uint8_t* d, size_t n) {
                               e->sink(d, n);
                               return true;
                           },
                           progress);
        // A cut frame leaves the stream unusable, as a shut-down socket would.
        if (r != FileSendResult::Sent) e->ended = true;
        return r;
    }
    r = SendFileToSocket(e->fd, head, headSize, fd, offset, length, progress);
    // The device would read whatever follows a cut frame as part of it; the
    // connection server sees the shut-down socket and ends the connection.
    if (r != FileSendResult::Sent) ::shutdown(e->fd, SHUT_RDWR);
    return r;
}

bool SendOnConnection(uint32_t connection, const uint8_t* data, size_t size) {
    return SendOnConnection(connection, data, size, nullptr);
}

bool SendOnConnection(uint32_t connection, const uint8_t* data, size_t size,
                      const std::function<bool(size_t sent)>& progress) {
    auto e = Find(connection);
    if (!e) return false;
    std::lock_guard lock(e->mu);
    if (e->ended) return false;
    if (e->sink) {
        e->sink(data, size);
        if (progress) progress(size);
        return true;
    }
    // A device that takes no byte for the stall time is gone. A frame cut by a
    // failed or abandoned send would make the device read what follows as part
    // of it: the socket is shut down, so the connection server ends the
    // connection and no sender, the UI thread included, waits for that device
    // for ever.
    size_t sent = 0;
    while (sent < size) {
        const size_t n = progress ? std::min(kChunk, size - sent) : size;
        if (!SendAllUnlessStalled(e->fd, data + sent, n)) {
            ::shutdown(e->fd, SHUT_RDWR);
            return false;
        }
        sent += n;
        if (progress && !progress(sent)) {
            if (sent < size) ::shutdown(e->fd, SHUT_RDWR);
            return false;
        }
    }
    return true;
}

uint32_t AddSocketConnection(int fd) {
    auto e = std::make_shared<Entry>();
    e->fd = fd;
    return Add(std::move(e));
}

void EndConnection(uint32_t connection) {
    std::shared_ptr<Entry> e;
    {
        std::lock_guard lock(g_tableMu);
        auto it = g_table.find(connection);
        if (it == g_table.end()) return;
        e = std::move(it->second);
        g_table.erase(it);
    }
    std::lock_guard lock(e->mu);
    e->ended = true;
    e->fd = -1;
}

bool ConnectionAlive(uint32_t connection) { return Find(connection) != nullptr; }

void NoteFrameHeard(uint32_t connection) {
    if (auto e = Find(connection))
        e->heard = std::chrono::steady_clock::now().time_since_epoch().count();
}

bool HeardSince(uint32_t connection, std::chrono::steady_clock::time_point since) {
    auto e = Find(connection);
    return e && e->heard.load() >= since.time_since_epoch().count();
}

bool ShutDownConnection(uint32_t connection) {
    auto e = Find(connection);
    if (!e) return false;
    // Under the lock the descriptor is still this connection's (it is closed
    // only after EndConnection); a send in progress ends by itself.
    std::unique_lock lock(e->mu, std::try_to_lock);
    if (!lock.owns_lock() || e->ended || e->fd < 0) return false;
    return ::shutdown(e->fd, SHUT_RDWR) == 0;
}

uint32_t AddTestConnection(std::function<void(const uint8_t* data, size_t size)> sink) {
    auto e = std::make_shared<Entry>();
    e->sink = std::move(sink);
    return Add(std::move(e));
}

void EndTestConnection(uint32_t connection) { EndConnection(connection); }

void SetStalledSendTimeForTest(int ms) { g_stalledSendMs = ms > 0 ? ms : 7000; }

}  // namespace jyt::net
