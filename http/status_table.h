// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP status of a refused control request, by its error code. One table
// (docs/http.md lists it): a code not in it is a client's mistake, 400.
#pragma once

#include <string_view>

namespace jyt::http {

struct StatusOfError {
    std::string_view code;
    int status;
};

// Every row, in the order docs/http.md shows them.
const StatusOfError* ErrorStatusTable(size_t* count);
int StatusForError(std::string_view code);

}  // namespace jyt::http
