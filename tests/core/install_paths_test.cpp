// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/install_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/core/temp_store.h"

namespace {

// An install tree: PREFIX/bin with the program's data and helper folders
// beside it, in the layout the build installs.
struct Tree {
    TempDir dir;
    std::string bin = dir.path + "/usr/bin";
    std::string data = dir.path + "/usr/share/jytqoax";
    std::string libexec = dir.path + "/usr/libexec/jytqoax";
    Tree() {
        for (const auto& d : {bin, data, libexec}) std::filesystem::create_directories(d);
    }
    static std::string Put(const std::string& path, mode_t mode = 0644) {
        std::ofstream(path) << "x";
        chmod(path.c_str(), mode);
        return path;
    }
};

}  // namespace

TEST(InstallPaths, TextFileBesideTheProgramWinsThenTheInstalledOne) {
    Tree t;
    // Neither: the file beside the program (a missing text file is no error).
    EXPECT_EQ(jyt::FindTextFile(t.bin), t.bin + "/English.ini");
    const std::string installed = Tree::Put(t.data + "/English.ini");
    EXPECT_EQ(jyt::FindTextFile(t.bin), installed);
    // A folder of that name beside the program does not count as the file.
    std::filesystem::create_directory(t.bin + "/English.ini");
    EXPECT_EQ(jyt::FindTextFile(t.bin), installed);
    std::filesystem::remove(t.bin + "/English.ini");
    const std::string beside = Tree::Put(t.bin + "/English.ini");
    EXPECT_EQ(jyt::FindTextFile(t.bin), beside);
}

TEST(InstallPaths, HelperMustBeAnExecutableFile) {
    Tree t;
    EXPECT_EQ(jyt::FindArpHelper(t.bin), "");
    Tree::Put(t.libexec + "/jyt-arp-helper", 0644);  // not executable: ignored
    EXPECT_EQ(jyt::FindArpHelper(t.bin), "");
    const std::string installed = Tree::Put(t.libexec + "/jyt-arp-helper", 0755);
    EXPECT_EQ(jyt::FindArpHelper(t.bin), installed);
    const std::string beside = Tree::Put(t.bin + "/jyt-arp-helper", 0755);
    EXPECT_EQ(jyt::FindArpHelper(t.bin), beside);
}

TEST(InstallPaths, InstalledHelperThatThisUserMayNotRunIsNamedWithTheWayToIt) {
    Tree t;
    EXPECT_EQ(jyt::FindDeniedArpHelper(t.bin), "");  // none installed: nothing to tell
    // Mode 0644 stands for 0754 of another group: not runnable, also not by root.
    const std::string installed = Tree::Put(t.libexec + "/jyt-arp-helper", 0644);
    EXPECT_EQ(jyt::FindDeniedArpHelper(t.bin), installed);
    Tree::Put(installed, 0755);
    EXPECT_EQ(jyt::FindDeniedArpHelper(t.bin), "");
    EXPECT_EQ(jyt::ArpHelperGroup(), "jytqoax");
    EXPECT_NE(jyt::RawProbingHint().find("sudo adduser $USER jytqoax"), std::string::npos);
}

TEST(InstallPaths, WebFolderBesideTheProgramWinsThenTheInstalledOne) {
    Tree t;
    EXPECT_EQ(jyt::FindWebFolder(t.bin), t.bin + "/web");
    // A file of that name is no folder of pages.
    Tree::Put(t.data + "/web");
    EXPECT_EQ(jyt::FindWebFolder(t.bin), t.bin + "/web");
    std::filesystem::remove(t.data + "/web");
    std::filesystem::create_directory(t.data + "/web");
    EXPECT_EQ(jyt::FindWebFolder(t.bin), t.data + "/web");
    std::filesystem::create_directory(t.bin + "/web");
    EXPECT_EQ(jyt::FindWebFolder(t.bin), t.bin + "/web");
}
