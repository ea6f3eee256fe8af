// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/web_upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "common/private_files.h"
#include "control/handler.h"
#include "control/request.h"
#include "model/device_record.h"

namespace jyt::control {
namespace {
// Held through the whole of KeepAndInspectUpload, inspection and pruning included, because every
// upload is written to the same upload.part first.
std::mutex g_mutex;  // the folder, and one upload at a time
std::string g_folder;

constexpr std::string_view kPrefix = "web-image";

// web-image-<the first 16 hex digits of the bytes' SHA-256>.bin: a new
// upload never changes the bytes under a path an upgrade or the remembered
// image names.
std::string NameOf(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string name = std::string(kPrefix) + "-";
    // Eight bytes give 16 digits: a digest starting ab 01 gives "web-image-ab01...". The same
    // bytes always get the same name, so sending an image again replaces the file with identical
    // content.
    for (unsigned i = 0; i < 8; ++i) name += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
    return name + ".bin";
}

// Removes the uploads beyond the newest kKeptUploads, but never one that is
// the remembered image of a role.
void Prune(const std::string& dir, const std::string& kept) {
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::file_time_type, fs::path>> uploads;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        // Only names with both the prefix and the extension are candidates, so upload.part and
        // unrelated files in the folder are left alone.
        if (name.rfind(kPrefix, 0) != 0 || e.path().extension() != ".bin" || !e.is_regular_file(ec)) continue;
        uploads.emplace_back(e.last_write_time(ec), e.path());
    }
    // Newest first, so the count below uses up the places on recent files and reaches the old ones
    // last.
    std::sort(uploads.begin(), uploads.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const std::string rx = model::firmware::RememberedImage(model::Role::Receiver);
    const std::string tx = model::firmware::RememberedImage(model::Role::Transmitter);
    size_t young = 0;
    for (const auto& [when, path] : uploads) {
        const std::string p = path.string();
        if (p == kept || p == rx || p == tx) continue;
        // The file just kept was skipped above but takes one of the four places, so three others
        // stay: with five other uploads, young reaches 1, 2 and 3 for those that stay, and the
        // fourth and fifth are removed. Remembered images are skipped before the count and take no
        // place.
        if (++young < kKeptUploads) continue;  // the kept one counts among the newest
        fs::remove(path, ec);
    }
}
}  // namespace

void SetUploadFolder(std::string folder) {
    std::lock_guard lock(g_mutex);
    g_folder = std::move(folder);
}

nlohmann::json KeepAndInspectUpload(std::string_view bytes) {
    if (bytes.empty()) return ErrorReply(nullptr, "empty", "the upload is empty: choose an image file");
    std::lock_guard lock(g_mutex);
    const std::string dir = g_folder;
    if (dir.empty()) return ErrorReply(nullptr, "internal", "this program takes no uploads");
    if (!MakePrivateFolders(dir)) return ErrorReply(nullptr, "write-failed", "no folder for uploads: " + dir);
    const std::string name = NameOf(bytes);
    if (name.empty()) return ErrorReply(nullptr, "internal", "the upload could not be named");
    // The part file lies in the same folder as the final name, so the rename stays within one
    // filesystem and swaps the finished file in as one step.
    const std::string path = dir + "/" + name, part = dir + "/upload.part";
    const int fd = OpenPrivateFile(part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return ErrorReply(nullptr, "write-failed", "the upload could not be kept");
    size_t done = 0;
    // write may take fewer bytes than asked, so each round goes on from done. An error other than
    // EINTR, or a write of nothing, leaves done short, which the check after the loop catches.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // Synced before the rename, so the final name is not given to bytes that have yet to reach the
    // disk.
    const bool whole = done == bytes.size() && fsync(fd) == 0;
    close(fd);
    if (!whole || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        return ErrorReply(nullptr, "write-failed", "the upload could not be kept");
    }
    Session session;
    // The path goes through HandleLine as an ordinary request with a fresh session. Parsing is
    // told not to throw: an unreadable reply becomes a discarded value, fails is_object below and
    // ends as the "internal" error.
    nlohmann::json reply = nlohmann::json::parse(HandleLine(Dump({{"request", "inspect"}, {"image", path}}), session), nullptr, false);
    // Pruning waits for an accepted image, so a refused upload pushes no older one out.
    if (!reply.is_object() || !reply.value("ok", false)) std::remove(path.c_str());
    else Prune(dir, path);
    return reply.is_object() ? reply : ErrorReply(nullptr, "internal", "the image could not be inspected");
}

}  // namespace jyt::control
