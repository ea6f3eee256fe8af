// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the network API (http/server.h) as the command line and the stored
// settings say: an option given on the command line wins over the stored one,
// the on/off ones are on when either says so. Both the window and the
// headless mode call it after the control socket.
#pragma once

#include <string>

#include "app/command_line.h"
#include "http/server.h"

namespace jyt {

// The options in effect (the store must be open).
http::HttpOptions NetworkApiOptions(const ProgramOptions& options, std::string* error);
// False, with *error, when a listener was asked for and cannot run; *notice
// is empty when none was asked for.
bool StartNetworkApi(const ProgramOptions& options, std::string* error, std::string* notice);

}  // namespace jyt
