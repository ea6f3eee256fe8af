// SPDX-License-Identifier: GPL-3.0-or-later
// The upgrade tracker: every firmware upgrade since the program started, manual
// and automatic, one row per device upgrade, followed to its end.
//
// A row goes queued -> sending (bytes, percent) -> sent -> restarting (the
// device's connection ended) and ends with one outcome:
//   confirmed    the device announced again with the image's version
//   old version  it came back with another version than the image's
//   refused      the checks refused the image (error in words and code 1-4)
//   send failed  the connection did not take the image (code 5 or 6)
//   no answer    no announce within kUpgradeAnswerTimeout after the send
//   cancelled    by the operator (a running send is stopped by shutting the
//                connection down, as for any cut frame) or by the shutdown
//
// Thread-safe: rows are read as copies from any thread. Observers are called
// on a thread that made a change (an upgrade worker, the discovery thread, the
// tracker's watch thread or the caller of CancelUpgrade), one call at a time
// and in the order of the changes, without any lock of the tracker or the
// upgrade service held; they should return quickly. RemoveUpgradeObserver
// returns once no call of an observer is under way. After the observers, each
// change is published as UpgradeRowChanged (model/events.h), in the same order.
//
// The upgrade service (devices/upgrade_service.h) and the announce handler
// feed the tracker; the firmware window and the control interface read it.
// A reader that starts upgrades uses UpgradeAllOfRole / UpgradeOneDevice
// (devices/firmware_commands.h), whose job numbers name the rows; it follows
// them with UpgradeRowsSince (only what changed), reports UpgradeStageWord
// to programs and UpgradeRowText to people, and stops one with CancelUpgrade.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/firmware.h"

namespace jyt::devices {

// How long a device that took an image has to announce itself again.
inline constexpr std::chrono::milliseconds kUpgradeAnswerTimeout = std::chrono::minutes(3);

enum class UpgradeStage {
    // Under way.
    Queued,
    Sending,
    Sent,        // the whole image went to the connection; the device has not restarted yet
    Restarting,  // its connection ended; waiting for its announce
    // Outcomes.
    Confirmed,
    OldVersion,
    Refused,
    SendFailed,
    NoAnswer,
    Cancelled,
};

bool IsOutcome(UpgradeStage stage);
// A stable lower-case word for machine readers: "queued", "sending", "sent",
// "restarting", "confirmed", "old-version", "refused", "send-failed",
// "no-answer", "cancelled".
const char* UpgradeStageWord(UpgradeStage stage);

struct UpgradeRow {
    uint64_t job = 0;        // the upgrade service's job number (of the first attempt); the row's identity
    uint64_t batch = 0;      // the "upgrade all" it belongs to, 0 for one device
    uint32_t stationId = 0;
    std::string name;        // the device's name (from its record)
    model::Role role = model::Role::Receiver;  // Receiver or Transmitter
    bool automatic = false;  // started by the announce handler
    std::string path;        // the image file
    UpgradeStage stage = UpgradeStage::Queued;
    uint64_t sent = 0;       // bytes of the SET frame handed to the connection
    uint64_t total = 0;      // the frame's size, 0 until the send began
    int percent = 0;
    std::string imageVersion;      // "2.1.5.3" once the image's header was read
    std::string previousVersion;   // the device's version when the upgrade began
    std::string announcedVersion;  // what it announced after the send
    int errorCode = 0;       // refused 1-4, send failed 5-6, else 0
    // Automatic attempts shown in this row: a retry after one that the checks
    // refused (same image) reuses the row instead of adding one.
    int attempts = 1;
    std::string detail;      // the outcome in words (empty while under way)
    std::chrono::system_clock::time_point queuedAt{}, changedAt{};
};

// The row's state as one line of English: "Sending 40 % (1024 of 2560 KiB)",
// "Confirmed: runs 2.1.5.3", "Refused: not a firmware image (error 4)", ...
std::string UpgradeRowText(const UpgradeRow& row);
// The words for an error code 1-6 ("not a firmware image"); empty for others.
std::string UpgradeErrorWords(int code);

// Every row since the start, oldest first (the oldest finished rows are
// dropped past kUpgradeRowsKept).
inline constexpr size_t kUpgradeRowsKept = 5000;
std::vector<UpgradeRow> UpgradeRows();
// The row of a job (the first or the latest attempt's job number finds its row).
std::optional<UpgradeRow> UpgradeRowOf(uint64_t job);
// Grows with every change of any row; cheap to poll.
uint64_t UpgradeRowsRevision();
// The rows changed after revision (0: every row), oldest first, and the
// revision they bring the reader to; a poller passes that back next time.
std::vector<UpgradeRow> UpgradeRowsSince(uint64_t revision, uint64_t* now);
// True while any row is not at its outcome.
bool UpgradesUnderWay();

// Observers of row changes (a copy of the changed row); returns a handle.
using UpgradeObserver = std::function<void(const UpgradeRow& row)>;
int AddUpgradeObserver(UpgradeObserver observer);
void RemoveUpgradeObserver(int handle);

// Cancels a queued upgrade, or stops a running send (the connection is shut
// down). False when the row is past its send or unknown.
bool CancelUpgrade(uint64_t job);
bool CanCancel(const UpgradeRow& row);

// The time-out for tests (zero or negative restores kUpgradeAnswerTimeout).
void SetUpgradeAnswerTimeoutForTest(std::chrono::milliseconds timeout);

// ---- Fed by the upgrade service and the announce handler -----------------

// An "upgrade all" of more than one device: its rows' errors go into one
// summary notice once every row has passed its send (instead of one message
// per device). Open it before queueing, close it after the last.
uint64_t OpenUpgradeBatch(model::Role role);
void CloseUpgradeBatch(uint64_t batch);
// The summary text for a batch's errors, empty when none: "3 of 4 receivers
// refused the image: not a firmware image (error 4)".
std::string UpgradeBatchSummary(uint64_t batch);

namespace tracker {
// Called by the upgrade service under its own lock (no observer runs), so
// the row's "Queued" log line comes before any of its worker's; the service
// calls Notify(job) once it has released its lock.
void AddRow(uint64_t job, const UpgradeRequest& request, uint64_t batch);
void Notify(uint64_t job);
void Started(uint64_t job);
void ImageRead(uint64_t job, uint32_t versionWord);
void Progress(uint64_t job, uint64_t sent, uint64_t total);
// cancelled: the operator asked for it (a result of Abandoned then means the
// send was stopped); queuedOnly: it never started.
void Finished(uint64_t job, UpgradeResult result, bool cancelled, bool queuedOnly);
// The announce handler: a device announced this version word.
void Announced(uint32_t stationId, uint32_t versionWord);
// Installs Announced as the announce handler's hook.
void InstallAnnounceHook();
// Tests: forgets every row and batch.
void Reset();
// Tests: the job numbers of later automatic attempts that still name a row.
size_t AttemptNumbersKept();
}  // namespace tracker

}  // namespace jyt::devices
