// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/web_session.h"

#include <openssl/crypto.h>

#include "control/tokens.h"
#include "control/web_password.h"

namespace jyt::http {

// Keeps sign-in sessions in a map keyed by session id, and reads the cookie value a request
// carries. Create stamps a session with its expiry and the current password generation; Find
// checks both on lookup and erases entries that fail either test. Create, Find, Remove and Size
// lock the same mutex. Sessions leave the table as copies, so a caller's copy outlives the erased
// entry.
std::optional<SessionTable::Session> SessionTable::Create(Clock::time_point now) {
    // Random 256-bit texts from the kernel, as the API's tokens.
    Session s{control::NewToken(), control::NewToken(), now + kLifetime, control::WebPasswordGeneration()};
    if (s.id.empty() || s.csrf.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = it->second.expires <= now ? sessions_.erase(it) : std::next(it);
    // With one fixed lifetime, the earliest expiry marks the oldest sign-in. The loop leaves at
    // most 63 entries, so the insert below cannot exceed 64.
    while (sessions_.size() >= kMaxSessions) {
        auto oldest = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
            if (it->second.expires < oldest->second.expires) oldest = it;
        sessions_.erase(oldest);
    }
    sessions_.emplace(s.id, s);
    return s;
}

std::optional<SessionTable::Session> SessionTable::Find(std::string_view id, Clock::time_point now) {
    if (id.empty()) return std::nullopt;
    const uint64_t password = control::WebPasswordGeneration();
    std::lock_guard lock(mutex_);
    std::optional<Session> match;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second.expires <= now || it->second.password != password) {
            it = sessions_.erase(it);
            continue;
        }
        // The comparison stands before !match and the walk goes on after a hit, so the timing does
        // not show where the id sits.
        if (SameSecret(it->first, id) && !match) match = it->second;
        ++it;
    }
    return match;
}

void SessionTable::Remove(std::string_view id) {
    std::lock_guard lock(mutex_);
    if (auto it = sessions_.find(id); it != sessions_.end()) sessions_.erase(it);
}

size_t SessionTable::Size() {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

std::string CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        size_t end = header.find(';');
        std::string_view pair = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) pair.remove_prefix(1);
        while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t')) pair.remove_suffix(1);
        // Only the first '=' splits, so "a=b=c" gives "b=c" for the name "a".
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
    }
    return {};
}

bool SameSecret(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads a.size() bytes from both sides, so the sizes must be equal first.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace jyt::http
