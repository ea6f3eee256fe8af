// SPDX-License-Identifier: GPL-3.0-or-later
// How late the window's event loop runs while firmware upgrades go out: a
// precise 2 ms timer on the UI thread records how much later than due it
// fires while "upgrade all" sends images to devices over the namespace lab's
// veth links, with the upgrade window open (offscreen; one window for the
// whole run, its table holding every upgrade since the start, so the last
// rounds show over 400 rows). An idle stretch of the same loop gives the baseline.
//
// Needs root (the lab of bench/firmware_lab.h, removed at the end).
//
//   firmware_gui_bench [MiB per image, default 64] [devices, default 20] [rounds, default 20]
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include "bench/firmware_lab.h"
#include "devices/ui/firmware_ui.h"

using namespace jyt;
using jyt::bench::Clock;
using jyt::bench::FirmwareLab;

namespace {

constexpr auto kTick = std::chrono::milliseconds(2);

// Lateness of each tick of a precise timer, recorded while on.
class LatenessProbe {
public:
    LatenessProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(int(kTick.count()));
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto now = Clock::now();
            if (recording_ && last_ != Clock::time_point{})
                samples_.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - last_ - kTick).count()));
            last_ = now;
        });
        timer_.start();
    }
    void Record(bool on) {
        recording_ = on;
        last_ = {};
    }
    std::vector<double> Take() { return std::exchange(samples_, {}); }

private:
    QTimer timer_;
    bool recording_ = false;
    Clock::time_point last_{};
    std::vector<double> samples_;
};

// Runs the event loop until done() holds (checked every millisecond) or the limit.
bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    QEventLoop loop;
    QTimer check;
    const auto end = Clock::now() + limit;
    bool ok = false;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) ok = true;
        if (ok || Clock::now() > end) loop.quit();
    });
    check.start(1);
    loop.exec();
    return ok;
}

struct Figures {
    size_t samples = 0;
    double p50 = 0, p99 = 0, max = 0, seconds = 0;
};

Figures Summarise(std::vector<double> v, double seconds) {
    Figures f;
    f.samples = v.size();
    f.seconds = seconds;
    if (v.empty()) return f;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    f.p50 = at(0.50), f.p99 = at(0.99), f.max = v.back();
    return f;
}

void Print(const char* what, const Figures& f) {
    std::printf("%-26s %8zu %8.2f %8.2f %8.2f %10.1f\n", what, f.samples, f.p50, f.p99, f.max, f.seconds * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = argc > 1 ? size_t(std::atoi(argv[1])) : 64;
    int devices = argc > 2 ? std::atoi(argv[2]) : 20;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 20;
    if (geteuid() != 0) {
        std::puts("firmware_gui_bench: needs root for its namespace lab; skipped");
        return 0;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The offscreen platform warns about every window it shows.
    static QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (!text.contains(QLatin1String("propagateSizeHints")) && !text.contains(QLatin1String("raise()")))
                previous(type, context, text);
        });
    QApplication app(argc, argv);
    const std::string prefix = "jytfwg" + std::to_string(getpid());
    FirmwareLab lab(prefix, "10.79.0", devices, mib);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    LatenessProbe probe;

    std::printf("image %zu MiB, lab %s, %d rounds, timer every %lld ms; lateness in ms\n", mib, prefix.c_str(),
                rounds, static_cast<long long>(kTick.count()));
    std::printf("%-26s %8s %8s %8s %8s %10s\n", "", "samples", "p50", "p99", "max", "ms in all");

    probe.Record(true);
    auto t0 = Clock::now();
    RunUntil([&] { return Clock::now() - t0 > std::chrono::seconds(1); }, std::chrono::seconds(5));
    probe.Record(false);
    Print("idle", Summarise(probe.Take(), std::chrono::duration<double>(Clock::now() - t0).count()));

    int rc = 0;
    for (int count : {1, devices}) {
        double busy = 0;
        for (int r = 0; r < rounds && rc == 0; ++r) {
            auto devs = lab.ConnectReceivers(count);
            lab.ResetCounts(count);
            auto start = Clock::now();
            probe.Record(true);
            // What button 1008 does once the image is chosen.
            auto jobs = devices::UpgradeAllOfRole(model::Role::Receiver, lab.ImagePath());
            QDialog* window = ui::ShowUpgradeProgress(jobs);
            bool ok = RunUntil(
                [&] {
                    return devices::WaitForUpgrades(std::chrono::milliseconds(0)) &&
                           lab.AllReceived(count, lab.WireBytes());
                },
                std::chrono::seconds(120));
            probe.Record(false);
            busy += std::chrono::duration<double>(Clock::now() - start).count();
            for (uint64_t job : jobs) {
                auto st = devices::UpgradeStatusOf(job);
                if (!st || st->result != devices::UpgradeResult::Sent) ok = false;
            }
            if (window) window->close();
            QApplication::processEvents();
            lab.Disconnect(devs);
            if (!ok || jobs.size() != size_t(count)) {
                std::printf("round %d with %d devices failed\n", r, count);
                rc = 1;
            }
        }
        if (rc) break;
        char what[64];
        std::snprintf(what, sizeof what, "upgrading %d device%s", count, count == 1 ? "" : "s");
        Print(what, Summarise(probe.Take(), busy));
    }
    return rc;
}
