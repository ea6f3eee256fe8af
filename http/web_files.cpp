// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/web_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>


namespace jyt::http {
namespace {

// Serves the files of the web page from one folder, which is set and read under a mutex.
// ServeWebFile narrows a request step by step: the path must be plain, its extension known, and
// the resolved file a regular one inside the folder and not too large. A refusal at any step gives
// the same 404. What passes is answered with an ETag, as 304 without a body when the client
// already has that version.
std::mutex g_mutex;
std::string g_folder;

struct TypeRow {
    std::string_view extension, type;
};
// Also the list of what may be served: a file whose extension is not here gets a 404. The
// comparison is exact, so ".HTML" does not match.
constexpr TypeRow kTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".txt", "text/plain; charset=utf-8"},
};

ApiResponse NotFound() {
    ApiResponse r;
    r.status = 404;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "not found\n";
    return r;
}

// A path of plain segments: letters, digits, '-', '_', '.', none starting
// with '.', none empty. Percent escapes are refused rather than decoded: the
// page's own names need none.
bool PlainPath(std::string_view path) {
    if (path.size() > kMaxWebPathBytes || path.empty() || path[0] != '/') return false;
    size_t start = 1;
    // The bound is <=, not <, to catch a trailing slash: for "/a/" start reaches 3, the size, and
    // the empty last segment is refused. For "/a" it becomes 3 with a size of 2, and the loop
    // ends.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view seg = path.substr(start, end - start);
        // The leading dot rules out "." and ".." as well as hidden files.
        if (seg.empty() || seg[0] == '.') return false;
        for (char c : seg) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_' || c == '.';
            if (!ok) return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

void SetWebFolder(std::string folder) {
    std::lock_guard lock(g_mutex);
    g_folder = std::move(folder);
}

std::string WebFolder() {
    std::lock_guard lock(g_mutex);
    return g_folder;
}

std::string_view WebContentType(std::string_view name) {
    const size_t dot = name.rfind('.');
    // A slash after the last dot means the dot belongs to a folder's name: "/a.b/c" has no
    // extension.
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return {};
    const std::string_view ext = name.substr(dot);
    for (const TypeRow& t : kTypes)
        if (t.extension == ext) return t.type;
    return {};
}

void AddPageHeaders(ApiResponse& r) {
    // Everything the page needs comes from here: no script, style, image or
    // connection elsewhere, no framing by another site.
    r.headers.emplace_back("Content-Security-Policy",
                           "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                           "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    // Browsers then keep to the declared type instead of guessing one from the content.
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("Referrer-Policy", "no-referrer");
    r.headers.emplace_back("X-Frame-Options", "DENY");
}

ApiResponse ServeWebFile(const std::string& folder, std::string_view path, std::string_view ifNoneMatch) {
    if (folder.empty()) return NotFound();
    const std::string wanted = path == "/" ? std::string("/index.html") : std::string(path);
    if (!PlainPath(wanted)) return NotFound();
    const std::string_view type = WebContentType(wanted);
    if (type.empty()) return NotFound();
    // The real file must lie inside the real folder (a link may not lead out).
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::canonical(folder, ec);
    if (ec) return NotFound();
    // Joined as text: wanted starts with a slash, and the path operator / would take it as
    // absolute and drop the root.
    const std::filesystem::path file = std::filesystem::canonical(root.string() + wanted, ec);
    if (ec) return NotFound();
    // The added slash makes the comparison end at a whole folder name: with the root "/srv/web", a
    // file in "/srv/web-old" does not match.
    const std::string rootText = root.string() + "/", fileText = file.string();
    if (fileText.compare(0, rootText.size(), rootText) != 0) return NotFound();
    struct stat st {};
    if (stat(fileText.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxWebFileBytes)
        return NotFound();
    char tag[64];
    // Size and modification time in nanoseconds, both in hex: 1000 bytes changed at 2 s and 5 ns
    // give "3e8-77359405", the quotes being part of the tag.
    std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                      static_cast<unsigned long long>(st.st_mtim.tv_nsec));
    ApiResponse r;
    r.kind = "page";
    r.headers.emplace_back("Cache-Control", "no-cache");
    r.headers.emplace_back("ETag", tag);
    AddPageHeaders(r);
    // Only a single, identical tag matches; a header listing several gets the full file.
    if (!ifNoneMatch.empty() && ifNoneMatch == tag) {
        r.status = 304;
        r.contentType.clear();
        return r;
    }
    std::ifstream in(fileText, std::ios::binary);
    std::string body(size_t(st.st_size), '\0');
    // A file that has shrunk since stat gives a short read and thus a 404, not a body padded with
    // zeros.
    if (!in.read(body.data(), std::streamsize(body.size()))) return NotFound();
    r.contentType = std::string(type);
    r.body = std::move(body);
    return r;
}

}  // namespace jyt::http
