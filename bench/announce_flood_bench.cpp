// SPDX-License-Identifier: GPL-3.0-or-later
// Announce handler throughput: a flood of announces from many StationIDs (each
// a new record), and from the same devices again and again, with the store on
// a temporary file. The discovery thread must keep up with thousands a second.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "net/address_timer.h"
#include "net/discovery.h"
#include "net/runtime.h"
#include "store/store.h"

using namespace jyt;

namespace {

std::vector<uint8_t> Announce(uint32_t id, uint8_t role) {
    std::vector<uint8_t> d(32 + 148, 0);
    std::memcpy(d.data(), "C264", 4);
    d[4] = 7, d[5] = 0x20, d[7] = role, d[12] = 148;
    uint8_t* p = d.data() + 32;
    p[4] = 0x02, p[7] = uint8_t(id >> 16), p[8] = uint8_t(id >> 8), p[9] = uint8_t(id);
    p[32] = 0x02, p[33] = 0x10, p[34] = 4, p[35] = 3;
    std::memcpy(p + 52, "EX-100", 6);
    std::memcpy(p + 116, "Flood", 5);
    return d;
}

double Rate(int count, const std::function<void(int)>& one) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) one(i);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return count / s;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/jyt-flood-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    store::Open(dir + "/store.sqlite3");
    uint8_t local[4] = {10, 77, 0, 1};
    uint32_t address;
    std::memcpy(&address, local, 4);
    net::g_localAddress = address;
    net::SetAssignmentSender([](const uint8_t*, size_t) {});
    net::MarkAllAddressesTaken();  // as before the first sweep: records only

    std::printf("%-44s %12s\n", "announces", "per second");
    std::printf("%-44s %12.0f\n", "20,000 new StationIDs (new records)",
                Rate(20000, [](int i) {
                    auto d = Announce(uint32_t(100000 + i), uint8_t(1 + i % 2));
                    net::HandleDatagram(d.data(), d.size());
                }));
    std::printf("%-44s %12.0f\n", "20,000 repeats of 254 devices",
                Rate(20000, [](int i) {
                    auto d = Announce(uint32_t(100000 + i % 254), 1);
                    net::HandleDatagram(d.data(), d.size());
                }));
    for (int i = 1; i <= 254; ++i) net::g_addressInUse[i] = 0;
    std::printf("%-44s %12.0f\n", "254 new devices given an address",
                Rate(254, [](int i) {
                    auto d = Announce(uint32_t(500000 + i), 1);
                    net::HandleDatagram(d.data(), d.size());
                }));
    net::StopAddressTimers();
    store::Close();
    std::filesystem::remove_all(dir);
    return 0;
}
