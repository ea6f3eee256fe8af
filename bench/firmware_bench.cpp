// Firmware upgrade throughput over the namespace lab's veth links, against a
// plain TCP transfer of the same bytes over the same links in the same run.
//
// Needs root: builds its own lab (scripts/lab.sh with a private prefix) and
// removes it at the end. Every socket of the run lives in the lab's namespaces.
//
//   firmware_bench [MiB per image, default 64] [devices, default 20]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include <string>
#include <thread>
#include <vector>

#include "devices/firmware_commands.h"
#include "devices/upgrade_service.h"
#include "net/connections.h"
#include "store/store.h"

using namespace jyt;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kPrefix = "jytfwb" + std::to_string(getpid());
const char kSubnet[] = "10.78.0";
constexpr uint16_t kPort = 28999;

int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

struct Lab {
    std::string root = std::string(JYT_SOURCE_DIR);
    int devices;
    explicit Lab(int n) : devices(n) {
        std::string env = "LAB_PREFIX=" + kPrefix + " LAB_SUBNET=" + kSubnet + " ";
        if (Sh(env + root + "/scripts/lab.sh up " + std::to_string(n) + " >/dev/null") != 0) std::exit(2);
        for (int k = 1; k <= n; ++k)
            Sh("ip -n " + kPrefix + "-d" + std::to_string(k) + " addr add " + kSubnet + "." + std::to_string(k) +
               "/24 dev lab0");
    }
    ~Lab() { Sh("LAB_PREFIX=" + kPrefix + " " + root + "/scripts/lab.sh down >/dev/null 2>&1"); }
};

bool EnterNetns(const std::string& name) {
    int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
}

// A device end that takes every byte and counts it.
struct Sink {
    std::atomic<uint64_t> received{0};
    std::atomic<bool> listening{false};
    std::atomic<bool> stop{false};
    std::thread thread;
    void Start(int k) {
        thread = std::thread([this, k] {
            if (!EnterNetns(kPrefix + "-d" + std::to_string(k))) return;
            int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(kPort);
            bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a);
            listen(ls, 4);
            listening = true;
            std::vector<char> buf(1 << 20);
            while (!stop) {
                int fd = accept(ls, nullptr, nullptr);
                if (fd < 0 || stop) {
                    if (fd >= 0) close(fd);
                    break;
                }
                for (;;) {
                    ssize_t r = recv(fd, buf.data(), buf.size(), 0);
                    if (r <= 0) break;
                    received += uint64_t(r);
                }
                close(fd);
            }
            close(ls);
        });
    }
};

int Connect(int k) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    inet_pton(AF_INET, (std::string(kSubnet) + "." + std::to_string(k)).c_str(), &a.sin_addr);
    for (int i = 0; i < 200; ++i) {
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(fd);
    return -1;
}

bool WaitReceived(std::vector<Sink>& sinks, int n, uint64_t each, double limitS) {
    auto end = Clock::now() + std::chrono::duration<double>(limitS);
    for (;;) {
        bool all = true;
        for (int k = 0; k < n; ++k) all = all && sinks[k].received >= each;
        if (all) return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Plain TCP: each device's bytes with one send loop per connection, at once.
double PlainRun(std::vector<Sink>& sinks, int n, const std::vector<uint8_t>& bytes) {
    std::vector<int> fds;
    for (int k = 1; k <= n; ++k) fds.push_back(Connect(k));
    for (int k = 0; k < n; ++k) sinks[k].received = 0;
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
    bool ok = WaitReceived(sinks, n, bytes.size(), 120);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    for (int fd : fds) close(fd);
    return ok ? s : -1;
}

// The upgrade of every receiver: each device record on its own connection.
double UpgradeRun(std::vector<Sink>& sinks, int n, const std::string& path, uint64_t frameBytes) {
    std::vector<uint32_t> conns;
    std::vector<int> fds;
    for (int k = 1; k <= n; ++k) {
        fds.push_back(Connect(k));
        uint32_t c = net::AddSocketConnection(fds.back());
        conns.push_back(c);
        store::WriteDword("", uint32_t(k), "Role", 1);
        store::WriteDword("", uint32_t(k), "State", 2);
        store::WriteDword("", uint32_t(k), "Socket", c);
        store::WriteDword("", uint32_t(k), "Firmware", 0x02010403);
        store::WriteDword("", uint32_t(k), "VID", 0x1234);
        store::WriteDword("", uint32_t(k), "PID", 0x5678);
    }
    for (int k = 0; k < n; ++k) sinks[k].received = 0;
    auto t0 = Clock::now();
    auto jobs = devices::UpgradeAllOfRole(1, path);
    bool ok = jobs.size() == size_t(n) && devices::WaitForUpgrades(std::chrono::seconds(120)) &&
              WaitReceived(sinks, n, frameBytes + 44, 120);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    for (uint64_t job : jobs) {
        auto st = devices::UpgradeStatusOf(job);
        if (!st || st->result != devices::UpgradeResult::Sent) ok = false;
    }
    for (int k = 1; k <= n; ++k) store::DeleteKeyTree(std::to_string(k));
    for (uint32_t c : conns) net::EndConnection(c);
    for (int fd : fds) close(fd);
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
    Lab lab(devices);
    char tmpl[] = "/tmp/jyt-fwbench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    store::Open(dir + "/store.sqlite3");

    const size_t n = mib << 20;
    std::vector<uint8_t> image(n, 0x5A);
    std::memcpy(image.data(), "jyt-os", 7);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    put(12, uint32_t(n)), put(24, 0x03051002), put(56, 0x1234), put(60, 0x5678);
    std::string path = dir + "/image.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), n);
    std::vector<uint8_t> plainBytes(52 + n + 44, 0x5A);  // what an upgrade puts on the wire

    constexpr int kRounds = 3;
    std::vector<Sink> sinks(devices);
    for (int k = 0; k < devices; ++k) sinks[k].Start(k + 1);
    for (int k = 0; k < devices; ++k)
        while (!sinks[k].listening) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The measuring thread works in the PC namespace and returns before the lab
    // goes (removing the lab ends every process still inside it).
    int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0 || !EnterNetns(kPrefix + "-pc")) return 2;
    setvbuf(stdout, nullptr, _IOLBF, 0);

    std::printf("image %zu MiB, lab %s, %d rounds (best of)\n", mib, kPrefix.c_str(), kRounds);
    std::printf("%-10s %12s %12s %8s\n", "devices", "plain MB/s", "upgrade MB/s", "ratio");
    int rc = 0;
    for (int count : {1, devices}) {
        if (rc) break;
        double plainBest = 1e9, upgradeBest = 1e9;
        for (int r = 0; r < kRounds; ++r) {
            double p = PlainRun(sinks, count, plainBytes);
            double u = UpgradeRun(sinks, count, path, 52 + n);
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
    devices::StopUpgrades();
    // Wakes each sink from its accept to end it.
    for (int k = 1; k <= devices; ++k) {
        sinks[k - 1].stop = true;
        int fd = Connect(k);
        if (fd >= 0) close(fd);
    }
    for (auto& s : sinks) s.thread.join();
    setns(home, CLONE_NEWNET);
    close(home);
    store::Close();
    std::filesystem::remove_all(dir);
    return rc;
}
