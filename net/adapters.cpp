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

// Builds the list of network interfaces from getifaddrs, sysfs, udev's data and the kernel's
// routing table, and remembers which one is chosen. ListAllAdapters folds the per-address entries
// into one Adapter per interface, and EnumerateAdapters keeps those of a considered type. The
// choice is stored as a description text, which FindChosenAdapter compares with a fresh list on
// each call. SetInterfaceName therefore has to run before ReadLocalAddress, which copies the
// match's address, gateway and index into shared state. The mutex guards the stored text; the
// index is atomic and is read without it.
std::mutex g_mutex;
// Holds an Adapter::description, not the bare kernel name; the two are equal only when no model is
// known.
std::string g_interfaceName;
std::atomic<int> g_interfaceIndex{0};

// A file that is absent or unreadable yields an empty string, so the callers' comparisons simply
// fail.
std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

// The type and kind from the kernel's view of the interface. Ethernet and
// wireless devices are ARP hardware type Ethernet and none of the kernel's
// virtual kinds that also report Ethernet (bridge, bond, tun/tap).
void Classify(const std::string& name, Adapter* a) {
    const std::string sys = "/sys/class/net/" + name;
    std::error_code ec;
    // The error_code overload reports a failed lookup through ec instead of throwing, and the
    // entry then counts as absent.
    const auto has = [&](const char* leaf) { return std::filesystem::exists(sys + leaf, ec); };
    const bool ether = ReadLine(sys + "/type") == std::to_string(ARPHRD_ETHER);
    // The marker entries are tested before the hardware type: a bridge also reports type 1 and
    // would otherwise end in the last branch as Ethernet.
    if (has("/bridge")) {
        a->type = kAdapterBridge, a->kind = AdapterKind::Bridge;
    } else if (has("/bonding")) {
        a->type = kAdapterBond, a->kind = AdapterKind::Bond;
    } else if (has("/tun_flags")) {
        a->type = kAdapterTunnel, a->kind = AdapterKind::Tunnel;
    } else if (!ether) {
        // Point-to-point kinds (ppp, sit, gre, wireguard) are tunnels to the operator.
        static const int kTunnels[] = {ARPHRD_PPP, ARPHRD_NONE, ARPHRD_TUNNEL, ARPHRD_TUNNEL6, ARPHRD_SIT, ARPHRD_IPGRE};
        const std::string t = ReadLine(sys + "/type");
        const bool tunnel = std::any_of(std::begin(kTunnels), std::end(kTunnels),
                                        [&](int k) { return t == std::to_string(k); });
        a->type = tunnel ? kAdapterTunnel : kAdapterOther;
        a->kind = tunnel ? AdapterKind::Tunnel : AdapterKind::Other;
    } else if (has("/wireless") || has("/phy80211")) {
        a->type = kAdapterWireless, a->kind = AdapterKind::Wireless;
    } else {
        // A veth has no device entry, so its kind is Virtual while its type stays
        // kAdapterEthernet; ConsideredType looks at the type alone and accepts it.
        a->type = kAdapterEthernet, a->kind = has("/device") ? AdapterKind::Ethernet : AdapterKind::Virtual;
    }
}

// "192.168.1.10/24" or "fe80::1/64".
std::string AddressText(const sockaddr* addr, const sockaddr* mask) {
    char text[INET6_ADDRSTRLEN] = {};
    int prefix = 0;
    // The else branch takes whatever is not IPv4 as IPv6, so callers must pass only these two
    // families, as ListAllAdapters does.
    if (addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
        if (mask) prefix = __builtin_popcount(reinterpret_cast<const sockaddr_in*>(mask)->sin_addr.s_addr);
    } else {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text, sizeof text);
        if (mask)
            for (uint8_t b : reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr.s6_addr) prefix += __builtin_popcount(b);
    }
    return std::string(text) + "/" + std::to_string(prefix);
}

// The device's model, where the system knows it: the product name that udev
// recorded for its PCI or USB device.
std::string Model(const std::string& name) {
    // Virtual interfaces have no device; udev's data is the machine's own
    // network's, so inside another network namespace an index can name
    // another interface there.
    std::error_code ec;
    if (!std::filesystem::exists("/sys/class/net/" + name + "/device", ec)) return {};
    // The kernel's index names the file: index 2 reads /run/udev/data/n2.
    std::ifstream in("/run/udev/data/n" + ReadLine("/sys/class/net/" + name + "/ifindex"));
    std::string line, vendor, model;
    while (std::getline(in, line)) {
        // rfind with position 0 is a prefix test; 25 and 26 are the lengths of the two keys and
        // must follow their text.
        if (line.rfind("E:ID_MODEL_FROM_DATABASE=", 0) == 0) model = line.substr(25);
        else if (line.rfind("E:ID_VENDOR_FROM_DATABASE=", 0) == 0) vendor = line.substr(26);
    }
    // A vendor without a model is not reported.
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
        // Only the flags are read as a hexadecimal number; the stream goes back to decimal for the
        // counters, while the addresses stay text.
        f >> iface >> dest >> gw >> std::hex >> flags >> std::dec >> refcnt >> use >> metric >> mask;
        if (!f || iface != name || dest != "00000000" || mask != "00000000") continue;
        // Both bits are needed: flags 0003 pass, while 0001, a default route without a gateway, is
        // passed over.
        if ((flags & (RTF_UP | RTF_GATEWAY)) != (RTF_UP | RTF_GATEWAY)) continue;
        return uint32_t(std::stoul(gw, nullptr, 16));  // the kernel prints the network-order word
    }
    return 0;
}

}  // namespace

bool ConsideredType(const Adapter& a) { return a.type == kAdapterEthernet || a.type == kAdapterWireless; }

bool Usable(const Adapter& a) { return ConsideredType(a) && a.address != 0; }

// Makes the same two tests as Usable, so a change to one must be made in the other to keep reason
// and verdict in step.
std::string UnusableReason(const Adapter& a) {
    if (!ConsideredType(a)) return "not Ethernet or wireless";
    if (a.address == 0) return "no IPv4 address";
    return {};
}

std::string KindText(AdapterKind kind) {
    switch (kind) {
    case AdapterKind::Ethernet: return "Ethernet";
    case AdapterKind::Wireless: return "wireless";
    case AdapterKind::Virtual: return "virtual Ethernet";
    case AdapterKind::Bridge: return "bridge";
    case AdapterKind::Bond: return "bond";
    case AdapterKind::Tunnel: return "tunnel";
    case AdapterKind::Other: break;
    }
    return "other";
}

std::string LinkText(LinkStatus link) {
    switch (link) {
    case LinkStatus::Off: return "switched off";
    case LinkStatus::NoCarrier: return "no link";
    case LinkStatus::Up: break;
    }
    return "link up";
}

std::vector<Adapter> EnumerateAdapters() {
    std::vector<Adapter> r = ListAllAdapters();
    // remove_if keeps the order of what remains, so the index order from ListAllAdapters survives.
    r.erase(std::remove_if(r.begin(), r.end(), [](const Adapter& a) { return !ConsideredType(a); }), r.end());
    return r;
}

std::vector<Adapter> ListAllAdapters() {
    std::vector<Adapter> r;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return r;
    // getifaddrs returns an entry per address, so an interface with an IPv4 and an IPv6 address
    // comes up more than once; the search by name merges its entries.
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK)) continue;
        std::string name = a->ifa_name;
        auto it = std::find_if(r.begin(), r.end(), [&](const Adapter& x) { return x.name == name; });
        if (it == r.end()) {
            Adapter ad;
            Classify(name, &ad);
            ad.link = !(a->ifa_flags & IFF_UP)        ? LinkStatus::Off
                      : !(a->ifa_flags & IFF_RUNNING) ? LinkStatus::NoCarrier
                                                      : LinkStatus::Up;
            ad.name = name;
            ad.index = int(if_nametoindex(name.c_str()));
            std::string model = Model(name);
            // This text is also the key of the choice: in another format it would no longer match
            // a stored one.
            ad.description = model.empty() ? name : name + " (" + model + ")";
            ad.gateway = DefaultGateway(name);
            r.push_back(ad);
            // push_back may move the elements, so the iterator is taken anew.
            it = r.end() - 1;
        }
        // An entry with no address, or one of another family, has still created its adapter above,
        // so an interface without an IP address is listed too.
        if (a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6))
            it->addresses.push_back(AddressText(a->ifa_addr, a->ifa_netmask));
        // The test for 0 lets just the first IPv4 address set address and prefix; later ones go
        // only into addresses.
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
    // Works on a copy, so the mutex is not held during the enumeration.
    const std::string chosen = InterfaceName();
    bool found = false;
    // The loop has no early exit, which is what lets a later duplicate win; out stays untouched
    // when nothing matches.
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
