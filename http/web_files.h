// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's files, served at / by the network API's listener from one
// folder (common/install_paths.h finds it). Only plain file names of a known
// type below that folder are served: no "..", no hidden files, no symbolic
// link leading out, nothing over kMaxWebFileBytes. Every answer carries an
// ETag so a browser asks again cheaply (no-cache), and the security headers
// that keep the page to its own origin.
#pragma once

#include <string>
#include <string_view>

#include "http/router.h"

namespace jyt::http {

inline constexpr size_t kMaxWebFileBytes = 1u << 20;
inline constexpr size_t kMaxWebPathBytes = 256;

// The folder served; set once at start (an empty one serves nothing).
void SetWebFolder(std::string folder);
std::string WebFolder();

// The content type of a file name by its extension; empty when not served.
std::string_view WebContentType(std::string_view name);

// The answer to GET path (without its query): the file, 304 when ifNoneMatch
// is its ETag, 404 for anything not served.
ApiResponse ServeWebFile(const std::string& folder, std::string_view path, std::string_view ifNoneMatch);

// The headers every page answer carries (also the API's sign-in answers).
void AddPageHeaders(ApiResponse& r);

}  // namespace jyt::http
