// SPDX-License-Identifier: GPL-3.0-or-later
// Commands from the broker: a message on PREFIX/SITE/request is one control
// request as the socket takes it; a message on a device's .../set topic, on
// walls/apply or scenes/apply becomes the control request it stands for. The
// result is a control request line for control::HandleLine, or a refusal
// that the bridge publishes as a result without running anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mqtt/topics.h"

namespace jyt::mqtt {

// A .../set payload longer than this is refused unread (names and scene names
// are far shorter); a request payload may be as long as a control line.
inline constexpr size_t kMaxSetPayloadBytes = 1024;

// What a command needs from the store, given by the bridge (tests give tables).
struct CommandLookup {
    // The transmitter a Source option names.
    std::function<std::optional<uint32_t>(std::string_view label)> transmitterNamed;
    // Whether the device identifies now (a PRESS toggles it); nullopt: unknown device.
    std::function<std::optional<bool>(uint32_t device)> identifying;
    // The remembered image for the device's role; empty when none.
    std::function<std::string(uint32_t device)> rememberedImage;
};

struct Command {
    std::string line;            // the control request, empty when refused
    nlohmann::json refusal;      // the error reply when refused
    bool fromRequestTopic = false;
};

// topic is the whole topic the message came on.
Command ParseCommand(const Topics& t, std::string_view topic, std::string_view payload, const CommandLookup& lookup);

}  // namespace jyt::mqtt
