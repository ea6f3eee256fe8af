// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/install_paths.h"

#include <unistd.h>

#include <filesystem>

#include "common/texts.h"

// Paths from the installed executable's folder to the program's data and helper
// folders, set by the build from the install layout.
#ifndef JYT_BIN_TO_DATA
#define JYT_BIN_TO_DATA "../share/jytqoax"
#endif
#ifndef JYT_BIN_TO_LIBEXEC
#define JYT_BIN_TO_LIBEXEC "../libexec/jytqoax"
#endif
#ifndef JYT_HELPER_GROUP
#define JYT_HELPER_GROUP "jytqoax"
#endif

namespace jyt {
namespace {

// Looks for each shipped file beside the executable first, then at the installed place, found by
// joining the folder with a relative path and folding the "..": with the default layout /usr/bin
// leads to /usr/share/jytqoax/English.ini. The searches for the text file and the web folder fall
// back to the path beside the executable, while the helper searches return an empty string. A
// lookup that fails counts as absent, since the error_code overloads do not throw.
bool IsFile(const std::string& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

// Works on the text alone: the path need not exist, and symlinks are not resolved.
std::string Normal(const std::string& p) { return std::filesystem::path(p).lexically_normal().string(); }

}  // namespace

std::string FindTextFile(const std::string& exeFolder) {
    const std::string beside = exeFolder + "/English.ini";
    if (IsFile(beside)) return beside;
    const std::string installed = Normal(exeFolder + "/" JYT_BIN_TO_DATA "/English.ini");
    return IsFile(installed) ? installed : beside;
}

std::string FindWebFolder(const std::string& exeFolder) {
    const std::string beside = exeFolder + "/web";
    std::error_code ec;
    if (std::filesystem::is_directory(beside, ec)) return beside;
    const std::string installed = Normal(exeFolder + "/" JYT_BIN_TO_DATA "/web");
    return std::filesystem::is_directory(installed, ec) ? installed : beside;
}

std::string FindArpHelper(const std::string& exeFolder) {
    // A helper that exists but may not be run is passed over, so the installed one still gets its
    // turn.
    for (const std::string& p : {exeFolder + "/jyt-arp-helper",
                                 Normal(exeFolder + "/" JYT_BIN_TO_LIBEXEC "/jyt-arp-helper")})
        if (IsFile(p) && access(p.c_str(), X_OK) == 0) return p;
    return {};
}

std::string FindDeniedArpHelper(const std::string& exeFolder) {
    // A runnable helper in either place means nothing is denied. Past this line, an installed file
    // that exists is one this user could not execute.
    if (!FindArpHelper(exeFolder).empty()) return {};
    const std::string installed = Normal(exeFolder + "/" JYT_BIN_TO_LIBEXEC "/jyt-arp-helper");
    return IsFile(installed) ? installed : std::string();
}

std::string ArpHelperGroup() { return JYT_HELPER_GROUP; }

std::string RawProbingHint() {
    return "for raw ARP probing join the group " + ArpHelperGroup() + " (sudo adduser $USER " +
           ArpHelperGroup() + ") and log in again";
}


}  // namespace jyt
