// Process-level services: the shell, the environment, the executable's path,
// the C locale and reading standard input.
#pragma once

#include <string>

namespace orv {

// Runs a command through the system shell; its exit status.
int platformShell(const std::string& command);
// Environment variables; false / empty when unset.
bool platformGetEnv(const char* name, std::string& out);
void platformSetEnv(const char* name, const std::string& value);
// Full path of the running executable ("" when unknown).
std::string platformExecutablePath();
// Full path of the working directory ("" when it cannot be resolved).
std::string platformWorkingDirectory();
// Selects a locale for a category given by the scripts' numbering (0 all,
// 1 collate, 2 ctype, 3 monetary, 4 numeric, 5 time); null text queries.
// Returns the locale name, or false when refused. Numbers keep ".".
bool platformSetLocale(int category, const char* locale, std::string& name);
// Reads one line from standard input without its line end. A signal that
// interrupts the wait calls interrupted(); when that returns true the read
// gives up with ReadStatus::Interrupted (the partial line is dropped).
enum class ReadStatus { Line, End, Interrupted };
ReadStatus platformReadStdinLine(std::string& line, bool (*interrupted)());
// Makes standard input unbuffered (a pipe shared with child processes).
void platformUnbufferStdin();
bool platformFileReadable(const std::string& path);

}  // namespace orv
