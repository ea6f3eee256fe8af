// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/private_files.h"

namespace jyt {
namespace {

std::mutex g_mutex;
// The ring lives for the whole process and is never destroyed: threads that
// outlive main (notices, the flusher, the upgrade watch) may still log at exit.
std::array<std::string, kLogRingLines>& Ring() {
    static auto* ring = new std::array<std::string, kLogRingLines>;  // slot = seq % size
    return *ring;
}
std::array<int64_t, kLogRingLines> g_times;     // the lines' times, same slots
uint64_t g_seq = 0;                              // last line added
uint64_t g_clearedUpTo = 0;                      // lines up to this seq were cleaned
std::atomic<bool> g_paused{false};

std::FILE* g_file = nullptr;
std::string g_path;
size_t g_maxBytes = 0;
size_t g_fileBytes = 0;
std::chrono::steady_clock::time_point g_lastFlush;
std::atomic<bool> g_unflushed{false};  // lines in the file's buffer, not yet written

// Writes what the throttled flush left in the buffer: the last lines before a
// quiet spell (or a kill) would otherwise never reach the file.
void FlushLoop() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (!g_unflushed.load(std::memory_order_relaxed)) continue;
        std::lock_guard lock(g_mutex);
        if (g_file) std::fflush(g_file);
        g_lastFlush = std::chrono::steady_clock::now();
        g_unflushed = false;
    }
}

// The log file of ours for appending: 0600, never through a symlink.
std::FILE* OpenLogFile(const std::string& path) {
    const int fd = OpenPrivateFile(path, O_WRONLY | O_APPEND);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "a");
    if (!f) ::close(fd);
    return f;
}

void RotateLocked() {
    std::fclose(g_file);
    std::error_code ec;
    std::filesystem::rename(g_path, g_path + ".1", ec);
    g_file = OpenLogFile(g_path);
    g_fileBytes = 0;
}

void WriteFileLocked(const timespec& ts, const char* line, size_t len) {
    if (!g_file) return;
    tm local;
    localtime_r(&ts.tv_sec, &local);
    char stamp[40];
    size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    n += size_t(std::snprintf(stamp + n, sizeof stamp - n, ".%03ld ", ts.tv_nsec / 1000000));
    std::fwrite(stamp, 1, n, g_file);
    std::fwrite(line, 1, len, g_file);
    std::fputc('\n', g_file);
    g_fileBytes += n + len + 1;
    // Flush at most four times a second: the log is written for every frame.
    auto now = std::chrono::steady_clock::now();
    if (now - g_lastFlush > std::chrono::milliseconds(250)) {
        std::fflush(g_file);
        g_lastFlush = now;
        g_unflushed = false;
    } else {
        g_unflushed = true;
    }
    if (g_fileBytes > g_maxBytes) RotateLocked();
}

}  // namespace

void Log(const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return;
    size_t len = std::min(size_t(n), sizeof buf - 1);
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    std::lock_guard lock(g_mutex);
    WriteFileLocked(ts, buf, len);
    if (g_paused.load(std::memory_order_relaxed)) return;
    ++g_seq;
    Ring()[g_seq % kLogRingLines].assign(buf, len);
    g_times[g_seq % kLogRingLines] = int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool LogOpenFile(const std::string& dir, size_t maxBytes) {
    // One flusher for the whole run; detached, as the log outlives main's objects.
    static std::once_flag flusher;
    std::call_once(flusher, [] { std::thread(FlushLoop).detach(); });
    const bool folder = MakePrivateFolders(dir);
    std::lock_guard lock(g_mutex);
    if (g_file) std::fclose(g_file);
    g_path = dir + "/jytqoax.log";
    g_file = folder ? OpenLogFile(g_path) : nullptr;
    g_maxBytes = maxBytes;
    struct stat st;
    g_fileBytes = (g_file && fstat(fileno(g_file), &st) == 0) ? size_t(st.st_size) : 0;
    return g_file != nullptr;
}

void LogCloseFile() {
    std::lock_guard lock(g_mutex);
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
}

void LogFlushFile() {
    std::lock_guard lock(g_mutex);
    if (g_file) std::fflush(g_file);
}

std::string LogFilePath() {
    std::lock_guard lock(g_mutex);
    return g_file ? g_path : std::string();
}

std::string DefaultLogDir() {
    std::string base;
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x == '/') base = x;
    else if (std::string h = HomeFolder(); !h.empty()) base = h + "/.local/state";
    else return {};  // never a shared folder: PrivateFoldersProblem says why
    return base + "/JYT/JytQoax";
}

std::vector<LogLine> LogLinesSince(uint64_t after) {
    std::lock_guard lock(g_mutex);
    std::vector<LogLine> r;
    uint64_t first = std::max({after + 1, g_clearedUpTo + 1,
                               g_seq >= kLogRingLines ? g_seq - kLogRingLines + 1 : 1});
    for (uint64_t s = first; s <= g_seq; ++s) r.push_back({s, Ring()[s % kLogRingLines], g_times[s % kLogRingLines]});
    return r;
}

uint64_t LogLastSeq() {
    std::lock_guard lock(g_mutex);
    return g_seq;
}

void LogSetPaused(bool paused) { g_paused = paused; }
bool LogPaused() { return g_paused; }

void LogClear() {
    std::lock_guard lock(g_mutex);
    g_clearedUpTo = g_seq;
}

}  // namespace jyt
