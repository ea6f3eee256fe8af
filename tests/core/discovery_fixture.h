// SPDX-License-Identifier: GPL-3.0-or-later
// Fixture of the announce handler and probe tests: a fresh store, the PC at
// 10.77.0.1 with gateway 10.77.0.254 (host addresses 2..253 probed free), the
// assignment frames and page calls captured, no network.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "event_recorder.h"
#include "net/address_timer.h"
#include "net/announce_bound.h"
#include "net/arp_protocol.h"
#include "net/discovery.h"
#include "net/probe.h"
#include "net/runtime.h"
#include "temp_store.h"

namespace jyt::test {

// Copies the octets in written order, so the value is in network byte order in memory on any
// machine: Ip(10, 77, 0, 1) is the bytes 0A 4D 00 01.
inline uint32_t Ip(int a, int b, int c, int d) {
    uint8_t o[4] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
    uint32_t r;
    std::memcpy(&r, o, 4);
    return r;
}

// The defaults describe one complete receiver. A test changes the fields it cares about and calls
// Send.
struct Announce {
    uint32_t role = 1;
    uint8_t channel = 0, hdmi = 0, vga = 0;
    // Only the low three bytes reach the datagram, as the end of the MAC address: 0x123456 gives
    // 00:1B:22:12:34:56.
    uint32_t stationId = 0x123456;
    uint32_t version = 0x03041002;  // 2.1.4.3
    std::string model = "EX-100", serial = "SN1", name = "Lobby";
    uint8_t address[4] = {169, 254, 1, 2};  // the device's current address

    std::vector<uint8_t> Datagram() const {
        // A 32-byte header and 148 bytes of payload, 180 in all. The zero fill supplies the fields
        // not set below and the padding behind short strings.
        std::vector<uint8_t> d(32 + 148, 0);
        std::memcpy(d.data(), "C264", 4);
        d[4] = 7;
        d[5] = 0x20;
        d[7] = uint8_t(role);
        d[12] = 148;
        uint8_t* p = d.data() + 32;
        p[0] = channel, p[2] = vga, p[3] = hdmi;
        const uint8_t mac[6] = {0x00, 0x1B, 0x22, uint8_t(stationId >> 16), uint8_t(stationId >> 8), uint8_t(stationId)};
        std::memcpy(p + 4, mac, 6);
        std::memcpy(p + 12, address, 4);
        p[16] = 0x78;  // port field
        std::memcpy(p + 32, &version, 4);
        p[44] = 0x11, p[48] = 0x22;
        // The three texts have 32 bytes each, at 52, 84 and 116, and the last ends exactly at 148.
        // Without the limit a long name would be written past the buffer; a text of 32 bytes has
        // no ending zero.
        std::memcpy(p + 52, model.data(), std::min<size_t>(model.size(), 32));
        std::memcpy(p + 84, serial.data(), std::min<size_t>(serial.size(), 32));
        std::memcpy(p + 116, name.data(), std::min<size_t>(name.size(), 32));
        return d;
    }
    void Send() const {
        auto d = Datagram();
        // Calls the handler directly on the test's own thread, with no socket in between.
        net::HandleDatagram(d.data(), d.size());
    }
};

class DiscoveryTest : public ::testing::Test {
protected:
    TempStore store;
    test::EventRecorder pages;
    // Guards frames, which the assignment sender may fill from another thread; a test that reads
    // frames itself should hold it too.
    std::mutex framesMutex;
    std::vector<std::vector<uint8_t>> frames;  // assignment frames as sent

    void SetUp() override {
        // Comes first, so that no timer from an earlier test runs while the globals below are
        // being reset.
        net::StopAddressTimers();
        net::SetAddressTimerPeriodMs(net::kAddressTimerMs);
        net::ResetAnnounceBound();
        net::SetWaitingExpiryMs(net::kWaitingExpiryMs);
        net::g_localAddress = Ip(10, 77, 0, 1);
        net::g_defaultGateway = Ip(10, 77, 0, 254);
        for (int i = 0; i < net::kAddressTableSize; ++i) {
            // The index is the last octet of the address: 0 is the network, 1 the PC and 254 the
            // gateway, so these are taken.
            net::g_addressInUse[i] = (i == 0 || i == 1 || i == 254) ? 1 : 0;
            net::ReleaseAddressHold(i);
        }
        for (auto& s : net::g_channelSlots) s = 0;
        net::g_upgradeDevice = nullptr;
        // The callback captures this fixture, so it has to be removed again in TearDown. It copies
        // the bytes and does not keep the pointer.
        net::SetAssignmentSender([this](const uint8_t* f, size_t n) {
            std::lock_guard l(framesMutex);
            frames.emplace_back(f, f + n);
        });
    }
    void TearDown() override {
        // Timers stop before the sender is removed, so none can ask for an assignment during the
        // teardown.
        net::StopAddressTimers();
        net::SetAssignmentSender(nullptr);
        net::g_localAddress = 0;
        net::g_defaultGateway = 0;
    }
    size_t FrameCount() {
        std::lock_guard l(framesMutex);
        return frames.size();
    }
    static uint32_t State(uint32_t id) { return store::ReadDword("", id, "State"); }
    static std::string SetIp(uint32_t id) { return store::ReadString("", id, "SetIP"); }
};

}  // namespace jyt::test
