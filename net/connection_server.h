// SPDX-License-Identifier: GPL-3.0-or-later
// The connection server: the listener on TCP 28888 and one thread per device
// connection, from the opening sequence to the removal of the device.
#pragma once

#include <cstdint>
#include <string>

namespace jyt::net {

struct ListenerOptions {
    uint16_t port = 28888;          // 0: any free port (tests)
    uint32_t bindAddress = 0;       // IPv4, network order; 0 = all local addresses
    int receiveTimeoutMs = 7000;    // a device silent this long is gone
    bool localNetworkOnly = true;   // accept only peers in g_localAddress's /24
    // Bounds against a hostile segment. A connection from an address the
    // program handed out (a record's SetIP) is known from its start; any other
    // is unidentified until its identity reply. Strays (connections from
    // addresses not handed out) never take the last kReservedForDevices
    // places, so the devices the program addressed always find room.
    int maxPerPeer = 2;             // connections at a time from one address
    int maxUnidentified = 16;       // connections still waiting for an identity reply
    int maxConnections = 512;       // all connections at a time
};

// Places of the total kept for addresses the program handed out.
constexpr int kReservedForDevices = 254;

// Binds and listens on the options' port for this program before anything is
// sent (a second copy of any user finds it taken); StartConnectionListener
// with the same port then uses this socket. False, with why, when it cannot.
bool ReserveListenerPort(const ListenerOptions& options, std::string* why);

// Starts the listener thread. False when the listening socket cannot be set up
// (port taken, for example): the program then runs without connections.
bool StartConnectionListener(const ListenerOptions& options = {});
// Unblocks and joins the listener and every connection thread. Connections
// ended this way leave their device records for the next start's purge.
void StopConnectionListener();
// The port the listener is bound to, 0 when it does not run.
uint16_t ConnectionListenerPort();

// The connections the server holds now (all zero when it does not run).
struct ConnectionCounts {
    int total = 0;
    int unidentified = 0;  // waiting for an identity reply
    int strays = 0;        // from addresses the program did not hand out
};
ConnectionCounts CurrentConnectionCounts();

// Whether a peer lies in the /24 of the local address (both network order).
bool PeerInLocalNetwork(uint32_t peer, uint32_t local);

// StationID of the record whose SetIP is the dotted text, 0 when none; of
// several, the first that waits for its connection (State 1), else the first.
uint32_t LookUpByAddress(const std::string& peerText);
// Writes the WallName of the standard wall that lists the device; 1 when found.
int LookUpWallName(uint32_t stationId);
// Removes the device's record (DeviceRemoving first) unless both its Socket and its
// IPAddress differ from this connection's; 1 when removed, 0 when kept.
int RemoveDevice(uint32_t connection, uint32_t stationId, const std::string& peerText);

}  // namespace jyt::net
