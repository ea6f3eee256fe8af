// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "common/log.h"
#include "common/private_files.h"

namespace jyt {
namespace {
int g_fd = -1;
int g_error = 0;
}

std::string DefaultInstanceLockPath() {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/')
        return std::string(x) + "/JytQoax.lock";
    // No runtime directory: a folder of the user's own, never a shared one like
    // /tmp, where another user could create the file first and keep us out.
    std::string dir = DefaultLogDir();
    if (dir.empty() || !MakePrivateFolders(dir)) return {};
    return dir + "/JytQoax.lock";
}

bool AcquireInstanceLock(const std::string& path) {
    ReleaseInstanceLock();
    g_error = ENOENT;
    if (path.empty()) return false;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        g_error = errno;
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        g_error = errno == EINTR ? EWOULDBLOCK : errno;
        close(fd);
        return false;
    }
    g_fd = fd;
    g_error = 0;
    return true;
}

int InstanceLockError() { return g_error; }

void ReleaseInstanceLock() {
    if (g_fd >= 0) close(g_fd);
    g_fd = -1;
}

}  // namespace jyt
