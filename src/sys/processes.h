// Processes: the command-line splitter shared by the built-ins that start
// programs without a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Runs of spaces separate arguments; an argument that begins with a single or
// double quote runs to the next occurrence of that quote (quotes removed, an
// unclosed quote runs to the end). No other character is special.
std::vector<std::string> splitCommandLine(std::string_view line);

}  // namespace orv
