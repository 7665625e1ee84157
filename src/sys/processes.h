// Processes and inter-process communication.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Program arguments from a command line (spaces separate; quotes group).
std::vector<std::string> splitCommandLine(std::string_view line);
// Runs the timer handler when its event is pending (safe points only).
void runPendingTimer();

}  // namespace orv
