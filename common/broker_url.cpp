// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/broker_url.h"

#include <charconv>

#include "common/utf8.h"

namespace jyt {

// Turns broker settings into checked values: a URL is split into TLS flag, host and port, and
// topic texts and client IDs are accepted or refused. Parsing goes from scheme to host to port,
// and anything that does not fit gives nullopt, never a partly filled result. Nothing is resolved
// or contacted.
std::optional<BrokerUrl> ParseBrokerUrl(std::string_view text) {
    BrokerUrl u;
    std::string_view rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        u.tls = true;
        rest = text.substr(8);
    } else {
        return std::nullopt;
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::string_view host, port;
    if (!rest.empty() && rest[0] == '[') {
        // For "[::1]:8884" close is 4, the host becomes "::1" and the remainder ":8884". A close
        // of 1 means empty brackets.
        const size_t close = rest.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        host = rest.substr(1, close - 1);
        std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            port = after.substr(1);
            if (port.empty()) return std::nullopt;
        }
        if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return std::nullopt;
    } else {
        // The first colon ends the host, so IPv6 without brackets is refused: "::1" leaves an
        // empty host, "fe80::1" the port text ":1".
        const size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
        if (host.empty() || host.size() > 253 ||
            host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
                std::string_view::npos ||
            host.front() == '-' || host.front() == '.')
            return std::nullopt;
    }
    u.host = std::string(host);
    u.port = u.tls ? 8883 : 1883;
    if (!port.empty()) {
        unsigned v = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), v);
        // The whole text must be digits: "18x" stops early, and "0" and "65536" are out of range.
        if (ec != std::errc() || end != port.data() + port.size() || v < 1 || v > 65535) return std::nullopt;
        u.port = uint16_t(v);
    }
    return u;
}

bool ValidTopicPrefix(std::string_view text) {
    if (text.empty() || text.size() > 128 || text.front() == '/' || text.back() == '/' || text.front() == '$')
        return false;
    if (text.find("//") != std::string_view::npos) return false;
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and count as control
    // characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f || c == '+' || c == '#') return false;
    return ValidUtf8(text) == text;
}

bool ValidTopicLevel(std::string_view text) {
    return ValidTopicPrefix(text) && text.find('/') == std::string_view::npos;
}

bool ValidClientId(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    return text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
           std::string_view::npos;
}

}  // namespace jyt
