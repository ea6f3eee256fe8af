// SPDX-License-Identifier: GPL-3.0-or-later
// jytqoaxd's command line: the headless mode's options (app/command_line.h)
// and --config FILE, a file of `key = value` lines whose keys are the long
// options without their dashes. Each line goes through the same parser as
// the command line, so every option of the headless mode is a setting of the
// file as well. An option given on the command line replaces the file's lines
// of that key (all of them, for an option that may be given more than once).
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"

namespace jyt {

// The file's settings as command-line arguments ("--key" for a flag set to
// yes, "--key" "value" otherwise); false, with *error naming the file and the
// line, for a line that is no setting of the headless mode.
bool ReadConfigFile(const std::string& path, std::vector<std::string>* args, std::string* error);

// The command line after the program's name; headless always. *configPath,
// when given, receives the file read (empty without --config).
ProgramOptions ParseDaemonOptions(const std::vector<std::string>& args, std::string* configPath = nullptr);

std::string DaemonHelpText(const std::string& command = "jytqoaxd");
std::string DaemonVersionText();

}  // namespace jyt
