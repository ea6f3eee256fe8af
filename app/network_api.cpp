// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/network_api.h"

#include "common/endpoint.h"
#include "model/http_record.h"

namespace jyt {

// One listen address on the command line replaces the whole stored list; the two are not merged. A
// stored list that does not parse sets *error and leaves h.listen empty, but the other options are
// still filled in.
http::HttpOptions NetworkApiOptions(const ProgramOptions& o, std::string* error) {
    namespace mh = model::http;
    http::HttpOptions h;
    if (!o.listen.empty()) {
        for (const std::string& text : o.listen)
            if (auto e = ParseEndpoint(text)) h.listen.push_back(*e);
    } else {
        std::string bad;
        auto stored = ParseEndpointList(mh::ReadSetting("listen"), &bad);
        if (stored) h.listen = *stored;
        else if (error) *error = "the stored setting listen holds \"" + bad + "\", no ADDR:PORT";
    }
    h.tlsCert = !o.tlsCert.empty() ? o.tlsCert : mh::ReadSetting("tls-cert");
    h.tlsKey = !o.tlsKey.empty() ? o.tlsKey : mh::ReadSetting("tls-key");
    // Only the exact text "on" switches a stored setting on.
    h.allowPlainHttp = o.allowPlainHttp || mh::ReadSetting("allow-plain-http") == "on";
    h.metricsPublic = o.metricsPublic || mh::ReadSetting("metrics-public") == "on";
    // 0 means not given and keeps the default that HttpOptions brings.
    if (o.httpMaxConnections) h.maxConnections = o.httpMaxConnections;
    if (o.httpMaxEventClients) h.maxEventClients = o.httpMaxEventClients;
    return h;
}

bool StartNetworkApi(const ProgramOptions& options, std::string* error, std::string* notice) {
    std::string bad;
    const http::HttpOptions h = NetworkApiOptions(options, &bad);
    // The options come back even when the stored list was bad, so this text is the only sign of
    // failure.
    if (!bad.empty()) {
        *error = bad;
        return false;
    }
    return http::StartHttpServer(h, error, notice);
}

}  // namespace jyt
