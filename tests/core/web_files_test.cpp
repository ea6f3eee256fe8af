// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's files as the listener serves them: what is served and with
// which type, what is refused (traversal, hidden and unknown files, links out
// of the folder, oversized files), the ETag round trip, and the router
// sending every path outside the API to them.
#include "http/web_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/core/temp_store.h"

using namespace jyt;

namespace {

// Returns the value of the first header whose name matches exactly, case included. An absent
// header and an empty one both give "", so the checks below can't tell these two apart.
std::string Header(const http::ApiResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return "";
}

// A small web folder inside a temporary directory. root is built from dir.path, so dir has to stay
// declared before it. Several files exist only to be refused, since a 404 for a file that is
// really there shows a refusal and not a mere absence.
struct WebTree {
    TempDir dir;
    std::string root = dir.path + "/web";
    WebTree() {
        // Creates root and views in one call. It must come before the first Put, because an
        // ofstream creates no missing directories.
        std::filesystem::create_directories(root + "/views");
        Put("index.html", "<!doctype html><title>JytQoax</title>");
        Put("app.js", "export const x = 1;");
        Put("app.css", "body{}");
        Put("views/devices.js", "export {};");
        Put(".hidden.js", "secret");
        Put("notes.md", "# not served");
        Put("icon.svg", "<svg/>");
        std::ofstream(dir.path + "/outside.js") << "outside";
        // The link's target exists and both names end in .js, so neither a dangling link nor an
        // unserved type can explain the 404 for /link.js.
        std::filesystem::create_symlink(dir.path + "/outside.js", root + "/link.js");
        // A directory whose name passes the extension check, so the server also has to look at
        // what kind of entry it found.
        std::filesystem::create_directory(root + "/folder.js");
    }
    // Replaces a file that already exists. The temporary stream is closed at the end of the
    // statement, so the text is written out before the next request reads it. A failed open goes
    // unreported, so the parent directory must exist.
    void Put(const std::string& name, const std::string& text) const { std::ofstream(root + "/" + name) << text; }
};

}  // namespace

TEST(WebFiles, ServesKnownFilesByTypeAndRefusesEverythingElse) {
    WebTree t;
    struct Case {
        // Handed over as written, neither decoded nor normalized. "/views/../app.js" and
        // "/./app.js" would both lead to a served file, yet they expect 404: dot segments are
        // refused as such, not resolved.
        std::string path;
        int status;
        std::string type;  // the content type of a 200
    } cases[] = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/index.html", 200, "text/html; charset=utf-8"},
        {"/app.js", 200, "text/javascript; charset=utf-8"},
        {"/app.css", 200, "text/css; charset=utf-8"},
        {"/icon.svg", 200, "image/svg+xml"},
        {"/views/devices.js", 200, "text/javascript; charset=utf-8"},
        // Not there, or of a type not served.
        {"/missing.js", 404, ""},
        {"/notes.md", 404, ""},
        {"/views", 404, ""},
        {"/views/", 404, ""},
        {"/folder.js", 404, ""},
        // Out of the folder, by name or by link; hidden names; escapes.
        {"/../outside.js", 404, ""},
        {"/views/../app.js", 404, ""},
        {"/./app.js", 404, ""},
        {"//app.js", 404, ""},
        {"/link.js", 404, ""},
        {"/.hidden.js", 404, ""},
        {"/%2e%2e/outside.js", 404, ""},
        {"/app.js%00.html", 404, ""},
        {"/app\\..\\index.html", 404, ""},
        {"/" + std::string(300, 'a') + ".js", 404, ""},
        {"", 404, ""},
        {"index.html", 404, ""},
    };
    for (const Case& c : cases) {
        http::ApiResponse r = http::ServeWebFile(t.root, c.path, "");
        EXPECT_EQ(r.status, c.status) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(r.contentType, c.type) << c.path;
            EXPECT_FALSE(r.body.empty()) << c.path;
            EXPECT_EQ(Header(r, "X-Content-Type-Options"), "nosniff") << c.path;
            // Looks for one directive within the policy, so other directives can be added without
            // touching this test.
            EXPECT_NE(Header(r, "Content-Security-Policy").find("default-src 'self'"), std::string::npos) << c.path;
        } else {
            // "outside" and "secret" are the texts of the files that must stay unreachable.
            // Looking for them in the body catches a leak that a correct status would hide.
            EXPECT_EQ(r.body.find("outside"), std::string::npos) << c.path;
            EXPECT_EQ(r.body.find("secret"), std::string::npos) << c.path;
        }
    }
    EXPECT_EQ(http::ServeWebFile("", "/", "").status, 404) << "no folder: nothing served";
    EXPECT_EQ(http::ServeWebFile(t.dir.path + "/none", "/", "").status, 404);
}

TEST(WebFiles, EtagAnswersNotModifiedUntilTheFileChanges) {
    WebTree t;
    http::ApiResponse first = http::ServeWebFile(t.root, "/app.js", "");
    const std::string tag = Header(first, "ETag");
    // An assertion that stops the test, because an empty tag would turn the conditional requests
    // below into plain ones.
    ASSERT_FALSE(tag.empty());
    EXPECT_EQ(Header(first, "Cache-Control"), "no-cache");
    http::ApiResponse again = http::ServeWebFile(t.root, "/app.js", tag);
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_EQ(http::ServeWebFile(t.root, "/app.css", tag).status, 200) << "another file's tag";
    // The new text is one byte longer, 20 instead of 19, so the file differs in size even if both
    // writes fall within the same timestamp tick.
    t.Put("app.js", "export const x = 22;");
    http::ApiResponse changed = http::ServeWebFile(t.root, "/app.js", tag);
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(Header(changed, "ETag"), tag);
}

TEST(WebFiles, FileOverTheBoundIsNotServed) {
    WebTree t;
    // The bound is inclusive: exactly kMaxWebFileBytes is served, one byte more is not. Both steps
    // use the same name, so only the size can decide.
    t.Put("big.js", std::string(http::kMaxWebFileBytes, 'x'));
    EXPECT_EQ(http::ServeWebFile(t.root, "/big.js", "").status, 200) << "at the bound";
    t.Put("big.js", std::string(http::kMaxWebFileBytes + 1, 'x'));
    EXPECT_EQ(http::ServeWebFile(t.root, "/big.js", "").status, 404);
}

TEST(WebFiles, RouterServesThePageOutsideTheApiOnly) {
    TempStore store;
    WebTree t;
    http::RouterConfig config;
    config.webFolder = t.root;
    http::Router router(config);
    // Each request carries the same client address, the one the limiter is asked about at the end.
    auto get = [&](const std::string& method, const std::string& target) {
        return router.Route({method, target, "", "10.0.0.9", ""});
    };
    // The query has to be cut off before the file lookup, as no file is called "?from=bookmark".
    http::ApiResponse page = get("GET", "/?from=bookmark");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(get("GET", "/app.js").status, 200);
    http::ApiResponse post = get("POST", "/index.html");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(Header(post, "Allow"), "GET, HEAD");
    // The API's paths stay the API's, whatever lies in the folder.
    std::filesystem::create_directories(t.root + "/api/v1");
    // This file really exists under the web folder, so the 404 below shows that the router didn't
    // fall back to the folder for an API path.
    t.Put("api/v1/devices.json", "{}");
    EXPECT_EQ(get("GET", "/api/v1/devices.json").status, 404);
    EXPECT_EQ(get("GET", "/api/v1/status").status, 401);
    // Page requests are no failed authentications.
    for (int i = 0; i < 2 * http::AuthLimiter::kMaxFailures; ++i) get("GET", "/missing.js");
    // The loop sends twice as many requests as the limiter tolerates failures, so a 404 counted as
    // a failure would show up here as a waiting time above 0.
    EXPECT_EQ(router.Limiter().RetryAfter("10.0.0.9", http::AuthLimiter::Clock::now()), 0);
}

// HEAD of a page's file: GET's status and headers, the length of GET's body,
// no body; the API's paths take no HEAD.
TEST(WebFiles, HeadAnswersAsGetWithoutTheBody) {
    TempStore store;
    WebTree t;
    http::RouterConfig config;
    config.webFolder = t.root;
    http::Router router(config);
    // Taken from the file server directly. The 304 row therefore also shows that the router hands
    // out and accepts the same tag.
    const std::string tag = Header(http::ServeWebFile(t.root, "/app.js", ""), "ETag");
    struct Case {
        std::string target, ifNoneMatch;
        int status;
    } cases[] = {
        {"/", "", 200}, {"/app.js", "", 200}, {"/views/devices.js?v=2", "", 200},
        {"/app.js", tag, 304}, {"/missing.js", "", 404}, {"/../outside.js", "", 404},
    };
    for (const Case& c : cases) {
        http::ApiRequest q{"GET", c.target, "", "10.0.0.9", ""};
        q.ifNoneMatch = c.ifNoneMatch;
        const http::ApiResponse get = router.Route(q);
        // Only the method changes between the two calls, so a difference in the answers can come
        // from nothing else.
        q.method = "HEAD";
        const http::ApiResponse head = router.Route(q);
        EXPECT_EQ(get.status, c.status) << c.target;
        EXPECT_EQ(head.status, get.status) << c.target;
        EXPECT_EQ(head.contentType, get.contentType) << c.target;
        EXPECT_EQ(head.headers, get.headers) << c.target;
        EXPECT_TRUE(head.head) << c.target;
        EXPECT_TRUE(head.body.empty()) << c.target;
        // The length is kept apart from the body, because the body of a HEAD answer is empty. It
        // follows GET's answer and not the file: for the 304 row GET has no body, so 0 is
        // expected.
        EXPECT_EQ(head.headLength, get.body.size()) << c.target;
        EXPECT_FALSE(get.head) << c.target;
    }
    // These requests carry no credentials and still get 405, not 401: the method is refused before
    // authentication.
    EXPECT_EQ(router.Route({"HEAD", "/api/v1/status", "", "10.0.0.9", ""}).status, 405);
    EXPECT_EQ(router.Route({"HEAD", "/healthz", "", "10.0.0.9", ""}).status, 405);
}

TEST(WebFiles, ContentTypeByExtension) {
    struct Case {
        // An empty type means the file isn't served. The rows fix that the last dot counts
        // ("a.min.js" is a script), that case matters ("a.JS" has no type) and that a dot in a
        // directory name is no extension ("x.d/a").
        std::string name, type;
    } cases[] = {
        {"a.html", "text/html; charset=utf-8"}, {"a.js", "text/javascript; charset=utf-8"},
        {"a.min.js", "text/javascript; charset=utf-8"}, {"a.JS", ""}, {"a", ""}, {"a.", ""},
        {"x.d/a", ""}, {"a.exe", ""}, {"a.png", "image/png"},
    };
    for (const Case& c : cases) EXPECT_EQ(http::WebContentType(c.name), c.type) << c.name;
}
