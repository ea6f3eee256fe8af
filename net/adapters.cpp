// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "common/log.h"
#include "net/runtime.h"

namespace jyt::net {
namespace {

std::mutex g_mutex;
std::string g_interfaceName;
std::atomic<int> g_interfaceIndex{0};

std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

// Ethernet and wireless devices only: ARP hardware type Ethernet, and not one
// of the kernel's virtual kinds that also report Ethernet (bridge, bond, tun).
bool Considered(const std::string& name, int* type) {
    const std::string sys = "/sys/class/net/" + name;
    if (ReadLine(sys + "/type") != std::to_string(ARPHRD_ETHER)) return false;
    std::error_code ec;
    if (std::filesystem::exists(sys + "/bridge", ec) || std::filesystem::exists(sys + "/bonding", ec) ||
        std::filesystem::exists(sys + "/tun_flags", ec))
        return false;
    *type = std::filesystem::exists(sys + "/wireless", ec) || std::filesystem::exists(sys + "/phy80211", ec)
                ? kAdapterWireless
                : kAdapterEthernet;
    return true;
}

// The device's model, where the system knows it: the product name that udev
// recorded for its PCI or USB device.
std::string Model(const std::string& name) {
    // Virtual interfaces have no device; udev's data is the machine's own
    // network's, so inside another network namespace an index can name
    // another interface there.
    std::error_code ec;
    if (!std::filesystem::exists("/sys/class/net/" + name + "/device", ec)) return {};
    std::ifstream in("/run/udev/data/n" + ReadLine("/sys/class/net/" + name + "/ifindex"));
    std::string line, vendor, model;
    while (std::getline(in, line)) {
        if (line.rfind("E:ID_MODEL_FROM_DATABASE=", 0) == 0) model = line.substr(25);
        else if (line.rfind("E:ID_VENDOR_FROM_DATABASE=", 0) == 0) vendor = line.substr(26);
    }
    if (model.empty()) return {};
    return vendor.empty() ? model : vendor + " " + model;
}

// First default gateway of an interface, from the kernel's routing table (of
// the network namespace the program runs in): the first route that is up, has
// a gateway and covers everything (destination and mask 0).
uint32_t DefaultGateway(const std::string& name) {
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string iface, dest, gw, mask;
        unsigned flags = 0, refcnt, use, metric;
        f >> iface >> dest >> gw >> std::hex >> flags >> std::dec >> refcnt >> use >> metric >> mask;
        if (!f || iface != name || dest != "00000000" || mask != "00000000") continue;
        if ((flags & (RTF_UP | RTF_GATEWAY)) != (RTF_UP | RTF_GATEWAY)) continue;
        return uint32_t(std::stoul(gw, nullptr, 16));  // the kernel prints the network-order word
    }
    return 0;
}

}  // namespace

std::vector<Adapter> EnumerateAdapters() {
    std::vector<Adapter> r;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return r;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK)) continue;
        std::string name = a->ifa_name;
        auto it = std::find_if(r.begin(), r.end(), [&](const Adapter& x) { return x.name == name; });
        if (it == r.end()) {
            Adapter ad;
            if (!Considered(name, &ad.type)) continue;
            ad.name = name;
            ad.index = int(if_nametoindex(name.c_str()));
            std::string model = Model(name);
            ad.description = model.empty() ? name : name + " (" + model + ")";
            ad.gateway = DefaultGateway(name);
            r.push_back(ad);
            it = r.end() - 1;
        }
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && it->address == 0) {
            it->address = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
            if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET)
                it->prefix = __builtin_popcount(reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
        }
    }
    freeifaddrs(list);
    std::sort(r.begin(), r.end(), [](const Adapter& a, const Adapter& b) { return a.index < b.index; });
    return r;
}

void SetInterfaceName(const std::string& description) {
    std::lock_guard lock(g_mutex);
    g_interfaceName = description;
}

std::string InterfaceName() {
    std::lock_guard lock(g_mutex);
    return g_interfaceName;
}

bool FindChosenAdapter(Adapter* out) {
    const std::string chosen = InterfaceName();
    bool found = false;
    for (const Adapter& a : EnumerateAdapters())
        if (a.description == chosen) *out = a, found = true;
    return found;
}

void ReadLocalAddress() {
    Adapter a;
    if (!FindChosenAdapter(&a)) return;
    g_defaultGateway = a.gateway;
    g_localAddress = a.address;
    g_interfaceIndex = a.index;
    Log("DefaultGetway = %08x, IPAddress = %08x", a.gateway, a.address);
}

int LocalInterfaceIndex() { return g_interfaceIndex; }

}  // namespace jyt::net
