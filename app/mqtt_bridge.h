// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the MQTT bridge (mqtt/bridge.h) as the command line and the stored
// settings say: an option given on the command line wins over the stored
// one. Off unless a broker URL is given or stored. Both the window and the
// headless mode (and so jytqoaxd) call it after the network API.
#pragma once

#include <string>

#include "app/command_line.h"
#include "mqtt/bridge.h"

namespace jyt {

// The bridge's options; false with *error when they are unusable (a bad
// stored URL, an unreadable or too open credentials file). *wanted tells
// whether a broker was asked for at all.
bool MqttBridgeOptions(const ProgramOptions& options, mqtt::BridgeOptions* out, bool* wanted, std::string* error);
// False, with *error, when a bridge was asked for and cannot run; *notice
// says where it publishes, empty when none was asked for.
bool StartMqttBridge(const ProgramOptions& options, std::string* error, std::string* notice);

}  // namespace jyt
