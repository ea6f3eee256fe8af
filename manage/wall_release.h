// SPDX-License-Identifier: GPL-3.0-or-later
// What the Management page and the control interface do to stored walls: returning a wall's receivers
// to stand-alone operation before it is deleted, deleting one wall or all of
// them, binding a transmitter to a wall and applying every wall.
//
// Releasing sends property 24 (control mode 0) to each receiver that is
// connected; the wall membership in the receiver's device record is cleared
// for every receiver, connected or not. Only texts that are plain StationIDs
// name a device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "walls/apply.h"

namespace jyt::manage {

// What a release did: the receivers it returned to stand-alone operation, and
// how many of them were reached (the others have no connection).
struct ReleaseResult {
    int receivers = 0;
    int sent = 0;
    ReleaseResult& operator+=(const ReleaseResult& o) {
        receivers += o.receivers;
        sent += o.sent;
        return *this;
    }
};

// The receivers ReleaseWall(n) would release, counted without sending
// anything (for the question before a delete).
int ReleasableReceivers(uint32_t n);
// By the wall's Type: a grid empties its cells, a mirror or customized wall
// keeps its array. Nothing happens when the wall does not exist.
ReleaseResult ReleaseWall(uint32_t n);
// ReleaseWall, then the wall's key with everything below it. False when the
// wall did not exist. released, when given, gets what ReleaseWall did.
bool DeleteWall(uint32_t n, ReleaseResult* released = nullptr);
// DeleteWall for each listed wall from the last to the first, then the whole
// Walls key, so walls that were not listed go too (unreleased).
ReleaseResult DeleteAllWalls(const std::vector<uint32_t>& listed);
// The same for every stored wall; returns how many were released.
int DeleteAllWalls();
// One receiver belongs to one wall. Takes the receiver out of wall n, whatever
// its kind (a grid empties the cells that hold it, a mirror or customized wall
// drops it from its array and Count), clears its membership and, with
// standAlone, releases it as ReleaseWall does (an import, which applies the
// receiver's new wall at once, does not). False, with nothing written or sent,
// when the wall does not list it.
bool TakeReceiverOutOfWall(uint32_t n, uint32_t stationId, bool standAlone = true);
// A wall that lost a receiver to another one.
struct TakenFrom {
    uint32_t wall = 0;
    std::string name;  // its WallName
};
// TakeReceiverOutOfWall for every stored wall that lists the receiver except
// keep (the wall it is going to); the walls it left, in store order.
std::vector<TakenFrom> TakeFromOtherWalls(uint32_t stationId, std::optional<uint32_t> keep);

// Stores the transmitter in the wall (TxName as decimal text, TxId) and
// applies the wall; returns what the application sent.
walls::ApplyResult BindTransmitter(uint32_t n, uint32_t transmitter);
// The stored-wall application of every wall in enumeration order (subkeys
// named by a wall number only).
void ApplyAllWalls();

}  // namespace jyt::manage
