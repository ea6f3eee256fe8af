// SPDX-License-Identifier: GPL-3.0-or-later
// The lab leaves nothing behind: not after a crash, not after a kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/lab/lab.h"

using namespace jyt::lab;

namespace {

// Makes a lab in a child process, reports its prefix, then ends as told.
std::string LabInChild(int endSignal, pid_t* child) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid_t p = fork();
    if (p == 0) {
        close(fds[0]);
        Lab lab({.devices = 2});
        std::string prefix = lab.ok() ? lab.Prefix() : "";
        prefix += "\n";
        if (write(fds[1], prefix.data(), prefix.size()) < 0) _exit(2);
        if (endSignal == SIGKILL) pause();  // the parent kills it
        raise(endSignal);
        _exit(3);
    }
    close(fds[1]);
    std::string prefix;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') prefix += c;
    close(fds[0]);
    *child = p;
    return prefix;
}

TEST(LabFixture, RemovesItsNamespacesAfterACrashAndAfterAKill) {
    JYT_LAB_REQUIRE();
    pid_t child = -1;
    std::string crashed = LabInChild(SIGSEGV, &child);
    ASSERT_FALSE(crashed.empty());
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
    EXPECT_TRUE(NamespacesWithPrefix(crashed + "-").empty());

    std::string killed = LabInChild(SIGKILL, &child);
    ASSERT_FALSE(killed.empty());
    EXPECT_EQ(NamespacesWithPrefix(killed + "-").size(), 4u);  // br, pc, d1, d2
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    RemoveStaleLabs();
    EXPECT_TRUE(NamespacesWithPrefix(killed + "-").empty());
}

}  // namespace
