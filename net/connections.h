// SPDX-License-Identifier: GPL-3.0-or-later
// The table of live device connections.
//
// A device record's Socket value holds a connection number, never a file
// descriptor: numbers start at 1 and are never reused within a run, so a stale
// or missing (0) value can never send into another file. A send to 0, to a
// missing or to an ended connection sends nothing and returns false.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace jyt::net {

// Sends all bytes in one piece (whole frames never interleave between threads).
bool SendOnConnection(uint32_t connection, const uint8_t* data, size_t size);
// The same for large frames, reporting progress after each chunk handed to the
// socket; progress returns false to abandon the send. Used by firmware upgrades.
bool SendOnConnection(uint32_t connection, const uint8_t* data, size_t size,
                      const std::function<bool(size_t sent)>& progress);

// A large frame whose bytes after a head come straight from a file: the head,
// then length bytes of fd from offset, as one frame that nothing interleaves
// with, with progress (bytes of head + file handed over) after each chunk.
// Once the head has gone out the frame must be completed: when the file ends
// early, the device stops taking bytes or progress returns false, the
// connection is shut down (its record then ends as for any lost connection)
// rather than left with a frame shorter than its length fields say.
enum class FileSendResult {
    Sent,
    NoConnection,  // missing or ended: nothing sent
    Failed,        // the socket failed or the device stopped reading
    FileShort,     // the file ended before offset + length
    Abandoned,     // progress returned false
};
FileSendResult SendHeadAndFile(uint32_t connection, const uint8_t* head, size_t headSize, int fd, uint64_t offset,
                               uint64_t length, const std::function<bool(uint64_t sent)>& progress);

// The connection server's side: an accepted socket gets the next number.
uint32_t AddSocketConnection(int fd);
// Ends a connection: later sends on its number send nothing. Waits for a send
// in progress, so the caller may close the descriptor afterwards (shut it down
// first, which unblocks a send stuck on a peer that does not read).
void EndConnection(uint32_t connection);
// Shuts the socket of a live connection down, so that its connection thread
// ends it as a lost connection. For a device that announces itself as
// restarted while its old connection still looks open (it went without a
// word). False when the connection is gone, has no socket or is busy sending.
bool ShutDownConnection(uint32_t connection);
// Whether the number names a live connection.
bool ConnectionAlive(uint32_t connection);
// The connection thread notes each whole valid frame the device sent; others
// ask whether the device was heard on its connection after a moment (the
// announce check asks a connected device and waits for any answer).
void NoteFrameHeard(uint32_t connection);
bool HeardSince(uint32_t connection, std::chrono::steady_clock::time_point since);

// For tests without sockets: a connection whose sends go to sink. Returns its
// number; remove it with EndTestConnection.
uint32_t AddTestConnection(std::function<void(const uint8_t* data, size_t size)> sink);
void EndTestConnection(uint32_t connection);
// How long a large send waits for a device that takes no byte (7000 ms; 0 restores it).
void SetStalledSendTimeForTest(int ms);

}  // namespace jyt::net
