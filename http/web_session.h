// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's sign-in sessions: after the password, a random session id
// (the cookie, never seen by the page's scripts) and a random CSRF token (kept
// by the page, sent with every write). Held in memory only: a restart signs
// everyone out. Bounded: at most kMaxSessions, the oldest goes first. Each
// ends kLifetime after sign-in, at sign-out, and when the password is set
// again. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace jyt::http {

inline constexpr std::string_view kSessionCookie = "jyt_session";

class SessionTable {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxSessions = 64;
    static constexpr std::chrono::hours kLifetime{8};

    struct Session {
        std::string id, csrf;
        Clock::time_point expires;
        uint64_t password = 0;  // control::WebPasswordGeneration() at sign-in
    };
    // A new session; nullopt when the kernel gave no random bytes.
    std::optional<Session> Create(Clock::time_point now);
    // The live session of this id (constant-time comparison of the ids).
    std::optional<Session> Find(std::string_view id, Clock::time_point now);
    void Remove(std::string_view id);
    size_t Size();

private:
    std::mutex mutex_;
    std::map<std::string, Session, std::less<>> sessions_;
};

// The value of the cookie name in a Cookie header ("" when absent).
std::string CookieValue(std::string_view header, std::string_view name);
// Equal texts, in a time that does not tell how much of them matched.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace jyt::http
