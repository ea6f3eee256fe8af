// SPDX-License-Identifier: GPL-3.0-or-later
// The network API of the headless program in a namespace lab, driven by curl
// and by a WebSocket client: every endpoint, tokens of both kinds, a route
// through POST whose event arrives on Server-Sent Events and on the
// WebSocket, TLS with a certificate made here, a restart that keeps tokens and
// settings, and each bound (header, body, malformed requests, slow clients,
// a flood of connections, event clients, TLS garbage) with the program
// serving on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/lab/http_client.h"
#include "tests/lab/jytq_run.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using nlohmann::json;
using jyt::lab::Curl;

namespace {

// Both tests skip when this path does not exist, so a build without the program still passes the
// suite.
const std::string kProgram = std::string(JYT_BINARY_DIR) + "/JytQoax";

// Keeps only whether WaitForLine returned a line, so that a call fits straight into EXPECT_TRUE.
// The call blocks for at most about limit when the line does not come.
bool Find(const std::string& file, const std::vector<std::string>& needles, std::chrono::milliseconds limit) {
    return jyt::lab::WaitForLine(file, needles, limit).has_value();
}

// Looks a header up without regard to case, as HTTP header names need, but returns the value in
// its own case. An absent header gives an empty string, just as an empty value does; of duplicates
// the first one counts.
std::string HeaderOf(const jyt::lab::CurlReply& r, const std::string& name) {
    std::string lower = r.head;
    // Lowering works byte for byte, so an offset found in lower is valid in r.head too. The cast
    // is needed because tolower is undefined for negative char values.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The leading CRLF ties the match to the start of a line, so "Allow" does not match inside
    // "X-Allow". The first header is still found, because the status line before it ends in CRLF.
    std::string key = "\r\n" + name + ": ";
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find(key);
    if (at == std::string::npos) return "";
    const size_t end = r.head.find("\r\n", at + key.size());
    // For "HTTP/1.1 405 X\r\nAllow: GET\r\n" the key has 9 characters and at is 14, so the value
    // starts at 23, end is 26 and the length is 26 - 14 - 9 = 3. Without a closing CRLF the length
    // is huge and substr cuts it at the end of the text.
    return r.head.substr(at + key.size(), end - at - key.size());
}

// The headless program with its folders under home.
struct Program {
    // A reference, so the Lab must be declared before the Program and outlive it.
    jyt::lab::Lab& lab;
    std::string home;
    // Sets the three XDG folders through env, so a run touches only home. Each call names the same
    // folders, which is what lets a second start find the tokens and settings of the first. The
    // extra options come after the fixed ones.
    std::vector<std::string> Command(const std::vector<std::string>& extra) const {
        std::vector<std::string> argv{"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
                                      "XDG_STATE_HOME=" + home + "/state", kProgram, "--headless", "--interface",
                                      jyt::lab::Lab::Interface()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    jyt::lab::Process Start(const std::vector<std::string>& extra, const std::string& name) {
        return lab.Start(lab.PcNs(), Command(extra), name);
    }
    // The log file the program writes under its state folder, apart from the captured output in
    // Process::log. The path is the same for each run with this home.
    std::string Log() const { return home + "/state/JYT/JytQoax/jytqoax.log"; }
};

// The token line of `jytq token create` (its note to standard error may come first).
std::string TokenFrom(const Result& r) {
    // Takes the text from the first "jyt_" to the end of its line. In "note\njyt_ab\n" at is 5 and
    // the line break is at 11, so 6 characters are returned. Output without a token gives an empty
    // string, hence the callers assert the exit status first.
    const size_t at = r.out.find("jyt_");
    return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find('\n', at) - at);
}

// The replies of a run, for the check against docs/openapi.yaml.
struct Recorded {
    // Starts as an array rather than null, so that with nothing added the file holds [] and not
    // null.
    json replies = json::array();
    void Add(const std::string& method, const std::string& path, const jyt::lab::CurlReply& r) {
        // Four pairs that each begin with a string become one JSON object. The body is stored as
        // text and not parsed, so a reply that is not JSON can be recorded as well.
        replies.push_back({{"method", method}, {"path", path}, {"status", r.status}, {"body", r.body}});
    }
    // Runs tests/lab/check_openapi.py; its output, and whether every reply matched.
    bool Check(const std::string& dir, std::string* out) {
        const std::string file = dir + "/replies.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the script opens it. dump throws on text that is not valid UTF-8, so the
        // recorded bodies must be UTF-8.
        std::ofstream(file) << replies.dump();
        // Standard error is joined to standard output, so that a Python traceback also reaches out
        // and the failure message of the test.
        const std::string cmd = "/usr/bin/python3 " + std::string(JYT_SOURCE_DIR) + "/tests/lab/check_openapi.py " +
                                std::string(JYT_SOURCE_DIR) + "/docs/openapi.yaml " + file + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return false;
        char buf[4096];
        while (fgets(buf, sizeof buf, p)) *out += buf;
        // pclose gives the wait status, which is 0 only for a normal exit with code 0. Reading to
        // the end first lets the script write all its output without being cut off.
        return pclose(p) == 0;
    }
};

// Prepares the folder layout that Program::Command names. Only run is created here, and it is open
// to its owner alone, as a runtime folder has to be.
std::string LabHome(jyt::lab::Lab& lab) {
    const std::string home = lab.Dir() + "/home";
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    return home;
}

}  // namespace

// One long scenario whose steps build on each other: tokens and settings are stored, the program
// starts from them, events are watched while a route is made, one token is revoked, and a second
// run over TLS shows what was kept. Moving a step changes what later ones prove; the failure
// counter and the revoked token depend on the order most.
TEST(HttpApiLab, EndpointsTokensEventsTlsAndRestart) {
    JYT_LAB_REQUIRE();
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "no JytQoax build (JYT_WITH_QT=OFF)";
    jyt::lab::Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string ns = lab.PcNs(), pc = lab.PcAddressText();
    Program prog{lab, LabHome(lab)};
    const std::string& home = prog.home;

    // Tokens and settings on the store before the program runs.
    Result full = Jytq(ns, home, {"token", "create", "panel"});
    ASSERT_EQ(full.status, 0) << full.out;
    Result reader = Jytq(ns, home, {"token", "create", "monitor", "--read-only"});
    ASSERT_EQ(reader.status, 0) << reader.out;
    // Whole header lines for curl's -H: F may read and write, R may only read.
    const std::string F = "Authorization: Bearer " + TokenFrom(full), R = "Authorization: Bearer " + TokenFrom(reader);
    // The listener is set in the store and not on the command line, so the first start below has
    // to read it from there. The next setting is the consent that plain HTTP needs on an address
    // outside loopback.
    EXPECT_EQ(Jytq(ns, home, {"settings", "set", "listen", pc + ":8080"}).status, 0);
    EXPECT_EQ(Jytq(ns, home, {"settings", "set", "allow-plain-http", "on"}).status, 0);
    Result listed = Jytq(ns, home, {"token", "list"});
    EXPECT_NE(listed.out.find("monitor"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("read-only"), std::string::npos) << listed.out;
    // The list shows names and kinds, but must never show the token itself.
    EXPECT_EQ(listed.out.find(TokenFrom(full)), std::string::npos);

    // One receiver, device 1, and one transmitter: these are the two devices the loop below waits
    // for.
    auto sim = lab.StartSimulator(1, {"--rx", "name=Left,count=1", "--tx", "name=Camera,mac=02:4a:59:00:01:01,channel=5"});
    auto program = prog.Start({}, "headless");
    // The program was started without a --listen option, so this line can only come from the
    // stored settings.
    ASSERT_TRUE(Find(program.log, {"traffic is readable"}, 10s)) << "the stored listener did not start";
    EXPECT_TRUE(Find(prog.Log(), {"HTTP: HTTP API on " + pc + ":8080", "readable"}, 2s));
    const std::string base = "http://" + pc + ":8080";

    // The network side comes up after the start timer; the devices connect.
    bool connected = false;
    std::string last;
    // Up to 100 tries with 200 ms between them, so at least 20 s before giving up. The last reply
    // is kept for the failure message.
    for (int i = 0; i < 100 && !connected; ++i) {
        jyt::lab::CurlReply r = Curl(lab, ns, {"-H", R}, base + "/api/v1/devices");
        last = std::to_string(r.status) + " " + r.head + "\n" + r.body;
        // Parsing without exceptions gives a discarded value for a bad body, which is no object
        // and leaves n at 0. An error object without "devices" also counts 0, since indexing adds
        // a null member and a loop over null runs no times.
        json d = json::parse(r.body, nullptr, false);
        int n = 0;
        if (d.is_object())
            for (const json& x : d["devices"]) n += x.value("connected", false);
        connected = r.status == 200 && n == 2;
        if (!connected) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(connected) << "the devices did not connect: " << last;
    Recorded recorded;
    jyt::lab::CurlReply health = Curl(lab, ns, {}, base + "/healthz");
    recorded.Add("GET", "/healthz", health);
    EXPECT_EQ(health.status, 200) << health.body;
    // /healthz is asked without a token. On a body that is no JSON object value throws, which the
    // test framework reports as a failure.
    EXPECT_EQ(json::parse(health.body, nullptr, false).value("interface", ""), "lab0") << health.body;

    // Every endpoint, and who may use it.
    struct Case {
        // auth is a complete header line; when it is empty no such header is sent. An empty body
        // likewise sends neither data nor a content type.
        std::string method, path, auth, body;
        int status;
        std::string key;  // a member of the reply
    } cases[] = {
        {"GET", "/api/v1/status", R, "", 200, "mode"},
        {"GET", "/api/v1/devices", F, "", 200, "devices"},
        {"GET", "/api/v1/devices/1", R, "", 200, "device"},
        {"GET", "/api/v1/devices/99", R, "", 404, "error"},
        {"GET", "/api/v1/walls", R, "", 200, "walls"},
        {"GET", "/api/v1/upgrades", R, "", 200, "upgrades"},
        {"GET", "/api/v1/log?after=0&limit=3", R, "", 200, "lines"},
        {"GET", "/api/v1/log?after=-1", R, "", 400, "error"},
        {"GET", "/api/v1/status", "", "", 401, "error"},
        {"GET", "/api/v1/status", "Authorization: Bearer jyt_0000", "", 401, "error"},
        {"POST", "/api/v1/request", R, R"({"request":"identify","device":1,"on":true})", 403, "error"},
        {"POST", "/api/v1/request", F, R"({"request":"identify","device":99,"on":true})", 404, "error"},
        {"POST", "/api/v1/request", F, R"({"request":"status")", 400, "error"},
        {"PUT", "/api/v1/devices", F, "", 405, "error"},
        {"GET", "/api/v1/nothing", F, "", 404, "error"},
    };
    // Each reply is recorded before it is checked, so the later comparison with the API
    // description covers the error replies too.
    for (const Case& c : cases) {
        std::vector<std::string> args{"-X", c.method};
        if (!c.auth.empty()) args.insert(args.end(), {"-H", c.auth});
        if (!c.body.empty()) args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", c.body});
        jyt::lab::CurlReply r = Curl(lab, ns, args, base + c.path);
        recorded.Add(c.method, c.path, r);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << c.body << "\n" << r.body;
        // contains is false for anything but an object, so a body that is not JSON fails here
        // instead of throwing.
        EXPECT_TRUE(json::parse(r.body, nullptr, false).contains(c.key)) << c.path << "\n" << r.body;
        if (c.status == 405) {
            EXPECT_EQ(HeaderOf(r, "Allow"), "GET");
        }
        if (c.status == 401) {
            EXPECT_NE(HeaderOf(r, "WWW-Authenticate").find("Bearer"), std::string::npos);
        }
    }
    jyt::lab::CurlReply metrics = Curl(lab, ns, {"-H", R}, base + "/metrics");
    EXPECT_EQ(metrics.status, 200);
    EXPECT_NE(HeaderOf(metrics, "Content-Type").find("text/plain; version=0.0.4"), std::string::npos);
    EXPECT_NE(metrics.body.find("jytqoax_http_requests_total{kind=\"status\",status=\"200\"}"), std::string::npos)
        << metrics.body;
    // Exactly two cases above fail authentication: the one without a header and the one with
    // jyt_0000. The 403 of the read-only token is not counted. The request without a token below
    // comes after this reading and so does not disturb the number; another 401 case in the table
    // would.
    EXPECT_NE(metrics.body.find("jytqoax_http_auth_failures_total 2"), std::string::npos) << metrics.body;
    EXPECT_EQ(Curl(lab, ns, {}, base + "/metrics").status, 401);
    // Keep-alive: two requests on one connection, answered in order.
    jyt::lab::RawReply twice = jyt::lab::RawExchange(
        jyt::lab::RawConnect(ns, pc, 8080),
        "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\nGET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 3s);
    // rfind with position 0 tests for a prefix, so the first answer has to be the 200 of /healthz.
    // Only the second request asks for the connection to be closed, so the 404 shows that the
    // first one left it open.
    EXPECT_EQ(twice.text.rfind("HTTP/1.1 200", 0), 0u) << twice.text;
    EXPECT_NE(twice.text.find("HTTP/1.1 404"), std::string::npos) << twice.text;
    EXPECT_TRUE(twice.closed);

    // The change stream on SSE (curl) and on the WebSocket; then a route
    // through POST shows on both.
    auto sse = lab.Start(ns, {"curl", "-s", "-N", "--max-time", "40", "-H", R, base + "/api/v1/events"}, "sse");
    // Waiting for the first burst proves that the subscription stands before the route is made;
    // otherwise its event could pass unseen.
    ASSERT_TRUE(Find(sse.log, {"event: device"}, 5s)) << "no first burst on SSE";
    EXPECT_TRUE(Find(sse.log, {"data: {\"data\":", "\"event\":\"device\""}, 2s));
    jyt::lab::WsClient ws(ns, pc, 8080, TokenFrom(full));
    // Two messages, as many as there are devices, or an error, which ends the wait early and
    // becomes the failure text.
    ASSERT_TRUE(jyt::lab::WaitUntil([&] { return ws.Messages().size() >= 2 || !ws.Error().empty(); }, 5s)) << ws.Error();
    EXPECT_EQ(json::parse(ws.Messages()[0], nullptr, false).value("event", ""), "device");
    // The id comes back in the answer, which is how the check further down tells it from the
    // events on the same connection. The answer is not awaited here, so it may arrive before or
    // after the route's event.
    ws.Send(R"({"request":"status","id":"ws-1"})");

    jyt::lab::CurlReply routed = Curl(lab, ns, {"-H", F, "--data-binary", R"({"request":"route","receiver":1,"channel":3})"},
                                      base + "/api/v1/request");
    EXPECT_EQ(routed.status, 200) << routed.body;
    // The last of 17 recorded replies: /healthz, the 15 cases and this route. The check runs once
    // over all of them.
    recorded.Add("POST", "/api/v1/request", routed);
    {
        std::string out;
        EXPECT_TRUE(recorded.Check(lab.Dir(), &out)) << "docs/openapi.yaml does not match the replies:\n" << out;
    }
    EXPECT_TRUE(json::parse(routed.body, nullptr, false).value("ok", false)) << routed.body;
    // The reply alone says only that the request was accepted; the simulator's log shows that the
    // receiver was told.
    EXPECT_TRUE(Find(sim.log, {" 1 set 25 channel 3"}, 5s));
    EXPECT_TRUE(Find(sse.log, {"\"channel\":3", "\"device\":1"}, 5s)) << "the route's event did not reach SSE";
    // Both texts must be in the same message. The messages are looked through anew at each call,
    // so WaitUntil can poll it while more arrive.
    auto wsHas = [&](const std::string& a, const std::string& b) {
        for (const std::string& m : ws.Messages())
            if (m.find(a) != std::string::npos && m.find(b) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(jyt::lab::WaitUntil([&] { return wsHas("\"channel\":3", "\"event\":\"device\""); }, 5s))
        << "the route's event did not reach the WebSocket";
    EXPECT_TRUE(jyt::lab::WaitUntil([&] { return wsHas("\"id\":\"ws-1\"", "\"ok\":true"); }, 5s))
        << "the WebSocket's request was not answered";
    // A read-only WebSocket reads but does not write.
    {
        jyt::lab::WsClient ro(ns, pc, 8080, TokenFrom(reader));
        // The connection must be open before Send, and opening with this token also shows that a
        // read-only one may subscribe.
        ASSERT_TRUE(jyt::lab::WaitUntil([&] { return ro.Opened(); }, 5s)) << ro.Error();
        ro.Send(R"({"request":"rename","device":1,"name":"X","id":2})");
        // Device events share this connection, so the refusal is searched for among all messages
        // and not expected as the first.
        EXPECT_TRUE(jyt::lab::WaitUntil([&] {
            for (const std::string& m : ro.Messages())
                if (m.find("\"read-only\"") != std::string::npos) return true;
            return false;
        }, 5s));
    }
    sse.Stop();

    // Revoked on the running program: refused at once.
    EXPECT_EQ(Jytq(ns, home, {"token", "revoke", "monitor"}).status, 0);
    // The same header got 200 earlier, so the 401 comes from the revocation, with no restart in
    // between.
    EXPECT_EQ(Curl(lab, ns, {"-H", R}, base + "/api/v1/status").status, 401);

    // Restart over TLS with a certificate made here; tokens and settings stay.
    EXPECT_EQ(program.Stop(), 0);
    const std::string cert = lab.Dir() + "/cert.pem", key = lab.Dir() + "/key.pem";
    // curl checks the address in the URL against the certificate's alternative names, so the IP
    // entry is needed for --cacert to succeed. -nodes leaves the key without a passphrase, which
    // nobody could type here.
    ASSERT_TRUE(lab.Run(ns, {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                             "/CN=" + pc, "-addext", "subjectAltName=IP:" + pc, "-keyout", key, "-out", cert}));
    // The command line moves this run to port 8443 without changing the store, which the settings
    // check below confirms by finding 8080 still there.
    auto tls = prog.Start({"--listen", pc + ":8443", "--tls-cert", cert, "--tls-key", key}, "tls");
    ASSERT_TRUE(Find(tls.log, {"HTTPS API on " + pc + ":8443"}, 10s));
    const std::string secure = "https://" + pc + ":8443";
    // F was created before the first run, so its 200 shows that tokens outlast a restart.
    jyt::lab::CurlReply over = Curl(lab, ns, {"--cacert", cert, "-H", F}, secure + "/api/v1/status");
    EXPECT_EQ(over.status, 200) << over.body;
    // Without --cacert curl does not trust the self-made certificate and gives up in the
    // handshake. Status 0 means that no HTTP reply came at all.
    EXPECT_EQ(Curl(lab, ns, {"-H", F}, secure + "/api/v1/status").status, 0) << "an unknown certificate is refused";
    // Plain HTTP and garbage on the TLS port: closed; the program serves on.
    EXPECT_EQ(Curl(lab, ns, {"-H", F}, "http://" + pc + ":8443/api/v1/status").status, 0);
    // The length 10 is given because the bytes contain a NUL: built from the bare literal, the
    // string would end after three bytes.
    jyt::lab::RawReply garbage =
        jyt::lab::RawExchange(jyt::lab::RawConnect(ns, pc, 8443), std::string("\x16\x03\x01\x00\x05hello", 10), 3s);
    EXPECT_TRUE(garbage.closed);
    EXPECT_TRUE(Find(prog.Log(), {"TLS handshake with", "failed"}, 2s));
    // /healthz turns 200 once the network side is up (the start timer).
    EXPECT_TRUE(jyt::lab::WaitUntil([&] { return Curl(lab, ns, {"--cacert", cert}, secure + "/healthz").status == 200; }, 6s));
    // The revocation outlasts the restart as well; R fails while F is accepted by the same run.
    EXPECT_EQ(Curl(lab, ns, {"--cacert", cert, "-H", R}, secure + "/api/v1/status").status, 401) << "still revoked";
    Result settings = Jytq(ns, home, {"settings"});
    EXPECT_NE(settings.out.find(pc + ":8080"), std::string::npos) << settings.out;
    // The WebSocket over TLS is the same stream; curl shows its upgrade needs the headers.
    EXPECT_EQ(Curl(lab, ns, {"--cacert", cert, "-H", F}, secure + "/api/v1/ws").status, 426);
    EXPECT_EQ(tls.Stop(), 0);
    // No secret in the log.
    std::ifstream log(prog.Log());
    // An empty iterator marks the end of the stream, so the whole file is read at once. The
    // program has stopped by now, so its last lines are included.
    const std::string all((std::istreambuf_iterator<char>(log)), {});
    EXPECT_EQ(all.find(TokenFrom(full)), std::string::npos);
    EXPECT_EQ(all.find(TokenFrom(reader)), std::string::npos);
}

// Each limit is hit and followed by a check that an ordinary request still gets through. The
// failed authentications come last, because they shut out the good token too.
TEST(HttpApiLab, BoundsAndHostileClients) {
    JYT_LAB_REQUIRE();
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "no JytQoax build (JYT_WITH_QT=OFF)";
    jyt::lab::Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string ns = lab.PcNs(), pc = lab.PcAddressText();
    Program prog{lab, LabHome(lab)};
    Result full = Jytq(ns, prog.home, {"token", "create", "panel"});
    ASSERT_EQ(full.status, 0) << full.out;
    const std::string F = "Authorization: Bearer " + TokenFrom(full);

    // Plain HTTP outside loopback is refused without consent.
    auto refused = prog.Start({"--listen", pc + ":8080"}, "refused");
    // This lab has a fresh store without the consent setting, so the program must exit with 1 and
    // name the option that would allow it.
    EXPECT_EQ(refused.Wait(10s), std::optional<int>(1));
    EXPECT_TRUE(Find(refused.log, {"--allow-plain-http"}, 1s));

    // The limits are set low, to 8 connections and 2 event clients, so that a few clients are
    // enough to reach them.
    auto program = prog.Start({"--listen", pc + ":8080", "--allow-plain-http", "--http-max-connections", "8",
                               "--http-max-event-clients", "2"},
                              "bounds");
    ASSERT_TRUE(Find(program.log, {"HTTP API on"}, 10s));
    const std::string base = "http://" + pc + ":8080";
    // One authorised request on a connection of its own. It needs a free place among the 8, so it
    // can fail while others hold them all.
    auto serving = [&] { return Curl(lab, ns, {"-H", F}, base + "/api/v1/status").status == 200; };
    ASSERT_TRUE(jyt::lab::WaitUntil(serving, 5s));

    // Opens a new connection for each call, so a case that gets its connection closed cannot
    // affect the next.
    auto raw = [&](const std::string& bytes, std::chrono::milliseconds wait = 3s) {
        return jyt::lab::RawExchange(jyt::lab::RawConnect(ns, pc, 8080), bytes, wait);
    };
    struct Case {
        std::string name, bytes;
        std::string status;  // the status line's code, empty: closed without one
    } cases[] = {
        {"header over 1 MiB", "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1100000, 'a') + "\r\n\r\n", "431"},
        {"body over 1 MiB", "POST /api/v1/request HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n" +
                                std::string(2000000, '{'), "413"},
        {"not HTTP", "HELLO THERE\r\n\r\n", "400"},
        {"bad header line", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n", "400"},
        {"bad chunk", "POST /api/v1/request HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "400"},
        {"NUL in target", std::string("GET /api\0/v1 HTTP/1.1\r\n\r\n", 26), "400"},
    };
    // 1 MiB is 1,048,576 bytes, so the header of 1,100,000 and the body of 2,000,000 are both over
    // the limit. The other cases are small and fail on their form.
    for (const Case& c : cases) {
        jyt::lab::RawReply r = raw(c.bytes);
        EXPECT_TRUE(r.connected) << c.name;
        // After a request it cannot parse, the server no longer knows where the next one would
        // begin, so it has to close.
        EXPECT_TRUE(r.closed) << c.name << " left the connection open";
        // "HTTP/1.1 " has 9 characters and the code 3, hence 12. Only 200 characters of a wrong
        // reply are printed.
        EXPECT_EQ(r.text.substr(0, 12), "HTTP/1.1 " + c.status) << c.name << ": " << r.text.substr(0, 200);
    }
    EXPECT_TRUE(Find(prog.Log(), {"HTTP: bad request from"}, 2s));
    ASSERT_TRUE(serving());

    // A slow client: half a request, then nothing. It is closed after the
    // request time-out (15 s), and others are served meanwhile.
    const int slow = jyt::lab::RawConnect(ns, pc, 8080);
    // Waits on a thread of its own, so the event clients can be tested during the 15 s. The
    // request lacks the blank line that ends its headers and so never becomes complete.
    std::thread slowloris([&] {
        jyt::lab::RawReply r = jyt::lab::RawExchange(slow, "GET /healthz HTTP/1.1\r\nHost: x\r\n", 25s);
        EXPECT_TRUE(r.closed) << "the slow client was not closed";
        // The lower bound shows that the time-out closed it and not an early refusal; the upper
        // one leaves 5 s for a busy machine. Both lie inside the 25 s that the exchange itself
        // waits.
        EXPECT_GE(r.took, 14s);
        EXPECT_LE(r.took, 20s);
    });
    // Gives the half request time to arrive before the program is asked to serve another client.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(serving());

    // Event clients: two, then 503.
    auto e1 = lab.Start(ns, {"curl", "-s", "-N", "--max-time", "30", "-H", F, base + "/api/v1/events"}, "e1");
    auto e2 = lab.Start(ns, {"curl", "-s", "-N", "--max-time", "30", "-H", F, base + "/api/v1/events"}, "e2");
    // The greeting shows that a stream is accepted. Both must be seen before the third client
    // starts, or that one could take a free place.
    ASSERT_TRUE(Find(e1.log, {": events of JytQoax"}, 5s));
    ASSERT_TRUE(Find(e2.log, {": events of JytQoax"}, 5s));
    // With the slow client this makes four connections, well below 8, so the 503 comes from the
    // limit on event clients.
    jyt::lab::CurlReply third = Curl(lab, ns, {"-H", F}, base + "/api/v1/events");
    EXPECT_EQ(third.status, 503);
    EXPECT_FALSE(HeaderOf(third, "Retry-After").empty());
    e1.Stop();
    e2.Stop();
    // The slow client's place must be free again before the flood, which needs all 8.
    slowloris.join();

    // A flood: 8 connections held, the 9th is closed at once; once they go,
    // requests are served again.
    ASSERT_TRUE(jyt::lab::WaitUntil(serving, 5s));
    std::vector<int> held;
    // These connections send nothing and only occupy places. The pause after the loop lets the
    // program accept them all before the ninth comes.
    for (int i = 0; i < 8; ++i) held.push_back(jyt::lab::RawConnect(ns, pc, 8080));
    std::this_thread::sleep_for(300ms);
    // The kernel may complete the connection before the program closes it, so an empty reply is
    // expected and not a failed connect. Closing within 1 s tells this from the 3 s wait running
    // out.
    jyt::lab::RawReply ninth = raw("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 3s);
    EXPECT_TRUE(ninth.closed);
    EXPECT_EQ(ninth.text, "") << "the 9th connection was served";
    EXPECT_LT(ninth.took, 1s);
    for (int fd : held) close(fd);
    // Polled, because the program notices the closed sockets only some time after close returns.
    EXPECT_TRUE(jyt::lab::WaitUntil(serving, 5s)) << "not serving after the flood";
    EXPECT_TRUE(Find(prog.Log(), {"connections open: further ones are closed"}, 1s));

    // Failed authentications: ten, then 429 with Retry-After, even for a good token.
    for (int i = 0; i < 10; ++i) Curl(lab, ns, {"-H", "Authorization: Bearer guess" + std::to_string(i)}, base + "/api/v1/status");
    // F is valid and worked until now, so the 429 shows that the block covers the client and not
    // just the wrong tokens.
    jyt::lab::CurlReply limited = Curl(lab, ns, {"-H", F}, base + "/api/v1/status");
    EXPECT_EQ(limited.status, 429);
    EXPECT_FALSE(HeaderOf(limited, "Retry-After").empty());
    EXPECT_EQ(Curl(lab, ns, {}, base + "/healthz").status, 200) << "healthz needs no token";
    EXPECT_EQ(program.Stop(), 0);
    std::ifstream log(prog.Log());
    const std::string all((std::istreambuf_iterator<char>(log)), {});
    // All ten wrong tokens begin with "guess", so one search covers them.
    EXPECT_EQ(all.find("guess"), std::string::npos) << "a token reached the log";
    EXPECT_EQ(all.find(TokenFrom(full)), std::string::npos);
}
