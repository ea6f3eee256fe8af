// SPDX-License-Identifier: GPL-3.0-or-later
// Program-wide figures for monitoring, rendered in the Prometheus text format
// (the HTTP front end serves RenderText at /metrics).
//
// Counters only ever grow; gauges are set, usually by a collector that reads
// them from their source (the store, a connection table) just before a render,
// so nobody has to keep a copy up to date. Every name starts with "jytqoax_".
// Thread-safe: any thread may count; collectors run on the rendering thread and
// must only read thread-safe sources.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jyt::metrics {

using Labels = std::vector<std::pair<std::string, std::string>>;

enum class Kind { Counter, Gauge };

// Declares a metric's kind and help line. A metric used before (or without)
// being declared is a counter (Add) or a gauge (Set) without help.
void Describe(std::string_view name, Kind kind, std::string_view help);

// Adds n to the counter with these labels (created at 0 when new).
void Add(std::string_view name, const Labels& labels = {}, uint64_t n = 1);
// Sets the gauge with these labels.
void Set(std::string_view name, const Labels& labels, double value);
// Drops every series of a gauge, so a collector can set afresh the label sets
// that exist now (a state nobody is in any longer disappears).
void ClearGauge(std::string_view name);

// The counter's value, 0 when it was never counted (for tests and reports).
uint64_t CounterValue(std::string_view name, const Labels& labels = {});

// A collector runs at the start of every RenderText. The id removes it.
int AddCollector(std::function<void()> collect);
void RemoveCollector(int id);

// Every metric: "# HELP" / "# TYPE" lines, then one line per series, names
// and label sets in a stable (sorted) order; label values escaped.
std::string RenderText();

// Forgets every metric and collector (tests).
void ResetForTests();

}  // namespace jyt::metrics
