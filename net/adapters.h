// SPDX-License-Identifier: GPL-3.0-or-later
// Network adapters and the chosen interface.
//
// The adapters considered are Ethernet and IEEE 802.11 interfaces (not loopback,
// not tunnels or bridges without a device). An adapter is identified by its
// description text: the interface name, followed by the device's model in
// parentheses where the system knows it (for example "eth0 (Acme GbE Controller)").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jyt::net {

// The interface type, in the interface-type numbers of network management:
// only the first two are considered for devices.
enum AdapterType : int {
    kAdapterEthernet = 6,
    kAdapterWireless = 71,
    kAdapterTunnel = 131,
    kAdapterBond = 161,
    kAdapterBridge = 209,
    kAdapterOther = 1,
};

// What the operator is shown as the interface's kind; a virtual Ethernet
// (veth, macvlan, dummy: no device behind it) is considered like a wired one.
enum class AdapterKind { Ethernet, Wireless, Virtual, Bridge, Bond, Tunnel, Other };

// The link as the kernel reports it: switched off, up without a carrier (no
// cable, no peer), or up with one.
enum class LinkStatus { Off, NoCarrier, Up };

struct Adapter {
    std::string description;  // what the operator sees and chooses by
    std::string name;         // the kernel's interface name
    int index = 0;            // the kernel's interface index
    int type = kAdapterEthernet;
    uint32_t address = 0;     // first IPv4 address, network order; 0 when none
    int prefix = 0;           // prefix length of the first IPv4 address's network
    uint32_t gateway = 0;     // first default gateway, network order; 0 when none
    AdapterKind kind = AdapterKind::Ethernet;
    LinkStatus link = LinkStatus::Up;
    std::vector<std::string> addresses;  // every address, "192.168.1.10/24", "fe80::1/64"
};

// Whether devices can be reached on the adapter at all (its type), and whether
// it can be chosen for them now (it also has an IPv4 address).
bool ConsideredType(const Adapter& a);
bool Usable(const Adapter& a);
// Why an adapter cannot be chosen; empty when it can.
std::string UnusableReason(const Adapter& a);
// "Ethernet", "wireless", "virtual Ethernet", ...; "link up", "no link", "switched off".
std::string KindText(AdapterKind kind);
std::string LinkText(LinkStatus link);

// The considered adapters in the system's order (by interface index).
std::vector<Adapter> EnumerateAdapters();
// Every interface but loopback, of any type, in the system's order: what the
// interface dialog lists (the others disabled, with the reason).
std::vector<Adapter> ListAllAdapters();

// The chosen interface's description; empty until chosen.
void SetInterfaceName(const std::string& description);
std::string InterfaceName();
// The chosen adapter (by description; a later adapter of the same description
// wins), or false when none matches.
bool FindChosenAdapter(Adapter* out);

// Reads the chosen interface's first IPv4 address and default gateway into the
// local address and gateway, with the log line; both stay as they were when no
// adapter matches. Also notes the adapter's interface index, which the probes
// and the discovery socket use to stay on the chosen interface.
void ReadLocalAddress();
// The chosen adapter's interface index as last read; 0 until found.
int LocalInterfaceIndex();

}  // namespace jyt::net
