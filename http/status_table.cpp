// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/status_table.h"

namespace jyt::http {
namespace {

constexpr StatusOfError kTable[] = {
    // The request's shape.
    {"bad-json", 400}, {"bad-utf8", 400}, {"bad-type", 400}, {"bad-text", 400}, {"bad-path", 400},
    {"bad-role", 400}, {"bad-value", 400}, {"bad-request", 400}, {"missing-field", 400},
    {"unknown-field", 400}, {"unknown-request", 400}, {"out-of-range", 400}, {"too-long", 400},
    {"stream-only", 400}, {"bad-name", 400},
    // Who asks.
    {"read-only", 403},
    // What it names does not exist.
    {"unknown-device", 404}, {"unknown-wall", 404}, {"unknown-job", 404}, {"unknown-token", 404},
    {"unknown-setting", 404}, {"unknown-scene", 404}, {"missing-file", 404},
    // The state does not allow it now.
    {"wrong-role", 409}, {"not-connected", 409}, {"too-late", 409}, {"no-walls", 409}, {"exists", 409},
    {"no-window", 409}, {"starting", 409}, {"no-instance", 409}, {"scene-exists", 409}, {"no-receivers", 409},
    {"no-scenes", 409}, {"full", 409},
    // A file named by the request cannot be used.
    {"unreadable", 422}, {"empty", 422}, {"no-header", 422}, {"too-large", 422}, {"not-scenes", 422},
    {"bad-scene", 422}, {"duplicate-scene", 422},
    {"busy", 429},
    // The program's own fault.
    {"internal", 500}, {"write-failed", 500},
    {"network-down", 503},
};

}  // namespace

const StatusOfError* ErrorStatusTable(size_t* count) {
    *count = sizeof kTable / sizeof kTable[0];
    return kTable;
}

int StatusForError(std::string_view code) {
    for (const StatusOfError& row : kTable)
        if (row.code == code) return row.status;
    return 400;
}

}  // namespace jyt::http
