// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a start of the window asks for the interface, and what the
// remembered choice survives.
#include <gtest/gtest.h>

#include "app/interface_choice.h"
#include "model/device_record.h"
#include "model/interface_choice.h"
#include "store/store.h"
#include "temp_store.h"

namespace {

using jyt::net::Adapter;

// Checks how a start picks its network interface from the adapters present and the description
// remembered from before, then how that description is kept in the store. The first test is a
// table run through DecideStartInterface, with adapters built here whose defaults make them
// usable. The second writes the choice, purges stale records and reads it back.
Adapter Make(const char* description, int type = jyt::net::kAdapterEthernet, uint32_t address = 0x0100000a) {
    Adapter a;
    a.description = a.name = description;
    a.type = type;
    a.address = address;
    return a;
}

TEST(InterfaceChoice, WhenAStartAsks) {
    // An address of 0 rules an adapter out as an automatic replacement, yet it still matches when
    // its own description is remembered.
    const Adapter eth0 = Make("eth0"), eth1 = Make("eth1"), bare = Make("eth2", jyt::net::kAdapterEthernet, 0),
                  bridge = Make("br0", jyt::net::kAdapterBridge);
    const std::optional<std::string> first;
    struct Case {
        const char* what;
        std::vector<Adapter> adapters;
        std::optional<std::string> remembered;
        bool ask;
        const char* name;
    };
    // With "wlan9" gone, {eth0, bare, bridge} leaves only eth0 usable, so it is taken without
    // asking. Two usable adapters force the question, while none gives an empty name and no
    // question.
    const Case cases[] = {
        {"first start, one interface", {eth0}, first, true, ""},
        {"first start, none", {}, first, true, ""},
        {"remembered among several", {eth0, eth1}, "eth1", false, "eth1"},
        {"remembered without its address yet", {eth0, bare}, "eth2", false, "eth2"},
        {"remembered is now a bridge's name: not present", {eth0, eth1, Make("x", jyt::net::kAdapterBridge)},
         "x", true, ""},
        {"remembered gone, one usable", {eth0, bare, bridge}, "wlan9", false, "eth0"},
        {"remembered gone, none usable", {bare, bridge}, "wlan9", false, ""},
        {"remembered gone, two usable", {eth0, eth1}, "wlan9", true, ""},
        {"descriptions compare exactly", {eth0, eth1}, "ETH0", true, ""},
    };
    for (const Case& c : cases) {
        const jyt::StartInterface s = jyt::DecideStartInterface(c.adapters, c.remembered);
        EXPECT_EQ(s.ask, c.ask) << c.what;
        EXPECT_EQ(s.name, c.name) << c.what;
    }
}

TEST(InterfaceChoice, TheRememberedChoiceOutlivesThePurge) {
    TempStore store;
    EXPECT_EQ(jyt::model::RememberedInterface(), std::nullopt);
    ASSERT_TRUE(jyt::model::RememberInterface("eth0 (Acme GbE Controller)"));
    jyt::store::WriteDword("", 1193046, "State", 2);  // a device record of the last run
    jyt::model::PurgeStaleRecords();
    // Shows that the purge really removed something, so the choice surviving below is not the
    // result of a purge that did nothing.
    EXPECT_FALSE(jyt::store::KeyExists("1193046"));
    EXPECT_EQ(jyt::model::RememberedInterface(), "eth0 (Acme GbE Controller)");
    // An empty text is no choice: the next start asks again.
    jyt::store::SetString("", "Interface", "");
    EXPECT_EQ(jyt::model::RememberedInterface(), std::nullopt);
}

}  // namespace
