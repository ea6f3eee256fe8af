// SPDX-License-Identifier: GPL-3.0-or-later
// A listening address as an operator writes it: "ADDR:PORT" with a dotted
// IPv4 address or a bracketed IPv6 one ("[::1]:8443"), and lists of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jyt {

struct Endpoint {
    std::string host;  // without brackets
    uint16_t port = 0;
    bool v6 = false;
    std::string Text() const;  // as it is written
    bool Loopback() const;     // 127.0.0.0/8 or ::1
};

std::optional<Endpoint> ParseEndpoint(std::string_view text);
// Endpoints separated by commas or spaces; nullopt (with *bad the first bad
// one) when one is not an endpoint. An empty text is an empty list.
std::optional<std::vector<Endpoint>> ParseEndpointList(std::string_view text, std::string* bad = nullptr);

}  // namespace jyt
