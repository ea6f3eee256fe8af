// SPDX-License-Identifier: GPL-3.0-or-later
// The network API's routing as the listener calls it: paths and methods,
// tokens and their kinds, the limit of failed authentications, the status of
// refused control requests, /healthz and /metrics.
#include "http/router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/log.h"
#include "common/metrics.h"
#include "control/handler.h"
#include "http/status_table.h"
#include "model/device_record.h"
#include "net/connections.h"
#include "tests/core/temp_store.h"

using namespace jyt;
using nlohmann::json;

namespace {

// Exercises the router in process: each request goes to Route as plain values and the returned
// ApiResponse is checked, with no listener in between. The fixture fills a temporary store with
// two tokens and one receiver, through the same control handler and model that the router answers
// from. Mode, metric counters and log belong to the process, so the setup resets or sets what the
// tests depend on. Expected replies come from fixed tables or from asking control::HandleLine
// directly, and the limiter test passes its own times. The closing test checks the error table
// without the fixture.
std::string Header(const http::ApiResponse& r, const std::string& name) {
    // The name must match in exact case, and the first header of that name wins.
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    // A missing header reads as empty, so comparing with "" also asserts that the header is
    // absent.
    return "";
}

// Goes through the control request because its reply carries the token text the tests must
// present. The check is an EXPECT, since a gtest ASSERT can't be used in a function that returns a
// value; on a refusal the caller gets an empty string.
std::string NewToken(const std::string& name, bool readOnly) {
    control::Session s;
    json r = json::parse(control::HandleLine(
        json{{"request", "token-create"}, {"name", name}, {"read-only", readOnly}}.dump(), s));
    EXPECT_TRUE(r.value("ok", false)) << r.dump();
    return r.value("token", "");
}

// Each test gets a fresh fixture: a full token named "panel", a read-only one named "monitor" and
// a single receiver, 1193046, which has no connection unless a test gives it one.
class RouterTest : public ::testing::Test {
protected:
    // Counters outlive a test when several run in one process, and later checks expect exact
    // counts such as 1, so they are cleared first.
    void SetUp() override {
        metrics::ResetForTests();
        control::SetMode(control::Mode::Headless);
        full = NewToken("panel", false);
        reader = NewToken("monitor", true);
        model::Write(1193046, model::device::kStationId, 1193046);
        model::Write(1193046, model::device::kRole, model::Role::Receiver);
        model::Write(1193046, model::device::kDeviceName, "Lobby");
    }
    // The mode is process-wide and would otherwise leak into the next test.
    void TearDown() override { control::SetMode(control::Mode::Offline); }

    http::ApiResponse Call(const std::string& method, const std::string& target, const std::string& auth,
                           const std::string& body = "", const std::string& client = "10.0.0.9") {
        // The fields are filled by position: Route's request has the client before the body, the
        // reverse of this helper's parameters.
        return router.Route({method, target, auth, client, body});
    }

    // Declared first so that it is built before the router and destroyed after it.
    TempStore store;
    std::string full, reader;
    bool networkUp = false;
    // The flag keeps /metrics behind a token. The lambda reads networkUp when it is called, so a
    // test can change the network state after the router is built.
    http::Router router{{false, [this] { return networkUp; }}};
};

// Some rows pin the order of checks. Channel 12 on the unconnected receiver gives 400 while
// channel 2 gives 409, so the range is checked before the connection; /api without a token is 404,
// not 401. The 401 rows share one client address, so new ones must keep the total below the
// limiter's bound, or later rows get 429.
TEST_F(RouterTest, PathsMethodsAndTokens) {
    const std::string F = "Bearer " + full, R = "Bearer " + reader;
    // An empty allow or error is checked too: the reply must then carry no such header or field.
    struct Case {
        std::string method, target, auth, body;
        int status;
        std::string allow;  // the Allow header of a 405
        std::string error;  // the reply's "error", when refused
    } cases[] = {
        {"GET", "/api/v1/devices", F, "", 200, "", ""},
        {"GET", "/api/v1/devices", R, "", 200, "", ""},
        {"GET", "/api/v1/devices", "bearer " + full, "", 200, "", ""},  // the scheme in any case
        {"GET", "/api/v1/devices?limit=5", F, "", 200, "", ""},
        {"GET", "/api/v1/devices/1193046", R, "", 200, "", ""},
        {"GET", "/api/v1/devices/1193047", F, "", 404, "", "unknown-device"},
        {"GET", "/api/v1/devices/0", F, "", 404, "", "unknown-device"},
        {"GET", "/api/v1/devices/12x", F, "", 404, "", "unknown-device"},
        {"GET", "/api/v1/devices/1/2", F, "", 404, "", "not-found"},
        {"GET", "/api/v1/walls", F, "", 200, "", ""},
        {"GET", "/api/v1/upgrades", R, "", 200, "", ""},
        {"GET", "/api/v1/status", R, "", 200, "", ""},
        // Wrong methods name the right one; unknown paths are 404.
        {"POST", "/api/v1/devices", F, "", 405, "GET", "bad-method"},
        {"DELETE", "/api/v1/devices/1193046", F, "", 405, "GET", "bad-method"},
        {"GET", "/api/v1/request", F, "", 405, "POST", "bad-method"},
        {"POST", "/healthz", "", "", 405, "GET", "bad-method"},
        {"GET", "/api/v2/devices", F, "", 404, "", "not-found"},
        {"GET", "/api", "", "", 404, "", "not-found"},
        {"GET", "/api/", "", "", 404, "", "not-found"},
        {"GET", "/api/v1/devices/", F, "", 404, "", "not-found"},
        // Without a token, or with a wrong one.
        {"GET", "/api/v1/status", "", "", 401, "", "unauthorized"},
        {"GET", "/api/v1/status", "Bearer", "", 401, "", "unauthorized"},
        {"GET", "/api/v1/status", "Basic " + full, "", 401, "", "unauthorized"},
        {"GET", "/api/v1/status", "Bearer " + full + "x", "", 401, "", "unauthorized"},
        {"GET", "/api/v1/status", "Bearer " + full.substr(0, 20), "", 401, "", "unauthorized"},
        {"GET", "/metrics", "", "", 401, "", "unauthorized"},
        {"GET", "/metrics", R, "", 200, "", ""},
        // Control requests through POST.
        {"POST", "/api/v1/request", F, R"({"request":"status"})", 200, "", ""},
        {"POST", "/api/v1/request", R, R"({"request":"walls","id":7})", 200, "", ""},
        {"POST", "/api/v1/request", R, R"({"request":"route","receiver":1193046,"channel":2})", 403, "", "read-only"},
        {"POST", "/api/v1/request", R, R"({"request":"token-create","name":"x"})", 403, "", "read-only"},
        {"POST", "/api/v1/request", R, R"({"request":"tokens"})", 403, "", "read-only"},
        {"POST", "/api/v1/firmware", R, "an image", 403, "", "read-only"},
        {"GET", "/api/v1/firmware", F, "", 405, "POST", "bad-method"},
        {"POST", "/api/v1/request", F, R"({"request":"route","receiver":5,"channel":2})", 404, "", "unknown-device"},
        {"POST", "/api/v1/request", F, R"({"request":"apply","wall":3})", 404, "", "unknown-wall"},
        {"POST", "/api/v1/request", F, R"({"request":"route","receiver":1193046,"channel":2})", 409, "", "not-connected"},
        {"POST", "/api/v1/request", F, R"({"request":"route","receiver":1193046,"channel":12})", 400, "", "out-of-range"},
        {"POST", "/api/v1/request", F, R"({"request":"route")", 400, "", "bad-json"},
        {"POST", "/api/v1/request", F, "", 400, "", "bad-json"},
        {"POST", "/api/v1/request", F, "[1,2]", 400, "", "bad-json"},
        {"POST", "/api/v1/request", F, "{\"request\":\"st\xff\"}", 400, "", "bad-utf8"},
        {"POST", "/api/v1/request", F, R"({"request":"launch"})", 400, "", "unknown-request"},
        {"POST", "/api/v1/request", F, R"({"request":"subscribe"})", 400, "", "stream-only"},
        {"POST", "/api/v1/request", R, R"({"request":"status"})", 200, "", ""},
        // The log: a read, after a line number; its query checked before the request.
        {"GET", "/api/v1/log", R, "", 200, "", ""},
        {"GET", "/api/v1/log?after=0&limit=5", F, "", 200, "", ""},
        {"GET", "/api/v1/log?limit=2000&", F, "", 200, "", ""},
        {"POST", "/api/v1/request", R, R"({"request":"log","after":3})", 200, "", ""},
        {"GET", "/api/v1/log", "", "", 401, "", "unauthorized"},
        {"POST", "/api/v1/log", F, "", 405, "GET", "bad-method"},
        {"GET", "/api/v1/log?after=x", F, "", 400, "", "bad-value"},
        {"GET", "/api/v1/log?after=", F, "", 400, "", "bad-value"},
        {"GET", "/api/v1/log?after=-1", F, "", 400, "", "bad-value"},
        {"GET", "/api/v1/log?after=1&after=2", F, "", 400, "", "bad-value"},
        {"GET", "/api/v1/log?after=99999999999999999999999", F, "", 400, "", "bad-value"},
        {"GET", "/api/v1/log?since=3", F, "", 400, "", "bad-value"},
        {"GET", "/api/v1/log?limit=0", F, "", 400, "", "out-of-range"},
        {"GET", "/api/v1/log?limit=2001", F, "", 400, "", "out-of-range"},
    };
    for (const Case& c : cases) {
        const std::string what = c.method + " " + c.target + " " + c.body;
        http::ApiResponse r = Call(c.method, c.target, c.auth, c.body);
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.body;
        EXPECT_EQ(Header(r, "Allow"), c.allow) << what;
        // The metrics page is text rather than JSON, so these rows check only the status and the
        // Allow header.
        if (c.target == "/metrics") continue;
        // With exceptions off, a malformed body becomes a discarded value, which the next check
        // reports together with the row.
        json body = json::parse(r.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << what << "\n" << r.body;
        // Only status 200 may go with "ok": true; a reply without the field counts as false.
        EXPECT_EQ(body.value("ok", false), c.status == 200) << what;
        EXPECT_EQ(body.value("error", ""), c.error) << what << "\n" << r.body;
        if (c.status == 401) {
            // rfind from position 0 tests for a prefix; a missing header gives npos and fails.
            EXPECT_EQ(Header(r, "WWW-Authenticate").rfind("Bearer realm=", 0), 0u) << what;
        }
    }
}

// Replies are compared as parsed JSON, so the order of keys does not matter.
TEST_F(RouterTest, RepliesAreTheControlRepliesAndCarryTheId) {
    const std::string F = "Bearer " + full;
    json devices = json::parse(Call("GET", "/api/v1/devices", F).body);
    control::Session s;
    EXPECT_EQ(devices, json::parse(control::HandleLine(R"({"request":"devices"})", s)));
    // Stops here if the list is not exactly one device, since its first element is used below.
    ASSERT_EQ(devices["devices"].size(), 1u);
    json one = json::parse(Call("GET", "/api/v1/devices/1193046", F).body);
    EXPECT_EQ(one["device"], devices["devices"][0]);
    json posted = json::parse(Call("POST", "/api/v1/request", F, R"({"request":"walls","id":"w1"})").body);
    // The id comes back with its own type, a string here and a number below, and also on a refused
    // request.
    EXPECT_EQ(posted["id"], "w1");
    json refused = json::parse(Call("POST", "/api/v1/request", F, R"({"request":"apply","wall":3,"id":4})").body);
    EXPECT_EQ(refused["id"], 4);
}

// GET /api/v1/log is the log request: the lines after the number asked.
TEST_F(RouterTest, LogEndpointIsTheLogRequest) {
    // Taken before the line is written, so "after" excludes all older lines: if this is 41, the
    // new line is 42 and limit=1 returns just that one. This relies on nothing else logging in
    // between.
    const uint64_t before = LogLastSeq();
    Log("router test: a line to find");
    http::ApiResponse r = Call("GET", "/api/v1/log?after=" + std::to_string(before) + "&limit=1", "Bearer " + reader);
    ASSERT_EQ(r.status, 200) << r.body;
    json j = json::parse(r.body);
    ASSERT_EQ(j["lines"].size(), 1u) << r.body;
    EXPECT_EQ(j["lines"][0]["text"], "router test: a line to find");
    EXPECT_EQ(j["lines"][0]["seq"], before + 1);
    // Not an equality, because further lines may be logged before the reply is made.
    EXPECT_GE(j["last"].get<uint64_t>(), before + 1);
}

// The reply's stream field tells which stream was granted, and readOnly hands on the token's kind,
// so that it is still known once the request itself is over.
TEST_F(RouterTest, StreamsNeedATokenAndKeepItsKind) {
    http::ApiResponse e = Call("GET", "/api/v1/events", "Bearer " + reader);
    EXPECT_EQ(e.stream, http::Stream::Events);
    EXPECT_TRUE(e.readOnly);
    http::ApiResponse w = Call("GET", "/api/v1/ws", "Bearer " + full);
    EXPECT_EQ(w.stream, http::Stream::WebSocket);
    EXPECT_FALSE(w.readOnly);
    // The path alone grants nothing: without a token no stream is named.
    EXPECT_EQ(Call("GET", "/api/v1/events", "").stream, http::Stream::None);
    EXPECT_EQ(Call("GET", "/api/v1/ws", "Bearer nope").status, 401);
}

TEST_F(RouterTest, RevokedTokenIsRefusedAtOnce) {
    // Uses the token once before it is revoked, so a router that remembered accepted tokens would
    // fail below.
    EXPECT_EQ(Call("GET", "/api/v1/status", "Bearer " + full).status, 200);
    control::Session s;
    EXPECT_TRUE(json::parse(control::HandleLine(R"({"request":"token-revoke","name":"panel"})", s))["ok"].get<bool>());
    http::ApiResponse r = Call("GET", "/api/v1/status", "Bearer " + full);
    EXPECT_EQ(r.status, 401);
    EXPECT_NE(Header(r, "WWW-Authenticate").find("invalid_token"), std::string::npos);
    // Revoking goes by name and leaves the other token valid.
    EXPECT_EQ(Call("GET", "/api/v1/status", "Bearer " + reader).status, 200);
}

// Failures count for 60 seconds each. Times are passed in as offsets from t0, so the test crosses
// that window without sleeping.
TEST_F(RouterTest, FailedAuthenticationsAreLimitedPerAddress) {
    const auto t0 = http::AuthLimiter::Clock::now();
    auto at = [&](int seconds, const std::string& auth, const std::string& client) {
        return router.Route({"GET", "/api/v1/status", auth, client, ""}, t0 + std::chrono::seconds(seconds));
    };
    // One failure per second from 0 s on. The attempt that reaches the bound is still answered
    // 401; only the next one gets 429.
    for (int i = 0; i < http::AuthLimiter::kMaxFailures; ++i) EXPECT_EQ(at(i, "Bearer wrong", "10.0.0.5").status, 401) << i;
    // Refused now even with a good token: guessing on is pointless.
    http::ApiResponse r = at(10, "Bearer " + full, "10.0.0.5");
    EXPECT_EQ(r.status, 429);
    // The oldest failure, at 0 s, expires at 60 s, so about 50 s remain at 10 s; the test accepts
    // 1 to 60.
    const int retry = std::stoi(Header(r, "Retry-After"));
    EXPECT_GT(retry, 0);
    EXPECT_LE(retry, 60);
    EXPECT_EQ(at(10, "Bearer " + full, "10.0.0.6").status, 200) << "another address is not limited";
    EXPECT_EQ(at(10, "", "10.0.0.5").status, 429);
    // The first failure is a minute old at 60 s: one more attempt is allowed,
    // and when it fails the next failure (at 1 s) goes a second later.
    EXPECT_EQ(at(60, "Bearer " + full, "10.0.0.5").status, 200);
    // The success just before did not clear the older failures, so this one fills the single free
    // place again.
    EXPECT_EQ(at(60, "Bearer wrong", "10.0.0.5").status, 401);
    r = at(60, "Bearer " + full, "10.0.0.5");
    EXPECT_EQ(r.status, 429);
    // The oldest failure left is from 1 s and expires at 61 s: 61 - 60 = 1.
    EXPECT_EQ(Header(r, "Retry-After"), "1");
    EXPECT_EQ(at(61, "Bearer " + full, "10.0.0.5").status, 200);
    // Counts the failures of the loop and the one at 60 s. Requests refused with 429 are not
    // added.
    EXPECT_EQ(metrics::CounterValue("jytqoax_http_auth_failures_total"), uint64_t(http::AuthLimiter::kMaxFailures + 1));
    // Public paths know no limit.
    for (int i = 0; i < 2; ++i) at(61, "", "10.0.0.5");
    // A missing token counts as a failure as well: one place was free at 61 s and the loop above
    // used it up.
    EXPECT_EQ(at(61, "", "10.0.0.5").status, 429);
    // 503 rather than 429: the limited address still gets its answer, which is "down" because
    // networkUp is false.
    EXPECT_EQ(router.Route({"GET", "/healthz", "", "10.0.0.5", ""}, t0 + std::chrono::seconds(61)).status, 503);
}

TEST_F(RouterTest, HealthzAndPublicMetrics) {
    http::ApiResponse down = Call("GET", "/healthz", "");
    EXPECT_EQ(down.status, 503);
    EXPECT_EQ(json::parse(down.body)["network"], "down");
    networkUp = true;
    http::ApiResponse up = Call("GET", "/healthz", "");
    EXPECT_EQ(up.status, 200);
    EXPECT_TRUE(json::parse(up.body).contains("interface"));

    http::DescribeHttpMetrics();
    // Here the flag is true, which opens /metrics to callers without a token. There is no network
    // function, so this router is not asked for /healthz.
    http::Router open({true, nullptr});
    // These calls go through the fixture's router but are read from the other one, which works
    // because both count into the same process-wide metrics.
    Call("GET", "/api/v1/status", "Bearer " + full);
    Call("GET", "/api/nowhere", "");
    http::ApiResponse m = open.Route({"GET", "/metrics", "", "10.0.0.9", ""});
    EXPECT_EQ(m.status, 200);
    // Only the start is compared, so parameters may follow the version.
    EXPECT_EQ(m.contentType.rfind("text/plain; version=0.0.4", 0), 0u);
    EXPECT_NE(m.body.find("# TYPE jytqoax_http_requests_total counter"), std::string::npos) << m.body;
    EXPECT_NE(m.body.find(R"(jytqoax_http_requests_total{kind="status",status="200"} 1)"), std::string::npos) << m.body;
    // An unknown path is counted under a fixed kind, so made-up paths do not each add a series.
    EXPECT_NE(m.body.find(R"(jytqoax_http_requests_total{kind="unknown",status="404"} 1)"), std::string::npos) << m.body;
    EXPECT_EQ(open.Route({"GET", "/api/v1/status", "", "10.0.0.9", ""}).status, 401) << "only /metrics is public";
}

// The kind label comes from the "request" field of the body, not from the path; a body that can't
// be parsed counts as "invalid".
TEST_F(RouterTest, PostCountsTheControlRequestByName) {
    Call("POST", "/api/v1/request", "Bearer " + full, R"({"request":"apply","wall":3})");
    Call("POST", "/api/v1/request", "Bearer " + full, "nonsense");
    EXPECT_EQ(metrics::CounterValue("jytqoax_http_requests_total", {{"kind", "apply"}, {"status", "404"}}), 1u);
    EXPECT_EQ(metrics::CounterValue("jytqoax_http_requests_total", {{"kind", "invalid"}, {"status", "400"}}), 1u);
}

// The network API's workers and the control socket's thread call the handler
// at once: requests that change things take turns, listings run beside them
// (ThreadSanitizer runs this in CI).
TEST_F(RouterTest, RequestsFromManyThreadsBesideTheSocket) {
    // Atomic because the callback may run on whichever thread sends; it must outlive the test
    // connection, which holds a reference to it.
    std::atomic<int> frames{0};
    const uint32_t connection = net::AddTestConnection([&frames](const uint8_t*, size_t) { ++frames; });
    // Without a socket and the Connected state, requests that send to the device would be refused
    // as not connected.
    model::Write(1193046, model::device::kSocket, connection);
    model::Write(1193046, model::device::kState, model::LinkState::Connected);
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Odd threads list devices while even ones rename the receiver, each time to a
                // different name such as "T2-7".
                const std::string body = t % 2 ? R"({"request":"devices"})"
                                               : json{{"request", "rename"}, {"device", 1193046},
                                                      {"name", "T" + std::to_string(t) + "-" + std::to_string(i)}}.dump();
                if (Call("POST", "/api/v1/request", "Bearer " + full, body).status != 200) ++refused;
            }
        });
    // Plays the control socket: it calls the handler directly with a session of its own, bypassing
    // the router.
    threads.emplace_back([&] {
        control::Session s;
        for (int i = 0; i < 25; ++i)
            if (!json::parse(control::HandleLine(R"({"request":"identify","device":1193046,"on":true})", s))["ok"].get<bool>())
                ++refused;
    });
    // All senders must be done before the connection is ended and the counters are read.
    for (auto& th : threads) th.join();
    net::EndTestConnection(connection);
    EXPECT_EQ(refused.load(), 0);
    // Two renaming threads make 2 * 25 = 50 changes and the socket thread 25 more. Each must send
    // at least one frame, and more are allowed.
    EXPECT_GE(frames.load(), 75);
}

// Each code may have one row only, so its status can't depend on the order of the table.
TEST(HttpStatusTable, RowsAreUniqueAndErrorsOnly) {
    size_t n = 0;
    const http::StatusOfError* rows = http::ErrorStatusTable(&n);
    std::set<std::string_view> codes;
    for (size_t i = 0; i < n; ++i) {
        // insert reports false for a code already seen, which names the duplicate row.
        EXPECT_TRUE(codes.insert(rows[i].code).second) << rows[i].code;
        EXPECT_GE(rows[i].status, 400) << rows[i].code;
        EXPECT_LT(rows[i].status, 600) << rows[i].code;
    }
    // A code without a row falls back to 400, so the table needs rows only for codes with another
    // status.
    EXPECT_EQ(http::StatusForError("a-code-nobody-sends"), 400);
}

}  // namespace
