// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the network API's routing and body handling: a method, a token
// choice, a target line and a body go through the router (route, token check,
// limit, dispatch to the control handler) against a scratch store; every
// response has a status the API sends, a JSON body that agrees with it and
// the headers its status needs. The token is read-only, so no fuzzed request
// writes the store or names a file to write; "inspect" (which reads a file)
// is left out.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

#include "control/handler.h"
#include "http/router.h"
#include "store/store.h"

using namespace jyt;

namespace {

struct Scratch {
    std::string dir, readOnly;
    Scratch() {
        char tmpl[] = "/tmp/jyt-http-fuzz-XXXXXX";
        dir = mkdtemp(tmpl);
        store::Open(dir + "/store.sqlite3");
        control::SetMode(control::Mode::Offline);
        control::Session s;
        nlohmann::json r = nlohmann::json::parse(
            control::HandleLine(R"({"request":"token-create","name":"fuzz","read-only":true})", s));
        readOnly = r.value("token", "");
        if (readOnly.empty()) std::abort();
    }
};

bool HasHeader(const http::ApiResponse& r, std::string_view name) {
    for (const auto& [k, v] : r.headers)
        if (k == name && !v.empty()) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    static http::Router router({false, [] { return false; }});
    static auto now = http::AuthLimiter::Clock::now();
    now += std::chrono::seconds(61);  // every input starts below the limit
    if (size < 2) return 0;
    static const char* kMethods[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH", "get"};
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t nl = rest.find('\n');
    http::ApiRequest q;
    q.method = kMethods[data[0] % 8];
    q.target = std::string(rest.substr(0, nl));
    q.body = nl == std::string_view::npos ? std::string() : std::string(rest.substr(nl + 1));
    if (q.body.find("inspect") != std::string::npos) return 0;
    switch (data[1] % 4) {
    case 0: break;
    case 1: q.authorization = "Bearer " + scratch.readOnly; break;
    case 2: q.authorization = "Bearer " + q.body.substr(0, 80); break;
    default: q.authorization = q.body.substr(0, 200); break;
    }
    q.client = "192.0.2.1";
    const http::ApiResponse r = router.Route(q, now);
    if (r.status < 200 || r.status > 599) std::abort();
    if (r.status == 401 && !HasHeader(r, "WWW-Authenticate")) std::abort();
    if (r.status == 405 && !HasHeader(r, "Allow")) std::abort();
    if (r.status == 429 && !HasHeader(r, "Retry-After")) std::abort();
    if (r.stream != http::Stream::None) {
        if (r.status != 200 || !r.readOnly) std::abort();
        return 0;
    }
    if (r.contentType != "application/json") return 0;  // /metrics
    const nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object()) std::abort();
    const bool ok = body.value("ok", false);
    if (ok != (r.status == 200)) std::abort();
    if (!ok && body.value("error", std::string()).empty()) std::abort();
    return 0;
}
