// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/upgrade_service.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "devices/upgrade_tracker.h"
#include "common/log.h"
#include "model/device_record.h"
#include "net/runtime.h"

namespace jyt::devices {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFinishedKept = 512;

// Shared by the jobs list, the device's queue and the worker running it, so pruning the list never
// frees a job still in use. The atomics let status calls read progress that the worker stores
// without the service mutex.
struct Job {
    uint64_t id;
    UpgradeRequest request;
    std::atomic<int> phase{int(UpgradePhase::Queued)};
    std::atomic<uint64_t> sent{0};
    std::atomic<uint64_t> total{0};
    std::atomic<int> result{int(UpgradeResult::Sent)};
    std::atomic<bool> cancel{false};
    uint64_t batch = 0;
};

// The mutex guards everything but stopping, which workers also read in the middle of a send. A
// device has an entry in pending exactly as long as it has a worker, and workers counts those
// entries. The tracker's lock may be taken while this mutex is held, but this mutex must not be
// taken under the tracker's lock.
struct Service {
    std::mutex mutex;
    std::condition_variable idle;
    uint64_t nextJob = 1;
    std::deque<std::shared_ptr<Job>> jobs;  // every job, oldest first
    std::map<uint32_t, std::deque<std::shared_ptr<Job>>> pending;  // per device with a worker
    int workers = 0;
    std::atomic<bool> stopping{false};
    Clock::duration retryInterval = std::chrono::minutes(1);
    std::map<std::pair<uint32_t, std::string>, Clock::time_point> lastAutoEnd;
};

// Never destroyed: detached workers may still run while the process exits.
Service& S() {
    static Service* service = new Service;
    return *service;
}

UpgradeStatus StatusOf(const Job& job) {
    UpgradeStatus s;
    s.job = job.id;
    s.stationId = job.request.stationId;
    s.role = job.request.role;
    s.automatic = job.request.silent;
    s.phase = UpgradePhase(job.phase.load());
    s.sent = job.sent.load();
    s.total = job.total.load();
    s.result = UpgradeResult(job.result.load());
    return s;
}

// Drops the oldest finished jobs beyond kFinishedKept and steps over those queued or running: with
// 514 finished, the first two finished ones go. The caller holds the mutex.
void PruneFinished(Service& s) {
    size_t finished = std::count_if(s.jobs.begin(), s.jobs.end(), [](const auto& j) {
        return j->phase.load() == int(UpgradePhase::Finished);
    });
    for (auto it = s.jobs.begin(); finished > kFinishedKept && it != s.jobs.end();) {
        if ((*it)->phase.load() == int(UpgradePhase::Finished)) {
            it = s.jobs.erase(it);
            --finished;
        } else {
            ++it;
        }
    }
}

void Worker(uint32_t stationId) {
    Service& s = S();
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::lock_guard lock(s.mutex);
            auto& queue = s.pending[stationId];
            // The entry goes under the same lock that found the queue empty, so UpgradeDevice
            // either adds to a queue this worker will still read or finds no entry and starts a
            // new worker.
            if (queue.empty()) {
                s.pending.erase(stationId);
                if (--s.workers == 0) s.idle.notify_all();
                return;
            }
            job = queue.front();
            queue.pop_front();
            // Set before the lock is released, so CancelUpgradeJob finds an unfinished job either
            // in a queue or running.
            job->phase = int(UpgradePhase::Running);
        }
        // Stays the result of a job that was cancelled or met a shutdown before its send, which
        // lets StopUpgrades drain the queues without sending.
        UpgradeResult result = UpgradeResult::Abandoned;
        if (!s.stopping && !job->cancel) {
            tracker::Started(job->id);
            result = RunUpgrade(
                job->request,
                [&](uint64_t sent, uint64_t total) {
                    // Stored before sent, while StatusOf loads sent first: a reader that sees
                    // bytes sent also sees their total.
                    job->total = total;
                    job->sent = sent;
                    tracker::Progress(job->id, sent, total);
                    return !s.stopping.load() && !job->cancel.load();
                },
                [&](uint32_t versionWord) { tracker::ImageRead(job->id, versionWord); });
        }
        // Done while the device still has its pending entry, which turns automatic upgrades away
        // until the hold-back is in place.
        if (job->cancel) model::firmware::HoldBack(stationId, job->request.path);
        {
            std::lock_guard lock(s.mutex);
            job->result = int(result);
            job->phase = int(UpgradePhase::Finished);
            if (job->request.silent)
                s.lastAutoEnd[{stationId, job->request.path}] = Clock::now();
            PruneFinished(s);
        }
        tracker::Finished(job->id, result, job->cancel.load(), false);
    }
}

void UpgradeHook(uint32_t stationId, const char* path, model::Role role, bool silent) {
    UpgradeDevice(stationId, path ? path : "", role, silent);
}

}  // namespace

uint64_t UpgradeDevice(uint32_t stationId, const std::string& path, model::Role role, bool silent, uint64_t batch,
                       bool remember) {
    Service& s = S();
    if (!silent) model::firmware::ReleaseHoldBack(stationId);
    uint64_t id = 0;
    bool started = true;
    {
        std::lock_guard lock(s.mutex);
        if (silent) {
            // The entry stays until the worker finds its queue empty, so an upgrade already taken
            // from the queue counts here too.
            if (s.pending.count(stationId)) return 0;  // an upgrade of it is under way
            auto last = s.lastAutoEnd.find({stationId, path});
            // With the one-minute interval, an attempt that ended 20 s ago skips this one; one
            // that ended 60 s ago does not.
            if (last != s.lastAutoEnd.end() && Clock::now() - last->second < s.retryInterval) return 0;
        }
        auto job = std::make_shared<Job>();
        id = job->id = s.nextJob++;
        job->batch = batch;
        job->request = UpgradeRequest{stationId, path, role, silent, false, batch != 0, remember};
        // The row exists before a worker can report on it.
        tracker::AddRow(id, job->request, batch);
        s.jobs.push_back(job);
        // Only a new entry needs a worker; otherwise the device's present worker takes the job
        // after those ahead of it.
        auto [it, fresh] = s.pending.try_emplace(stationId);
        it->second.push_back(job);
        if (fresh) {
            ++s.workers;
            try {
                std::thread(Worker, stationId).detach();
            } catch (const std::system_error&) {
                Log("Upgrade : %u, no worker thread", unsigned(stationId));
                // Takes the queued job along with the entry; the jobs list still shows it as
                // finished.
                s.pending.erase(it);
                job->result = int(UpgradeResult::SendFailed);
                job->phase = int(UpgradePhase::Finished);
                if (--s.workers == 0) s.idle.notify_all();
                started = false;
            }
        }
    }
    // Called without the mutex, because observers run inside it and may call back into this
    // service.
    tracker::Notify(id);
    if (started) return id;
    tracker::Finished(id, UpgradeResult::SendFailed, false, true);
    return 0;
}

bool CancelUpgradeJob(uint64_t id) {
    Service& s = S();
    std::shared_ptr<Job> removed;
    {
        std::lock_guard lock(s.mutex);
        for (auto& [station, queue] : s.pending) {
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                if ((*it)->id != id) continue;
                removed = *it;
                queue.erase(it);
                removed->cancel = true;
                removed->result = int(UpgradeResult::Abandoned);
                // No worker will see this job again, so it is finished here and reported below.
                removed->phase = int(UpgradePhase::Finished);
                break;
            }
            if (removed) break;
        }
        // Not in any queue: running, finished or unknown.
        if (!removed) {
            for (auto& job : s.jobs) {
                if (job->id != id) continue;
                if (job->phase.load() != int(UpgradePhase::Running)) return false;
                job->cancel = true;  // the worker's progress call stops the send
                return true;
            }
            return false;
        }
    }
    model::firmware::HoldBack(removed->request.stationId, removed->request.path);
    tracker::Finished(id, UpgradeResult::Abandoned, true, true);
    return true;
}

void InstallUpgradeHook() {
    net::g_upgradeDevice = &UpgradeHook;
    tracker::InstallAnnounceHook();
}

std::vector<UpgradeStatus> UpgradeStatuses() {
    Service& s = S();
    std::lock_guard lock(s.mutex);
    std::vector<UpgradeStatus> out;
    out.reserve(s.jobs.size());
    for (const auto& job : s.jobs) out.push_back(StatusOf(*job));
    return out;
}

std::optional<UpgradeStatus> UpgradeStatusOf(uint64_t id) {
    Service& s = S();
    std::lock_guard lock(s.mutex);
    for (const auto& job : s.jobs)
        if (job->id == id) return StatusOf(*job);
    return std::nullopt;
}

bool WaitForUpgrades(std::chrono::milliseconds timeout) {
    Service& s = S();
    std::unique_lock lock(s.mutex);
    // The predicate's value is returned, so false means that workers remained at the time-out.
    return s.idle.wait_for(lock, timeout, [&] { return s.workers == 0; });
}

void SetAutoRetryInterval(std::chrono::milliseconds interval) {
    Service& s = S();
    std::lock_guard lock(s.mutex);
    s.retryInterval = interval;
}

void StopUpgrades() {
    Service& s = S();
    s.stopping = true;
    {
        std::unique_lock lock(s.mutex);
        // Waits without a limit. The workers take every job still queued and finish it as
        // abandoned, so no queue is left behind.
        s.idle.wait(lock, [&] { return s.workers == 0; });
    }
    s.stopping = false;
}

void ResetUpgradesForTest() {
    StopUpgrades();
    Service& s = S();
    std::lock_guard lock(s.mutex);
    // Job numbers run on, so a number from before the reset never matches a later job.
    s.jobs.clear();
    s.lastAutoEnd.clear();
    s.retryInterval = std::chrono::minutes(1);
    tracker::Reset();
}

}  // namespace jyt::devices
