// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program_metrics.h"

#include <chrono>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/metrics.h"
#include "common/version.h"
#include "model/device_record.h"
#include "net/connection_server.h"

namespace jyt {
namespace {

using metrics::Kind;

// A metric, its help line and, for a counter, the one label and the values it
// is known to take (each starts at 0).
struct Family {
    std::string_view name;
    Kind kind;
    std::string_view help;
    // Empty for a metric without a label; DescribeProgramMetrics then adds the series with no
    // label set.
    std::string_view label = {};
    // The braces in kFamilies keep the array behind this list alive as long as the table itself. A
    // Family that takes its list from a shorter-lived one would be left with a dangling list.
    std::initializer_list<std::string_view> values = {};
};

// Three shapes of row: a gauge lists no values, since its source sets it; a counter without a
// label lists one empty value, which yields a single series at 0; a labelled counter lists each
// known label value. The control request counter lists none, so no series of it is started here.
// The names are repeated as plain text where the metrics are set, so a renamed metric has to be
// changed in both places.
const Family kFamilies[] = {
    {"jytqoax_build_info", Kind::Gauge, "The program's version; always 1."},
    {"jytqoax_start_time_seconds", Kind::Gauge, "When the program started, in seconds since the Unix epoch."},
    {"jytqoax_devices", Kind::Gauge, "Device records by role and state (stateCode as the control interface names it)."},
    {"jytqoax_device_connections", Kind::Gauge, "Device connections the connection server holds now."},
    {"jytqoax_device_connections_unidentified", Kind::Gauge,
     "Device connections still waiting for their identity reply."},
    {"jytqoax_device_connections_strays", Kind::Gauge,
     "Device connections from addresses the program did not hand out."},
    {"jytqoax_device_connections_accepted_total", Kind::Counter, "Device connections accepted.", "", {""}},
    {"jytqoax_device_connections_refused_total", Kind::Counter, "Device connections refused at once, by the bound that refused them.",
     "reason", {"per-peer", "unidentified", "strays", "total", "not-local"}},
    {"jytqoax_announces_received_total", Kind::Counter, "Announces received, by the sender's role.", "role",
     {"receiver", "transmitter", "other"}},
    {"jytqoax_announces_dropped_total", Kind::Counter,
     "Datagrams on the discovery port dropped unread (malformed) and announces of connected devices ignored "
     "because their connection is the authority.",
     "reason", {"malformed", "authority"}},
    {"jytqoax_announce_questions_total", Kind::Counter,
     "Announces of a connected device that differed from its record and made the program ask the device.", "", {""}},
    {"jytqoax_waiting_records_removed_total", Kind::Counter,
     "Records of devices that never connected, removed by the bound on waiting devices or their expiry.", "", {""}},
    {"jytqoax_address_assignments_total", Kind::Counter,
     "Address assignments: given to a device, or not given because no address was free.", "outcome",
     {"given", "none-free"}},
    {"jytqoax_address_assignments_expired_total", Kind::Counter,
     "Given addresses taken back because the device did not connect in time.", "", {""}},
    {"jytqoax_arp_conflict_answers_total", Kind::Counter,
     "ARP answers not counted as addresses in use: one MAC answering for too many addresses.", "", {""}},
    {"jytqoax_upgrades_total", Kind::Counter, "Firmware upgrade attempts that ended, by outcome.", "outcome",
     {"confirmed", "old-version", "refused", "send-failed", "no-answer", "cancelled"}},
    {"jytqoax_control_requests_total", Kind::Counter,
     "Control requests answered, by request name (\"invalid\": not a request) and status (\"ok\" or the error code)."},
};

// Roles and states as the device gauge labels them: the record's Role and
// State numbers in the order of DeviceCounts::byState.
constexpr std::string_view kRoleLabels[] = {"receiver", "transmitter"};
// The position is the index: byState[1][2] is shown as role "transmitter", state "connected".
constexpr std::string_view kStateLabels[] = {"init", "ip-setting", "connected", "upgrading"};

// Guards g_collectors, the IDs that StopProgramMetrics needs to take the collectors out again.
std::mutex g_mutex;
std::vector<int> g_collectors;

// Sets all eight pairs of role and state each time, zeros included. When the last receiver leaves
// "upgrading", its gauge is set to 0 instead of keeping the old count.
void CollectDevices() {
    const model::DeviceCounts counts = model::CountDevices();
    for (size_t r = 0; r < 2; ++r)
        for (size_t s = 0; s < 4; ++s)
            metrics::Set("jytqoax_devices",
                         {{"role", std::string(kRoleLabels[r])}, {"state", std::string(kStateLabels[s])}},
                         double(counts.byState[r][s]));
}

// The three gauges come from one call, so they are not pieced together from separate readings.
void CollectConnections() {
    const net::ConnectionCounts c = net::CurrentConnectionCounts();
    metrics::Set("jytqoax_device_connections", {}, c.total);
    metrics::Set("jytqoax_device_connections_unidentified", {}, c.unidentified);
    metrics::Set("jytqoax_device_connections_strays", {}, c.strays);
}

}  // namespace

// The counters are started by adding 0, not by setting 0, so a count already made is not lost. The
// row for address assignments, for example, yields two series, outcome "given" and outcome
// "none-free".
void DescribeProgramMetrics() {
    for (const Family& f : kFamilies) {
        metrics::Describe(f.name, f.kind, f.help);
        for (std::string_view v : f.values) {
            if (f.label.empty()) metrics::Add(f.name, {}, 0);
            else metrics::Add(f.name, {{std::string(f.label), std::string(v)}}, 0);
        }
    }
}

// Meant to run once before each StopProgramMetrics: a second call in between would register both
// collectors again.
void StartProgramMetrics() {
    DescribeProgramMetrics();
    metrics::Set("jytqoax_build_info", {{"version", ProgramVersion()}}, 1);
    // The moment of this call stands for the program's start, cut to whole seconds: 100.9 s since
    // the epoch is shown as 100.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    metrics::Set("jytqoax_start_time_seconds", {}, double(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
    // Taken only for the list of IDs; the descriptions and the two fixed facts are set before it.
    std::lock_guard lock(g_mutex);
    g_collectors.push_back(metrics::AddCollector(CollectDevices));
    g_collectors.push_back(metrics::AddCollector(CollectConnections));
}

// The lock is held while RemoveCollector waits for a render under way, so a collector must not
// take g_mutex itself or both would wait forever. Clearing the list makes a second call do
// nothing.
void StopProgramMetrics() {
    std::lock_guard lock(g_mutex);
    for (int id : g_collectors) metrics::RemoveCollector(id);
    g_collectors.clear();
}

}  // namespace jyt
