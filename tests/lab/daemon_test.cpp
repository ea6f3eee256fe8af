// SPDX-License-Identifier: GPL-3.0-or-later
// jytqoaxd, the program without Qt, in a namespace lab of the test's own with
// simulated devices: it takes its settings from a file, tells a service
// manager when it serves and when it stops, loads no Qt library, and answers
// jytq on the user's socket and, as the system service does, on a socket
// shared with its group (found by jytq after the user's own).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/lab/jytq_run.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string kDaemon = std::string(JYT_BINARY_DIR) + "/jytqoaxd";

// The receiving end of systemd's readiness protocol (NOTIFY_SOCKET).
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~NotifySocket() {
        if (fd_ >= 0) close(fd_);
        unlink(path_.c_str());
    }
    bool ok() const { return fd_ >= 0; }
    // The next message that holds needle, within limit; empty when none came.
    std::string WaitFor(const std::string& needle, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) continue;
            std::string m(buf, size_t(n));
            seen_ += m + "\n";
            if (m.find(needle) != std::string::npos) return m;
        }
        return {};
    }
    const std::string& seen() const { return seen_; }

private:
    std::string path_;
    std::string seen_;
    int fd_ = -1;
};

int ConnectedCount(const Result& r) {
    const json d = json::parse(r.out, nullptr, false);
    int n = 0;
    if (d.is_object() && d["devices"].is_array())
        for (const json& x : d["devices"]) n += x.value("state", "") == "Connected";
    return n;
}

// The libraries mapped into a running process.
std::string Mapped(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    return std::string(std::istreambuf_iterator<char>(maps), {});
}

}  // namespace

TEST(DaemonLab, SettingsFileReadinessAndTheUserSocket) {
    JYT_LAB_REQUIRE();
    jyt::lab::Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string home = lab.Dir() + "/home";
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    // The interface comes from the file; its other line is replaced by the
    // command line's.
    const std::string conf = lab.Dir() + "/jytqoax.conf";
    std::ofstream(conf) << "# as /etc/jytqoax/jytqoax.conf\ninterface = " << jyt::lab::Lab::Interface()
                        << "\ncontrol-socket = /nonexistent/control.sock\n";
    NotifySocket notify(lab.Dir() + "/notify");
    ASSERT_TRUE(notify.ok());

    auto sim = lab.StartSimulator(1, {"--rx", "name=Left,count=2", "--tx", "name=Camera,mac=02:4a:59:00:01:01"});
    auto daemon = lab.Start(lab.PcNs(),
                            {"env", "NOTIFY_SOCKET=" + lab.Dir() + "/notify", "XDG_RUNTIME_DIR=" + home + "/run",
                             "XDG_DATA_HOME=" + home + "/data", "XDG_STATE_HOME=" + home + "/state", kDaemon,
                             "--config", conf, "--control-socket=" + home + "/run/JytQoax.control"},
                            "jytqoaxd");
    ASSERT_TRUE(jyt::lab::WaitForLine(daemon.log, std::string("headless on ") + jyt::lab::Lab::Interface(), 10s))
        << "jytqoaxd did not start";
    // Ready once the network side is up (after the start timer), with a status line.
    const std::string ready = notify.WaitFor("READY=1", 10s);
    ASSERT_NE(ready, "") << notify.seen();
    EXPECT_NE(ready.find(std::string("STATUS=Serving on ") + jyt::lab::Lab::Interface()), std::string::npos) << ready;

    // Qt is neither linked nor loaded.
    const std::string maps = Mapped(daemon.pid);
    ASSERT_NE(maps.find("jytqoaxd"), std::string::npos) << "not the daemon's process";
    EXPECT_EQ(maps.find("libQt"), std::string::npos);

    const std::string ns = lab.PcNs();
    int connected = 0;
    for (int i = 0; i < 100 && connected < 3; ++i) {
        connected = ConnectedCount(Jytq(ns, home, {"devices", "--json"}));
        if (connected < 3) std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(connected, 3) << "the simulated devices did not connect";
    Result r = Jytq(ns, home, {"route", "1", "3"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(jyt::lab::WaitForLine(sim.log, " 1 set 25 channel 3", 5s));
    r = Jytq(ns, home, {"status", "--json"});
    EXPECT_EQ(r.status, 0) << r.out;

    EXPECT_EQ(daemon.Stop(), 0);
    EXPECT_NE(notify.WaitFor("STOPPING=1", 2s), "") << notify.seen();
    EXPECT_FALSE(std::filesystem::exists(home + "/run/JytQoax.control"));
}

// A bad settings file stops it before anything starts, with exit code 2 and
// the file's line; the service manager reads why in the status.
TEST(DaemonLab, BadSettingsFileStopsTheStart) {
    JYT_LAB_REQUIRE();
    jyt::lab::Lab lab({.devices = 0});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string conf = lab.Dir() + "/bad.conf";
    std::ofstream(conf) << "interface = lab0\nlisten-on = 0.0.0.0\n";
    NotifySocket notify(lab.Dir() + "/notify");
    auto daemon = lab.Start(lab.PcNs(),
                            {"env", "NOTIFY_SOCKET=" + lab.Dir() + "/notify", "HOME=" + lab.Dir(), kDaemon,
                             "--config", conf},
                            "jytqoaxd");
    EXPECT_EQ(daemon.Wait(5s), std::optional<int>(2));
    EXPECT_TRUE(jyt::lab::WaitForLine(daemon.log, conf + ":2: unknown setting listen-on", 1s));
    EXPECT_NE(notify.WaitFor("STATUS=Bad usage", 2s), "") << notify.seen();
}

// As the system service runs it: its own user and group, the socket in a
// runtime folder of its own at the system path (here in a mount namespace of
// the test's, so /run stays untouched). A member of the group reaches it,
// also without naming the socket; anyone else is refused and told why, and
// keeps the store commands on their own store.
TEST(DaemonLab, SystemSocketForTheGroup) {
    JYT_LAB_REQUIRE();
    jyt::lab::Lab lab({.devices = 1});
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string home = lab.Dir() + "/service";  // /var/lib/jytqoax of the service
    std::filesystem::create_directories(home);
    const std::string operatorHome = lab.Dir() + "/operator";  // a user without a program of its own
    std::filesystem::create_directories(operatorHome + "/run");
    std::filesystem::permissions(lab.Dir(), std::filesystem::perms::all);
    ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((operatorHome + "/run").c_str(), 65533, 65533), 0);
    ASSERT_EQ(chown(operatorHome.c_str(), 65533, 65533), 0);

    auto sim = lab.StartSimulator(1, {"--rx", "name=Left"});
    const std::string socket = "/run/jytqoax/control.sock";
    const std::string script =
        "mount -t tmpfs -o mode=0755 jyttmp /run && mkdir -m 0750 /run/jytqoax && chown 65534:65534 /run/jytqoax && "
        "exec setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin HOME=" + home +
        " XDG_RUNTIME_DIR=/run/jytqoax XDG_DATA_HOME=" + home + " XDG_STATE_HOME=" + home + " " + kDaemon +
        " --interface " + jyt::lab::Lab::Interface() + " --control-socket " + socket;
    auto daemon = lab.Start(lab.PcNs(), {"unshare", "--mount", "--propagation", "private", "sh", "-c", script},
                            "jytqoaxd");
    ASSERT_TRUE(jyt::lab::WaitForLine(daemon.log, "control socket " + socket, 10s)) << "jytqoaxd did not start";

    // jytq as user 65533, in the daemon's mount namespace (the socket is a
    // file: no network namespace needed).
    auto jytq = [&](const std::string& groups, const std::vector<std::string>& args) {
        std::vector<std::string> all{"nsenter", "--mount=/proc/" + std::to_string(daemon.pid) + "/ns/mnt",
                                     "setpriv", "--reuid=65533", "--regid=65533", groups, "env", "-i",
                                     "PATH=/usr/bin:/bin", "HOME=" + operatorHome,
                                     "XDG_RUNTIME_DIR=" + operatorHome + "/run", kJytq};
        all.insert(all.end(), args.begin(), args.end());
        std::string out;
        const int status = jyt::lab::RunBounded(all, &out, 20s);
        return Result{status, out};
    };
    const std::string member = "--groups=65534", outsider = "--clear-groups";
    struct Case {
        const char* who;
        std::string groups;
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {"a member, the socket found after the user's own", member, {"status"}, 0, "headless"},
        {"a member, --system", member, {"--system", "status"}, 0, "headless"},
        {"a member, the socket named", member, {"--socket", socket, "status"}, 0, "headless"},
        {"not a member, --system", outsider, {"--system", "status"}, 1, "sudo adduser $USER jytqoax"},
        {"not a member, told the service runs", outsider, {"status"}, 1, "the system service runs, but its socket"},
        // What works without a program works on the user's own store.
        {"not a member, on the own store", outsider, {"walls"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        const Result r = jytq(c.groups, c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // The socket is the group's, not the world's.
    std::string mode;
    jyt::lab::RunBounded({"nsenter", "--mount=/proc/" + std::to_string(daemon.pid) + "/ns/mnt", "stat", "-c",
                          "%a %u:%g", socket},
                         &mode, 5s);
    EXPECT_EQ(mode, "660 65534:65534\n");
    // The member's jytq drives the devices too.
    bool found = false;
    for (int i = 0; i < 50 && !found; ++i) {
        found = jytq(member, {"devices"}).out.find("Left") != std::string::npos;
        if (!found) std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(found) << "the simulated receiver is not listed through the system socket";
    EXPECT_EQ(daemon.Stop(), 0);
}
