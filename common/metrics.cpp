// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace jyt::metrics {
namespace {

// Keeps named metrics in one process-wide registry and writes them out as text. Add and Set create
// a metric or a series on first use, and Describe may give the kind and help before or after that.
// RenderText first runs the collectors, which can refresh gauges through Set and ClearGauge, then
// formats what the maps hold. One mutex guards the metrics and another the collectors; where a
// thread holds both, the collectors' one was taken first.
struct Metric {
    Kind kind = Kind::Counter;
    std::string help;
    std::map<Labels, double> series;  // sorted labels -> value
};

struct Registry {
    std::mutex mutex;
    // less<> lets find take a string_view without building a string for it.
    std::map<std::string, Metric, std::less<>> metrics;
    std::mutex collectorsMutex;  // held while collectors run; never with `mutex`
    std::map<int, std::function<void()>> collectors;
    int nextId = 1;
};

Registry& Reg() {
    static Registry* r = new Registry;  // never destroyed: threads may count at exit
    return *r;
}

// Makes the order of labels irrelevant: {b, a} and {a, b} become the same map key and so share one
// series.
Labels Sorted(Labels labels) {
    std::sort(labels.begin(), labels.end());
    return labels;
}

// The caller holds r.mutex, also while it uses the returned reference. kindIfNew matters only on
// creation; an existing metric keeps its kind.
Metric& Find(Registry& r, std::string_view name, Kind kindIfNew) {
    auto it = r.metrics.find(name);
    if (it == r.metrics.end()) it = r.metrics.emplace(std::string(name), Metric{kindIfNew, {}, {}}).first;
    return it->second;
}

void AppendEscaped(std::string& out, const std::string& value, bool help) {
    for (char c : value) {
        // A quote is escaped only in label values, where it would end the quoted text; a help line
        // has no quotes around it.
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '"' && !help) out += "\\\"";
        else out += c;
    }
}

void AppendValue(std::string& out, double v) {
    if (std::isnan(v)) { out += "NaN"; return; }
    if (std::isinf(v)) { out += v > 0 ? "+Inf" : "-Inf"; return; }
    char buf[64];
    // Whole numbers below 1e15 print without exponent or fraction, 3 as "3". Others get 17
    // significant digits, enough to read back the same double.
    if (v == std::floor(v) && std::fabs(v) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", v);
    else std::snprintf(buf, sizeof buf, "%.17g", v);
    out += buf;
}

}  // namespace

void Describe(std::string_view name, Kind kind, std::string_view help) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    Metric& m = Find(r, name, kind);
    // Replaces the kind that an earlier Add or Set gave the metric; its series stay.
    m.kind = kind;
    m.help = std::string(help);
}

void Add(std::string_view name, const Labels& labels, uint64_t n) {
    Registry& r = Reg();
    Labels key = Sorted(labels);
    std::lock_guard lock(r.mutex);
    Find(r, name, Kind::Counter).series[std::move(key)] += double(n);
}

void Set(std::string_view name, const Labels& labels, double value) {
    Registry& r = Reg();
    Labels key = Sorted(labels);
    std::lock_guard lock(r.mutex);
    Find(r, name, Kind::Gauge).series[std::move(key)] = value;
}

void ClearGauge(std::string_view name) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    if (auto it = r.metrics.find(name); it != r.metrics.end()) it->second.series.clear();
}

uint64_t CounterValue(std::string_view name, const Labels& labels) {
    Registry& r = Reg();
    Labels key = Sorted(labels);
    std::lock_guard lock(r.mutex);
    auto it = r.metrics.find(name);
    if (it == r.metrics.end()) return 0;
    auto s = it->second.series.find(key);
    return s == it->second.series.end() ? 0 : uint64_t(s->second);
}

int AddCollector(std::function<void()> collect) {
    Registry& r = Reg();
    std::lock_guard lock(r.collectorsMutex);
    int id = r.nextId++;
    r.collectors.emplace(id, std::move(collect));
    return id;
}

void RemoveCollector(int id) {
    Registry& r = Reg();
    // Waits while collectors run, so once this returns the removed one does not start again. A
    // collector must not call this itself: the rendering thread already holds the mutex.
    std::lock_guard lock(r.collectorsMutex);
    r.collectors.erase(id);
}

std::string RenderText() {
    Registry& r = Reg();
    {
        // This block ends before r.mutex is taken, because a collector calling Set locks that one
        // itself.
        std::lock_guard lock(r.collectorsMutex);
        for (auto& [id, collect] : r.collectors) collect();
    }
    std::string out;
    std::lock_guard lock(r.mutex);
    for (const auto& [name, m] : r.metrics) {
        if (!m.help.empty()) {
            out += "# HELP " + name + ' ';
            AppendEscaped(out, m.help, true);
            out += '\n';
        }
        out += "# TYPE " + name + (m.kind == Kind::Counter ? " counter\n" : " gauge\n");
        for (const auto& [labels, value] : m.series) {
            out += name;
            if (!labels.empty()) {
                out += '{';
                for (size_t i = 0; i < labels.size(); ++i) {
                    if (i) out += ',';
                    out += labels[i].first + "=\"";
                    AppendEscaped(out, labels[i].second, false);
                    out += '"';
                }
                out += '}';
            }
            out += ' ';
            AppendValue(out, value);
            out += '\n';
        }
    }
    return out;
}

void ResetForTests() {
    Registry& r = Reg();
    {
        std::lock_guard lock(r.collectorsMutex);
        // nextId runs on, so an id from before the reset cannot remove a collector added later.
        r.collectors.clear();
    }
    std::lock_guard lock(r.mutex);
    r.metrics.clear();
}

}  // namespace jyt::metrics
