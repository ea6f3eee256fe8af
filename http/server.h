// SPDX-License-Identifier: GPL-3.0-or-later
// The network API's listener: HTTP/1.1 with keep-alive (Boost.Beast), TLS
// (OpenSSL) when a certificate and key are given, Server-Sent Events and a
// WebSocket for the change stream. It runs on threads of its own: its I/O
// threads never touch the store, control requests run on a pool of workers
// (and take the control handler's lock there), so no client can stall the
// program's other work.
//
// Bounds: kMaxConnections connections (more are closed at once), headers
// and bodies of at most 1 MiB (431 / 413; firmware uploads 64 MiB, at most
// kMaxUploadsAtOnce being read at a time), a request must arrive whole within
// the request time-out (slow clients and idle keep-alive connections are
// closed), at most maxEventClients event clients, each with a bounded queue.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/endpoint.h"

namespace jyt::http {

inline constexpr int kMaxConnections = 256;
inline constexpr int kMaxEventClients = 64;
inline constexpr int kMaxUploadsAtOnce = 2;
inline constexpr std::chrono::seconds kRequestTimeout{15};
inline constexpr std::chrono::seconds kTlsHandshakeTimeout{10};
inline constexpr std::chrono::seconds kKeepAliveComment{15};

struct HttpOptions {
    std::vector<Endpoint> listen;  // empty: no listener
    std::string tlsCert, tlsKey;   // both or neither
    bool allowPlainHttp = false;   // plain HTTP on an address other than loopback
    bool metricsPublic = false;
    int maxConnections = kMaxConnections;
    int maxEventClients = kMaxEventClients;
};

// Starts listening; false, with *error, when an address cannot be had or the
// TLS files cannot be used (nothing listens then). *notice tells, for the log
// and the status line, whether traffic is encrypted.
bool StartHttpServer(const HttpOptions& options, std::string* error, std::string* notice);
void StopHttpServer();
bool HttpServerRunning();
// The addresses other than loopback served by plain HTTP while the listener
// runs ("" when none): for the status line, which says traffic is readable.
std::string PlainHttpAddresses();

// Whether the program's network side is up, for /healthz (the program sets it
// once discovery and the connection listener run).
void SetNetworkSideUp(bool up);

}  // namespace jyt::http
