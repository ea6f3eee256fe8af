// The table of live device connections.
//
// A device record's Socket value holds a connection number, never a file
// descriptor: numbers start at 1 and are never reused within a run, so a stale
// or missing (0) value can never send into another file. A send to 0, to a
// missing or to an ended connection sends nothing and returns false.
#pragma once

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

// The connection server's side: an accepted socket gets the next number.
uint32_t AddSocketConnection(int fd);
// Ends a connection: later sends on its number send nothing. Waits for a send
// in progress, so the caller may close the descriptor afterwards (shut it down
// first, which unblocks a send stuck on a peer that does not read).
void EndConnection(uint32_t connection);
// Whether the number names a live connection.
bool ConnectionAlive(uint32_t connection);

// For tests without sockets: a connection whose sends go to sink. Returns its
// number; remove it with EndTestConnection.
uint32_t AddTestConnection(std::function<void(const uint8_t* data, size_t size)> sink);
void EndTestConnection(uint32_t connection);

}  // namespace jyt::net
