// SPDX-License-Identifier: GPL-3.0-or-later
// The namespace lab of the firmware benchmarks: scripts/lab.sh with a private
// prefix and subnet, a device end in each device namespace that takes and
// counts every byte, and the measuring thread in the PC namespace. Needs root.
// Every socket of a run lives in the lab's namespaces.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devices/firmware_commands.h"
#include "devices/upgrade_service.h"
#include "net/connections.h"
#include "store/store.h"

namespace jyt::bench {

using Clock = std::chrono::steady_clock;

inline int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

inline bool EnterNetns(const std::string& name) {
    int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
}

class FirmwareLab {
public:
    static constexpr uint16_t kPort = 28999;

    // Brings up the lab with devices namespaces, a store and a 64-byte-header
    // image of mib MiB in a temporary folder; then the calling thread is in
    // the PC namespace (until the destructor).
    FirmwareLab(const std::string& prefix, const std::string& subnet, int devices, size_t mib)
        : prefix_(prefix), subnet_(subnet), devices_(devices), sinks_(size_t(devices)) {
        std::string env = "LAB_PREFIX=" + prefix_ + " LAB_SUBNET=" + subnet_ + " ";
        if (Sh(env + root_ + "/scripts/lab.sh up " + std::to_string(devices) + " >/dev/null") != 0) std::exit(2);
        up_ = true;
        for (int k = 1; k <= devices; ++k)
            Sh("ip -n " + prefix_ + "-d" + std::to_string(k) + " addr add " + subnet_ + "." + std::to_string(k) +
               "/24 dev lab0");
        char tmpl[] = "/tmp/jyt-fwbench-XXXXXX";
        dir_ = mkdtemp(tmpl);
        store::Open(dir_ + "/store.sqlite3");

        imageSize_ = mib << 20;
        std::vector<uint8_t> image(imageSize_, 0x5A);
        std::memcpy(image.data(), "jyt-os", 7);
        auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
        put(12, uint32_t(imageSize_)), put(24, 0x03051002), put(56, 0x1234), put(60, 0x5678);
        path_ = dir_ + "/image.bin";
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), imageSize_);

        for (int k = 0; k < devices; ++k) Start(sinks_[size_t(k)], k + 1);
        for (auto& s : sinks_)
            while (!s.listening && !s.failed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The measuring thread works in the PC namespace and returns before the
        // lab goes (removing the lab ends every process still inside it).
        home_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home_ < 0 || !EnterNetns(prefix_ + "-pc")) {
            Sh("LAB_PREFIX=" + prefix_ + " " + root_ + "/scripts/lab.sh down >/dev/null 2>&1");
            std::exit(2);
        }
    }

    ~FirmwareLab() {
        devices::StopUpgrades();
        for (int k = 1; k <= devices_; ++k) {  // wakes each sink from its accept to end it
            sinks_[size_t(k - 1)].stop = true;
            int fd = Connect(k);
            if (fd >= 0) close(fd);
        }
        for (auto& s : sinks_)
            if (s.thread.joinable()) s.thread.join();
        setns(home_, CLONE_NEWNET);
        close(home_);
        store::Close();
        std::filesystem::remove_all(dir_);
        if (up_) Sh("LAB_PREFIX=" + prefix_ + " " + root_ + "/scripts/lab.sh down >/dev/null 2>&1");
    }

    const std::string& ImagePath() const { return path_; }
    size_t ImageSize() const { return imageSize_; }
    // Bytes one upgrade puts on the wire: the SET frame and the QUERY.
    size_t WireBytes() const { return 52 + imageSize_ + 44; }

    int Connect(int k) const {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kPort);
        inet_pton(AF_INET, (subnet_ + "." + std::to_string(k)).c_str(), &a.sin_addr);
        for (int i = 0; i < 200; ++i) {
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(fd);
        return -1;
    }

    void ResetCounts(int n) {
        for (int k = 0; k < n; ++k) sinks_[size_t(k)].received = 0;
    }
    bool AllReceived(int n, uint64_t each) const {
        for (int k = 0; k < n; ++k)
            if (sinks_[size_t(k)].received < each) return false;
        return true;
    }
    bool WaitReceived(int n, uint64_t each, double limitS) const {
        auto end = Clock::now() + std::chrono::duration<double>(limitS);
        while (!AllReceived(n, each)) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Connected receiver records 1..n, each on its own connection to its device.
    struct Devices {
        std::vector<uint32_t> connections;
        std::vector<int> fds;
    };
    Devices ConnectReceivers(int n) {
        Devices d;
        for (int k = 1; k <= n; ++k) {
            d.fds.push_back(Connect(k));
            uint32_t c = net::AddSocketConnection(d.fds.back());
            d.connections.push_back(c);
            store::WriteDword("", uint32_t(k), "Role", 1);
            store::WriteDword("", uint32_t(k), "State", 2);
            store::WriteDword("", uint32_t(k), "Socket", c);
            store::WriteDword("", uint32_t(k), "Firmware", 0x02010403);
            store::WriteDword("", uint32_t(k), "VID", 0x1234);
            store::WriteDword("", uint32_t(k), "PID", 0x5678);
        }
        return d;
    }
    void Disconnect(Devices& d) {
        for (size_t k = 1; k <= d.fds.size(); ++k) store::DeleteKeyTree(std::to_string(k));
        for (uint32_t c : d.connections) net::EndConnection(c);
        for (int fd : d.fds) close(fd);
        d = {};
    }

private:
    struct Sink {
        std::atomic<uint64_t> received{0};
        std::atomic<bool> listening{false}, failed{false}, stop{false};
        std::thread thread;
    };

    void Start(Sink& s, int k) {
        s.thread = std::thread([this, &s, k] {
            if (!EnterNetns(prefix_ + "-d" + std::to_string(k))) {
                s.failed = true;
                return;
            }
            int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(kPort);
            bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a);
            listen(ls, 4);
            s.listening = true;
            std::vector<char> buf(1 << 20);
            while (!s.stop) {
                int fd = accept(ls, nullptr, nullptr);
                if (fd < 0 || s.stop) {
                    if (fd >= 0) close(fd);
                    break;
                }
                for (;;) {
                    ssize_t r = recv(fd, buf.data(), buf.size(), 0);
                    if (r <= 0) break;
                    s.received += uint64_t(r);
                }
                close(fd);
            }
            close(ls);
        });
    }

    std::string root_ = JYT_SOURCE_DIR;
    std::string prefix_, subnet_, dir_, path_;
    int devices_;
    size_t imageSize_ = 0;
    bool up_ = false;
    int home_ = -1;
    std::vector<Sink> sinks_;
};

}  // namespace jyt::bench
