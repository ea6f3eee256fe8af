// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/extender-sim/netns.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jyt::sim {

InNetns::InNetns(const std::string& name) {
    if (name.empty()) return;
    ok_ = false;
    if (name.find('/') != std::string::npos) {
        error_ = "bad namespace name " + name;
        return;
    }
    saved_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (saved_ < 0 || fd < 0) {
        error_ = "no network namespace " + name;
    } else if (setns(fd, CLONE_NEWNET) != 0) {
        error_ = "cannot enter namespace " + name + ": " + strerror(errno);
    } else {
        ok_ = true;
    }
    if (fd >= 0) close(fd);
}

InNetns::~InNetns() {
    if (saved_ >= 0) {
        if (ok_) setns(saved_, CLONE_NEWNET);
        close(saved_);
    }
}

bool InRootNetns() {
    struct stat self{}, other{};
    if (stat("/proc/thread-self/ns/net", &self) != 0) return true;  // cannot tell: assume the worst
    if (stat("/proc/1/ns/net", &other) == 0 && self.st_ino == other.st_ino && self.st_dev == other.st_dev)
        return true;
    // Only a namespace made for testing counts as safe: one named by
    // "ip netns add" (bound under /run/netns). The machine's own never is.
    DIR* dir = opendir("/run/netns");
    if (!dir) return true;
    bool named = false;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::string path = std::string("/run/netns/") + e->d_name;
        if (stat(path.c_str(), &other) == 0 && self.st_ino == other.st_ino && self.st_dev == other.st_dev) {
            named = true;
            break;
        }
    }
    closedir(dir);
    return !named;
}

std::string FirstInterfaceUp() {
    std::string found;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return found;
    if (struct if_nameindex* list = if_nameindex()) {
        for (auto* i = list; i->if_index != 0 && found.empty(); ++i) {
            ifreq r{};
            strncpy(r.ifr_name, i->if_name, IFNAMSIZ - 1);
            if (ioctl(s, SIOCGIFFLAGS, &r) == 0 && (r.ifr_flags & IFF_UP) && !(r.ifr_flags & IFF_LOOPBACK))
                found = i->if_name;
        }
        if_freenameindex(list);
    }
    close(s);
    return found;
}

int InterfaceIndex(const std::string& name) { return int(if_nametoindex(name.c_str())); }

namespace {

bool AddressRequest(int type, int flags, int ifindex, uint32_t addr, int prefix, std::string* error) {
    int s = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (s < 0) {
        if (error) *error = std::string("netlink: ") + strerror(errno);
        return false;
    }
    struct {
        nlmsghdr nh;
        ifaddrmsg ifa;
        char attrs[64];
    } req{};
    req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    req.nh.nlmsg_type = uint16_t(type);
    req.nh.nlmsg_flags = uint16_t(NLM_F_REQUEST | NLM_F_ACK | flags);
    req.nh.nlmsg_seq = 1;
    req.ifa.ifa_family = AF_INET;
    req.ifa.ifa_prefixlen = uint8_t(prefix);
    req.ifa.ifa_index = uint32_t(ifindex);
    req.ifa.ifa_scope = RT_SCOPE_UNIVERSE;
    auto addAttr = [&](uint16_t attrType, const void* data, size_t len) {
        auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) + NLMSG_ALIGN(req.nh.nlmsg_len));
        rta->rta_type = attrType;
        rta->rta_len = uint16_t(RTA_LENGTH(len));
        memcpy(RTA_DATA(rta), data, len);
        req.nh.nlmsg_len = NLMSG_ALIGN(req.nh.nlmsg_len) + RTA_ALIGN(rta->rta_len);
    };
    addAttr(IFA_LOCAL, &addr, 4);
    addAttr(IFA_ADDRESS, &addr, 4);
    uint32_t bcast = addr | htonl(prefix >= 32 ? 0 : (0xFFFFFFFFu >> prefix));
    addAttr(IFA_BROADCAST, &bcast, 4);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = false;
    if (sendto(s, &req, req.nh.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0) {
        timeval tv{2, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[512];
        ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n >= ssize_t(NLMSG_HDRLEN + sizeof(nlmsgerr))) {
            auto* nh = reinterpret_cast<nlmsghdr*>(buf);
            if (nh->nlmsg_type == NLMSG_ERROR) {
                int err = -reinterpret_cast<nlmsgerr*>(NLMSG_DATA(nh))->error;
                ok = err == 0 || (type == RTM_NEWADDR && err == EEXIST);
                if (!ok && error) *error = std::string("address: ") + strerror(err);
            }
        } else if (error) {
            *error = "netlink: no answer";
        }
    } else if (error) {
        *error = std::string("netlink send: ") + strerror(errno);
    }
    close(s);
    return ok;
}

}  // namespace

bool AddAddress(int ifindex, uint32_t addr, int prefix, std::string* error) {
    return AddressRequest(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL, ifindex, addr, prefix, error);
}

bool DeleteAddress(int ifindex, uint32_t addr, int prefix) {
    return AddressRequest(RTM_DELADDR, 0, ifindex, addr, prefix, nullptr);
}

std::string Dotted(uint32_t addr) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{addr};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

}  // namespace jyt::sim
