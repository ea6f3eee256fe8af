// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "common/random_bytes.h"

namespace jyt::control {
namespace {

// Each byte becomes two digits, high half first, so 0x3a gives "3a". CheckToken compares this text
// byte for byte, so the lower case matters.
std::string Hex(const unsigned char* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

}  // namespace

std::string NewToken() {
    unsigned char bytes[32];
    if (!RandomBytes(bytes, sizeof bytes)) return {};
    // The prefix is part of the token: CheckToken hashes the text it is given without stripping
    // it.
    return "jyt_" + Hex(bytes, sizeof bytes);
}

std::string TokenHash(std::string_view token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(token.data(), token.size(), digest, &n, EVP_sha256(), nullptr) != 1) return {};
    return Hex(digest, n);
}

std::optional<model::http::TokenRecord> CheckToken(std::string_view token) {
    if (token.empty()) return std::nullopt;
    const std::string hash = TokenHash(token);
    std::optional<model::http::TokenRecord> match;
    for (model::http::TokenRecord& t : model::http::ReadTokens()) {
        // The sizes are compared first because CRYPTO_memcmp reads hash.size() bytes from both
        // sides and would run past a shorter stored string.
        const bool same = t.hashHex.size() == hash.size() &&
                          CRYPTO_memcmp(t.hashHex.data(), hash.data(), hash.size()) == 0;
        // No early return on a match; among duplicate hashes the first record wins.
        if (same && !match) match = std::move(t);
    }
    return match;
}

}  // namespace jyt::control
