// SPDX-License-Identifier: GPL-3.0-or-later
// The frame handler behind the stream reassembler, on arbitrary bytes as a
// device could send them. The input is cut into receives at the positions its
// first bytes choose, so split and packed frames are both explored.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/connections.h"
#include "net/frame_handler.h"
#include "net/stream_reassembler.h"
#include "store/store.h"

using namespace jyt;

namespace {

struct Setup {
    uint32_t connection;
    Setup() {
        char tmpl[] = "/tmp/jyt-fuzz-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        store::Open(std::string(dir ? dir : "/tmp") + "/store.sqlite3");
        connection = net::AddTestConnection([](const uint8_t*, size_t) {});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    net::ConnectionBlock b;
    b.connection = setup.connection;
    b.peerText = "192.168.1.23";
    net::StreamReassembler r;
    const auto handler = [&b](const uint8_t* f, size_t n) { return net::HandleFrame(b, f, n); };
    // Byte 0 is the receive size step (1..256); the rest is the stream.
    if (size < 1) return 0;
    const size_t step = size_t(data[0]) + 1;
    ++data, --size;
    for (size_t at = 0; at < size; at += step) r.Feed(data + at, std::min(step, size - at), handler);
    // The whole stream at once as well: the same frames, handled the same way.
    net::StreamReassembler whole;
    whole.Feed(data, size, handler);
    if (r.Buffered() > net::StreamReassembler::kCapacity) abort();
    return 0;
}
