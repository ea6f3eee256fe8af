// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own folders and files: private to the user from their creation.
//
// Folders are made 0700 and files 0600 by the call that creates them (no
// process-wide umask change, which would race the other threads), files are
// opened without following a symlink, and what is opened is checked on the
// descriptor: a plain file (a folder) owned by this user.
#pragma once

#include <string>

namespace jyt {

// The user's home: HOME when it is an absolute path, else the home of the
// password database's entry for this user; empty when neither is known.
std::string HomeFolder();

// Creates the missing folders of dir (an absolute path), each 0700. With
// tighten, the last one, when it is this user's, is made 0700 if it was wider
// (for the program's own folders, made wider by an earlier version). False
// when dir is not a folder (a symlink to one neither) or cannot be made.
bool MakePrivateFolders(const std::string& dir, bool tighten = false);

// Opens (creating it 0600 when missing) a file of ours without following a
// symlink: flags as for open(2), O_CREAT, O_NOFOLLOW and O_CLOEXEC added. A
// file that is not a plain file of this user is refused (-1, errno EPERM); a
// wider mode is made 0600. Returns the descriptor or -1.
int OpenPrivateFile(const std::string& path, int flags);

// The start-up check: empty when the data, state and runtime folders have a
// place of the user's own, else why not (no home folder to put them in; the
// program never falls back to a shared folder such as /tmp).
std::string PrivateFoldersProblem();

}  // namespace jyt
