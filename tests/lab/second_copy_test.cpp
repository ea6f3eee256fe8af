// SPDX-License-Identifier: GPL-3.0-or-later
// A second copy of another user on the same machine (namespace): when the
// announce port or the TCP port cannot be had exclusively, it says so on
// standard error, exits 1 and sends nothing (no ARP probing starts).
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using namespace jyt::lab;

namespace {

const std::string kProgram = std::string(JYT_BINARY_DIR) + "/JytQoax";

// The leading env sets the variables for this one process, so the list can run as it is or behind
// another launcher such as setpriv. With home /x/second, the program's state goes below
// /x/second/state.
std::vector<std::string> Headless(const std::string& home) {
    return {"env", "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data",
            "XDG_STATE_HOME=" + home + "/state", kProgram, "--headless", "--interface", Lab::Interface()};
}

}  // namespace

// Each case builds a fresh lab, lets a holder take one port, then starts a second copy under
// another user id and checks its exit status, its message and its log.
TEST(SecondCopyLab, APortThatIsNotOursAloneStopsTheStartBeforeAnythingIsSent) {
    JYT_LAB_REQUIRE();
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "no JytQoax build (JYT_WITH_QT=OFF)";
    struct Case {
        const char* what;
        bool firstCopy;  // else a plain TCP listener on 28888 holds the port
        const char* says;
    };
    const Case cases[] = {
        {"another user's copy runs", true, "UDP port 44888 is in use"},
        {"another program has TCP 28888", false, "TCP port 28888 is in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lab lab({.devices = 1});
        ASSERT_TRUE(lab.ok()) << lab.error();
        const std::string first = lab.Dir() + "/first", second = lab.Dir() + "/second";
        for (const std::string& h : {first, second}) {
            std::filesystem::create_directories(h + "/run");
            std::filesystem::permissions(h + "/run", std::filesystem::perms::owner_all);
        }
        // The second copy runs as user 65534 and has to write below its home, so the folders
        // change owner once they exist; the first copy's stay as created.
        ASSERT_TRUE(lab.Run(lab.PcNs(), {"chown", "-R", "65534:65534", second}));
        // Without search permission on the lab's own folder, user 65534 could not reach its home
        // inside it.
        ASSERT_TRUE(lab.Run(lab.PcNs(), {"chmod", "755", lab.Dir()}));
        Process running;
        int holder = -1;
        if (c.firstCopy) {
            running = lab.Start(lab.PcNs(), Headless(first), "first");
            // The first copy must be up before the second starts, or the two would race for the
            // port.
            ASSERT_TRUE(WaitForLine(running.log, "headless on", 10s));
        } else {
            // A socket belongs to the network namespace it is created in, so this one has to be
            // made after entering the PC's.
            EnterNetns pc(lab.PcNs());
            holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in at{};
            // The zeroed address is the wildcard, so the listener holds 28888 on every local IPv4
            // address.
            at.sin_family = AF_INET;
            at.sin_port = htons(28888);
            ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
            ASSERT_EQ(listen(holder, 4), 0);
        }
        std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        for (const std::string& a : Headless(second)) argv.push_back(a);
        Process copy = lab.Start(lab.PcNs(), argv, "second");
        // An empty optional differs from 1 too, so only a real exit with status 1 passes.
        EXPECT_EQ(copy.Wait(10s), std::optional<int>(1));
        EXPECT_TRUE(WaitForLine(copy.log, std::vector<std::string>{c.says, "nothing is sent"}, 1s));
        // The copy has exited by now and adds no more lines, so a very short wait is enough.
        EXPECT_FALSE(WaitForLine(second + "/state/JYT/JytQoax/jytqoax.log", "ARP probing", 10ms))
            << "the second copy began to probe";
        if (c.firstCopy) {
            EXPECT_TRUE(running.Running()) << "the first copy goes on";
        }
        if (holder >= 0) close(holder);
    }
}
