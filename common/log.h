// SPDX-License-Identifier: GPL-3.0-or-later
// The diagnostic log: one text line at a time, from every thread.
//
// Lines go to an in-memory ring of the last 2000 lines (read by the log window)
// and, with a timestamp, to a size-capped log file. Formats are printf-style and
// must be string literals; a text that came from a device is only ever an argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jyt {

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct LogLine {
    uint64_t seq;      // 1 for the first line of the run, never reused
    std::string text;  // the formatted line, without timestamp
    int64_t timeMs = 0;  // when it was logged: milliseconds since 1970 (UTC)
};

// Number of lines the ring keeps.
inline constexpr size_t kLogRingLines = 2000;

// Opens the log file in dir (created when missing); without it lines reach the
// ring only. The file is rotated to <name>.1 when it passes maxBytes. A line
// is in the file within half a second, also when no other line follows it.
bool LogOpenFile(const std::string& dir, size_t maxBytes = 4u << 20);
void LogCloseFile();
// Writes what the file buffer holds now (lines are flushed at most four times
// a second otherwise): for a line the operator must find at once.
void LogFlushFile();
std::string LogFilePath();
// $XDG_STATE_HOME/JYT/JytQoax (XDG_STATE_HOME defaults to ~/.local/state).
std::string DefaultLogDir();

// The ring, for the log window: lines with seq > after, oldest first.
std::vector<LogLine> LogLinesSince(uint64_t after);
uint64_t LogLastSeq();
// PAUSE: while paused, lines are not added to the ring (the file still gets them).
void LogSetPaused(bool paused);
bool LogPaused();
// CLEAN: empties the ring.
void LogClear();

}  // namespace jyt
