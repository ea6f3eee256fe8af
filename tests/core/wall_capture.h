// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: receivers whose connections are in-memory sinks, and the SET
// frames they receive (each SET is followed by its QUERY).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/connections.h"
#include "store/store.h"

// Connect marks a receiver's record as connected and registers an in-memory connection whose
// callback copies every outgoing frame into that receiver's list. Sets reads the list in pairs,
// turning the first frame of a pair into a SentSet and checking the second; Properties keeps just
// the property bytes. A malformed pair raises a flag that stays up, so WellFormed tells something
// only after Sets or Properties has run. One mutex guards the frame lists.
struct SentSet {
    uint8_t property;
    std::vector<uint8_t> data;
};

class WallReceivers {
public:
    // The callbacks capture this, so their connections are ended here, before the members they
    // write to go away.
    ~WallReceivers() {
        for (auto& [id, conn] : connections_) jyt::net::EndTestConnection(conn);
    }
    // A connected receiver (Role 1, StationId, Socket).
    void Connect(uint32_t id) {
        std::string p = jyt::store::RecordPath("", id);
        jyt::store::SetDword(p, "Role", 1);
        jyt::store::SetDword(p, "StationId", id);
        uint32_t conn = jyt::net::AddTestConnection([this, id](const uint8_t* d, size_t n) {
            std::lock_guard lock(mutex_);
            frames_[id].emplace_back(d, d + n);
        });
        connections_[id] = conn;
        jyt::store::SetDword(p, "Socket", conn);
    }
    // The SETs a receiver got, in order; checks that each is followed by the
    // QUERY of its property.
    std::vector<SentSet> Sets(uint32_t id) {
        std::lock_guard lock(mutex_);
        std::vector<SentSet> r;
        const auto& f = frames_[id];
        for (size_t i = 0; i < f.size(); ++i) {
            const auto& fr = f[i];
            // A SET needs its full 44 bytes before byte 38, the property, and the data from byte
            // 44 on can be read.
            if (fr.size() < 44 || (fr[4] & 0x0F) != 4) {
                bad_ = true;
                continue;
            }
            r.push_back({fr[38], std::vector<uint8_t>(fr.begin() + 44, fr.end())});
            if (i + 1 >= f.size() || (f[i + 1][4] & 0x0F) != 3) bad_ = true;
            ++i;
        }
        return r;
    }
    std::vector<uint8_t> Properties(uint32_t id) {
        std::vector<uint8_t> r;
        for (const SentSet& s : Sets(id)) r.push_back(s.property);
        return r;
    }
    bool WellFormed() const { return !bad_; }
    size_t FrameCount(uint32_t id) {
        std::lock_guard lock(mutex_);
        return frames_[id].size();
    }
    // Drops recorded frames but keeps the connections and the malformed flag.
    void Clear() {
        std::lock_guard lock(mutex_);
        frames_.clear();
    }

private:
    std::mutex mutex_;
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> frames_;
    std::map<uint32_t, uint32_t> connections_;
    bool bad_ = false;
};

// The caller must make sure that off + 3 lies inside v, as operator[] does no check.
inline uint32_t Le32At(const std::vector<uint8_t>& v, size_t off) {
    return uint32_t(v[off]) | uint32_t(v[off + 1]) << 8 | uint32_t(v[off + 2]) << 16 | uint32_t(v[off + 3]) << 24;
}
inline uint32_t Le16At(const std::vector<uint8_t>& v, size_t off) { return uint32_t(v[off]) | uint32_t(v[off + 1]) << 8; }
