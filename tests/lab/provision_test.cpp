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
