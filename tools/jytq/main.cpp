// jytq: drives a running JytQoax (window or --headless) through its control
// socket; wall listing, export, import, delete and image inspection also work
// on the store directly while no program runs.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_line.h"
#include "control/handler.h"
#include "control/server.h"
#include "tools/jytq/help.h"
#include "tools/jytq/link.h"
#include "tools/jytq/print.h"

namespace {

using namespace jytq;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kOk = 0, kRefused = 1, kUsage = 2;

struct Usage {
    std::string message;
};

struct Options {
    std::string socketPath;
    std::string storePath;
    bool json = false;
    std::vector<std::string> args;  // command words and their arguments
    std::map<std::string, std::string> flags;  // --name [value]
};

// Flags that take a value.
bool TakesValue(const std::string& f) {
    return f == "--tx" || f == "--hdmi" || f == "--existing" || f == "--conflicts" || f == "--timeout";
}

Options ParseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            for (++i; i < argc; ++i) o.args.emplace_back(argv[i]);
            break;
        }
        if (a == "--socket" || a == "--store") {
            if (i + 1 >= argc) throw Usage{a + " needs a path"};
            (a == "--socket" ? o.socketPath : o.storePath) = argv[++i];
        } else if (a == "--json") {
            o.json = true;
        } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
            std::string value;
            if (auto eq = a.find('='); eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
            } else if (TakesValue(a)) {
                if (i + 1 >= argc) throw Usage{a + " needs a value"};
                value = argv[++i];
            }
            o.flags[a] = value;
        } else {
            o.args.push_back(a);
        }
    }
    return o;
}

uint64_t Number(const std::string& s, const std::string& what, uint64_t max) {
    if (s.empty() || s.size() > 20 || s.find_first_not_of("0123456789") != std::string::npos)
        throw Usage{what + " must be a number: " + s};
    uint64_t v = std::stoull(s);
    if (v > max) throw Usage{what + " must be at most " + std::to_string(max) + ": " + s};
    return v;
}

bool OnOff(const std::string& s) {
    if (s == "on") return true;
    if (s == "off") return false;
    throw Usage{"say on or off, not " + s};
}

int Report(const json& reply, const Options& o, const std::function<void(const json&)>& human) {
    if (!reply.value("ok", false)) {
        if (o.json) std::printf("%s\n", reply.dump(2).c_str());
        std::fprintf(stderr, "jytq: %s\n", reply.value("message", std::string("refused")).c_str());
        return kRefused;
    }
    if (o.json) std::printf("%s\n", reply.dump(2).c_str());
    else if (human) human(reply);
    return kOk;
}

volatile sig_atomic_t g_interrupted = 0;

int Watch(Link& link, const Options& o) {
    json reply = link.Call({{"request", "subscribe"}});
    if (!reply.value("ok", false)) return Report(reply, o, nullptr);
    reply = link.Call({{"request", "devices"}});
    if (!reply.value("ok", false)) return Report(reply, o, nullptr);
    // With --json every line is one JSON object: the list, then the events.
    if (o.json) std::printf("%s\n", reply.dump().c_str());
    else PrintDevices(reply);
    std::fflush(stdout);
    signal(SIGINT, [](int) { g_interrupted = 1; });
    signal(SIGTERM, [](int) { g_interrupted = 1; });
    while (!g_interrupted) {
        auto line = link.Client().ReadLine(500ms);
        if (!line) {
            if (!link.Client().Connected()) {
                std::fprintf(stderr, "jytq: JytQoax stopped\n");
                return kRefused;
            }
            continue;
        }
        json e = json::parse(*line, nullptr, false);
        if (e.is_discarded() || !e.contains("event")) continue;
        if (o.json) {
            std::printf("%s\n", e.dump().c_str());
        } else if (e["event"] == "removed") {
            std::printf("removed   %s\n", Str(e, "device").c_str());
        } else if (e["event"] == "upgrade") {
            std::printf("upgrade   %-9s job %s: %s\n", Str(e["data"], "device").c_str(), Str(e, "job").c_str(),
                        Str(e["data"], "text").c_str());
        } else {
            std::printf("changed   ");
            PrintDevice(e["data"]);
        }
        std::fflush(stdout);
    }
    return kOk;
}

json DeviceOrRole(const std::vector<std::string>& a, size_t at, const Options& o, const std::string& cmd) {
    const bool rx = o.flags.count("--all-rx"), tx = o.flags.count("--all-tx");
    if (rx && tx) throw Usage{cmd + ": give --all-rx or --all-tx, not both"};
    if (rx || tx) return {{"role", rx ? "rx" : "tx"}};
    if (a.size() <= at) throw Usage{cmd + ": name a device or give --all-rx or --all-tx"};
    return {{"device", Number(a[at], "the device", 16777215)}};
}

std::string Absolute(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

int WaitForJobs(Link& link, const std::vector<uint64_t>& jobs, const Options& o) {
    const bool tty = isatty(STDERR_FILENO) && !o.json;
    long timeout = 600;
    if (auto it = o.flags.find("--timeout"); it != o.flags.end()) timeout = long(Number(it->second, "--timeout", 86400));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    std::map<uint64_t, std::string> lastPhase;
    std::map<uint64_t, int> lastTenth;
    json request = {{"request", "progress"}, {"jobs", jobs}};
    for (;;) {
        json reply = link.Call(request);
        if (!reply.value("ok", false)) return Report(reply, o, nullptr);
        bool busy = false, failed = false;
        std::string bar;
        for (const json& u : reply["upgrades"]) {
            const uint64_t job = u["job"];
            const std::string stage = u.value("stage", "");
            const int percent = u.value("percent", 0);
            if (!u.value("done", false)) busy = true;
            else if (stage != "confirmed") failed = true;
            if (tty) {
                bar += "  device " + Str(u, "device") + ": " + Str(u, "text");
            } else if (stage != lastPhase[job] || percent / 10 != lastTenth[job]) {
                std::printf("job %s device %s %s %d%% %s\n", Str(u, "job").c_str(), Str(u, "device").c_str(),
                            stage.c_str(), percent, Str(u, "text").c_str());
                std::fflush(stdout);
            }
            lastPhase[job] = stage;
            lastTenth[job] = percent / 10;
        }
        if (tty) std::fprintf(stderr, "\r%s\033[K", bar.substr(2).c_str());
        if (!busy) {
            if (tty) std::fprintf(stderr, "\n");
            if (o.json) std::printf("%s\n", reply.dump(2).c_str());
            return failed ? kRefused : kOk;
        }
        if (std::chrono::steady_clock::now() > end) {
            if (tty) std::fprintf(stderr, "\n");
            std::fprintf(stderr, "jytq: the upgrade did not end within %ld s\n", timeout);
            return kRefused;
        }
        std::this_thread::sleep_for(200ms);
    }
}

int Run(const Options& o) {
    const std::vector<std::string>& a = o.args;
    if (a.empty()) throw Usage{"name a command"};
    const std::string& cmd = a[0];
    if (o.flags.count("--help")) {
        std::fputs(HelpText(cmd).c_str(), stdout);
        return kOk;
    }
    for (const auto& [flag, value] : o.flags) {
        static const char* known[] = {"--watch", "--all-rx", "--all-tx", "--all", "--wait", "--tx", "--hdmi",
                                      "--existing", "--conflicts", "--timeout"};
        bool ok = false;
        for (const char* k : known) ok |= flag == k;
        if (!ok) throw Usage{"unknown option " + flag};
    }
    auto want = [&](size_t n, const char* usage) {
        if (a.size() != n) throw Usage{std::string("usage: jytq ") + usage};
    };

    Link link(o.socketPath, o.storePath);
    auto open = [&](bool offlineOk) {
        if (auto err = link.Open(offlineOk)) {
            std::fprintf(stderr, "jytq: %s\n", err->c_str());
            return false;
        }
        return true;
    };
    auto simple = [&](const json& request, const std::function<void(const json&)>& human, bool offlineOk = false) {
        if (!open(offlineOk)) return kRefused;
        return Report(link.Call(request), o, human);
    };
    auto done = [](const std::string& text) { return [text](const json&) { std::printf("%s\n", text.c_str()); }; };

    if (cmd == "status") {
        want(1, "status");
        return simple({{"request", "status"}}, [](const json& r) {
            std::printf("JytQoax %s, %s, interface %s (%s), %s receivers, %s transmitters, %s walls\n",
                        Str(r, "version").c_str(), Str(r, "mode").c_str(), Str(r, "interface").c_str(),
                        Str(r, "address").c_str(), Str(r, "receivers").c_str(), Str(r, "transmitters").c_str(),
                        Str(r, "walls").c_str());
        });
    }
    if (cmd == "devices") {
        want(1, "devices [--json] [--watch]");
        if (!open(false)) return kRefused;
        if (o.flags.count("--watch")) return Watch(link, o);
        return Report(link.Call({{"request", "devices"}}), o, PrintDevices);
    }
    if (cmd == "route") {
        json r = {{"request", "route"}};
        if (o.flags.count("--tx")) {
            want(2, "route RX --tx TX [--hdmi H]");
            r["transmitter"] = Number(o.flags.at("--tx"), "the transmitter", 16777215);
        } else {
            want(3, "route RX CHANNEL [--hdmi H]");
            r["channel"] = Number(a[2], "the channel", 9);
        }
        r["receiver"] = Number(a[1], "the receiver", 16777215);
        if (auto it = o.flags.find("--hdmi"); it != o.flags.end()) r["hdmi"] = Number(it->second, "--hdmi", 15);
        return simple(r, [](const json& x) {
            std::printf("receiver %s shows channel %s (HDMI ID %s)\n", Str(x, "receiver").c_str(), Str(x, "channel").c_str(),
                        Str(x, "hdmi").c_str());
        });
    }
    if (cmd == "rename") {
        want(3, "rename ID NAME");
        return simple({{"request", "rename"}, {"device", Number(a[1], "the device", 16777215)}, {"name", a[2]}},
                      done("renamed"));
    }
    if (cmd == "identify" || cmd == "audio") {
        want(3, (cmd + " ID on|off").c_str());
        return simple({{"request", cmd}, {"device", Number(a[1], "the device", 16777215)}, {"on", OnOff(a[2])}},
                      done(cmd + " " + a[2]));
    }
    if (cmd == "show-ids") {
        want(2, "show-ids on|off");
        return simple({{"request", "show-ids"}, {"on", OnOff(a[1])}}, done("show-ids " + a[1]));
    }
    if (cmd == "reboot" || cmd == "reset") {
        json r = DeviceOrRole(a, 1, o, cmd);
        want(r.contains("device") ? 2 : 1, (cmd + " ID|--all-rx|--all-tx").c_str());
        r["request"] = cmd;
        return simple(r, [cmd](const json& x) {
            std::printf("%s sent to %zu device(s)\n", cmd.c_str(), x["devices"].size());
        });
    }
    if (cmd == "upgrade") {
        json r = DeviceOrRole(a, 1, o, cmd);
        const size_t imageAt = r.contains("device") ? 2 : 1;
        want(imageAt + 1, "upgrade ID|--all-rx|--all-tx IMAGE [--wait]");
        r["request"] = "upgrade";
        r["image"] = Absolute(a[imageAt]);
        if (!open(false)) return kRefused;
        json reply = link.Call(r);
        const bool wait = o.flags.count("--wait");
        if (!reply.value("ok", false) || !wait)
            return Report(reply, o, [](const json& x) {
                for (const json& j : x["jobs"])
                    std::printf("job %s: upgrade of %s queued\n", Str(j, "job").c_str(), Str(j, "device").c_str());
                if (x["jobs"].empty()) std::printf("no device to upgrade\n");
            });
        std::vector<uint64_t> jobs;
        for (const json& j : reply["jobs"]) jobs.push_back(j["job"]);
        if (jobs.empty()) {
            std::printf("no device to upgrade\n");
            return kOk;
        }
        return WaitForJobs(link, jobs, o);
    }
    if (cmd == "progress") {
        json r = {{"request", "progress"}};
        if (a.size() > 1) {
            r["jobs"] = json::array();
            for (size_t i = 1; i < a.size(); ++i) r["jobs"].push_back(Number(a[i], "the job", UINT64_MAX));
        }
        return simple(r, [](const json& x) {
            for (const json& u : x["upgrades"])
                std::printf("job %-4s device %-9s %-11s %s\n", Str(u, "job").c_str(), Str(u, "device").c_str(),
                            Str(u, "stage").c_str(), Str(u, "text").c_str());
        });
    }
    if (cmd == "cancel") {
        want(2, "cancel JOB");
        return simple({{"request", "cancel"}, {"job", Number(a[1], "the job", UINT64_MAX)}}, done("cancelled"));
    }
    if (cmd == "walls") {
        if (a.size() == 1) return simple({{"request", "walls"}}, PrintWalls, true);
        const std::string& sub = a[1];
        if (sub == "apply") {
            want(3, "walls apply N");
            return simple({{"request", "apply"}, {"wall", Number(a[2], "the wall", 254)}}, done("applied"));
        }
        if (sub == "bind") {
            want(4, "walls bind N TX");
            return simple({{"request", "bind"},
                           {"wall", Number(a[2], "the wall", 254)},
                           {"transmitter", Number(a[3], "the transmitter", 16777215)}},
                          done("bound and applied"));
        }
        if (sub == "delete") {
            json r = {{"request", "delete-walls"}};
            if (o.flags.count("--all")) {
                want(2, "walls delete N...|--all");
                r["all"] = true;
            } else {
                if (a.size() < 3) throw Usage{"usage: jytq walls delete N...|--all"};
                r["walls"] = json::array();
                for (size_t i = 2; i < a.size(); ++i) r["walls"].push_back(Number(a[i], "the wall", 254));
            }
            return simple(r, [](const json& x) { std::printf("deleted %zu wall(s)\n", x["deleted"].size()); }, true);
        }
        if (sub == "export") {
            want(3, "walls export FILE");
            return simple({{"request", "export"}, {"file", Absolute(a[2])}}, [](const json& x) {
                std::printf("%s walls, %s bytes written to %s\n", Str(x, "walls").c_str(), Str(x, "bytes").c_str(),
                            Str(x, "file").c_str());
            }, true);
        }
        if (sub == "import") {
            want(3, "walls import FILE [--existing replace|keep] [--conflicts ignore|replace|cancel]");
            json r = {{"request", "import"}, {"file", Absolute(a[2])}};
            if (auto it = o.flags.find("--existing"); it != o.flags.end()) r["existing"] = it->second;
            if (auto it = o.flags.find("--conflicts"); it != o.flags.end()) r["conflicts"] = it->second;
            return simple(r, PrintImport, true);
        }
        throw Usage{"unknown walls command " + sub};
    }
    if (cmd == "firmware") {
        if (a.size() != 3 || a[1] != "inspect") throw Usage{"usage: jytq firmware inspect IMAGE"};
        json r = {{"request", "inspect"}, {"image", Absolute(a[2])}};
        // The file alone needs no program; a running one also says what its devices would do.
        if (!o.storePath.empty() || !link.Client().Connect(link.SocketPath())) {
            jyt::control::SetMode(jyt::control::Mode::Offline);
            jyt::control::Session session;
            return Report(json::parse(jyt::control::HandleLine(jyt::control::Dump(r), session)), o, PrintInspect);
        }
        return Report(link.Call(r), o, PrintInspect);
    }
    throw Usage{"unknown command " + cmd};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options o = ParseArgs(argc, argv);
        if (o.args.empty() && o.flags.count("--version")) {
            std::printf("jytq %s\n", jyt::ProgramVersion().c_str());
            return kOk;
        }
        if (o.args.empty() && (o.flags.count("--help") || argc == 1)) {
            std::fputs(kMainHelp, argc == 1 ? stderr : stdout);
            return argc == 1 ? kUsage : kOk;
        }
        return Run(o);
    } catch (const Usage& u) {
        std::fprintf(stderr, "jytq: %s\nTry 'jytq --help'.\n", u.message.c_str());
        return kUsage;
    }
}
