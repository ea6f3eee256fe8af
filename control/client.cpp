// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "control/handler.h"

namespace jyt::control {

ControlClient::~ControlClient() { Close(); }

// Can be called repeatedly. The buffer is emptied too, so that lines of one connection are not
// read as answers on the next.
void ControlClient::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    buffer_.clear();
}

// Gives up the present connection first, so a failed attempt leaves the object unconnected.
bool ControlClient::Connect(const std::string& path, std::string* error) {
    Close();
    sockaddr_un addr{};
    // A path as long as sun_path is refused too, because the last byte is needed for the NUL. addr
    // is zeroed, so the copy below needs no terminator of its own.
    if (path.size() >= sizeof addr.sun_path) {
        connectErrno_ = ENAMETOOLONG;
        if (error) *error = "socket path too long";
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        connectErrno_ = errno;
        if (error) *error = std::strerror(errno);
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Kept at once, since strerror and close may change errno.
        connectErrno_ = errno;
        if (error) *error = std::strerror(connectErrno_);
        close(fd);
        return false;
    }
    connectErrno_ = 0;
    fd_ = fd;
    return true;
}

bool ControlClient::SendLine(const std::string& line) {
    if (fd_ < 0) return false;
    std::string data = line + "\n";
    size_t off = 0;
    while (off < data.size()) {
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
        // process. A partial send continues at off.
        ssize_t n = send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += size_t(n);
    }
    return true;
}

// Takes a line from buffer_ before it looks at the socket or the clock, so buffered lines are
// still returned after the connection has ended.
std::optional<std::string> ControlClient::ReadLine(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (fd_ < 0) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // With exactly 0 ms left, poll still runs once without waiting, so a time-out of 0 picks
        // up data that has already arrived.
        if (left.count() < 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buf[65536];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd_);
            fd_ = -1;
            continue;  // what is buffered may still hold a line
        }
        buffer_.append(buf, size_t(n));
    }
}

// One deadline, counted from the end of sending, covers all lines that are skipped. The first
// object without an "event" field is taken as the reply whatever its id, so a connection carries
// one request at a time.
std::optional<nlohmann::json> ControlClient::Call(const nlohmann::json& request, std::chrono::milliseconds timeout) {
    if (!SendLine(Dump(request))) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto line = ReadLine(left);
        if (!line) return std::nullopt;
        // Parsing without exceptions: a line that is not JSON comes back as discarded and is
        // skipped.
        nlohmann::json j = nlohmann::json::parse(*line, nullptr, false);
        if (j.is_discarded() || !j.is_object()) continue;
        if (j.contains("event")) continue;
        return j;
    }
}

}  // namespace jyt::control
