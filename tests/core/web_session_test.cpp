// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's sign-in: the password's hash, sign-in and its limit per
// address, the session cookie's attributes, the CSRF token and the Origin
// check on every write, expiry and sign-out, and the session table's bound.
#include "http/web_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "control/handler.h"
#include "control/web_password.h"
#include "control/web_upload.h"
#include "http/router.h"
#include "model/device_record.h"
#include "model/http_record.h"
#include "tests/core/temp_store.h"

using namespace jyt;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Host and origin have to agree in address and port. The origin adds the scheme, which is compared
// with the transport, so changing one constant means changing the other.
constexpr char kHost[] = "10.0.0.1:8443";
constexpr char kOrigin[] = "http://10.0.0.1:8443";
constexpr char kPassword[] = "correct horse";

std::string Header(const http::ApiResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return "";
}

// Sets the password through the control handler, as one line of JSON, so the handler's own checks
// apply. Returns its reply, with "ok" or "error", which the caller has to check.
json SetPassword(const std::string& password) {
    control::Session s;
    return json::parse(control::HandleLine(json{{"request", "web-password"}, {"password", password}}.dump(), s));
}

// Each test gets its own fixture object, and so its own store, session table and failure counts.
// The router is constructed before SetUp runs.
class WebSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        control::SetMode(control::Mode::Headless);
        // The receiver must be on record for the "route" request used below. Without it, that
        // request couldn't be relied on to get as far as "not-connected".
        model::Write(1193046, model::device::kStationId, 1193046);
        model::Write(1193046, model::device::kRole, model::Role::Receiver);
        control::SetUploadFolder(store.dir.path + "/uploads");
    }
    // Mode and upload folder are set through free functions and outlive the fixture object, so
    // they are put back for the tests that follow.
    void TearDown() override {
        control::SetUploadFolder("");
        control::SetMode(control::Mode::Offline);
    }

    // A request as the page itself would send it over plain HTTP, with matching host and origin
    // but no cookie and no CSRF token. Tests then change just the part they examine.
    http::ApiRequest Request(const std::string& method, const std::string& target, const std::string& body = "") {
        http::ApiRequest q;
        q.method = method;
        q.target = target;
        q.client = "10.0.0.9";
        q.body = body;
        q.host = kHost;
        q.origin = kOrigin;
        return q;
    }
    // The time is a parameter, so limits and expiry can be tested without waiting.
    http::ApiResponse SignIn(const std::string& password, http::AuthLimiter::Clock::time_point at) {
        return router.Route(Request("POST", "/api/v1/session", json{{"password", password}}.dump()), at);
    }
    // Signs in; the cookie's id and the CSRF token.
    std::pair<std::string, std::string> Session() {
        http::ApiResponse r = SignIn(kPassword, now);
        // An ASSERT can't be used here, since it returns without a value and this function has to
        // return a pair.
        EXPECT_EQ(r.status, 200) << r.body;
        const std::string cookie = Header(r, "Set-Cookie");
        // Cuts out what lies between the first '=' and the first ';'. In "jyt_session=jyt_ab;
        // Path=/" these are at 11 and 18, so 6 characters from position 12 are taken: "jyt_ab".
        const std::string id = cookie.substr(cookie.find('=') + 1, cookie.find(';') - cookie.find('=') - 1);
        return {id, json::parse(r.body).value("csrf", "")};
    }

    TempStore store;
    http::Router router{{}};
    // Read once per test, so all requests share one instant and offsets such as the lifetime less
    // one second are exact.
    http::AuthLimiter::Clock::time_point now = http::AuthLimiter::Clock::now();
};

}  // namespace

TEST(WebPassword, HashIsSaltedArgon2idAndChecksOnlyTheSamePassword) {
    const std::string a = control::HashPassword(kPassword), b = control::HashPassword(kPassword);
    // rfind with position 0 is a prefix test. The prefix pins the algorithm and its cost: version
    // 19, 19456 KiB of memory, 2 passes, 1 lane. Changing a cost parameter means changing this
    // line.
    EXPECT_EQ(a.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << a;
    EXPECT_NE(a, b) << "a random salt each time";
    EXPECT_EQ(a.find(kPassword), std::string::npos);
    EXPECT_TRUE(control::PasswordMatches(a, kPassword));
    EXPECT_TRUE(control::PasswordMatches(b, kPassword));
    // Near misses: another case in the last letter, a space too many, a letter too few. In the
    // next loop "$argon2i" + a.substr(9) replaces the nine characters of "$argon2id", giving a
    // hash labelled as another variant with everything else unchanged.
    for (const char* wrong : {"", "correct horsE", "correct horse ", "correct hors"})
        EXPECT_FALSE(control::PasswordMatches(a, wrong)) << wrong;
    // A damaged or foreign hash matches nothing.
    for (std::string bad : {std::string(), a.substr(0, a.size() - 4), "$argon2i" + a.substr(9), std::string("plain")})
        EXPECT_FALSE(control::PasswordMatches(bad, kPassword)) << bad;
}

TEST_F(WebSessionTest, PasswordRequestStoresOnlyTheHash) {
    struct Case {
        std::string password, error;
    } cases[] = {
        {"", "bad-text"},
        {"seven77", "bad-text"},
        {std::string(control::kMaxPasswordBytes + 1, 'p'), "too-long"},
        {"eight888", ""},
        {kPassword, ""},
    };
    // The lower bound is eight bytes: "seven77" has seven and is refused, "eight888" is accepted.
    // The order of rows matters, since kPassword has to be the last one stored for the checks
    // after the loop.
    for (const Case& c : cases) {
        json r = SetPassword(c.password);
        // Prints the length rather than the password, because one row is longer than
        // kMaxPasswordBytes.
        EXPECT_EQ(r.value("error", ""), c.error) << c.password.size() << " " << r.dump();
    }
    const std::string stored = model::http::ReadWebPasswordHash();
    EXPECT_EQ(stored.find(kPassword), std::string::npos);
    EXPECT_TRUE(control::CheckWebPassword(kPassword));
    EXPECT_FALSE(control::CheckWebPassword("eight888")) << "the last one set counts";
}

TEST_F(WebSessionTest, SignInRefusalsAndTheLimitPerAddress) {
    // Must run before any password is set. The refusal then says that there is none, instead of
    // calling the given one wrong.
    EXPECT_EQ(json::parse(SignIn(kPassword, now).body).value("error", ""), "no-password");
    ASSERT_TRUE(SetPassword(kPassword).value("ok", false));
    struct Case {
        std::string origin, body;
        int status;
        std::string error;
    } cases[] = {
        {kOrigin, "", 400, "bad-json"},
        {kOrigin, R"({"password":5})", 400, "bad-json"},
        {"", R"({"password":"correct horse"})", 403, "bad-origin"},
        {"http://evil.example", R"({"password":"correct horse"})", 403, "bad-origin"},
        {"https://10.0.0.1:8443", R"({"password":"correct horse"})", 403, "bad-origin"},  // not TLS here
    };
    for (const Case& c : cases) {
        http::ApiRequest q = Request("POST", "/api/v1/session", c.body);
        q.origin = c.origin;
        http::ApiResponse r = router.Route(q, now);
        EXPECT_EQ(r.status, c.status) << c.origin << " " << c.body;
        EXPECT_EQ(json::parse(r.body).value("error", ""), c.error) << c.origin << " " << c.body;
        EXPECT_TRUE(Header(r, "Set-Cookie").empty());
    }
    // Exactly kMaxFailures attempts, each still answered with 401. Had the refusals above counted
    // as failures, a 429 would turn up before the loop ends, so malformed bodies and foreign
    // origins don't use up the allowance.
    for (int i = 0; i < http::AuthLimiter::kMaxFailures; ++i) {
        http::ApiResponse r = SignIn("wrong password", now);
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(json::parse(r.body).value("error", ""), "wrong-password");
    }
    http::ApiResponse limited = SignIn(kPassword, now);
    EXPECT_EQ(limited.status, 429) << "even the right password while limited";
    EXPECT_FALSE(Header(limited, "Retry-After").empty());
    // Built by hand because SignIn uses the fixture's client address. The right password at the
    // same instant shows that failures are counted per address.
    http::ApiRequest other = Request("POST", "/api/v1/session", json{{"password", kPassword}}.dump());
    other.client = "10.0.0.10";
    EXPECT_EQ(router.Route(other, now).status, 200) << "another address is not limited";
    // The window's end is exclusive: at exactly kWindow after the failures the address may sign in
    // again.
    EXPECT_EQ(SignIn(kPassword, now + http::AuthLimiter::kWindow).status, 200);
}

TEST_F(WebSessionTest, CookieAttributesFollowTheTransport) {
    ASSERT_TRUE(SetPassword(kPassword).value("ok", false));
    const std::string plain = Header(SignIn(kPassword, now), "Set-Cookie");
    EXPECT_EQ(plain.rfind("jyt_session=jyt_", 0), 0u) << plain;
    // Checked one by one, so the order of the attributes is free. 28800 seconds are 8 hours.
    for (const char* part : {"; Path=/", "; Max-Age=28800", "; HttpOnly", "; SameSite=Strict"})
        EXPECT_NE(plain.find(part), std::string::npos) << part << " in " << plain;
    // Over plain HTTP a browser would generally refuse or withhold a Secure cookie, and the
    // sign-in wouldn't last beyond its own answer.
    EXPECT_EQ(plain.find("Secure"), std::string::npos) << plain;
    http::ApiRequest q = Request("POST", "/api/v1/session", json{{"password", kPassword}}.dump());
    q.tls = true;
    // The scheme must follow tls. This same origin is refused in the sign-in test, where the
    // request comes in without TLS.
    q.origin = "https://10.0.0.1:8443";
    http::ApiResponse tls = router.Route(q, now);
    ASSERT_EQ(tls.status, 200) << tls.body;
    EXPECT_NE(Header(tls, "Set-Cookie").find("; Secure"), std::string::npos) << Header(tls, "Set-Cookie");
    EXPECT_EQ(json::parse(tls.body).value("csrf", "").size(), 68u);
}

TEST_F(WebSessionTest, SessionReadsFreelyAndWritesWithCsrfFromThePageOnly) {
    ASSERT_TRUE(SetPassword(kPassword).value("ok", false));
    const auto [id, csrf] = Session();
    // Other cookies surround the session's, as a browser sends them all in one header, so the
    // router has to pick it out by name.
    const std::string cookie = "theme=dark; jyt_session=" + id + "; other=1";
    // A well-formed request for the receiver that SetUp stored. The handler's "not-connected" then
    // proves that a write got through the session, CSRF and origin checks.
    const std::string route = R"({"request":"route","receiver":1193046,"channel":2})";
    struct Case {
        std::string method, target, body, cookie, csrf, origin;
        int status;
        // Empty when the reply has no "error" member. The 401 rows keep two cases apart: a session
        // id that is unknown gives "signed-out", while a devices or write request with no usable
        // session cookie gives "unauthorized". Asking for the session itself without a cookie also
        // gives "signed-out".
        std::string error;
    } cases[] = {
        {"GET", "/api/v1/session", "", cookie, "", "", 200, ""},
        {"GET", "/api/v1/devices", "", cookie, "", "", 200, ""},
        {"GET", "/api/v1/status", "", cookie, "", "http://evil.example", 200, ""},  // a read changes nothing
        {"GET", "/api/v1/events", "", cookie, "", "", 200, ""},
        // A write reaches the handler (the receiver is not connected) only
        // with the CSRF token, from the page's origin.
        {"POST", "/api/v1/request", route, cookie, csrf, kOrigin, 409, "not-connected"},
        {"POST", "/api/v1/request", route, cookie, "", kOrigin, 403, "bad-csrf"},
        {"POST", "/api/v1/request", route, cookie, csrf + "0", kOrigin, 403, "bad-csrf"},
        {"POST", "/api/v1/request", route, cookie, id, kOrigin, 403, "bad-csrf"},
        {"POST", "/api/v1/request", route, cookie, csrf, "", 403, "bad-origin"},
        {"POST", "/api/v1/request", route, cookie, csrf, "http://evil.example", 403, "bad-origin"},
        {"POST", "/api/v1/request", route, cookie, csrf, "http://10.0.0.1:8444", 403, "bad-origin"},
        {"POST", "/api/v1/request", route, cookie, csrf, "http://10.0.0.1:8443/", 403, "bad-origin"},
        // An uploaded image is a write; one that is no image is not kept.
        {"POST", "/api/v1/firmware", "not an image at all", cookie, csrf, kOrigin, 422, "no-header"},
        {"POST", "/api/v1/firmware", "", cookie, csrf, kOrigin, 422, "empty"},
        {"POST", "/api/v1/firmware", "not an image at all", cookie, "", kOrigin, 403, "bad-csrf"},
        {"POST", "/api/v1/firmware", "not an image at all", cookie, csrf, "http://evil.example", 403, "bad-origin"},
        // The WebSocket takes requests: only from the page.
        {"GET", "/api/v1/ws", "", cookie, "", kOrigin, 200, ""},
        {"GET", "/api/v1/ws", "", cookie, "", "http://evil.example", 403, "bad-origin"},
        // An unknown session, or none.
        {"GET", "/api/v1/devices", "", "jyt_session=jyt_00", "", "", 401, "signed-out"},
        {"GET", "/api/v1/session", "", "", "", "", 401, "signed-out"},
        {"GET", "/api/v1/devices", "", "jyt_sessionx=" + id, "", "", 401, "unauthorized"},
        {"POST", "/api/v1/request", route, "jyt_session=", csrf, kOrigin, 401, "unauthorized"},
    };
    for (const Case& c : cases) {
        http::ApiRequest q = Request(c.method, c.target, c.body);
        q.cookie = c.cookie;
        q.csrf = c.csrf;
        // Replaces the default even when the row's origin is empty, which stands for a request
        // that names no origin.
        q.origin = c.origin;
        http::ApiResponse r = router.Route(q, now);
        const std::string what = c.method + " " + c.target + " csrf=" + c.csrf.substr(0, 6) + " origin=" + c.origin;
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.body;
        // A stream's answer is left out, as it needn't have a JSON body and json::parse throws on
        // text it can't read.
        if (r.stream == http::Stream::None) {
            EXPECT_EQ(json::parse(r.body).value("error", ""), c.error) << what << "\n" << r.body;
        }
    }
    std::error_code ec;
    // If the folder was never created, is_empty returns false and sets ec, which passes too. The
    // test fails only if the folder exists and holds something.
    EXPECT_TRUE(std::filesystem::is_empty(store.dir.path + "/uploads", ec) || ec) << "a refused image is not kept";
    // Ended sessions and refused writes are no failed sign-ins (the two
    // requests without a session or token are, and stay below the limit).
    EXPECT_EQ(router.Limiter().RetryAfter("10.0.0.9", now), 0);
}

TEST_F(WebSessionTest, SessionEndsAtItsExpiryAndAtSignOut) {
    ASSERT_TRUE(SetPassword(kPassword).value("ok", false));
    const std::string id = Session().first;  // a plain variable: clang 14 captures no structured binding
    auto get = [&](const std::string& target, http::AuthLimiter::Clock::time_point at) {
        http::ApiRequest q = Request("GET", target);
        q.cookie = "jyt_session=" + id;
        return router.Route(q, at);
    };
    // The lifetime is half-open: one second before its end the session still works, at exactly
    // kLifetime it is over.
    EXPECT_EQ(get("/api/v1/devices", now + http::SessionTable::kLifetime - 1s).status, 200);
    EXPECT_EQ(get("/api/v1/devices", now + http::SessionTable::kLifetime).status, 401);
    // Goes back to a time at which the expiry alone would let the session pass. It must still be
    // refused, so the request at kLifetime has to drop the session and not just compare times.
    EXPECT_EQ(get("/api/v1/devices", now).status, 401) << "an ended session does not come back";

    const auto [id2, csrf2] = Session();
    http::ApiRequest out = Request("DELETE", "/api/v1/session");
    out.cookie = "jyt_session=" + id2;
    // The refusal must leave the session alive, because the same request is repeated below with
    // the token and has to succeed.
    EXPECT_EQ(router.Route(out, now).status, 403) << "sign-out is a write: it needs the CSRF token";
    out.csrf = csrf2;
    http::ApiResponse r = router.Route(out, now);
    EXPECT_EQ(r.status, 200) << r.body;
    // Max-Age=0 makes the browser delete its cookie. The request after it sends the old id all the
    // same, to show that the session has ended on the server too.
    EXPECT_NE(Header(r, "Set-Cookie").find("Max-Age=0"), std::string::npos);
    http::ApiRequest after = Request("GET", "/api/v1/status");
    after.cookie = "jyt_session=" + id2;
    EXPECT_EQ(router.Route(after, now).status, 401);
    EXPECT_EQ(router.Route(out, now).status, 401) << "signed out twice";
}

// A new password signs every page out (the streams they opened go with their
// session: the listener closes a stream whose session has ended).
TEST_F(WebSessionTest, NewPasswordEndsEverySessionAndStreamsNameTheirSession) {
    ASSERT_TRUE(SetPassword(kPassword).value("ok", false));
    // Two sign-ins from one address give two sessions side by side; the second doesn't replace the
    // first.
    const auto [a, csrfA] = Session();
    const auto [b, csrfB] = Session();
    auto stream = [&](const std::string& id, const std::string& target) {
        http::ApiRequest q = Request("GET", target);
        q.cookie = "jyt_session=" + id;
        return router.Route(q, now);
    };
    for (const std::string target : {"/api/v1/events", "/api/v1/ws"}) {
        http::ApiResponse r = stream(a, target);
        EXPECT_NE(r.stream, http::Stream::None) << target;
        // The answer names the session it was opened with, which links the stream to it once the
        // request itself is done.
        EXPECT_EQ(r.session, a) << target;
    }
    EXPECT_TRUE(stream(a, "/api/v1/devices").session.empty()) << "only a stream outlives its request";
    // Shows the session alive just before the change, so its end below can only come from the new
    // password.
    EXPECT_TRUE(router.Sessions().Find(a, now));

    ASSERT_TRUE(SetPassword("another password").value("ok", false));
    for (const std::string& id : {a, b}) {
        // Asks the table directly and then the router, so neither may still accept the id. The
        // time is unchanged, which rules out expiry.
        EXPECT_FALSE(router.Sessions().Find(id, now));
        EXPECT_EQ(stream(id, "/api/v1/events").status, 401);
    }
    EXPECT_EQ(SignIn(kPassword, now).status, 401) << "the old password";
    EXPECT_EQ(SignIn("another password", now).status, 200);
}

TEST(WebSessionTable, BoundedOldestGoesFirst) {
    http::SessionTable table;
    const auto t0 = http::SessionTable::Clock::now();
    auto first = table.Create(t0);
    ASSERT_TRUE(first);
    // Starts at 1 because first already fills one place. Creation times one second apart leave no
    // doubt about which session is the oldest.
    for (size_t i = 1; i < http::SessionTable::kMaxSessions; ++i) ASSERT_TRUE(table.Create(t0 + std::chrono::seconds(i)));
    EXPECT_EQ(table.Size(), http::SessionTable::kMaxSessions);
    // Looks first up right before the table overflows. It is dropped all the same, so the age
    // since creation decides and not the last use.
    EXPECT_TRUE(table.Find(first->id, t0 + 100s));
    auto newest = table.Create(t0 + 100s);
    EXPECT_EQ(table.Size(), http::SessionTable::kMaxSessions);
    EXPECT_FALSE(table.Find(first->id, t0 + 100s));
    EXPECT_TRUE(table.Find(newest->id, t0 + 100s));
    // An empty id, as an empty cookie value would give, must match no session.
    EXPECT_FALSE(table.Find("", t0));
}

TEST(WebSessionCookie, ValueOfTheNamedCookie) {
    struct Case {
        // An empty value stands for a missing cookie and for one without content alike. Names
        // match as a whole, so a longer name on either side doesn't count. Spaces around the pair
        // are dropped, the value starts after the first '=' and may contain more ("a=b"), and of
        // two cookies with the same name the first wins.
        std::string header, value;
    } cases[] = {
        {"jyt_session=abc", "abc"},
        {"a=1; jyt_session=abc; b=2", "abc"},
        {"a=1;jyt_session=abc", "abc"},
        {"  jyt_session=abc  ", "abc"},
        {"xjyt_session=abc", ""},
        {"jyt_session_x=abc", ""},
        {"jyt_session", ""},
        {"", ""},
        {"jyt_session=", ""},
        {"jyt_session=a=b", "a=b"},
        {"jyt_session=first; jyt_session=second", "first"},
    };
    for (const Case& c : cases) EXPECT_EQ(http::CookieValue(c.header, "jyt_session"), c.value) << c.header;
}
