// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/udp_interface.h"

#include <sys/socket.h>

#include <cstring>

namespace jyt::net {

// Ties UDP datagrams to a network interface through the IP_PKTINFO control message instead of
// through the socket's binding, so one socket can serve several interfaces. Sending fills in that
// message to choose the outgoing interface and source address for a single datagram; receiving
// searches the control messages for the same structure and reports the arrival interface. Neither
// function keeps state or changes the socket, so options such as SO_BROADCAST and IP_PKTINFO must
// already be enabled by the caller.
ssize_t SendBroadcastOn(int socket, int ifindex, uint32_t source, uint16_t port, const void* data,
                        size_t size) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = INADDR_BROADCAST;
    iovec iov{const_cast<void*>(data), size};
    // CMSG_SPACE includes the padding after the payload, and the alignment lets the buffer be
    // accessed as a cmsghdr.
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    // CMSG_LEN leaves out the trailing padding: on 64-bit Linux the 12-byte in_pktinfo gives a
    // length of 28 in a space of 32.
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = ifindex;
    info.ipi_spec_dst.s_addr = source;
    // Copied bytewise, since CMSG_DATA is not guaranteed to be aligned for in_pktinfo.
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    return sendmsg(socket, &msg, MSG_NOSIGNAL);
}

ssize_t ReceiveWithInterface(int socket, void* buffer, size_t capacity, sockaddr_in* from, int* ifindex,
                             int flags) {
    // Larger than one in_pktinfo needs, which leaves room for other control messages enabled on
    // the socket.
    alignas(cmsghdr) uint8_t control[256];
    iovec iov{buffer, capacity};
    msghdr msg{};
    msg.msg_name = from;
    msg.msg_namelen = sizeof *from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // A datagram longer than capacity is cut to fit and the rest of it is lost, as the next call
    // starts with the next datagram.
    ssize_t n = recvmsg(socket, &msg, flags);
    *ifindex = 0;
    // After a failed receive the control buffer holds nothing usable, so it is not searched and
    // *ifindex stays 0.
    if (n < 0) return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            *ifindex = info.ipi_ifindex;
        }
    return n;
}

}  // namespace jyt::net
