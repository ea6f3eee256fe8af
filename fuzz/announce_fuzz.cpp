// SPDX-License-Identifier: GPL-3.0-or-later
// The announce handler on arbitrary datagrams. The first input byte chooses
// the record's State before the datagram (0..3) and whether the channel slot
// table starts full; the rest is the datagram as it would arrive on UDP 44888.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "net/address_timer.h"
#include "net/discovery.h"
#include "net/probe.h"
#include "net/runtime.h"
#include "store/store.h"

using namespace jyt;

namespace {

void Setup() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string dir = std::string(base) + "/jyt-announce-fuzz-XXXXXX";
    char* made = mkdtemp(dir.data());
    store::Open(std::string(made ? made : base) + "/store.sqlite3");
    uint8_t local[4] = {10, 77, 0, 1};
    uint32_t address;
    std::memcpy(&address, local, 4);
    net::g_localAddress = address;
    net::SetAssignmentSender([](const uint8_t* frame, size_t size) {
        if (size != 68 || frame[4] != 8) abort();  // only whole assignments leave
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    static unsigned runs = 0;
    (void)ready;
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    ++data, --size;
    if (size > net::kMaxDatagram) size = net::kMaxDatagram;

    for (int i = 1; i <= 254; ++i) net::g_addressInUse[i] = (i % 7 == 0);
    for (int c = 0; c < net::kChannelSlots; ++c) net::g_channelSlots[c] = (mode & 4) ? 0x100u + c : 0;
    if (size >= 32 + 10) {
        const uint8_t* mac = data + 32 + 4;
        uint32_t id = uint32_t(mac[3]) << 16 | mac[4] << 8 | mac[5];
        store::WriteDword("", id, "State", mode & 3);
    }
    net::HandleDatagram(data, size);
    if (++runs % 512 == 0) {
        net::StopAddressTimers();  // releases the holds; keeps the timer table small
        store::DeleteTree("");
    }
    return 0;
}
