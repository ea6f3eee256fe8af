// SPDX-License-Identifier: GPL-3.0-or-later
// Soak with churn: the real program (offscreen, raw ARP) in a namespace lab
// with simulated receivers in groups, one extender-sim process each. Every
// minute: a group reboots (its process ends, its devices drop their addresses,
// and it starts again two seconds later), one group falls silent for 4 s (the
// connections survive) and one for 9 s (the program drops them), the device
// link goes down for 2 s, and the 20 receivers of the upgrade group, which
// announce an older firmware than the program's last image, are upgraded
// automatically (at start, and in longer runs again each minute after their
// group rebooted into the old firmware).
//
// Samples of the program's resident memory, threads and descriptors, and for
// every device the time from its first announce after it came back to its
// connection. A watchdog ends the run when the program stops making progress.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <mutex>
#include <sstream>
#include <vector>

#include "tests/lab/program_lab.h"
#include "devices/firmware.h"

namespace jyt::lab {

struct SoakOptions {
    int devices = 253;     // the /24 but the PC's host
    int groups = 10;       // besides the upgrade group
    int upgrades = 20;     // receivers of the upgrade group
    int seconds = 60;      // of churn (whole minutes repeat the cycle)
    int sampleMs = 5000;
    bool verbose = false;  // a line per sample and per event
};

struct SoakSample {
    double at = 0;  // seconds since the churn began
    ProcessFigures figures;
    int connected = 0;
};

struct SoakResult {
    std::string error;  // empty when the run went to its end
    bool watchdog = false;
    std::vector<SoakSample> samples;
    SoakSample settled;            // after the churn, once every device is back
    double worstReturnMs = 0;      // announce after coming back -> connected
    int returns = 0;               // comebacks measured
    int slowReturns = 0;           // of them over 3 s
    uint32_t slowestDevice = 0;
    int upgraded = 0;              // firmware blocks the devices took
    int connectedAtEnd = 0;
};

class SoakLab {
public:
    explicit SoakLab(const SoakOptions& o) : o_(o), lab_("k") {}
    ~SoakLab() {
        program_.Stop();
        for (Group& g : groups_) StopGroup(g);
        if (const char* keep = std::getenv("JYT_BENCH_KEEP_LOGS")) {  // a folder for the logs
            std::error_code ec;
            std::filesystem::copy_file(program_.LogPath(), std::string(keep) + "/program.log",
                                       std::filesystem::copy_options::overwrite_existing, ec);
            for (const Group& g : groups_)
                std::filesystem::copy_file(g.log, std::string(keep) + g.log.substr(g.log.rfind('/')),
                                           std::filesystem::copy_options::overwrite_existing, ec);
        }
    }

    SoakResult Run() {
        SoakResult r;
        if (!lab_.ok) return r.error = "cannot build the lab", r;
        if (!MakeImageAndStore()) return r.error = "cannot prepare the store", r;
        MakeGroups();
        for (Group& g : groups_)
            if (!StartGroup(g)) return r.error = "cannot start the simulator", r;
        if (!program_.Start(lab_)) return r.error = "cannot start the program", r;

        std::atomic<bool> done{false};
        std::atomic<long> beat{0};
        std::thread watchdog([&] {
            long last = -1;
            int still = 0;
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                long b = beat.load();
                still = b == last ? still + 1 : 0;
                last = b;
                if (still >= 40 || !program_.Running()) {  // 20 s without progress, or the program died
                    r.watchdog = true;
                    Dump();
                    program_.Stop();
                    done = true;
                }
            }
        });
        auto finish = [&](const std::string& why) {
            done = true;
            watchdog.join();
            if (r.watchdog && r.error.empty()) r.error = "watchdog: the program stopped making progress";
            if (!why.empty() && r.error.empty()) r.error = why;
            return r;
        };
        // Everybody in first: the churn measures comebacks from a full segment.
        if (!WaitAll(&beat, std::chrono::seconds(30), done)) return finish("not every device connected at start");
        const auto t0 = Clock::now();
        measuring_ = true;
        auto at = [&](double s) { return t0 + std::chrono::milliseconds(long(s * 1000)); };
        struct Event {
            double s;
            std::function<void()> run;
            const char* what;
        };
        std::vector<Event> events;
        const int cycles = std::max(1, o_.seconds / 60);
        for (int c = 0; c < cycles; ++c) {
            const double base = 60.0 * c;
            const size_t reboot = 1 + size_t(c) % size_t(o_.groups);
            const size_t shortQuiet = 1 + (size_t(c) + 3) % size_t(o_.groups);
            const size_t longQuiet = 1 + (size_t(c) + 6) % size_t(o_.groups);
            events.push_back({base + 5, [this, reboot] { StopGroup(groups_[reboot]); }, "reboot: down"});
            events.push_back({base + 7, [this, reboot] { StartGroup(groups_[reboot]); }, "reboot: up"});
            events.push_back({base + 15, [this, shortQuiet] { Signal(groups_[shortQuiet], SIGSTOP); }, "silent 4 s"});
            events.push_back({base + 19, [this, shortQuiet] { Signal(groups_[shortQuiet], SIGCONT); }, "back"});
            events.push_back({base + 25, [this, longQuiet] { Signal(groups_[longQuiet], SIGSTOP); }, "silent 9 s"});
            events.push_back({base + 34, [this, longQuiet] { Signal(groups_[longQuiet], SIGCONT); }, "back"});
            events.push_back({base + 40, [this] { Link(false); }, "link down"});
            events.push_back({base + 42, [this] { Link(true); }, "link up"});
            if (c + 1 < cycles) {  // back to the old firmware: upgraded again next minute
                events.push_back({base + 45, [this] { StopGroup(groups_[0]); }, "upgrade group reboots"});
                events.push_back({base + 47, [this] { StartGroup(groups_[0]); }, "upgrade group up"});
            }
        }
        size_t next = 0;
        auto nextSample = t0;
        const auto end = at(60.0 * cycles);
        while (Clock::now() < end && !done) {
            while (next < events.size() && Clock::now() >= at(events[next].s)) {
                if (o_.verbose) std::printf("%6.1f s  %s\n", events[next].s, events[next].what);
                events[next++].run();
            }
            Parse();
            if (Clock::now() >= nextSample) {
                r.samples.push_back(Sample(t0));
                if (o_.verbose) Print(r.samples.back());
                nextSample += std::chrono::milliseconds(o_.sampleMs);
            }
            ++beat;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (done) return finish("");
        if (!WaitAll(&beat, std::chrono::seconds(30), done, std::chrono::seconds(5))) {
            r.connectedAtEnd = Connected();
            return finish("not every device came back");
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));  // opening queries answered
        Parse();
        r.settled = Sample(t0);
        r.connectedAtEnd = Connected();
        for (auto& [id, d] : devices_) {
            r.returns += d.returns;
            r.slowReturns += d.slow;
            if (d.worstMs > r.worstReturnMs) r.worstReturnMs = d.worstMs, r.slowestDevice = id;
            r.upgraded += d.upgrades;
        }
        return finish("");
    }

    static void Print(const SoakSample& s) {
        std::printf("%6.0f s  connected %3d  RSS %6.1f MB  threads %4d  fds %4d\n", s.at, s.connected,
                    s.figures.rssKiB / 1024.0, s.figures.threads, s.figures.fds);
        std::fflush(stdout);
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Group {
        std::string devices, log;  // the simulator's --rx text and its log file
        pid_t pid = -1;
        long offset = 0;      // bytes of the log already read
        std::string partial;
        Clock::time_point started;
        bool stopped = false;  // SIGSTOP
    };
    struct DeviceTrack {
        bool connected = false;
        double announceAfterReturn = -1;  // sim seconds, -1 while none waits
        bool away = false;                // disconnected (or its group down) since the last connection
        bool ownRestart = false;          // that disconnection was the device's own restart
        double worstMs = 0;
        int returns = 0, slow = 0, upgrades = 0;
    };

    bool MakeImageAndStore() {
        const size_t size = 256 * 1024;
        std::vector<uint8_t> image(size, 0x5A);
        std::memcpy(image.data(), "jyt-os", 7);
        auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
        put(12, uint32_t(size)), put(24, kImageVersion), put(56, 0x1B3F), put(60, 0x2008);
        image_ = lab_.dir + "/rx.bin";
        std::ofstream(image_, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), long(size));
        const std::string store = lab_.dir + "/home/data/JYT/JytQoax/store.sqlite3";
        if (!store::Open(store)) return false;
        store::SetString("Firmware", "RxFileName", image_);
        store::WriteDword("Firmware", "RxVersion", devices::PackVersion(kImageVersion));
        store::Close();
        return true;
    }

    void MakeGroups() {
        const int rest = o_.devices - o_.upgrades;
        groups_.push_back({"count=" + std::to_string(o_.upgrades) + ",mac=02:4a:59:00:00:01,fw=2.1.4.3", ""});
        for (int g = 0; g < o_.groups; ++g) {
            const int n = rest / o_.groups + (g < rest % o_.groups ? 1 : 0);
            char mac[32];
            std::snprintf(mac, sizeof mac, "02:4a:59:00:%02x:01", g + 1);
            groups_.push_back({"count=" + std::to_string(n) + ",mac=" + mac + ",fw=0x" + Hex32(kImageVersion), ""});
        }
        for (size_t g = 0; g < groups_.size(); ++g) groups_[g].log = lab_.dir + "/sim" + std::to_string(g) + ".log";
    }

    static std::string Hex32(uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%08x", v);
        return b;
    }

    bool StartGroup(Group& g) {
        const std::string exe = std::string(JYT_BINARY_DIR) + "/tools/extender-sim/extender-sim";
        if (access(exe.c_str(), X_OK) != 0) return false;
        ReadLog(g);  // the tail of an earlier run of this group
        g.offset = 0;
        g.partial.clear();
        std::error_code ec;
        std::filesystem::remove(g.log, ec);
        g.started = Clock::now();
        g.stopped = false;
        g.pid = fork();
        if (g.pid == 0) {
            execlp("ip", "ip", "netns", "exec", lab_.dev.c_str(), exe.c_str(), "--log-tx", "--rx", g.devices.c_str(),
                   "--interface", "lab0", "--duration", "3600", "--log", g.log.c_str(), (char*)nullptr);
            _exit(127);
        }
        return g.pid > 0;
    }

    void StopGroup(Group& g) {
        if (g.pid <= 0) return;
        if (g.stopped) kill(g.pid, SIGCONT);
        kill(g.pid, SIGTERM);  // our own child, by its id
        waitpid(g.pid, nullptr, 0);
        g.pid = -1;
        ReadLog(g);
        // Its devices are gone until the group starts again.
        for (auto& [id, d] : devices_)
            if (GroupOf(id) == &g - groups_.data()) d.connected = false, d.away = true, d.announceAfterReturn = -1;
    }

    void Signal(Group& g, int sig) {
        if (g.pid <= 0) return;
        kill(g.pid, sig);
        g.stopped = sig == SIGSTOP;
    }

    void Link(bool up) {
        Sh("ip -n " + lab_.dev + " link set lab0 " + (up ? "up" : "down"));
        linkDown_ = !up;
        if (up) linkUpAt_ = Clock::now();
    }

    long GroupOf(uint32_t id) const { return long((id >> 8) & 0xFF); }

    void ReadLog(Group& g) {
        std::FILE* f = std::fopen(g.log.c_str(), "r");
        if (!f) return;
        std::fseek(f, g.offset, SEEK_SET);
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            g.offset += long(n);
            g.partial.append(buf, n);
        }
        std::fclose(f);
        size_t at = 0, nl;
        while ((nl = g.partial.find('\n', at)) != std::string::npos) {
            Line(g, std::string_view(g.partial).substr(at, nl - at));
            at = nl + 1;
        }
        g.partial.erase(0, at);
    }

    // "SECONDS STATIONID TEXT"
    void Line(Group& g, std::string_view line) {
        const size_t a = line.find(' '), b = line.find(' ', a + 1);
        if (a == std::string_view::npos || b == std::string_view::npos) return;
        const double s = std::atof(std::string(line.substr(0, a)).c_str());
        const uint32_t id = uint32_t(std::atol(std::string(line.substr(a + 1, b - a - 1)).c_str()));
        const std::string_view text = line.substr(b + 1);
        DeviceTrack& d = devices_[id];
        if (text.rfind("event connected", 0) == 0) {
            // A device that was away is back. Its time is measured from its
            // first announce after the return. A device the program dropped
            // may be given an address in answer to an announce it sent just
            // before it noticed the drop (a silent one resuming): it comes
            // back without a later announce and is counted, not timed.
            if (measuring_ && d.away && (d.announceAfterReturn >= 0 || !d.ownRestart)) ++d.returns;
            if (measuring_ && d.away && d.announceAfterReturn >= 0) {
                const double ms = (s - d.announceAfterReturn) * 1000.0;
                if (ms > 3000) {
                    ++d.slow;
                    if (o_.verbose)
                        std::printf("  slow comeback: device %u (group %ld) announced %.1f s after %s started, connected %.0f ms later\n",
                                    id, GroupOf(id), d.announceAfterReturn, g.log.c_str() + g.log.rfind('/') + 1, ms);
                }
                d.worstMs = std::max(d.worstMs, ms);
            }
            d.connected = true;
            d.away = false;
            d.announceAfterReturn = -1;
        } else if (text.rfind("event disconnected", 0) == 0) {
            d.ownRestart = text.find(": restart") != std::string_view::npos ||
                           text.find(": factory reset") != std::string_view::npos;
            d.connected = false;
            d.away = true;
            d.announceAfterReturn = -1;
        } else if (text.rfind("tx ANNOUNCE", 0) == 0) {
            // The first announce the program can hear after the device came
            // back: none while the link is down or just after it came up.
            const auto when = g.started + std::chrono::milliseconds(long(s * 1000));
            const bool heard = !linkDown_ && when >= linkUpAt_ + std::chrono::milliseconds(200);
            if (!d.connected && d.announceAfterReturn < 0 && heard) d.announceAfterReturn = s;
        } else if (text.rfind("set 20 ", 0) == 0 && text.find("upgrading") != std::string_view::npos) {
            ++d.upgrades;
        }
        (void)g;
    }

    void Parse() {
        for (Group& g : groups_) ReadLog(g);
    }

    int Connected() const {
        int n = 0;
        for (const auto& [id, d] : devices_) n += d.connected;
        return n;
    }

    SoakSample Sample(Clock::time_point t0) {
        SoakSample s;
        s.at = std::chrono::duration<double>(Clock::now() - t0).count();
        s.figures = ReadFigures(program_.pid);
        s.connected = Connected();
        return s;
    }

    // Until every device is connected (and has stayed so for `steady`: an
    // upgraded device reboots once more).
    bool WaitAll(std::atomic<long>* beat, std::chrono::seconds limit, std::atomic<bool>& done,
                 std::chrono::seconds steady = std::chrono::seconds(0)) {
        const auto end = Clock::now() + limit;
        std::optional<Clock::time_point> since;
        while (Clock::now() < end && !done) {
            Parse();
            if (Connected() < o_.devices) since.reset();
            else if (!since) since = Clock::now();
            if (since && Clock::now() - *since >= steady) return true;
            ++*beat;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // What the program's threads wait on, for the report of a stuck run.
    void Dump() {
        std::printf("watchdog: program threads and what they wait on:\n");
        const std::string task = "/proc/" + std::to_string(program_.pid) + "/task";
        std::error_code ec;
        std::map<std::string, int> waits;
        for (const auto& e : std::filesystem::directory_iterator(task, ec)) {
            std::ifstream w(e.path() / "wchan");
            std::string name;
            w >> name;
            ++waits[name];
        }
        for (const auto& [name, n] : waits) std::printf("  %4d %s\n", n, name.c_str());
    }

    static constexpr uint32_t kImageVersion = 0x03051002;  // 2.1.5.3, newer than the devices' 2.1.4.3

    SoakOptions o_;
    ProvisionLab lab_;
    RunningProgram program_;
    std::vector<Group> groups_;
    std::map<uint32_t, DeviceTrack> devices_;
    std::string image_;
    bool measuring_ = false;
    bool linkDown_ = false;
    Clock::time_point linkUpAt_{};
};

}  // namespace jyt::lab
