// SPDX-License-Identifier: GPL-3.0-or-later
// The network API as a pure function from a parsed request to a response:
// route, authentication, rate limit of failed authentications, dispatch to the
// control handler. The listener (http/server.h) parses and writes; the unit
// tests and the fuzz target call this directly.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/handler.h"
#include "http/auth_limit.h"
#include "http/web_session.h"

namespace jyt::http {

inline constexpr size_t kMaxBodyBytes = 1u << 20;
inline constexpr size_t kMaxHeaderBytes = 1u << 20;
// The one path whose body may be larger: a firmware image (control/web_upload.h).
inline constexpr std::string_view kUploadPath = "/api/v1/firmware";

struct ApiRequest {
    std::string method;         // "GET", "POST", ...
    std::string target;         // the path, with a query if any
    std::string authorization;  // the Authorization header, as sent
    std::string client;         // the peer's address, for the limit and the log
    std::string body;
    // The web page's session: its cookie, the CSRF token of a write, and
    // where the request comes from (Origin) and goes to (Host).
    std::string cookie;         // the Cookie header
    std::string csrf;           // the X-CSRF-Token header
    std::string origin;         // the Origin header ("" when not sent)
    std::string host;           // the Host header
    std::string ifNoneMatch;    // the If-None-Match header, for the page's files
    bool tls = false;           // whether it came over TLS
};

// What the listener does after the response: nothing more, or turn the
// connection into an event stream.
enum class Stream { None, Events, WebSocket };

struct ApiResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    Stream stream = Stream::None;
    bool readOnly = false;  // the token's kind, for the requests of a WebSocket
    std::string kind;       // the request's name for the metrics
    // A stream opened with a session cookie: the session whose end closes it.
    std::string session;
    // HEAD: the headers of GET with the length its body would have, no body.
    bool head = false;
    size_t headLength = 0;
};

struct RouterConfig {
    bool metricsPublic = false;
    // Whether the program's network side is up (for /healthz).
    std::function<bool()> networkUp;
    // The folder of the web page served at /; empty: the one set by
    // SetWebFolder (http/web_files.h).
    std::string webFolder;
};

class Router {
public:
    explicit Router(RouterConfig config) : config_(std::move(config)) {}
    ApiResponse Route(const ApiRequest& request, AuthLimiter::Clock::time_point now);
    ApiResponse Route(const ApiRequest& request) { return Route(request, AuthLimiter::Clock::now()); }
    AuthLimiter& Limiter() { return limiter_; }
    SessionTable& Sessions() { return sessions_; }

private:
    RouterConfig config_;
    AuthLimiter limiter_;
    SessionTable sessions_;
};

// One control request of a WebSocket text message (or a POST body): parsed,
// checked against the token's kind and handled; the reply and its HTTP status.
struct ControlOutcome {
    nlohmann::json reply;
    int status = 200;
    std::string kind;  // the request's name, "invalid" when it has none
};
ControlOutcome HandleControlText(std::string_view text, bool readOnly, control::Session& session, bool stream);

// Declares the HTTP metrics with their help lines.
void DescribeHttpMetrics();
// Counts one answered request.
void CountRequest(const std::string& kind, int status);

}  // namespace jyt::http
