// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/instance_lock.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/core/temp_store.h"

// Holds the instance lock in a forked child while the parent tries for it, then kills the child
// and tries again. The second test makes opening fail and tells that from a held lock by the error
// code InstanceLockError reports for the latest attempt.
TEST(InstanceLock, SecondCopyIsRefusedAndACrashedCopyLeavesNoLock) {
    TempDir dir;
    std::string path = dir.path + "/JytQoax.lock";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (!jyt::AcquireInstanceLock(path)) _exit(1);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c;
    // Blocks until the child has the lock, so the refusal below cannot race with the fork.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_FALSE(jyt::AcquireInstanceLock(path));  // the first copy runs
    EXPECT_EQ(jyt::InstanceLockError(), EWOULDBLOCK);
    // SIGKILL cannot be caught, so the child releases nothing itself.
    kill(pid, SIGKILL);                              // ... and crashes
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(jyt::AcquireInstanceLock(path));   // not stuck
    jyt::ReleaseInstanceLock();
    close(ready[0]);
    close(ready[1]);
}

// A lock file that cannot be opened is not another copy: callers say why.
TEST(InstanceLock, AFileThatCannotBeOpenedIsToldApartFromAHeldLock) {
    TempDir dir;
    EXPECT_FALSE(jyt::AcquireInstanceLock(dir.path + "/missing/JytQoax.lock"));
    EXPECT_EQ(jyt::InstanceLockError(), ENOENT);
    EXPECT_FALSE(jyt::AcquireInstanceLock(""));
    EXPECT_NE(jyt::InstanceLockError(), EWOULDBLOCK);
    EXPECT_TRUE(jyt::AcquireInstanceLock(dir.path + "/JytQoax.lock"));
    // Success clears the code the failed attempts left.
    EXPECT_EQ(jyt::InstanceLockError(), 0);
    jyt::ReleaseInstanceLock();
}
