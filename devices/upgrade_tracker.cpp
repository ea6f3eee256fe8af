// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/upgrade_tracker.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "model/device_record.h"
#include "common/text_catalogue.h"
#include "devices/upgrade_service.h"
#include "net/connections.h"
#include "net/discovery.h"
#include "common/log.h"
#include "common/metrics.h"
#include "model/events.h"
#include "net/notice.h"
#include "net/runtime.h"

namespace jyt::devices {
namespace {

using Clock = std::chrono::steady_clock;

// How often the watch looks for ended connections of devices that took an image.
constexpr auto kWatchPeriod = std::chrono::milliseconds(200);

struct Entry {
    UpgradeRow row;
    uint64_t currentJob = 0;  // the job of the attempt under way (row.job for the first)
    uint64_t revision = 0;    // the tracker's revision at the row's last change
    uint32_t connection = 0;  // the connection the image went to
    Clock::time_point sentAt{};
    // Set by ImageRead. Until then no announce can confirm the upgrade, so a packed version of 0
    // is not taken for a match.
    bool hasImage = false;
    uint32_t imagePacked = 0;
    bool ended = false;       // the attempt's outcome was counted (a retry clears it)
};

// Rows name their batch by number. closed is set by CloseUpgradeBatch; without it a batch could be
// summed up while devices are still being added. reported keeps its notice to one.
struct Batch {
    model::Role role = model::Role::Receiver;
    bool closed = false;
    bool reported = false;
};

// mu guards the rows and everything about them, observersMu the observer list, and callMu the
// calls to observers. mu is released before callMu is taken, since an observer may call functions
// here that lock mu.
struct Tracker {
    std::mutex mu;
    std::condition_variable wake;
    std::map<uint64_t, Entry> rows;  // by job number: oldest first
    std::map<uint64_t, Batch> batches;
    // Must equal the number of the device's rows in these two stages: Finished adds one on a sent
    // image, StopWaiting takes one off. A lost count would make Announced ignore the device.
    std::map<uint32_t, int> waiting;  // rows sent or restarting, by StationID
    std::map<uint64_t, uint64_t> alias;  // a repeated automatic attempt's job -> its row's job
    uint64_t nextBatch = 1;
    uint64_t revision = 0;
    Clock::duration timeout = kUpgradeAnswerTimeout;
    bool watching = false;

    // Changes not yet told to the observers, in the order they were made
    // (under mu); one thread at a time delivers them.
    std::vector<UpgradeRow> outbox;
    bool delivering = false;

    std::mutex observersMu;
    std::map<int, UpgradeObserver> observers;
    int nextObserver = 1;
    // Held while observers run, so a removal waits for a call under way
    // (recursive: an observer may remove itself).
    std::recursive_mutex callMu;
};

// Never destroyed: detached workers and the watch may run while the process exits.
Tracker& T() {
    static Tracker* tracker = new Tracker;
    return *tracker;
}

bool UnderWay(UpgradeStage s) { return !IsOutcome(s); }
bool Waiting(UpgradeStage s) { return s == UpgradeStage::Sent || s == UpgradeStage::Restarting; }

// The row of a job, also of the latest repeated automatic attempt shown in an earlier row.
std::map<uint64_t, Entry>::iterator Find(Tracker& t, uint64_t job) {
    // Needs mu held, as the iterator is good only while no other thread erases the row. A job with
    // neither row nor alias gives rows.end().
    auto it = t.rows.find(job);
    if (it != t.rows.end()) return it;
    auto a = t.alias.find(job);
    return a == t.alias.end() ? t.rows.end() : t.rows.find(a->second);
}

// Rounds up: 1 byte and 1024 bytes both give 1, 1025 bytes give 2.
std::string Kib(uint64_t bytes) { return std::to_string((bytes + 1023) / 1024); }

// Picks the largest unit that divides evenly: 120000 ms is "2 min", 90000 ms "90 s" and 1500 ms
// "1500 ms".
std::string DurationText(Clock::duration d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    if (ms % 60000 == 0) return std::to_string(ms / 60000) + " min";
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

// Code 0 leaves the words as they are; code 3 adds " (error 3)".
std::string WithCode(const std::string& words, int code) {
    return code ? words + " (error " + std::to_string(code) + ")" : words;
}

// Call with mu held, after the stage is set and before the row is copied to the outbox, so that
// the copy carries the new time and the outcome is counted under the right word.
void Changed(Tracker& t, Entry& e) {
    e.row.changedAt = std::chrono::system_clock::now();
    e.revision = ++t.revision;
    // Every attempt's end is counted once, also when a retry reuses the row.
    if (IsOutcome(e.row.stage) != e.ended) {
        // ended flips only when the row crosses between under way and outcome: a refusal sets it
        // and counts, a retry back to queued clears it without counting, and the next refusal
        // counts again.
        e.ended = !e.ended;
        if (e.ended) metrics::Add("jytqoax_upgrades_total", {{"outcome", UpgradeStageWord(e.row.stage)}});
    }
}

// Leaving sent/restarting for an outcome.
void StopWaiting(Tracker& t, uint32_t stationId) {
    auto it = t.waiting.find(stationId);
    // The entry is dropped at zero, as Announced tests only whether it exists.
    if (it != t.waiting.end() && --it->second <= 0) t.waiting.erase(it);
}

// Observers run without the tracker's lock and hear the changes in the order
// they were made: a thread that finds no delivery under way delivers all that
// is queued, also what other threads queue meanwhile; the others return.
void Deliver() {
    Tracker& t = T();
    for (;;) {
        std::vector<UpgradeRow> rows;
        {
            std::lock_guard lock(t.mu);
            // Also ends a nested call made by an observer: its change waits in the outbox for the
            // delivery already running.
            if (t.delivering || t.outbox.empty()) return;
            t.delivering = true;
            rows.swap(t.outbox);
        }
        {
            std::lock_guard calls(t.callMu);
            // Copied so that an observer can add or remove observers without locking observersMu
            // twice.
            std::vector<UpgradeObserver> observers;
            {
                std::lock_guard lock(t.observersMu);
                for (const auto& [handle, fn] : t.observers) observers.push_back(fn);
            }
            for (const UpgradeRow& row : rows) {
                for (const auto& fn : observers) fn(row);
                model::Publish(model::UpgradeRowChanged(row.job));
            }
        }
        // Cleared before the next turn looks at the outbox again, which picks up rows from threads
        // that returned because this one was delivering.
        std::lock_guard lock(t.mu);
        t.delivering = false;
    }
}

void LogRow(const UpgradeRow& row) {
    const std::string text = UpgradeRowText(row);
    Log("Upgrade : %u, %s%s", unsigned(row.stationId), row.automatic ? "automatic, " : "", text.c_str());
}

// Builds at most two lines, one for refused rows and one for other errors, each grouped by error
// code. A row without a code counts in the total only.
std::string SummaryLocked(Tracker& t, uint64_t batch) {
    auto b = t.batches.find(batch);
    if (b == t.batches.end()) return {};
    int rows = 0;
    std::map<int, int> refused, failed;  // by error code
    for (const auto& [job, e] : t.rows) {
        if (e.row.batch != batch) continue;
        ++rows;
        if (e.row.errorCode == 0) continue;
        (e.row.stage == UpgradeStage::Refused ? refused : failed)[e.row.errorCode]++;
    }
    const char* devices = b->second.role == model::Role::Transmitter ? "transmitters" : "receivers";
    // With five receivers, two refused with code 1 and one with code 3: "3 of 5 receivers refused
    // the image: 2 older than the device's firmware (error 1), 1 made for another product (error
    // 3)". With a single code the count before the reason is left out.
    auto line = [&](const std::map<int, int>& codes, const char* verb) -> std::string {
        if (codes.empty()) return {};
        int n = 0;
        std::string reasons;
        for (const auto& [code, count] : codes) {
            n += count;
            if (!reasons.empty()) reasons += ", ";
            if (codes.size() > 1) reasons += std::to_string(count) + " ";
            reasons += WithCode(UpgradeErrorWords(code), code);
        }
        return std::to_string(n) + " of " + std::to_string(rows) + " " + devices + " " + verb + ": " + reasons;
    };
    std::string text = line(refused, "refused the image");
    std::string other = line(failed, "did not take the image");
    if (!other.empty()) text += (text.empty() ? "" : "\n") + other;
    return text;
}

// Once every row of a closed batch has passed its send, its errors are
// reported in one notice. Returns the text to show, empty for none.
std::string BatchDueLocked(Tracker& t, uint64_t batch) {
    auto b = t.batches.find(batch);
    if (b == t.batches.end() || !b->second.closed || b->second.reported) return {};
    for (const auto& [job, e] : t.rows)
        if (e.row.batch == batch && (e.row.stage == UpgradeStage::Queued || e.row.stage == UpgradeStage::Sending))
            return {};
    // Set even if there is nothing to show, so later changes to the batch bring no second notice.
    b->second.reported = true;
    return SummaryLocked(t, batch);
}

void ShowSummary(const std::string& text) {
    if (text.empty()) return;
    Log("Upgrade : %s", text.c_str());
    ShowErrorNotice(text, LookUpText(text::kUpgradeCaption));
}

// Rows under way are never dropped, so the map can stay above kUpgradeRowsKept while many upgrades
// are pending. Outcomes go oldest first.
void PruneLocked(Tracker& t) {
    if (t.rows.size() <= kUpgradeRowsKept) return;
    for (auto it = t.rows.begin(); t.rows.size() > kUpgradeRowsKept && it != t.rows.end();)
        it = IsOutcome(it->second.row.stage) ? t.rows.erase(it) : std::next(it);
    for (auto a = t.alias.begin(); a != t.alias.end();)
        a = t.rows.count(a->second) ? std::next(a) : t.alias.erase(a);
}

// The watch: devices that took an image restart (their connection ends) and
// must announce again within the time-out.
void Watch() {
    // Runs only while some row waits, and holds mu except while it sleeps or reports.
    Tracker& t = T();
    std::unique_lock lock(t.mu);
    for (;;) {
        std::vector<UpgradeRow> changed;
        bool any = false;
        const auto now = Clock::now();
        auto next = now + kWatchPeriod;
        for (auto& [job, e] : t.rows) {
            if (!Waiting(e.row.stage)) continue;
            if (e.row.stage == UpgradeStage::Sent && !net::ConnectionAlive(e.connection)) {
                e.row.stage = UpgradeStage::Restarting;
                Changed(t, e);
                changed.push_back(e.row);
                t.outbox.push_back(e.row);
            }
            // Counted from the end of the send, whether or not the restart was seen. A row can
            // turn restarting and no-answer in one pass; both changes are then queued, in that
            // order.
            if (now - e.sentAt >= t.timeout) {
                e.row.stage = UpgradeStage::NoAnswer;
                e.row.detail = "No answer within " + DurationText(t.timeout);
                StopWaiting(t, e.row.stationId);
                Changed(t, e);
                changed.push_back(e.row);
                t.outbox.push_back(e.row);
                continue;
            }
            any = true;
            // Wakes at the earlier of the next poll and this row's deadline: with 50 ms left it
            // sleeps 50 ms, not 200.
            next = std::min(next, e.sentAt + t.timeout);
        }
        if (!changed.empty()) {
            // Deliver locks mu itself and runs observers, so mu must be free here.
            lock.unlock();
            for (const UpgradeRow& row : changed) LogRow(row);
            Deliver();
            lock.lock();
            // Rows may have changed while mu was free, so they are looked through again before
            // sleeping or ending.
            continue;
        }
        if (!any) {
            // Cleared under the same lock that found nothing waiting, so a row sent right after
            // starts a new watch instead of relying on this one.
            t.watching = false;
            return;
        }
        t.wake.wait_until(lock, next);
    }
}

// Call with mu held when a row becomes sent. A sleeping watch is woken to take in the row;
// otherwise a thread is started.
void WatchLocked(Tracker& t) {
    if (t.watching) {
        t.wake.notify_all();
        return;
    }
    try {
        // The new thread first waits for mu, which the caller holds, so watching is true before it
        // reads any row.
        std::thread(Watch).detach();
        t.watching = true;
    } catch (const std::system_error&) {
        Log("Upgrade : no watch thread");
    }
}

void AnnounceHook(uint32_t stationId, uint32_t versionWord) { tracker::Announced(stationId, versionWord); }

}  // namespace

// Relies on the order of the enum: Confirmed and every stage after it are outcomes, those before
// it are under way.
bool IsOutcome(UpgradeStage stage) { return stage >= UpgradeStage::Confirmed; }

const char* UpgradeStageWord(UpgradeStage stage) {
    switch (stage) {
    case UpgradeStage::Queued: return "queued";
    case UpgradeStage::Sending: return "sending";
    case UpgradeStage::Sent: return "sent";
    case UpgradeStage::Restarting: return "restarting";
    case UpgradeStage::Confirmed: return "confirmed";
    case UpgradeStage::OldVersion: return "old-version";
    case UpgradeStage::Refused: return "refused";
    case UpgradeStage::SendFailed: return "send-failed";
    case UpgradeStage::NoAnswer: return "no-answer";
    case UpgradeStage::Cancelled: return "cancelled";
    }
    return "";
}

std::string UpgradeErrorWords(int code) {
    switch (code) {
    case 1: return "older than the device's firmware";
    case 2: return "made for another vendor";
    case 3: return "made for another product";
    case 4: return "not a firmware image";
    case 5: return "the connection failed during the send";
    case 6: return "the image file changed during the upgrade";
    default: return {};
    }
}

std::string UpgradeRowText(const UpgradeRow& row) {
    switch (row.stage) {
    case UpgradeStage::Queued: return "Queued";
    case UpgradeStage::Sending:
        if (row.total == 0) return "Checking the image";
        return "Sending " + std::to_string(row.percent) + " % (" + Kib(row.sent) + " of " + Kib(row.total) + " KiB)";
    case UpgradeStage::Sent: return "Sent, waiting for the restart";
    case UpgradeStage::Restarting: return "Restarting";
    case UpgradeStage::Refused:
        // Above one when AddRow has folded repeated automatic attempts into the row; with 3 the
        // text ends in ", 3 attempts".
        if (row.attempts > 1) return row.detail + ", " + std::to_string(row.attempts) + " attempts";
        return row.detail;
    default: return row.detail;
    }
}

std::vector<UpgradeRow> UpgradeRows() {
    Tracker& t = T();
    std::lock_guard lock(t.mu);
    std::vector<UpgradeRow> out;
    out.reserve(t.rows.size());
    for (const auto& [job, e] : t.rows) out.push_back(e.row);
    return out;
}

// Poll with 0 first and then with the number returned in now. It is read under the same lock as
// the rows, so no change falls between two polls. Each changed row comes once, in its present
// state; dropped rows are not reported.
std::vector<UpgradeRow> UpgradeRowsSince(uint64_t revision, uint64_t* now) {
    Tracker& t = T();
    std::lock_guard lock(t.mu);
    std::vector<UpgradeRow> out;
    for (const auto& [job, e] : t.rows)
        if (e.revision > revision) out.push_back(e.row);
    if (now) *now = t.revision;
    return out;
}

std::optional<UpgradeRow> UpgradeRowOf(uint64_t job) {
    Tracker& t = T();
    std::lock_guard lock(t.mu);
    auto it = Find(t, job);
    if (it == t.rows.end()) return std::nullopt;
    return it->second.row;
}

uint64_t UpgradeRowsRevision() {
    Tracker& t = T();
    std::lock_guard lock(t.mu);
    return t.revision;
}

bool UpgradesUnderWay() {
    Tracker& t = T();
    std::lock_guard lock(t.mu);
    for (const auto& [job, e] : t.rows)
        if (UnderWay(e.row.stage)) return true;
    return false;
}

int AddUpgradeObserver(UpgradeObserver observer) {
    Tracker& t = T();
    std::lock_guard lock(t.observersMu);
    const int handle = t.nextObserver++;
    t.observers.emplace(handle, std::move(observer));
    return handle;
}

// After the return no other thread is still calling the observer. The caller must not hold a lock
// that an observer needs, or both would wait for ever.
void RemoveUpgradeObserver(int handle) {
    Tracker& t = T();
    {
        std::lock_guard lock(t.observersMu);
        t.observers.erase(handle);
    }
    std::lock_guard calls(t.callMu);  // a call under way ends first
}

bool CanCancel(const UpgradeRow& row) {
    return row.stage == UpgradeStage::Queued || row.stage == UpgradeStage::Sending;
}

bool CancelUpgrade(uint64_t job) {
    Tracker& t = T();
    uint64_t current;
    {
        std::lock_guard lock(t.mu);
        auto it = Find(t, job);
        if (it == t.rows.end() || !CanCancel(it->second.row)) return false;
        current = it->second.currentJob;
    }
    // mu is released by now: the service locks its mutex and then mu in AddRow, so taking them in
    // the other order could deadlock. The job may end in between; CancelUpgradeJob then returns
    // false.
    return CancelUpgradeJob(current);
}

void SetUpgradeAnswerTimeoutForTest(std::chrono::milliseconds timeout) {
    Tracker& t = T();
    std::lock_guard lock(t.mu);
    // Zero or less brings back the default. The watch is woken below because its sleep was
    // reckoned with the old time-out.
    t.timeout = timeout.count() > 0 ? Clock::duration(timeout) : Clock::duration(kUpgradeAnswerTimeout);
    t.wake.notify_all();
}

uint64_t OpenUpgradeBatch(model::Role role) {
    Tracker& t = T();
    std::lock_guard lock(t.mu);
    // Numbers start at 1, as batch 0 means an upgrade outside any batch.
    const uint64_t batch = t.nextBatch++;
    t.batches[batch].role = role;
    return batch;
}

void CloseUpgradeBatch(uint64_t batch) {
    Tracker& t = T();
    std::string due;
    {
        std::lock_guard lock(t.mu);
        auto b = t.batches.find(batch);
        if (b == t.batches.end()) return;
        b->second.closed = true;
        // Needed when every send has already ended before the batch closes; otherwise the last
        // Finished call brings the notice.
        due = BatchDueLocked(t, batch);
    }
    ShowSummary(due);
}

std::string UpgradeBatchSummary(uint64_t batch) {
    Tracker& t = T();
    std::lock_guard lock(t.mu);
    return SummaryLocked(t, batch);
}

namespace tracker {

// Called with the service mutex held, so it only queues the change; Notify delivers it once that
// mutex is free. The device's name and version are read before mu is taken.
void AddRow(uint64_t job, const UpgradeRequest& request, uint64_t batch) {
    Entry e;
    e.row.job = job;
    e.row.batch = batch;
    e.row.stationId = request.stationId;
    e.row.name = model::Read(request.stationId, model::device::kDeviceName);
    e.row.previousVersion = model::Read(request.stationId, model::device::kFirmwareVersion);
    e.row.role = request.role == model::Role::Transmitter ? model::Role::Transmitter : model::Role::Receiver;
    e.row.automatic = request.silent;
    e.row.path = request.path;
    e.row.queuedAt = e.row.changedAt = std::chrono::system_clock::now();
    e.currentJob = job;
    Tracker& t = T();
    const UpgradeRow queued = [&] {
        std::lock_guard lock(t.mu);
        // An automatic attempt after one that the checks refused with the same
        // image is shown in that row, which counts the attempts: a device that
        // keeps refusing the remembered image does not add a row on every retry.
        if (request.silent) {
            for (auto prev = t.rows.rbegin(); prev != t.rows.rend(); ++prev) {
                Entry& p = prev->second;
                if (p.row.stationId != request.stationId) continue;
                if (p.row.automatic && p.row.stage == UpgradeStage::Refused && p.row.path == request.path) {
                    // Only the latest attempt's number is kept besides the first:
                    // a device retrying for ever adds none.
                    if (p.currentJob != p.row.job) t.alias.erase(p.currentJob);
                    // With first job 10, attempt 14 adds an alias from 14 to 10; attempt 19
                    // removes it and adds one from 19 to 10, so Find still reaches the row from
                    // the worker's calls.
                    t.alias[job] = p.row.job;
                    p.currentJob = job;
                    ++p.row.attempts;
                    // The row goes back to its state before a send; Changed then clears ended, so
                    // this attempt's outcome is counted as well.
                    p.row.stage = UpgradeStage::Queued;
                    p.row.detail.clear();
                    p.row.errorCode = 0;
                    p.row.sent = p.row.total = 0;
                    p.row.percent = 0;
                    if (!e.row.name.empty()) p.row.name = e.row.name;
                    p.row.previousVersion = e.row.previousVersion;
                    Changed(t, p);
                    t.outbox.push_back(p.row);
                    return p.row;
                }
                break;  // only the device's latest row
            }
        }
        e.revision = ++t.revision;
        t.outbox.push_back(e.row);
        UpgradeRow row = e.row;
        t.rows.emplace(job, std::move(e));
        PruneLocked(t);
        return row;
    }();
    // Logged under the service's lock, so before any line of its worker.
    LogRow(queued);
}

void Notify(uint64_t) {
    Deliver();
}

void Started(uint64_t job) {
    Tracker& t = T();
    uint32_t station;
    {
        std::lock_guard lock(t.mu);
        auto it = Find(t, job);
        if (it == t.rows.end()) return;
        station = it->second.row.stationId;
    }
    // The connection the image will go to, read as the upgrade reads it.
    const uint32_t connection = model::Read(station, model::device::kSocket);
    const std::string name = model::Read(station, model::device::kDeviceName);
    {
        std::lock_guard lock(t.mu);
        // Looked up again: mu was free during the model reads, and the row may have been dropped
        // meanwhile.
        auto it = Find(t, job);
        if (it == t.rows.end()) return;
        Entry& e = it->second;
        e.connection = connection;
        if (!name.empty()) e.row.name = name;
        e.row.stage = UpgradeStage::Sending;
        Changed(t, e);
        t.outbox.push_back(e.row);
    }
    Deliver();
}

void ImageRead(uint64_t job, uint32_t versionWord) {
    Tracker& t = T();
    {
        std::lock_guard lock(t.mu);
        auto it = Find(t, job);
        if (it == t.rows.end()) return;
        Entry& e = it->second;
        e.hasImage = true;
        e.imagePacked = PackVersion(versionWord);
        e.row.imageVersion = net::FirmwareVersionText(versionWord);
        Changed(t, e);
        t.outbox.push_back(e.row);
    }
    Deliver();
}

void Progress(uint64_t job, uint64_t sent, uint64_t total) {
    Tracker& t = T();
    {
        std::lock_guard lock(t.mu);
        auto it = Find(t, job);
        if (it == t.rows.end()) return;
        Entry& e = it->second;
        // Rounded down: 512 of 2048 bytes give 25, and 100 comes only with the last byte. A total
        // of 0 gives 0 instead of a division by zero.
        const int percent = total ? int(sent * 100 / total) : 0;
        // The first call is shown even at 0 percent, because it brings the total and so changes
        // the text from checking to sending.
        const bool show = e.row.stage != UpgradeStage::Sending || percent != e.row.percent || e.row.total == 0;
        e.row.stage = UpgradeStage::Sending;
        e.row.sent = sent;
        e.row.total = total;
        e.row.percent = percent;
        if (!show) return;  // observers hear of whole percents only
        Changed(t, e);
        t.outbox.push_back(e.row);
    }
    Deliver();
}

void Finished(uint64_t job, UpgradeResult result, bool cancelled, bool queuedOnly) {
    Tracker& t = T();
    std::optional<UpgradeRow> row;
    std::string due;
    {
        std::lock_guard lock(t.mu);
        auto it = Find(t, job);
        if (it == t.rows.end()) return;
        Entry& e = it->second;
        UpgradeRow& r = e.row;
        // A send the operator stopped but that ended on its own failure (a
        // device that took no byte until the stall time-out) was still stopped.
        if (cancelled && (result == UpgradeResult::SendFailed || result == UpgradeResult::ImageChanged))
            result = UpgradeResult::Abandoned;
        // Taken after the change above, so a cancelled send gets the code of Abandoned and not
        // that of its failure.
        const int code = ErrorCode(result);
        r.errorCode = code;
        switch (result) {
        // Sent is no outcome yet: the row ends when the device announces again or the time-out
        // passes.
        case UpgradeResult::Sent:
            r.stage = UpgradeStage::Sent;
            r.sent = r.total;
            r.percent = 100;
            // Starts the answer time-out. Stage, time and count are all in place before mu is
            // released, so neither the watch nor an announce sees half of them.
            e.sentAt = Clock::now();
            ++t.waiting[r.stationId];
            WatchLocked(t);
            break;
        case UpgradeResult::Downgrade:
        case UpgradeResult::ForeignVendor:
        case UpgradeResult::ForeignProduct:
        case UpgradeResult::NoHeader:
            r.stage = UpgradeStage::Refused;
            r.detail = "Refused: " + WithCode(UpgradeErrorWords(code), code);
            break;
        case UpgradeResult::SameVersion:
            r.stage = UpgradeStage::Refused;
            r.detail = "Refused: the device already runs " + (r.imageVersion.empty() ? "this version" : r.imageVersion);
            break;
        case UpgradeResult::MissingFile:
            r.stage = UpgradeStage::Refused;
            r.detail = "Refused: the image file does not exist";
            break;
        case UpgradeResult::OutOfMemory:
            r.stage = UpgradeStage::Refused;
            r.detail = "Refused: the image file is too large";
            break;
        case UpgradeResult::SendFailed:
        case UpgradeResult::ImageChanged:
            r.stage = UpgradeStage::SendFailed;
            r.detail = "Send failed: " + WithCode(UpgradeErrorWords(code), code);
            break;
        case UpgradeResult::Abandoned:
            r.stage = UpgradeStage::Cancelled;
            // Without a cancel, the job was stopped by a shutdown. A send cancelled at 40 percent
            // reads "Cancelled at 40 % of the send; the connection was shut down".
            if (queuedOnly || r.sent == 0) r.detail = cancelled ? "Cancelled before the send" : "Stopped before the send";
            else
                r.detail = std::string(cancelled ? "Cancelled" : "Stopped") + " at " + std::to_string(r.percent) +
                           " % of the send; the connection was shut down";
            break;
        }
        Changed(t, e);
        row = r;
        t.outbox.push_back(r);
        if (r.batch) due = BatchDueLocked(t, r.batch);
    }
    LogRow(*row);
    Deliver();
    ShowSummary(due);
}

// Settles the waiting rows of a device that announced: the image's version confirms, another
// version after a restart means the upgrade did not take.
void Announced(uint32_t stationId, uint32_t versionWord) {
    Tracker& t = T();
    std::vector<UpgradeRow> changed;
    {
        std::lock_guard lock(t.mu);
        if (!t.waiting.count(stationId)) return;  // the common case: no upgrade of it awaits an announce
    }
    const std::string name = model::Read(stationId, model::device::kDeviceName);
    const uint32_t packed = PackVersion(versionWord);
    {
        std::lock_guard lock(t.mu);
        // The stages are tested again, because the watch may have ended the wait since the first
        // check.
        for (auto& [job, e] : t.rows) {
            if (e.row.stationId != stationId || !Waiting(e.row.stage)) continue;
            const bool confirmed = e.hasImage && packed == e.imagePacked;
            // An announce of the old version before the device went down is
            // from before its restart.
            const bool restarted = e.row.stage == UpgradeStage::Restarting || !net::ConnectionAlive(e.connection);
            // The image's version confirms even if no ended connection was seen; another version
            // on a live connection leaves the row waiting.
            if (!confirmed && !restarted) continue;
            e.row.announcedVersion = net::FirmwareVersionText(versionWord);
            if (!name.empty()) e.row.name = name;
            if (confirmed) {
                e.row.stage = UpgradeStage::Confirmed;
                e.row.detail = "Confirmed: runs " + e.row.announcedVersion;
            } else {
                e.row.stage = UpgradeStage::OldVersion;
                e.row.detail = "Still on the old version: runs " + e.row.announcedVersion + ", not " +
                               (e.row.imageVersion.empty() ? "the image's" : e.row.imageVersion);
            }
            // Once per settled row, matching the one that Finished added.
            StopWaiting(t, stationId);
            Changed(t, e);
            changed.push_back(e.row);
            t.outbox.push_back(e.row);
        }
    }
    for (const UpgradeRow& row : changed) LogRow(row);
    Deliver();
}

size_t AttemptNumbersKept() {
    Tracker& t = T();
    std::lock_guard lock(t.mu);
    return t.alias.size();
}

void InstallAnnounceHook() { net::g_announceSeen = &AnnounceHook; }

void Reset() {
    Tracker& t = T();
    std::lock_guard lock(t.mu);
    t.rows.clear();
    t.batches.clear();
    t.waiting.clear();
    t.alias.clear();
    t.outbox.clear();
    t.timeout = kUpgradeAnswerTimeout;
    // Goes up instead of back to 0, so later changes still lie above a number a poller kept.
    ++t.revision;
    t.wake.notify_all();
}

}  // namespace tracker
}  // namespace jyt::devices
