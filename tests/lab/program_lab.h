// SPDX-License-Identifier: GPL-3.0-or-later
// The real program (offscreen, raw ARP through its helper) in the PC namespace
// of a provisioning lab, with its own data, state and runtime folders, and
// what /proc tells about it. Needs root, as the lab does.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/lab/provision_lab.h"

namespace jyt::lab {

struct ProcessFigures {
    double mainCpuMs = 0;  // the GUI thread's CPU time so far
    long rssKiB = 0;
    int threads = 0;
    int fds = 0;
};

inline ProcessFigures ReadFigures(pid_t pid) {
    ProcessFigures f;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) f.rssKiB = std::atol(line.c_str() + 6);
        if (line.rfind("Threads:", 0) == 0) f.threads = std::atoi(line.c_str() + 8);
    }
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), {});
        size_t close = all.rfind(')');
        if (close != std::string::npos) {
            std::istringstream rest(all.substr(close + 2));
            std::string field;
            long utime = 0, stime = 0;
            for (int i = 3; i <= 15 && rest >> field; ++i) {
                if (i == 14) utime = std::atol(field.c_str());
                if (i == 15) stime = std::atol(field.c_str());
            }
            f.mainCpuMs = double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
        }
    }
    if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++f.fds;
        closedir(d);
    }
    return f;
}

// Counts the lines of a growing log file that contain a text, reading only
// what was added since the last call.
struct LineCounter {
    std::string path, needle;
    long offset = 0;
    std::string partial;
    int count = 0;
    int Poll() {
        std::FILE* f = std::fopen(path.c_str(), "r");
        if (!f) return count;
        std::fseek(f, offset, SEEK_SET);
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            offset += long(n);
            partial.append(buf, n);
        }
        std::fclose(f);
        size_t at = 0, nl;
        while ((nl = partial.find('\n', at)) != std::string::npos) {
            if (partial.compare(at, nl - at, needle) == 0 || partial.substr(at, nl - at).find(needle) != std::string::npos)
                ++count;
            at = nl + 1;
        }
        partial.erase(0, at);
        return count;
    }
};

struct RunningProgram {
    pid_t pid = -1;
    std::string home;
    std::chrono::steady_clock::time_point started;

    // Starts JytQoax (or program, a file of the build folder) with args in
    // the lab's PC namespace.
    bool Start(const ProvisionLab& lab, const std::vector<std::string>& args = {},
               const std::string& program = "JytQoax") {
        home = lab.dir + "/home";
        std::filesystem::create_directories(home);
        // JYT_PROGRAM: another build of the window program to measure (an earlier one, say).
        const char* other = std::getenv("JYT_PROGRAM");
        const std::string exe = other && *other && program == "JytQoax" ? other
                                                                         : std::string(JYT_BINARY_DIR) + "/" + program;
        if (access(exe.c_str(), X_OK) != 0) return false;
        started = std::chrono::steady_clock::now();
        pid = fork();
        if (pid == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<std::string> all{"ip", "netns", "exec", lab.pc, exe};
            all.insert(all.end(), args.begin(), args.end());
            // The lab's interface by name: a fresh home would otherwise ask
            // for it in the interface dialog (an earlier build is started as it was).
            const bool named = std::find(args.begin(), args.end(), "--interface") != args.end();
            if (!named && !(other && *other && program == "JytQoax")) {
                all.push_back("--interface");
                all.push_back("lab0");
            }
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("ip", argv.data());
            _exit(127);
        }
        return pid > 0;
    }
    std::string LogPath() const { return home + "/state/JYT/JytQoax/jytqoax.log"; }
    bool Running() { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
    void Stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);  // our own child, by its id
        for (int i = 0; i < 250; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~RunningProgram() { Stop(); }
};

}  // namespace jyt::lab
