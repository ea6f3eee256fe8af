// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/endpoint.h"

#include <arpa/inet.h>

#include <charconv>

namespace jyt {

// Converts listening addresses between text and fields. ParseEndpointList cuts a text into pieces
// and hands each to ParseEndpoint, which wants an address that inet_pton reads and a port from 1
// to 65535. Brackets exist only in the text: v6 records that they were there, Text puts them back,
// and Loopback uses it to pick its test.
std::string Endpoint::Text() const {
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool Endpoint::Loopback() const {
    if (v6) {
        in6_addr a{};
        // Compares the parsed bytes, so 0:0:0:0:0:0:0:1 counts as well as ::1.
        return inet_pton(AF_INET6, host.c_str(), &a) == 1 && IN6_IS_ADDR_LOOPBACK(&a);
    }
    return host.rfind("127.", 0) == 0;
}

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
    Endpoint e;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
        e.host = std::string(text.substr(1, close - 1));
        e.v6 = true;
        port = text.substr(close + 2);
        in6_addr a{};
        if (inet_pton(AF_INET6, e.host.c_str(), &a) != 1) return std::nullopt;
    } else {
        // The last colon splits, so an unbracketed ::1:80 gives the host ::1, which inet_pton
        // refuses as IPv4.
        const size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        e.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
        in_addr a{};
        // inet_pton takes the dotted quad only (no "1", no octal, no hex).
        if (inet_pton(AF_INET, e.host.c_str(), &a) != 1) return std::nullopt;
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The number must use up the whole port text: 80x stops early and fails. The range is checked
    // before the cast, which would wrap 65616 to 80.
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
        return std::nullopt;
    e.port = uint16_t(value);
    return e;
}

std::optional<std::vector<Endpoint>> ParseEndpointList(std::string_view text, std::string* bad) {
    std::vector<Endpoint> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find_first_of(", ", at), text.size());
        const std::string_view one = text.substr(at, end - at);
        // Steps over the separator. In "a, b" the piece between comma and space is empty and
        // skipped; after the last piece this passes the size and ends the loop.
        at = end + 1;
        if (one.empty()) continue;
        auto e = ParseEndpoint(one);
        if (!e) {
            if (bad) *bad = std::string(one);
            return std::nullopt;
        }
        out.push_back(*e);
    }
    return out;
}

}  // namespace jyt
