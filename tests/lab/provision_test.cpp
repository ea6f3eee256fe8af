// SPDX-License-Identifier: GPL-3.0-or-later
// Discovery, probing and the connection server provisioning simulated
// extenders, in a namespace lab of the test's own.
#include <gtest/gtest.h>

#include "provision_lab.h"

namespace {
bool HaveNetns() { return geteuid() == 0 && std::system("ip netns list >/dev/null 2>&1") == 0; }
}  // namespace

TEST(Provision, SimulatedDevicesAreGivenTheirOwnAddressesAndConnect) {
    if (!HaveNetns()) GTEST_SKIP() << "needs root and ip netns";
    jyt::lab::ProvisionLab lab("t");
    ASSERT_TRUE(lab.ok);
    constexpr int kDevices = 12;
    ASSERT_TRUE(lab.StartSimulator(kDevices, 30));
    jyt::lab::PcResult r;
    ASSERT_TRUE(jyt::lab::RunPcSide(lab, kDevices, 15000, &r));
    EXPECT_EQ(r.connected, kDevices);
    EXPECT_EQ(r.distinctAddresses, kDevices) << "every device its own address";
    EXPECT_FALSE(r.badAddress);
    EXPECT_TRUE(r.raw) << "as root the ARP helper works";
}

// What the interface dialog lists: Ethernet interfaces only (a bridge, a tun
// device and loopback are left out), each with its first IPv4 address and its
// first default gateway; the chosen one's values become the local address.
TEST(Provision, AdapterListAndLocalAddress) {
    if (!HaveNetns()) GTEST_SKIP() << "needs root and ip netns";
    jyt::lab::ProvisionLab lab("a");
    ASSERT_TRUE(lab.ok);
    const std::string n = "ip -n " + lab.pc + " ";
    ASSERT_EQ(jyt::lab::Sh(n + "addr add 10.77.0.9/24 dev lab0"), 0);  // a second address: the first one counts
    ASSERT_EQ(jyt::lab::Sh(n + "route add default via 10.77.0.254"), 0);
    ASSERT_EQ(jyt::lab::Sh(n + "link add br9 type bridge && " + n + "tuntap add tun9 mode tun"), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        char out[256] = {};
        if (jyt::lab::EnterNamespace(lab.pc)) {
            auto list = jyt::net::EnumerateAdapters();
            std::string r;
            for (const auto& a : list) r += a.description + ";";
            jyt::net::SetInterfaceName("lab0");
            jyt::net::ReadLocalAddress();
            std::snprintf(out, sizeof out, "%s %08x %08x %d", r.c_str(), jyt::net::g_localAddress.load(),
                          jyt::net::g_defaultGateway.load(), jyt::net::LocalInterfaceIndex() > 0);
        }
        (void)!write(fds[1], out, sizeof out);
        _exit(0);
    }
    close(fds[1]);
    char got[256] = {};
    ASSERT_EQ(read(fds[0], got, sizeof got), ssize_t(sizeof got));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    EXPECT_STREQ(got, "lab0; 01004d0a fe004d0a 1");
}
