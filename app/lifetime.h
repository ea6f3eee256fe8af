// SPDX-License-Identifier: GPL-3.0-or-later
// The program's lifetime in the order both modes share: the window and the
// headless mode call these around their own front ends, so neither starts or
// stops the core differently.
#pragma once

#include <string>

namespace jyt {

// The folder of the running executable (the UI text file and the ARP helper
// live there in the build folder, and relative to it once installed).
std::string ExecutableFolder(const char* argv0);

// Shows a store or log fault to the operator (the window: an error box; the
// headless mode: standard error). The fault is written to the log before.
// Called on any thread, also with the store locked: it must not use the store.
using FaultTeller = void (*)(const std::string& message);

// Start-up before any network thread: the UI text file, the ARP helper, the
// log file, the store (false, with *error, when it cannot be opened even in
// memory; a damaged file is moved aside), the purge of stale device records,
// the automatic upgrade hook. Store and log faults, at start and later, go to
// tellFault; the program runs on.
bool OpenProgramState(const std::string& exeFolder, FaultTeller tellFault, std::string* error);

// When the installed ARP helper is not this user's to run (not a member of
// its group): what to do for raw ARP probing; else empty. Set by
// OpenProgramState, also told in the log.
std::string RawProbingAdvice();

// After the interface is chosen: the local address, every address taken, the
// probe threads.
void StartProbing();
// Before StartProbing: takes UDP 44888 and TCP 28888 for this program alone.
// False, with why, when either is had by another program or another user's
// copy; the caller then stops without sending anything.
bool ReserveNetworkPorts(std::string* why);

// When the start timer fires (2000 ms after StartProbing): discovery and the
// connection listener.
inline constexpr int kStartTimerMs = 2000;
void StartNetworkServices();

// Stops and joins every network thread and upgrade worker, closes the store
// and the log and releases the single-instance lock.
void StopProgram();

}  // namespace jyt
