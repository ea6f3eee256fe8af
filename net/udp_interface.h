// SPDX-License-Identifier: GPL-3.0-or-later
// UDP datagrams tied to one interface: the limited broadcast sent out of a
// chosen interface (never by the default route), and datagrams received with
// the interface they arrived on. Shared by the discovery thread and the
// extender simulator.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace jyt::net {

// Sends to 255.255.255.255:port out of interface ifindex, from source (network
// order; 0 lets the kernel choose). The socket needs SO_BROADCAST. Returns
// what sendmsg returns.
ssize_t SendBroadcastOn(int socket, int ifindex, uint32_t source, uint16_t port, const void* data,
                        size_t size);

// Receives one datagram; *ifindex is the interface it arrived on (0 when the
// socket does not report it: enable IP_PKTINFO). Returns what recvmsg returns.
ssize_t ReceiveWithInterface(int socket, void* buffer, size_t capacity, sockaddr_in* from, int* ifindex,
                             int flags);

}  // namespace jyt::net
