// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's session on the wire, with curl and a WebSocket client in
// the lab against the headless program: sign-in, a write without and with
// the CSRF header, HEAD of the page's files, and the event streams of a
// session closed when it ends (sign-out, a new password) while the streams
// of other sessions go on. The exchanges are printed as they went (the
// session example of docs/http.md is such a capture).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/lab/http_client.h"
#include "tests/lab/jytq_run.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using nlohmann::json;
using jyt::lab::Curl;

namespace {

const std::string kProgram = std::string(JYT_BINARY_DIR) + "/jytqoaxd";
// Doubles as the URL prefix and as the Origin header of the curl calls, so its host and port have
// to match the --listen argument given to the program below.
const std::string kBase = "http://127.0.0.1:8080";

// Searches lower-cased copies but cuts the value out of the original, so the value keeps its case;
// both have the same length, so offsets carry over. The leading line break in the key keeps a name
// from matching inside another one. In "HTTP/1.1 200 OK\r\nETag: x" the key for ETag is 8
// characters long and found at 15, so the value starts at 23. Returns "" when the header is
// absent.
std::string HeaderOf(const std::string& head, const std::string& name) {
    std::string lower = head, key = "\r\n" + name + ": ";
    // The cast matters: tolower is undefined for the negative values a plain char can hold.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find(key);
    if (at == std::string::npos) return "";
    const size_t end = head.find("\r\n", at + key.size());
    // For a last header without its line break (the HEAD check below cuts the text there) end is
    // npos; the count is then huge and substr stops at the end of the text.
    return head.substr(at + key.size(), end - at - key.size());
}

// What a signed-in client sends back: cookie is the bare name=value pair for curl's -b, csrf the
// token for the X-CSRF-Token header of a write.
struct Page {
    std::string cookie, csrf;
};

// Whether the process ended within limit (it runs until the server closes).
bool EndsWithin(jyt::lab::Process& p, std::chrono::milliseconds limit) { return p.Wait(limit).has_value(); }

}  // namespace

TEST(WebSessionLab, SignInCsrfHeadAndStreamsEndWithTheirSession) {
    JYT_LAB_REQUIRE();
    jyt::lab::Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string ns = lab.PcNs(), home = lab.Dir() + "/home";
    const std::vector<std::string> env = ProgramHome(home);
    // Pipes the password through a shell into jytq. Each word stands in single quotes, so neither
    // the password nor an env entry may contain one. Quoted, the entries are plain words to the
    // shell and not assignments, so the first has to be a command that runs the rest. The
    // pipeline's status is that of jytq, its last command.
    auto setPassword = [&](const std::string& password) {
        std::string cmd = "printf '%s\\n' '" + password + "' |", out;
        for (const std::string& e : env) cmd += " '" + e + "'";
        cmd += " '" + kJytq + "' web password";
        return lab.Run(ns, {"sh", "-c", cmd}, &out);
    };
    ASSERT_TRUE(setPassword("correct horse"));
    std::vector<std::string> argv = env;
    argv.insert(argv.end(), {kProgram, "--interface", jyt::lab::Lab::Interface(), "--listen", "127.0.0.1:8080"});
    auto program = lab.Start(ns, argv, "daemon");
    // A started process need not be listening yet; without this wait the first sign-in could be
    // refused a connection.
    ASSERT_TRUE(jyt::lab::WaitForLine(program.log, "HTTP API on 127.0.0.1:8080", 10s)) << "the listener did not start";

    auto show = [](const std::string& command, const jyt::lab::CurlReply& r) {
        std::printf("$ %s\n%s\n\n%s\n", command.c_str(), r.head.c_str(), r.body.c_str());
    };
    // Sends the first password as a literal, so it works only until the password is changed at the
    // end. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    auto signIn = [&](bool print) {
        jyt::lab::CurlReply r = Curl(lab, ns, {"-H", "Origin: " + kBase, "--data-binary", R"({"password":"correct horse"})"},
                                     kBase + "/api/v1/session");
        if (print)
            show(R"(curl -i -H "Origin: $BASE" --data-binary '{"password":"correct horse"}' $BASE/api/v1/session)", r);
        EXPECT_EQ(r.status, 200) << r.head << r.body;
        const std::string set = HeaderOf(r.head, "Set-Cookie");
        Page p;
        // Drops the attributes: "jyt_session=jyt_x; Path=/" becomes "jyt_session=jyt_x". Without a
        // semicolon the whole text stays.
        p.cookie = set.substr(0, set.find(';'));
        p.csrf = json::parse(r.body, nullptr, false).value("csrf", "");
        return p;
    };

    // Sign in; a write without the CSRF header is refused, with it it goes.
    const Page a = signIn(true);
    ASSERT_EQ(a.cookie.rfind("jyt_session=jyt_", 0), 0u) << a.cookie;
    ASSERT_FALSE(a.csrf.empty());
    // Cookie and Origin are the same as in the accepted request that follows, so the missing token
    // is the one difference that can explain the 403.
    jyt::lab::CurlReply r = Curl(lab, ns, {"-b", a.cookie, "-H", "Origin: " + kBase, "--data-binary", R"({"request":"status"})"},
                                 kBase + "/api/v1/request");
    show(R"(curl -i -b jyt_session=... -H "Origin: $BASE" --data-binary '{"request":"status"}' $BASE/api/v1/request)", r);
    EXPECT_EQ(r.status, 403);
    EXPECT_NE(r.body.find("bad-csrf"), std::string::npos) << r.body;
    r = Curl(lab, ns, {"-b", a.cookie, "-H", "Origin: " + kBase, "-H", "X-CSRF-Token: " + a.csrf, "--data-binary",
                       R"({"request":"status"})"},
             kBase + "/api/v1/request");
    show(R"(curl -i -b jyt_session=... -H "Origin: $BASE" -H "X-CSRF-Token: $CSRF" --data-binary '{"request":"status"}' $BASE/api/v1/request)", r);
    EXPECT_EQ(r.status, 200) << r.body;

    // HEAD of the page's files: GET's headers, no body on the wire.
    for (const std::string path : {"/", "/app.js", "/log.js"}) {
        jyt::lab::CurlReply get = Curl(lab, ns, {}, kBase + path);
        ASSERT_EQ(get.status, 200) << path;
        // Goes over a raw connection so that stray bytes after the head would be seen.
        // "Connection: close" asks the server to hang up after its reply, which the last check of
        // the loop looks for.
        jyt::lab::RawReply head = jyt::lab::RawExchange(
            jyt::lab::RawConnect(ns, "127.0.0.1", 8080),
            "HEAD " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\n\r\n", 3s);
        const size_t split = head.text.find("\r\n\r\n");
        ASSERT_NE(split, std::string::npos) << head.text;
        const std::string headers = head.text.substr(0, split);
        EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
        // The 4 is the length of the blank-line separator: a reply that is exactly that much
        // longer than its headers carries no body.
        EXPECT_EQ(head.text.size(), split + 4) << "a body after the head of " << path;
        EXPECT_EQ(HeaderOf(headers, "Content-Length"), std::to_string(get.body.size())) << path;
        for (const std::string name : {"ETag", "Content-Type", "Content-Security-Policy", "Cache-Control"})
            EXPECT_EQ(HeaderOf(headers, name), HeaderOf(get.head, name)) << path << " " << name;
        EXPECT_TRUE(head.closed);
    }

    // Streams of session a (SSE and WebSocket) and of session b; a signs out:
    // a's streams close, b's goes on.
    const Page b = signIn(false);
    // -N turns off curl's output buffering, so events reach the log as they arrive. After 30 s
    // curl ends by itself, so all steps up to the new password have to fit in that time, or the
    // stream of b would end for the wrong reason.
    auto sseA = lab.Start(ns, {"curl", "-s", "-N", "--max-time", "30", "-b", a.cookie, kBase + "/api/v1/events"}, "sse-a");
    auto sseB = lab.Start(ns, {"curl", "-s", "-N", "--max-time", "30", "-b", b.cookie, kBase + "/api/v1/events"}, "sse-b");
    jyt::lab::WsClient wsA(ns, "127.0.0.1", 8080, "", 30s, {{"Cookie", a.cookie}, {"Origin", "http://127.0.0.1"}});
    // The greeting proves that a stream is open before the sign-out; otherwise its end would say
    // nothing about the session.
    ASSERT_TRUE(jyt::lab::WaitForLine(sseA.log, ": events of JytQoax", 5s));
    ASSERT_TRUE(jyt::lab::WaitForLine(sseB.log, ": events of JytQoax", 5s));
    for (int i = 0; i < 50 && !wsA.Opened() && wsA.Error().empty(); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(wsA.Opened()) << wsA.Error();
    r = Curl(lab, ns, {"-X", "DELETE", "-b", a.cookie, "-H", "Origin: " + kBase, "-H", "X-CSRF-Token: " + a.csrf},
             kBase + "/api/v1/session");
    show(R"(curl -i -X DELETE -b jyt_session=... -H "Origin: $BASE" -H "X-CSRF-Token: $CSRF" $BASE/api/v1/session)", r);
    ASSERT_EQ(r.status, 200) << r.body;
    // Taken once the DELETE has been answered, so the printed time leaves the request out. It
    // covers both streams, the WebSocket one to the nearest 100 ms poll.
    const auto signedOut = std::chrono::steady_clock::now();
    EXPECT_TRUE(EndsWithin(sseA, 3s)) << "the SSE stream of the signed-out session stays open";
    for (int i = 0; i < 30 && !wsA.Ended(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(wsA.Ended()) << "the WebSocket of the signed-out session stays open";
    std::printf("measured: the signed-out session's streams closed %.2f s after the sign-out\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - signedOut).count());
    // Passing takes the full 1.5 s, since only a stream that outlasts the limit counts as still
    // open.
    EXPECT_FALSE(EndsWithin(sseB, 1500ms)) << "another session's stream was closed too";
    // Either place will do: the program's captured output or its own log file.
    EXPECT_TRUE(jyt::lab::WaitForLine(program.log, "closed: its session ended", 2s) ||
                jyt::lab::WaitForLine(home + "/state/JYT/JytQoax/jytqoax.log", "closed: its session ended", 2s));

    // The log through jytq: the sign-out just made is among its lines, and
    // reading it left no line of its own.
    Result log = Jytq(ns, home, {"log", "--limit", "2000", "--json"});
    ASSERT_EQ(log.status, 0) << log.out;
    const json lines = json::parse(log.out, nullptr, false);
    ASSERT_TRUE(lines.is_object()) << log.out;
    bool found = false;
    for (const json& l : lines["lines"]) found |= l["text"].get<std::string>().find("signed out") != std::string::npos;
    EXPECT_TRUE(found) << log.out;
    const uint64_t last = lines["last"];
    Result again = Jytq(ns, home, {"log", "--after", std::to_string(last - 2), "--json"});
    std::printf("$ jytq log --after %llu --json\n%s\n", (unsigned long long)(last - 2), again.out.c_str());
    const json tail = json::parse(again.out, nullptr, false);
    ASSERT_TRUE(tail.is_object()) << again.out;
    EXPECT_EQ(tail["last"], last) << "reading the log logged";
    EXPECT_EQ(tail["lines"].size(), 2u);
    Result human = Jytq(ns, home, {"log", "--after", std::to_string(last - 1)});
    std::printf("$ jytq log --after %llu\n%s\n", (unsigned long long)(last - 1), human.out.c_str());
    EXPECT_NE(human.out.find(" " + std::to_string(last) + " "), std::string::npos) << human.out;

    // The same log over HTTP with the cookie of b, still valid after the sign-out of a. Reading
    // needs no CSRF token, and limit=2 keeps the count at two even if newer lines have arrived.
    r = Curl(lab, ns, {"-b", b.cookie}, kBase + "/api/v1/log?after=" + std::to_string(last - 2) + "&limit=2");
    show("curl -i -b jyt_session=... \"$BASE/api/v1/log?after=" + std::to_string(last - 2) + "&limit=2\"", r);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json::parse(r.body, nullptr, false)["lines"].size(), 2u) << r.body;

    // A new password ends every session and its streams.
    ASSERT_TRUE(setPassword("a new password"));
    // The program was not restarted, so the running copy has to notice the password that a
    // separate jytq process has set.
    EXPECT_TRUE(EndsWithin(sseB, 3s)) << "the stream outlived the password it was opened with";
    // The cookie itself must be dead too, not just the stream that was open: both the session and
    // a new event stream are refused.
    r = Curl(lab, ns, {"-b", b.cookie}, kBase + "/api/v1/session");
    EXPECT_EQ(r.status, 401) << r.body;
    EXPECT_EQ(Curl(lab, ns, {"-b", b.cookie}, kBase + "/api/v1/events").status, 401);
}
