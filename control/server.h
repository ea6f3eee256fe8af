// SPDX-License-Identifier: GPL-3.0-or-later
// The control socket: a Unix domain stream socket in the user's runtime folder
// ($XDG_RUNTIME_DIR/JytQoax.control, mode 0600), for this user only (peer
// credentials are checked on every connection), or one shared with a group
// (SocketAccess::Group). Newline-delimited JSON: one
// request per line, one reply line per request, in order; a subscribed
// connection also receives event lines (device changes and upgrade rows).
// One thread serves every connection.
//
// Bounds: a request line over 1 MiB, a client whose unread replies pass
// kMaxQueuedBytes, and a client that sends nothing but unparseable lines are
// dropped; the others are served as before. A connection that sent nothing
// for kIdleTimeout and has not subscribed gets an "idle" line and is closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace jyt::control {

inline constexpr size_t kMaxQueuedBytes = 4u << 20;
inline constexpr int kMaxClients = 64;
inline constexpr int kMaxBadLines = 16;  // in a row
inline constexpr std::chrono::minutes kIdleTimeout{10};

// $XDG_RUNTIME_DIR/JytQoax.control, or without a runtime folder next to the
// log in the user's state folder.
std::string ControlSocketPath();
// The system service's socket (/run/jytqoax/control.sock, the unit's
// RuntimeDirectory), which jytq tries after the user's own.
std::string SystemControlSocketPath();

// Who may connect. User: this user alone (mode 0600). Group: also root and
// the members of the program's group (mode 0660): the system service, whose
// group is jytqoax, serves its operators this way.
enum class SocketAccess { User, Group };

// Creates the socket (replacing a stale one: the caller holds the
// single-instance lock) and starts serving. False, with *error, when it cannot.
bool StartControlServer(const std::string& path, std::string* error, SocketAccess access = SocketAccess::User);
void StopControlServer();
// Connections being served (tests).
int ControlClientCount();
// Tests: another idle time (zero restores kIdleTimeout).
void SetIdleTimeoutForTest(std::chrono::milliseconds timeout);

}  // namespace jyt::control
