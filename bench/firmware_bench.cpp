// SPDX-License-Identifier: GPL-3.0-or-later
// Firmware upgrade throughput over the namespace lab's veth links, against a
// plain TCP transfer of the same bytes over the same links in the same run.
//
// Needs root: builds its own lab (scripts/lab.sh with a private prefix) and
// removes it at the end. Every socket of the run lives in the lab's namespaces.
//
//   firmware_bench [MiB per image, default 64] [devices, default 20]
#include <thread>

#include "bench/firmware_lab.h"

using namespace jyt;
using jyt::bench::Clock;
using jyt::bench::FirmwareLab;

namespace {

// Plain TCP: each device's bytes with one send loop per connection, at once.
double PlainRun(FirmwareLab& lab, int n, const std::vector<uint8_t>& bytes) {
    std::vector<int> fds;
    for (int k = 1; k <= n; ++k) fds.push_back(lab.Connect(k));
    lab.ResetCounts(n);
    auto t0 = Clock::now();
    std::vector<std::thread> senders;
    for (int fd : fds)
        senders.emplace_back([fd, &bytes] {
            size_t done = 0;
            while (done < bytes.size()) {
                ssize_t r = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (r <= 0) break;
                done += size_t(r);
            }
        });
    for (auto& t : senders) t.join();
    bool ok = lab.WaitReceived(n, bytes.size(), 120);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    for (int fd : fds) close(fd);
    return ok ? s : -1;
}

// The upgrade of every receiver: each device record on its own connection.
double UpgradeRun(FirmwareLab& lab, int n) {
    auto devs = lab.ConnectReceivers(n);
    lab.ResetCounts(n);
    auto t0 = Clock::now();
    auto jobs = devices::UpgradeAllOfRole(model::Role::Receiver, lab.ImagePath());
    bool ok = jobs.size() == size_t(n) && devices::WaitForUpgrades(std::chrono::seconds(120)) &&
              lab.WaitReceived(n, lab.WireBytes(), 120);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    for (uint64_t job : jobs) {
        auto st = devices::UpgradeStatusOf(job);
        if (!st || st->result != devices::UpgradeResult::Sent) ok = false;
    }
    lab.Disconnect(devs);
    return ok ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = argc > 1 ? size_t(std::atoi(argv[1])) : 64;
    int devices = argc > 2 ? std::atoi(argv[2]) : 20;
    if (geteuid() != 0) {
        std::puts("firmware_bench: needs root for its namespace lab; skipped");
        return 0;
    }
    const std::string prefix = "jytfwb" + std::to_string(getpid());
    FirmwareLab lab(prefix, "10.78.0", devices, mib);
    std::vector<uint8_t> plainBytes(lab.WireBytes(), 0x5A);  // what an upgrade puts on the wire
    setvbuf(stdout, nullptr, _IOLBF, 0);

    constexpr int kRounds = 3;
    std::printf("image %zu MiB, lab %s, %d rounds (best of)\n", mib, prefix.c_str(), kRounds);
    std::printf("%-10s %12s %12s %8s\n", "devices", "plain MB/s", "upgrade MB/s", "ratio");
    int rc = 0;
    for (int count : {1, devices}) {
        if (rc) break;
        double plainBest = 1e9, upgradeBest = 1e9;
        for (int r = 0; r < kRounds; ++r) {
            double p = PlainRun(lab, count, plainBytes);
            double u = UpgradeRun(lab, count);
            if (p < 0 || u < 0) {
                std::printf("run failed (plain %.3f s, upgrade %.3f s)\n", p, u);
                rc = 1;
                break;
            }
            plainBest = std::min(plainBest, p);
            upgradeBest = std::min(upgradeBest, u);
        }
        if (rc) break;
        double bytes = double(plainBytes.size()) * count / 1e6;
        std::printf("%-10d %12.0f %12.0f %7.0f%%\n", count, bytes / plainBest, bytes / upgradeBest,
                    100.0 * plainBest / upgradeBest);
    }
    return rc;
}
