// SPDX-License-Identifier: GPL-3.0-or-later
// Property records per second through the frame handler into the store: QUERY
// replies as a device sends them at connection time (identity, control mode,
// channel IDs, audio mode, device names, wall tile, monitor status, geometry),
// fed through the stream reassembler in receives of 1460 bytes.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "net/connections.h"
#include "net/frame_handler.h"
#include "net/stream_reassembler.h"
#include "store/store.h"

using namespace jyt;
using Bytes = std::vector<uint8_t>;

namespace {

// Appends an 8-byte record header and the data, then raises the record count in byte 32, so the
// frame must already have its 36-byte start. The length is stored in one byte, which limits data
// to 255 bytes; the longest here is 96.
void AddRecord(Bytes& f, uint8_t prop, const Bytes& data) {
    const uint32_t n = uint32_t(data.size());
    const uint8_t h[8] = {0x43, 0x63, prop, 0, uint8_t(n), 0, 0, 0};
    f.insert(f.end(), h, h + 8);
    f.insert(f.end(), data.begin(), data.end());
    f[32]++;
}

// Builds one frame of 330 bytes: 36 at the start, eight record headers (64) and 230 bytes of data.
// Only the last three bytes of the first record depend on the ID.
Bytes Reply(uint32_t id) {
    Bytes f(36, 0);
    memcpy(f.data(), "C264", 4);
    f[4] = 3, f[5] = 0x20;
    AddRecord(f, 23, {0x00, 0x1C, 0x91, uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)});
    AddRecord(f, 24, {5, 0, 0, 0});
    AddRecord(f, 25, {0, 2, 0, 0, 5, 0, 0, 0});
    AddRecord(f, 27, {1, 0, 0, 0});
    Bytes names(96, 0);
    memcpy(names.data(), "HX-200", 6);
    memcpy(names.data() + 32, "SN0001", 6);
    memcpy(names.data() + 64, "Lobby left", 10);
    AddRecord(f, 29, names);
    Bytes tile(56, 0);
    tile[52] = 2, tile[53] = 2;
    AddRecord(f, 30, tile);
    Bytes monitor(32, 0);
    monitor[3] = 1;
    memcpy(monitor.data() + 12, "DELL U2415", 10);
    AddRecord(f, 5, monitor);
    AddRecord(f, 6, Bytes(24, 1));
    // Counts everything after the first 32 bytes, so it has to follow the last AddRecord. Here 330
    // - 32 = 298, stored low byte first as 0x2A, 0x01.
    const uint32_t len = uint32_t(f.size() - 32);
    f[12] = uint8_t(len), f[13] = uint8_t(len >> 8);
    return f;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/jyt-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    if (!store::Open(dir + "/store.sqlite3")) return 1;
    net::ConnectionBlock b;
    b.connection = net::AddTestConnection([](const uint8_t*, size_t) {});
    b.peerText = "192.168.1.23";

    // kRecordsPerReply must equal the number of AddRecord calls in Reply, since the record total
    // is multiplied out from the frames, not counted.
    constexpr int kDevices = 254, kRounds = 20, kRecordsPerReply = 8;
    Bytes stream;
    for (int d = 1; d <= kDevices; ++d) {
        const Bytes r = Reply(uint32_t(0x120000 + d));
        stream.insert(stream.end(), r.begin(), r.end());
    }
    net::StreamReassembler reassembler;
    size_t frames = 0;
    const auto handler = [&](const uint8_t* f, size_t n) {
        ++frames;
        return net::HandleFrame(b, f, n);
    };
    const auto t0 = std::chrono::steady_clock::now();
    // The stream is 254 * 330 = 83820 bytes, so a round takes 57 full receives and one of 600
    // bytes. The first receive ends 140 bytes into the fifth frame, which the reassembler has to
    // carry over; each round ends on a frame boundary.
    for (int round = 0; round < kRounds; ++round)
        for (size_t at = 0; at < stream.size(); at += 1460)
            reassembler.Feed(stream.data() + at, std::min<size_t>(1460, stream.size() - at), handler);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double records = double(frames) * kRecordsPerReply;
    printf("frames %zu, records %.0f, %.3f s: %.0f records/s\n", frames, records, s, records / s);
    store::Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    // Success means that the handler was called for all 254 * 20 = 5080 frames; speed does not
    // affect the exit code.
    return frames == size_t(kDevices) * kRounds ? 0 : 1;
}
