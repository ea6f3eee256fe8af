// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/web_password.h"

#include <argon2.h>

#include <atomic>
#include <vector>

#include "common/random_bytes.h"
#include "model/http_record.h"

namespace jyt::control {

namespace {
// Moves only through NoteWebPasswordSet. HashPassword leaves it alone, so code that stores a new
// hash has to make that call itself.
std::atomic<uint64_t> g_generation{0};
constexpr uint32_t kParallelism = 1;
constexpr size_t kSaltBytes = 16, kHashBytes = 32;
}  // namespace

std::string HashPassword(std::string_view password) {
    unsigned char salt[kSaltBytes];
    if (!RandomBytes(salt, sizeof salt)) return {};
    // argon2_encodedlen counts the terminating NUL, and the string returned below ends at that NUL
    // rather than at the buffer's end.
    std::vector<char> encoded(argon2_encodedlen(kTimeCost, kMemoryKiB, kParallelism, kSaltBytes, kHashBytes,
                                                Argon2_id));
    if (argon2id_hash_encoded(kTimeCost, kMemoryKiB, kParallelism, password.data(), password.size(), salt,
                              sizeof salt, kHashBytes, encoded.data(), encoded.size()) != ARGON2_OK)
        return {};
    return std::string(encoded.data());
}

bool PasswordMatches(std::string_view encoded, std::string_view password) {
    // An empty string or another Argon2 variant ends here, before libargon2 is called.
    if (encoded.rfind("$argon2id$", 0) != 0) return false;
    const std::string e(encoded);  // libargon2 wants it NUL-terminated
    // Salt and cost are read from the encoded text, so hashes made earlier still verify after
    // kTimeCost or kMemoryKiB is changed.
    return argon2id_verify(e.c_str(), password.data(), password.size()) == ARGON2_OK;
}

bool CheckWebPassword(std::string_view password) {
    return PasswordMatches(model::http::ReadWebPasswordHash(), password);
}

uint64_t WebPasswordGeneration() { return g_generation.load(); }
void NoteWebPasswordSet() { g_generation.fetch_add(1); }

}  // namespace jyt::control
