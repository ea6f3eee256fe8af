// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/private_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace jyt {

// Finds the user's home and creates or opens folders and files with owner-only modes.
// MakePrivateFolders and OpenPrivateFile open first, then check and tighten through the
// descriptor, so the checks concern the very object opened even if the path is changed meanwhile.
// PrivateFoldersProblem asks HomeFolder only when the environment does not already place both the
// data and the state folder.
std::string HomeFolder() {
    if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
    std::vector<char> buf(16384);
    passwd entry{}, *found = nullptr;
    // A user without an entry gives a return of 0 with found null, so both are tested. pw_dir
    // points into buf, and the return copies it out.
    if (getpwuid_r(geteuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

bool MakePrivateFolders(const std::string& given, bool tighten) {
    if (given.empty()) return false;
    std::error_code ec;
    const std::string dir = given[0] == '/' ? given : std::filesystem::absolute(given, ec).string();
    if (ec || dir.empty()) return false;
    // Each missing component from the top, 0700 as mkdir makes it.
    for (size_t at = 1; at <= dir.size(); ++at) {
        // Cuts at each slash and at the end: /a/b makes /a, then /a/b.
        if (at != dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        // EEXIST also covers a plain file of that name; for the last component the open with
        // O_DIRECTORY below turns that into a failure.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    // A folder of another user keeps its mode and still counts as success.
    if (ok && tighten && st.st_uid == geteuid() && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

int OpenPrivateFile(const std::string& path, int flags) {
    // Non-blocking until checked: a FIFO put in the file's place would stall the open.
    const int fd = ::open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        ::close(fd);
        // Set after the close, which may change errno itself.
        errno = EPERM;
        return -1;
    }
    if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    // Gives back blocking mode, unless the caller asked for O_NONBLOCK.
    if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string PrivateFoldersProblem() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v == '/';
    };
    // With only one of the two set, the other folder still needs a home.
    if (set("XDG_DATA_HOME") && set("XDG_STATE_HOME")) return {};
    if (!HomeFolder().empty()) return {};
    return "no home folder (HOME is not set and the password database names none for this user); JytQoax "
           "keeps its store, log and lock only in folders of the user's own, never in a shared one such as /tmp";
}

}  // namespace jyt
