// jytq's way to the program: its control socket, or while none runs the store
// itself, handled in this process by the program's own request handler.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "control/client.h"

namespace jytq {

class Link {
public:
    Link(std::string socketPath, std::string storePath)
        : socketPath_(std::move(socketPath)), storePath_(std::move(storePath)) {}
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Connects to the running program; with offlineOk, falls back to the store
    // when none runs (holding the single-instance lock meanwhile). Returns an
    // error text when neither works. With a store path the store is used
    // directly, without the lock.
    std::optional<std::string> Open(bool offlineOk);
    // One request, its reply (an error reply when the program does not answer).
    nlohmann::json Call(const nlohmann::json& request);

    jyt::control::ControlClient& Client() { return client_; }
    bool Offline() const { return offline_; }
    std::string SocketPath() const;

private:
    std::string socketPath_, storePath_;
    jyt::control::ControlClient client_;
    bool offline_ = false;
};

}  // namespace jytq
