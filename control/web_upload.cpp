// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/web_upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/private_files.h"
#include "control/handler.h"
#include "control/request.h"
#include <mutex>

namespace jyt::control {
namespace {
std::mutex g_mutex;  // the folder, and one upload at a time into its one file
std::string g_folder;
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
    const std::string path = dir + "/web-image.bin", part = path + ".part";
    const int fd = OpenPrivateFile(part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return ErrorReply(nullptr, "write-failed", "the upload could not be kept");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    const bool whole = done == bytes.size() && fsync(fd) == 0;
    close(fd);
    if (!whole || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        return ErrorReply(nullptr, "write-failed", "the upload could not be kept");
    }
    Session session;
    nlohmann::json reply = nlohmann::json::parse(HandleLine(Dump({{"request", "inspect"}, {"image", path}}), session), nullptr, false);
    if (!reply.is_object() || !reply.value("ok", false)) std::remove(path.c_str());
    return reply.is_object() ? reply : ErrorReply(nullptr, "internal", "the image could not be inspected");
}

}  // namespace jyt::control
