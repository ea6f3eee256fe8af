#include "net/runtime.h"

namespace jyt::net {

std::atomic<uint32_t> g_runFlag{1};
std::atomic<uint8_t> g_addressInUse[kAddressTableSize];
std::atomic<uint32_t> g_localAddress{0};
std::atomic<uint32_t> g_defaultGateway{0};

void MarkAllAddressesTaken() {
    for (auto& e : g_addressInUse) e.store(1);
}

}  // namespace jyt::net
