// SPDX-License-Identifier: GPL-3.0-or-later
// The control interface's request handler: one request in, one reply out, as
// JSON, transport-neutral. It calls the same core functions as the window
// (device commands, upgrades, wall application, management, import), so the
// window and the interface cannot disagree. Requests are handled one at a
// time: Handle holds a lock (the listings status, devices, walls and progress
// only read and run beside others), so the control socket and the network
// API may call it from their own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/request.h"

namespace jyt::control {

// Where the handler runs: in the running program (window or headless), or in
// jytq on the store alone while no program runs (then every request that needs
// the network is refused).
enum class Mode { Window, Headless, Offline };
void SetMode(Mode mode);
Mode CurrentMode();

// The window's "raise": brings the main window to the front (false: it cannot).
void SetRaiseHandler(std::function<bool()> raise);

// Per connection: whether it receives the change stream.
struct Session {
    bool subscribed = false;
};

nlohmann::json Handle(const Request& request, Session& session);
// Parses, handles and returns the reply line (without the newline).
std::string HandleLine(std::string_view line, Session& session);

// The reply texts, for the transport's own refusals.
nlohmann::json ErrorReply(const nlohmann::json& id, std::string_view code, std::string_view message);
// The reply to a line that is no request (ParseRequest's error), counted as
// kind "invalid" like every reply in jytqoax_control_requests_total.
nlohmann::json ParseErrorReply(const ParsedRequest& parsed);
// Counts one reply of a transport's own (kind "invalid", status its code).
void CountRefusedLine(std::string_view code);
std::string Dump(const nlohmann::json& j);

// The device as "devices" lists it, or null when the record is gone.
nlohmann::json DeviceJson(uint32_t stationId);
// A change event: {"event":"device",...} or {"event":"removed","device":ID}.
nlohmann::json ChangeEvent(uint32_t stationId);
// The removal event alone, for a record that is being deleted.
nlohmann::json RemovedEvent(uint32_t stationId);
// An upgrade's event: {"event":"upgrade","job":N,"data":{the progress row}},
// null when the tracker has no such row.
nlohmann::json UpgradeEvent(uint64_t job);
// A new subscriber's snapshot: a device event per stored device, in StationID
// order, as devices lists them; then the marker {"event":"snapshot-end","devices":N}.
std::vector<std::pair<uint32_t, nlohmann::json>> SnapshotEvents();
nlohmann::json SnapshotEndEvent(size_t devices);

}  // namespace jyt::control
