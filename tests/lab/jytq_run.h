// SPDX-License-Identifier: GPL-3.0-or-later
// Runs jytq inside a lab namespace with a program's data, state and runtime
// folders under home, bounded in time (60 s).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kJytq = std::string(JYT_BINARY_DIR) + "/jytq";

struct Result {
    int status = -1;
    std::string out;
};

// The program's data, state and runtime folders under home (the runtime one
// made, private), as the words that start a command with them.
inline std::vector<std::string> ProgramHome(const std::string& home) {
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    return {"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
            "XDG_STATE_HOME=" + home + "/state"};
}

// Runs jytq in the namespace with the program's folders; at most 60 s.
Result Jytq(const std::string& ns, const std::string& home, const std::vector<std::string>& args) {
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        std::vector<std::string> all{"ip", "netns", "exec", ns, "env", "XDG_RUNTIME_DIR=" + home + "/run",
                                     "XDG_DATA_HOME=" + home + "/data", "XDG_STATE_HOME=" + home + "/state", kJytq};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("ip", argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    Result r;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[4096];
    for (;;) {
        pollfd p{pipefd[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            ssize_t n = read(pipefd[0], buf, sizeof buf);
            if (n <= 0) break;
            r.out.append(buf, size_t(n));
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace
