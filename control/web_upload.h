// SPDX-License-Identifier: GPL-3.0-or-later
// A firmware image sent by the web page: kept as a private file beside the
// store, named after its bytes (so a later upload never changes an image an
// upgrade or the remembered image names), then checked as `inspect` checks a
// path, so the page gets the same verdict as `jytq firmware inspect` before
// anything is sent to a device. The newest kKeptUploads uploads and the
// remembered images are kept; older uploads are removed.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace jyt::control {

inline constexpr size_t kMaxUploadBytes = 64u << 20;
inline constexpr size_t kKeptUploads = 4;

// The folder of uploads (the program sets it beside its store at start);
// empty: uploads are refused.
void SetUploadFolder(std::string folder);

// Keeps the bytes and inspects them: the inspect reply (with "image", the
// kept file's path, to upgrade with) or its refusal; a refused image is not
// kept.
nlohmann::json KeepAndInspectUpload(std::string_view bytes);

}  // namespace jyt::control
