// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT broker's address as the command line and the stored setting give
// it (mqtt://HOST[:PORT] or mqtts://HOST[:PORT], HOST a name, an IPv4 address
// or [IPv6]), and the checks of the topic texts the bridge is configured with.
// Here, below the record layer's users, so that the setting is checked where
// it is stored and where it is used by one rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jyt {

struct BrokerUrl {
    bool tls = false;
    std::string host;   // without brackets
    uint16_t port = 0;  // 1883 plain, 8883 TLS when the URL names none
};

std::optional<BrokerUrl> ParseBrokerUrl(std::string_view text);

// A prefix of topics ("jytqoax", "homeassistant", "site/floor-2"): 1 to 128
// bytes, levels split by '/', none empty, no wildcard (+ #), no NUL or control
// character, not starting with '$' (the broker's own topics).
bool ValidTopicPrefix(std::string_view text);
// One topic level (the site name): a valid prefix without '/'.
bool ValidTopicLevel(std::string_view text);
// A client ID: 1 to 64 of A-Z a-z 0-9 . _ -
bool ValidClientId(std::string_view text);

}  // namespace jyt
