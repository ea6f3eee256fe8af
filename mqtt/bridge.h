// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT bridge: one client of a broker (libmosquitto, run by a network
// thread that also reconnects) and one worker thread. The worker hears the event hub,
// publishes each changed device's retained state at most every 100 ms,
// republishes everything after each (re)connect and when Home Assistant
// announces its start, and runs each command through control::HandleLine,
// the control socket's own path, publishing the reply on PREFIX/SITE/result.
// The broker's availability is told by a last will on PREFIX/SITE/status.
#pragma once

#include <cstdint>
#include <string>

namespace jyt::mqtt {

struct BridgeOptions {
    std::string host;
    uint16_t port = 1883;
    bool tls = false;
    std::string caFile;       // mqtts://: the CA's PEM file
    std::string user, password;
    std::string clientId;
    std::string prefix = "jytqoax";
    std::string site;
    std::string discoveryPrefix = "homeassistant";
};

// Reads a credentials file: the user on its first line, the password on its
// second. Refused unless it is a plain file of this user that no one else
// may read or write.
bool ReadCredentials(const std::string& path, std::string* user, std::string* password, std::string* error);

// Starts the bridge (once per program; false with *error when libmosquitto
// refuses the options). It connects in the background and keeps trying with
// a back-off of 1 s doubling to 30 s.
bool StartBridge(const BridgeOptions& options, std::string* error);
// Publishes "offline", disconnects and stops both threads.
void StopBridge();

}  // namespace jyt::mqtt
