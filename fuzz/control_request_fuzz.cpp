// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the control request parser: any bytes give either a refusal with a
// code and a message or a request whose fields are in their ranges, and every
// reply built from it can be written out. Requests are not run: a fuzzed path
// must never reach the file system.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "control/handler.h"
#include "control/request.h"

using namespace jyt::control;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    ParsedRequest p = ParseRequest(line);
    if (!p.request) {
        if (p.error.code.empty() || p.error.message.empty()) std::abort();
        (void)Dump(ErrorReply(p.id, p.error.code, p.error.message));
        return 0;
    }
    const Request& r = *p.request;
    if (r.device > 16777215 || r.transmitter > 16777215 || r.wall > 254) std::abort();
    if (r.channel < -1 || r.channel > kMaxChannel || r.hdmi < -1 || r.hdmi > kMaxHdmi) std::abort();
    if (r.role != jyt::model::Role::Unknown && r.role != jyt::model::Role::Receiver &&
        r.role != jyt::model::Role::Transmitter)
        std::abort();
    if (r.text.size() > kMaxPathBytes) std::abort();
    if (r.op == Op::Rename && r.text.size() > kMaxNameBytes) std::abort();
    for (uint32_t w : r.walls)
        if (w > 254) std::abort();
    (void)Dump(ErrorReply(r.id, "x", r.text));
    return 0;
}
