// The program's lifetime in the order both modes share: the window and the
// headless mode call these around their own front ends, so neither starts or
// stops the core differently.
#pragma once

#include <string>

namespace jyt {

// The folder of the running executable (the UI text file and the ARP helper
// live there in the build folder, and relative to it once installed).
std::string ExecutableFolder(const char* argv0);

// Start-up before any network thread: the UI text file, the ARP helper, the
// log file, the store (false, with *error, when it cannot be opened), the purge
// of stale device records, the automatic upgrade hook.
bool OpenProgramState(const std::string& exeFolder, std::string* error);

// After the interface is chosen: the local address, every address taken, the
// probe threads.
void StartProbing();

// When the start timer fires (2000 ms after StartProbing): discovery and the
// connection listener.
inline constexpr int kStartTimerMs = 2000;
void StartNetworkServices();

// Stops and joins every network thread and upgrade worker, closes the store
// and the log and releases the single-instance lock.
void StopProgram();

}  // namespace jyt
