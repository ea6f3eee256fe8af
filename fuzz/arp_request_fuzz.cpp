// SPDX-License-Identifier: GPL-3.0-or-later
// The ARP helper's request decoding: whatever decodes is valid and encodes back
// to exactly the same bytes, so no two inputs mean the same request.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/arp_protocol.h"

using namespace jyt::net::arp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Request r;
    if (!DecodeRequest(data, size, &r)) return 0;
    if (!Valid(r) || r.hosts[0] || r.hosts[255] || r.hosts[HostOf(r.source)]) abort();
    auto back = EncodeRequest(r);
    if (size != back.size() || std::memcmp(back.data(), data, size) != 0) abort();
    return 0;
}
