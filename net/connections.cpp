#include "net/connections.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

namespace jyt::net {
namespace {

// One live connection. Its mutex serialises the sends, so frames from two
// threads never interleave, and lets EndConnection wait for a send to finish.
struct Entry {
    std::mutex mu;
    int fd = -1;
    std::function<void(const uint8_t*, size_t)> sink;  // test connections
    bool ended = false;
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

bool SendAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t r = ::send(fd, data, size, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        data += r;
        size -= size_t(r);
    }
    return true;
}

constexpr size_t kChunk = 64 * 1024;

}  // namespace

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
    if (!progress) return SendAll(e->fd, data, size);
    size_t sent = 0;
    while (sent < size) {
        const size_t n = std::min(kChunk, size - sent);
        if (!SendAll(e->fd, data + sent, n)) return false;
        sent += n;
        if (!progress(sent)) return false;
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

uint32_t AddTestConnection(std::function<void(const uint8_t* data, size_t size)> sink) {
    auto e = std::make_shared<Entry>();
    e->sink = std::move(sink);
    return Add(std::move(e));
}

void EndTestConnection(uint32_t connection) { EndConnection(connection); }

}  // namespace jyt::net
