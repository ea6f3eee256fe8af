// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/router.h"

#include <charconv>
#include <cstdio>

#include "common/log.h"
#include "common/metrics.h"
#include "common/utf8.h"
#include "control/request.h"
#include "control/tokens.h"
#include "control/web_password.h"
#include "control/web_upload.h"
#include "model/http_record.h"
#include "http/shared_reply.h"
#include "http/status_table.h"
#include "http/web_files.h"
#include "net/adapters.h"
#include "net/runtime.h"

namespace jyt::http {
namespace {

using nlohmann::json;
using control::Op;

// A route: its path (a trailing '*' takes one more path segment), the one
// method it answers, whether it needs a token, and what it does.
enum class Action {
    // Healthz and the three session actions are answered in RouteUncounted before the token check;
    // the others reach Dispatch. A new action needs a case in one of these two places, else
    // Dispatch falls through to its 404.
    Healthz, Metrics, Request, Devices, Device, Walls, Upgrades, Status, Events, WebSocket,
    SessionCheck, SignIn, SignOut, Upload, Log,
};
// The row holds no access rule: RouteUncounted decides by action which endpoints go without a
// token.
struct RouteRow {
    std::string_view path;
    std::string_view method;
    Action action;
    std::string_view kind;  // the metrics' name of the endpoint
};
// Several rows may share a path, one per method, and their order here is the order of the Allow
// header. The two devices rows never overlap, as the '*' needs at least one character:
// "/api/v1/devices/" fits neither and gets 404.
constexpr RouteRow kRoutes[] = {
    {"/healthz", "GET", Action::Healthz, "healthz"},
    {"/metrics", "GET", Action::Metrics, "metrics"},
    {"/api/v1/request", "POST", Action::Request, "request"},
    {"/api/v1/devices", "GET", Action::Devices, "devices"},
    {"/api/v1/devices/*", "GET", Action::Device, "device"},
    {"/api/v1/walls", "GET", Action::Walls, "walls"},
    {"/api/v1/upgrades", "GET", Action::Upgrades, "upgrades"},
    {"/api/v1/status", "GET", Action::Status, "status"},
    {"/api/v1/log", "GET", Action::Log, "log"},
    {"/api/v1/events", "GET", Action::Events, "events"},
    {"/api/v1/ws", "GET", Action::WebSocket, "ws"},
    // The web page's sign-in (password, then a session cookie).
    {"/api/v1/session", "GET", Action::SessionCheck, "session"},
    {"/api/v1/session", "POST", Action::SignIn, "sign-in"},
    {"/api/v1/session", "DELETE", Action::SignOut, "sign-out"},
    // A firmware image from the web page, checked before anything is sent.
    {"/api/v1/firmware", "POST", Action::Upload, "upload"},
};

// The requests a read-only token may make: they change nothing.
bool Reads(Op op) {
    // The default refuses, so an operation added later stays closed to read-only tokens until it
    // is listed here. Subscribe and Unsubscribe count as reading, which lets a read-only token
    // follow changes on a WebSocket.
    switch (op) {
    case Op::Status: case Op::Devices: case Op::Walls: case Op::Progress: case Op::Inspect:
    case Op::Remembered: case Op::Subscribe: case Op::Unsubscribe: case Op::Log:
        return true;
    default:
        return false;
    }
}

ApiResponse JsonResponse(int status, const json& body) {
    ApiResponse r;
    r.status = status;
    r.body = control::Dump(body);
    return r;
}

// The null stands where the request's id goes in replies to parsed requests; errors made by the
// router itself have no id to give back.
ApiResponse Error(int status, std::string_view code, std::string_view message) {
    return JsonResponse(status, control::ErrorReply(nullptr, code, message));
}

// Writes *rest only when a '*' row fits: "/api/v1/devices/42" leaves "42" there. A further slash,
// as in "/api/v1/devices/42/x", makes the row fail instead of ending up in *rest.
bool PathMatches(const RouteRow& row, std::string_view path, std::string* rest) {
    if (row.path.back() == '*') {
        const std::string_view prefix = row.path.substr(0, row.path.size() - 1);
        if (path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix &&
            path.find('/', prefix.size()) == std::string_view::npos) {
            *rest = std::string(path.substr(prefix.size()));
            return true;
        }
        return false;
    }
    return path == row.path;
}

// The row of the path and method; else the first row of the path (the
// caller answers 405), with *allow listing the methods the path takes.
const RouteRow* Match(std::string_view path, std::string_view method, std::string* rest, std::string* allow) {
    // The caller tells the two results apart by comparing the row's method with the request's. A
    // PUT on /api/v1/session returns the GET row with *allow "GET, POST, DELETE". On a real match
    // *allow may hold the methods of earlier rows and must not be used.
    const RouteRow* first = nullptr;
    for (const RouteRow& row : kRoutes) {
        if (!PathMatches(row, path, rest)) continue;
        if (row.method == method) return &row;
        if (!first) first = &row;
        *allow += (allow->empty() ? "" : ", ") + std::string(row.method);
    }
    return first;
}

// Paths the listener answers itself; everything else is the web page.
bool ApiPath(std::string_view path) {
    // Searching backwards from position 0 can only hit at the start, so this is a prefix test.
    // "/api" is named apart because it lacks the slash; a path such as "/apidocs" belongs to the
    // page.
    return path.rfind("/api/", 0) == 0 || path == "/api" || path == "/healthz" || path == "/metrics";
}

// Whether a browser's request comes from the page's own origin: Origin is
// this listener's scheme and the Host the browser asked for.
bool SameOrigin(const ApiRequest& q) {
    return !q.origin.empty() && !q.host.empty() && q.origin == std::string(q.tls ? "https://" : "http://") + q.host;
}

// A maxAge of 0 with an empty id makes the browser drop the cookie, which is how sign-out uses it.
// HttpOnly hides the id from the page's scripts, and Secure is added only over TLS because
// browsers do not send such a cookie back over plain HTTP.
std::string SessionCookie(const ApiRequest& q, const std::string& id, long maxAge) {
    return std::string(kSessionCookie) + "=" + id + "; Path=/; Max-Age=" + std::to_string(maxAge) +
           "; HttpOnly; SameSite=Strict" + (q.tls ? "; Secure" : "");
}

// The token of "Authorization: Bearer TOKEN" (the scheme in any case), or empty.
std::string_view BearerToken(std::string_view header) {
    // Kept in lower case, since the loop below sets bit 0x20 of each header character before
    // comparing: 'B' (0x42) becomes 'b' (0x62).
    constexpr std::string_view kScheme = "bearer";
    while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
    // The size must exceed the scheme's, so that reading the character after it below stays inside
    // the view. A bare "Bearer" therefore gives an empty token.
    if (header.size() <= kScheme.size()) return {};
    for (size_t i = 0; i < kScheme.size(); ++i)
        if ((header[i] | 0x20) != kScheme[i]) return {};
    // Without this test "BearerX" would be taken as the scheme with the token "X".
    if (header[kScheme.size()] != ' ') return {};
    header.remove_prefix(kScheme.size());
    while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) header.remove_suffix(1);
    // The result points into the caller's header string and is valid only as long as that string
    // is. "Bearer" followed by blanks alone comes out empty, like a header of another scheme.
    return header;
}

// The session lives for this one call, so nothing a request leaves in it reaches the next one. It
// suits single requests; a WebSocket passes its own session to HandleControlText instead.
json HandleOp(std::string_view requestLine) {
    control::Session session;
    control::ParsedRequest p = control::ParseRequest(requestLine);
    if (!p.request) return control::ErrorReply(p.id, p.error.code, p.error.message);
    return control::Handle(*p.request, session);
}

ApiResponse FromReply(const json& reply) {
    // A reply without "ok" counts as a failure, and one without "error" is looked up under the
    // empty code, so each reply gets some status.
    return JsonResponse(reply.value("ok", false) ? 200 : StatusForError(reply.value("error", std::string())), reply);
}

// The listings of the GET endpoints: clients asking at the same time share
// one reply (http/shared_reply.h).
ApiResponse Listing(const char* request) {
    // The position ties each text to its entry in shared below: a listing added here needs one
    // there at the same index. The array is static, so the lambdas can use it without capturing
    // it.
    static const char* const kListings[] = {R"({"request":"devices"})", R"({"request":"walls"})",
                                           R"({"request":"progress"})", R"({"request":"status"})"};
    static SharedReply<ApiResponse> shared[] = {
        SharedReply<ApiResponse>([] { return FromReply(HandleOp(kListings[0])); }),
        SharedReply<ApiResponse>([] { return FromReply(HandleOp(kListings[1])); }),
        SharedReply<ApiResponse>([] { return FromReply(HandleOp(kListings[2])); }),
        SharedReply<ApiResponse>([] { return FromReply(HandleOp(kListings[3])); }),
    };
    // The match is on the exact text, so the callers in Dispatch must spell a request just as it
    // stands in kListings. Any other text is still answered, by the line after the loop, but is
    // not shared.
    for (size_t i = 0; i < std::size(kListings); ++i)
        if (std::string_view(request) == kListings[i]) return shared[i].Get();
    return FromReply(HandleOp(request));
}

// GET /api/v1/log?after=N&limit=M as the log request: each parameter at most
// once, its value digits only (the request's parser checks the range).
std::optional<json> LogRequest(std::string_view target, std::string* problem) {
    // Starts as the bare log request and gains only the parameters given: "?after=5&limit=10"
    // yields request "log", after 5 and limit 10. Without a query it goes out as it is.
    json r = {{"request", "log"}};
    const size_t mark = target.find('?');
    std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // The query moves on before the pair is looked at, so the continue for an empty pair, as
        // in "after=5&&limit=10", cannot loop forever.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        // A key without '=' gets an empty value, which the number check below refuses.
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        if (key != "after" && key != "limit") {
            *problem = "unknown parameter \"" + ValidUtf8(std::string(key.substr(0, 64))) + "\" (after and limit are known)";
            return std::nullopt;
        }
        const std::string name(key);
        uint64_t n = 0;
        // Parsing into an unsigned type refuses "-1", and a number too large for 64 bits comes
        // back as an error. The end pointer catches trailing text such as "5x", and r.contains
        // catches "after=5&after=6".
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (value.empty() || ec != std::errc() || end != value.data() + value.size() || r.contains(name)) {
            *problem = name + " must be given once, as a whole number";
            return std::nullopt;
        }
        r[name] = n;
    }
    return r;
}

// An unset networkUp counts as down; calling an empty std::function would throw.
bool HealthyNetwork(const RouterConfig& c) { return c.networkUp && c.networkUp(); }

ApiResponse Healthz(const RouterConfig& c) {
    const bool up = HealthyNetwork(c);
    const uint32_t ip = net::g_localAddress.load();
    // Sixteen bytes hold the longest dotted address, 15 characters, and its terminating zero. The
    // first number printed is the lowest byte of ip, so a value with 10 in that byte begins "10.".
    char addr[16];
    std::snprintf(addr, sizeof addr, "%u.%u.%u.%u", ip & 255, (ip >> 8) & 255, (ip >> 16) & 255, ip >> 24);
    json j = {{"ok", up},
              {"interface", ValidUtf8(net::InterfaceName())},
              {"address", ip ? addr : ""},
              {"network", up ? "up" : "down"}};
    if (!up) {
        j["error"] = "network-down";
        j["message"] = "the program's network side is not up (starting, or no interface)";
    }
    // The status carries the verdict as well as the body, so a monitor that looks only at the code
    // sees 503 while the network is down.
    return JsonResponse(up ? 200 : 503, j);
}

ApiResponse Dispatch(const RouteRow& row, const ApiRequest& q, const std::string& rest, bool readOnly) {
    switch (row.action) {
    case Action::Request: {
        // A fresh session for each POST: nothing is subscribed or remembered across requests. The
        // false passed below makes HandleControlText refuse the two subscription requests, as a
        // single reply cannot carry a stream.
        control::Session session;
        ControlOutcome out = HandleControlText(q.body, readOnly, session, false);
        ApiResponse r = JsonResponse(out.status, out.reply);
        // Sets the control request's own name, or "invalid", so Route counts it under that instead
        // of the endpoint's "request".
        r.kind = out.kind;
        return r;
    }
    case Action::Upload: {
        // An upload does not pass through HandleControlText, so the read-only rule has to be
        // applied here too.
        if (readOnly)
            return Error(StatusForError("read-only"), "read-only", "this token is read-only: an upload changes things");
        return FromReply(control::KeepAndInspectUpload(q.body));
    }
    case Action::Devices: return Listing(R"({"request":"devices"})");
    case Action::Walls: return Listing(R"({"request":"walls"})");
    case Action::Upgrades: return Listing(R"({"request":"progress"})");
    case Action::Status: return Listing(R"({"request":"status"})");
    case Action::Log: {
        std::string problem;
        const std::optional<json> request = LogRequest(q.target, &problem);
        if (!request) return Error(400, "bad-value", problem);
        // The query's numbers go back through text and the control parser, so its range checks
        // hold for this endpoint as well.
        return FromReply(HandleOp(request->dump()));
    }
    case Action::Device: {
        uint32_t id = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
        // The whole segment must be a number: "42x", "0" and 16777216 all end here, the last being
        // one above the 24-bit maximum. It is a 404 since such a path names no device.
        if (ec != std::errc() || end != rest.data() + rest.size() || id < 1 || id > 16777215)
            return Error(404, "unknown-device", "a StationID is a number from 1 to 16777215");
        json d = control::DeviceJson(id);
        if (d.is_null()) return Error(404, "unknown-device", "no device " + std::to_string(id) + " is known");
        return JsonResponse(200, {{"ok", true}, {"device", std::move(d)}});
    }
    case Action::Metrics: {
        ApiResponse r;
        r.contentType = "text/plain; version=0.0.4; charset=utf-8";
        r.body = metrics::RenderText();
        return r;
    }
    case Action::Events:
    case Action::WebSocket: {
        // No body is made: stream tells the listener to turn the connection into an event stream,
        // and readOnly goes along so that later WebSocket messages are held to the token's kind.
        ApiResponse r;
        r.stream = row.action == Action::Events ? Stream::Events : Stream::WebSocket;
        r.readOnly = readOnly;
        r.contentType = row.action == Action::Events ? "text/event-stream" : "";
        return r;
    }
    // Already answered by RouteUncounted; they are listed, with no default, so that a compiler can
    // warn when a new action has no case.
    case Action::Healthz: case Action::SessionCheck: case Action::SignIn: case Action::SignOut: break;
    }
    return Error(404, "not-found", "no such path");
}

// The wait goes out in Retry-After, which HTTP defines in seconds when it is a number.
ApiResponse Limited(int wait) {
    ApiResponse r = Error(429, "too-many-failures", "too many failed authentications from this address; try again later");
    r.headers.emplace_back("Retry-After", std::to_string(wait));
    return r;
}

// The session's refusal of a write: it must come from the page itself
// (Origin) and carry the session's CSRF token; nullopt when it may go on.
std::optional<ApiResponse> RefusedWrite(const ApiRequest& q, const SessionTable::Session* s) {
    // Comes first and holds with or without a session; the CSRF test needs a session to compare
    // with. Callers pass null for a sign-in, which has no session yet, and for a WebSocket, whose
    // browser handshake cannot carry an X-CSRF-Token header.
    if (!SameOrigin(q)) {
        Log("HTTP: a write from %s refused: it came from another origin (%s)", q.client.c_str(),
            q.origin.empty() ? "no Origin header" : ValidUtf8(q.origin.substr(0, 128)).c_str());
        return Error(403, "bad-origin", "this request comes from another site than the page; it was refused");
    }
    if (s && !SameSecret(q.csrf, s->csrf)) {
        Log("HTTP: a write from %s refused: no valid CSRF token", q.client.c_str());
        return Error(403, "bad-csrf", "the request lacks the session's CSRF token (X-CSRF-Token); reload the page");
    }
    return std::nullopt;
}

ApiResponse SessionReply(const SessionTable::Session& s, SessionTable::Clock::time_point now) {
    // Rounded down to whole seconds, so 59.9 seconds left is reported as 59.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(s.expires - now).count();
    ApiResponse r = JsonResponse(200, {{"ok", true}, {"csrf", s.csrf}, {"expiresIn", left}});
    return r;
}

// GET, POST and DELETE of /api/v1/session: the page's sign-in.
ApiResponse RouteSession(Action action, SessionTable& sessions, AuthLimiter& limiter, const ApiRequest& q,
                         AuthLimiter::Clock::time_point now) {
    // Looked up once for all three actions; with no usable cookie s stays empty, and the id then
    // only chooses between the two messages of the check.
    const std::string id = CookieValue(q.cookie, kSessionCookie);
    std::optional<SessionTable::Session> s = sessions.Find(id, now);
    if (action == Action::SessionCheck) {
        if (!s) return Error(401, "signed-out", id.empty() ? "not signed in" : "the session has ended: sign in again");
        return SessionReply(*s, now);
    }
    if (action == Action::SignOut) {
        if (!s) return Error(401, "signed-out", "not signed in");
        // The session is removed only after this test, so another site cannot sign the user out.
        if (auto refused = RefusedWrite(q, &*s)) return *refused;
        sessions.Remove(id);
        Log("HTTP: the web page of %s signed out", q.client.c_str());
        ApiResponse r = JsonResponse(200, {{"ok", true}});
        r.headers.emplace_back("Set-Cookie", SessionCookie(q, "", 0));
        return r;
    }
    // Asked before the body is parsed or the password checked, so an address that is shut out
    // costs no password check, and even the right password has to wait.
    if (const int wait = limiter.RetryAfter(q.client, now); wait > 0) return Limited(wait);
    // A sign-in from another site would plant that site's session here.
    if (auto refused = RefusedWrite(q, nullptr)) return *refused;
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // gets the 400 below. The contains test must precede the indexing, as a const json may not be
    // indexed by a missing key.
    const json body = json::parse(q.body, nullptr, false);
    if (!body.is_object() || !body.contains("password") || !body["password"].is_string())
        return Error(400, "bad-json", "send {\"password\": \"...\"}");
    const std::string password = body["password"];
    // Answered before any comparison, so an attempt made while no password is set is not counted
    // as a failure against the client.
    if (model::http::ReadWebPasswordHash().empty())
        return Error(409, "no-password", "no web password is set: set one with jytq web password");
    // The length is tested first and ends the condition, so an overlong password never reaches
    // CheckWebPassword. It still counts as a wrong one.
    if (password.size() > control::kMaxPasswordBytes || !control::CheckWebPassword(password)) {
        metrics::Add("jytqoax_http_auth_failures_total");
        // True is taken to mean that this failure brought the client to its limit, and only adds
        // to the log line; the refusal itself comes from RetryAfter on the next attempt.
        const bool reached = limiter.Fail(q.client, now);
        Log("HTTP: web sign-in failed from %s (wrong password)%s", q.client.c_str(),
            reached ? "; further attempts refused for a minute" : "");
        return Error(401, "wrong-password", "wrong password");
    }
    std::optional<SessionTable::Session> made = sessions.Create(now);
    if (!made) return Error(500, "internal", "the kernel gave no random bytes");
    Log("HTTP: the web page of %s signed in", q.client.c_str());
    // The reply carries the CSRF token for the page to send back with its writes, while the
    // session id travels only in the cookie added below.
    ApiResponse r = SessionReply(*made, now);
    r.headers.emplace_back(
        "Set-Cookie",
        SessionCookie(q, made->id, long(std::chrono::duration_cast<std::chrono::seconds>(SessionTable::kLifetime).count())));
    return r;
}

ApiResponse RouteUncounted(const RouterConfig& config, AuthLimiter& limiter, SessionTable& sessions,
                           const ApiRequest& q, AuthLimiter::Clock::time_point now, std::string* kind) {
    std::string_view path = q.target;
    // Only this copy loses the query; q.target keeps it for LogRequest.
    if (size_t mark = path.find('?'); mark != std::string_view::npos) path = path.substr(0, mark);
    if (!ApiPath(path)) {
        *kind = "page";
        // The page's files need no token or session, since the page must load before anyone can
        // sign in.
        if (q.method != "GET" && q.method != "HEAD") {
            ApiResponse r = Error(405, "bad-method", "the page's files take GET and HEAD only");
            r.headers.emplace_back("Allow", "GET, HEAD");
            return r;
        }
        ApiResponse r = ServeWebFile(config.webFolder.empty() ? WebFolder() : config.webFolder, path, q.ifNoneMatch);
        if (q.method == "HEAD") {
            r.head = true;
            // The length has to be taken before the body is cleared, else HEAD would announce 0
            // bytes.
            r.headLength = r.body.size();
            r.body.clear();
        }
        return r;
    }
    std::string rest, allow;
    const RouteRow* row = Match(path, q.method, &rest, &allow);
    if (!row) {
        *kind = "unknown";
        // Counted as "unknown" rather than under the path, so that requests for made-up paths
        // cannot add ever new series to the metrics.
        return Error(404, "not-found", "no such path (the API is below /api/v1/, see docs/http.md)");
    }
    *kind = std::string(row->kind);
    // Match returned a row of the right path but another method, so allow is complete here and is
    // used for both the message and the header.
    if (q.method != row->method) {
        ApiResponse r = Error(405, "bad-method", std::string(path) + " takes " + allow + " only");
        r.headers.emplace_back("Allow", allow);
        return r;
    }
    // Answered before any authentication, so a health probe needs no token and is not held up by
    // the limiter.
    if (row->action == Action::Healthz) return Healthz(config);
    if (row->action == Action::SessionCheck || row->action == Action::SignIn || row->action == Action::SignOut)
        return RouteSession(row->action, sessions, limiter, q, now);
    bool readOnly = false;
    // Public metrics skip the whole block, the limiter included. For the rest the limiter comes
    // first, so a shut-out address is refused even with a valid token or session.
    if (row->action != Action::Metrics || !config.metricsPublic) {
        if (const int wait = limiter.RetryAfter(q.client, now); wait > 0) return Limited(wait);
        // The web page: a session cookie instead of a token. Its writes (and
        // its WebSocket, which takes requests) must come from the page.
        const std::string sessionId = CookieValue(q.cookie, kSessionCookie);
        // An Authorization header wins over the cookie: with a bad token the request fails even if
        // the session is good.
        if (q.authorization.empty() && !sessionId.empty()) {
            std::optional<SessionTable::Session> s = sessions.Find(sessionId, now);
            // An ended session is not counted with the limiter, so a page left open does not lock
            // its own address out.
            if (!s) return Error(401, "signed-out", "the session has ended: sign in again");
            // A plain GET changes nothing and passes without the origin test. A WebSocket opens
            // with GET but takes requests afterwards, so it is tested like a write.
            if (q.method != "GET" || row->action == Action::WebSocket)
                if (auto refused = RefusedWrite(q, row->action == Action::WebSocket ? nullptr : &*s)) return *refused;
            // A session has full rights, hence readOnly false. If the result is a stream, the
            // session's id goes with it, so that the end of the session can close it.
            ApiResponse r = Dispatch(*row, q, rest, false);
            if (r.stream != Stream::None) r.session = sessionId;
            return r;
        }
        const std::string_view token = BearerToken(q.authorization);
        std::optional<model::http::TokenRecord> who;
        if (!token.empty()) who = control::CheckToken(token);
        // Missing header, other scheme and unknown token all end here and count alike as a
        // failure; only the log and the WWW-Authenticate header tell them apart.
        if (!who) {
            metrics::Add("jytqoax_http_auth_failures_total");
            const bool reached = limiter.Fail(q.client, now);
            Log("HTTP: authentication failed from %s for %s (%s)%s", q.client.c_str(), std::string(row->kind).c_str(),
                q.authorization.empty() ? "no Authorization header"
                : token.empty()         ? "not a Bearer token"
                                        : "unknown or revoked token",
                reached ? "; further attempts refused for a minute" : "");
            ApiResponse r = Error(401, "unauthorized", "a valid token is needed: Authorization: Bearer TOKEN");
            r.headers.emplace_back("WWW-Authenticate", token.empty() ? R"(Bearer realm="JytQoax")"
                                                                     : R"(Bearer realm="JytQoax", error="invalid_token")");
            return r;
        }
        readOnly = who->readOnly;
    }
    return Dispatch(*row, q, rest, readOnly);
}

}  // namespace

ControlOutcome HandleControlText(std::string_view text, bool readOnly, control::Session& session, bool stream) {
    // The checks run in a fixed order: parse, stream-only, read-only, then handle. No refused
    // request reaches control::Handle, and refusals carry p.id so the client can match them to its
    // request.
    ControlOutcome out;
    control::ParsedRequest p = control::ParseRequest(text);
    if (!p.request) {
        out.kind = "invalid";
        out.reply = control::ErrorReply(p.id, p.error.code, p.error.message);
        out.status = StatusForError(p.error.code);
        return out;
    }
    const Op op = p.request->op;
    out.kind = std::string(control::OpName(op));
    // A caller that passes stream true must be able to deliver events, since the subscription
    // requests then go through to the handler.
    if (!stream && (op == Op::Subscribe || op == Op::Unsubscribe)) {
        out.reply = control::ErrorReply(p.id, "stream-only",
                                        "the change stream is GET /api/v1/events or the WebSocket /api/v1/ws");
        out.status = StatusForError("stream-only");
        return out;
    }
    if (readOnly && !Reads(op)) {
        out.reply = control::ErrorReply(p.id, "read-only", "this token is read-only: " + out.kind + " changes things");
        out.status = StatusForError("read-only");
        return out;
    }
    out.reply = control::Handle(*p.request, session);
    out.status = out.reply.value("ok", false) ? 200 : StatusForError(out.reply.value("error", std::string()));
    return out;
}

ApiResponse Router::Route(const ApiRequest& request, AuthLimiter::Clock::time_point now) {
    std::string kind;
    ApiResponse r = RouteUncounted(config_, limiter_, sessions_, request, now, &kind);
    // Dispatch has already set a kind for a control request; only the other answers take the
    // endpoint's name.
    if (r.kind.empty()) r.kind = kind;
    // A response that opens a stream is left out of the count here.
    if (r.stream == Stream::None) CountRequest(r.kind, r.status);
    return r;
}

// The names must equal those passed to metrics::Add, or the help lines would describe other series
// than the ones counted.
void DescribeHttpMetrics() {
    metrics::Describe("jytqoax_http_requests_total", metrics::Kind::Counter,
                      "HTTP API requests answered, by kind (control request or endpoint) and status");
    metrics::Describe("jytqoax_http_auth_failures_total", metrics::Kind::Counter,
                      "HTTP API requests refused for a missing, unknown or revoked token");
    metrics::Describe("jytqoax_http_connections", metrics::Kind::Gauge, "HTTP API connections open now");
}

void CountRequest(const std::string& kind, int status) {
    // Each pair of kind and status is a series of its own, so kind should come from a fixed set of
    // names and not from text the client sent.
    metrics::Add("jytqoax_http_requests_total", {{"kind", kind}, {"status", std::to_string(status)}});
}

}  // namespace jyt::http
