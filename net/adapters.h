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

enum AdapterType : int { kAdapterEthernet = 6, kAdapterWireless = 71 };

struct Adapter {
    std::string description;  // what the operator sees and chooses by
    std::string name;         // the kernel's interface name
    int index = 0;            // the kernel's interface index
    int type = kAdapterEthernet;
    uint32_t address = 0;     // first IPv4 address, network order; 0 when none
    int prefix = 0;           // prefix length of the first IPv4 address's network
    uint32_t gateway = 0;     // first default gateway, network order; 0 when none
};

// The considered adapters in the system's order (by interface index).
std::vector<Adapter> EnumerateAdapters();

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
