// SPDX-License-Identifier: GPL-3.0-or-later
// Network namespaces and interface addresses for the simulator.
#pragma once

#include <cstdint>
#include <string>

namespace jyt::sim {

// While alive, the calling thread is in the named namespace (/run/netns/NAME);
// an empty name stays where it is. Sockets opened meanwhile stay in it.
class InNetns {
public:
    explicit InNetns(const std::string& name);
    ~InNetns();
    InNetns(const InNetns&) = delete;
    InNetns& operator=(const InNetns&) = delete;
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

private:
    int saved_ = -1;
    bool ok_ = true;
    std::string error_;
};

// True unless the calling thread is in a namespace named by "ip netns add"
// (and not in that of process 1): the machine's real network counts as root.
bool InRootNetns();
// The first interface that is up and not loopback, empty when none.
std::string FirstInterfaceUp();
int InterfaceIndex(const std::string& name);  // 0 when missing

// Adds or removes addr/prefix (network order) on an interface through a
// netlink socket of the current namespace. Adding an address that is there
// already counts as success.
bool AddAddress(int ifindex, uint32_t addr, int prefix, std::string* error);
bool DeleteAddress(int ifindex, uint32_t addr, int prefix);

std::string Dotted(uint32_t addr);  // network order

}  // namespace jyt::sim
