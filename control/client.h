// SPDX-License-Identifier: GPL-3.0-or-later
// The client side of the control socket, for jytq and for a second start of
// the window that asks the running one to come to the front.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace jyt::control {

class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // False (with *error) when no program serves the socket.
    bool Connect(const std::string& path, std::string* error = nullptr);
    // The errno of the last failed Connect (ENOENT, ECONNREFUSED: nobody
    // serves the socket; EACCES: it is not this user's), 0 after a success.
    int ConnectErrno() const { return connectErrno_; }
    bool Connected() const { return fd_ >= 0; }
    void Close();

    bool SendLine(const std::string& line);
    // The next line (without the newline); nullopt on time-out or end.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Sends the request and returns its reply, skipping event lines; nullopt
    // when the connection ends or no reply comes in time.
    std::optional<nlohmann::json> Call(const nlohmann::json& request, std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    int connectErrno_ = 0;
    std::string buffer_;
};

}  // namespace jyt::control
