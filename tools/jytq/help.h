// jytq's help texts: the overview and one text per command.
#pragma once

#include <string>

namespace jytq {

extern const char kMainHelp[];
// The command's text, or the overview for an unknown command.
std::string HelpText(const std::string& command);

}  // namespace jytq
