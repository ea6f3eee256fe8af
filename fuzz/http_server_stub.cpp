// SPDX-License-Identifier: GPL-3.0-or-later
// The fuzz build's stand-in for the network API's listener (http/server.cpp):
// clang cannot assemble the listener's coroutines under the fuzzer's coverage
// instrumentation, and the fuzz targets exercise the router, not sockets.
#include "http/server.h"

namespace jyt::http {

bool StartHttpServer(const HttpOptions& options, std::string* error, std::string*) {
    if (options.listen.empty()) return true;
    if (error) *error = "this build (the fuzz build) has no network API listener";
    return false;
}
void StopHttpServer() {}
bool HttpServerRunning() { return false; }
void SetNetworkSideUp(bool) {}

}  // namespace jyt::http
