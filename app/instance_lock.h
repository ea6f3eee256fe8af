// SPDX-License-Identifier: GPL-3.0-or-later
// Single instance: a lock file in the user's runtime directory, held with
// flock(2) for the whole run. The kernel releases it when the process ends in
// any way, so a crashed copy never leaves it stuck.
#pragma once

#include <string>

namespace jyt {

// $XDG_RUNTIME_DIR/JytQoax.lock, or without a runtime directory the lock file
// in the user's state folder ($XDG_STATE_HOME/JYT/JytQoax).
std::string DefaultInstanceLockPath();

// Takes the lock; returns false when another running copy holds it (or the file
// cannot be opened). The lock stays held until the process ends or Release().
bool AcquireInstanceLock(const std::string& path);
// Why the last AcquireInstanceLock failed: EWOULDBLOCK when another copy holds
// the lock, else the errno of opening the file (ENOENT: its folder is missing).
int InstanceLockError();
void ReleaseInstanceLock();

}  // namespace jyt
