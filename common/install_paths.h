// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program finds the files it ships with.
//
// In the build folder they lie next to the executable; once installed they sit
// in the system's folders relative to it (bin/../share/jytqoax/English.ini,
// bin/../libexec/jytqoax/jyt-arp-helper), so an installed tree works wherever
// it was unpacked. The file next to the executable wins when both exist.
#pragma once

#include <string>

namespace jyt {

// The UI text file: exeFolder/English.ini, else the installed one; when neither
// exists, the one next to the executable (a missing text file is not an error).
std::string FindTextFile(const std::string& exeFolder);

// The web page's folder: exeFolder/web, else the installed share/jytqoax/web;
// when neither is a folder, the one next to the executable (the listener then
// answers 404 for the page and serves the API as before).
std::string FindWebFolder(const std::string& exeFolder);

// The ARP helper: exeFolder/jyt-arp-helper, else the installed one; empty when
// neither is an executable file (the program then probes without it).
std::string FindArpHelper(const std::string& exeFolder);

// The installed ARP helper when it is there but not this user's to run (the
// package gives it to the members of the group ArpHelperGroup()); else empty.
std::string FindDeniedArpHelper(const std::string& exeFolder);

// The system group whose members may run the installed ARP helper.
std::string ArpHelperGroup();

// What a user outside that group does to get raw ARP probing.
std::string RawProbingHint();

}  // namespace jyt
