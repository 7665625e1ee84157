// Process-level services: the shell, the environment, the executable's path,
// the C locale and reading standard input.
#pragma once
#include "platform/startup.h"

#include <string>

namespace orv {

// Runs a command through the system shell; its exit status (128 + signal
// number when a signal ended it, -1 when the shell could not start).
int platformShell(const std::string& command);
// Environment variables; false / empty when unset.
bool platformGetEnv(const char* name, std::string& out);
void platformSetEnv(const char* name, const std::string& value);
// The folder programs are installed under (PROGRAMFILES where the system
// names one); false when there is none.
ORV_STARTUP bool platformProgramsDirectory(std::string& out);
// Full path of the running executable ("" when unknown).
ORV_STARTUP std::string platformExecutablePath();
// Full path of the working directory ("" when it cannot be resolved).
std::string platformWorkingDirectory();
// Selects a locale for a category given by the scripts' numbering (0 all,
// 1 collate, 2 ctype, 3 monetary, 4 numeric, 5 time); null text queries.
// Returns the locale name, or false when refused. Numbers keep ".".
bool platformSetLocale(int category, const char* locale, std::string& name);
// Start-up: the environment's locale (as platformSetLocale(0, "", name)).
// When every category names the same locale nothing is loaded now: a UTF-8
// locale classifies bytes as "C" does, so all of it follows on first use
// (platformCompleteLocale); any other names LC_CTYPE at once. Deferred
// leaves name empty.
enum class StartLocale { Loaded, Deferred, Failed };
ORV_STARTUP StartLocale platformStartLocale(std::string& name);
// Ends the process with status once buffered standard-library output is
// written. Destructors of globals do not run: they would only free memory
// the end returns anyway. Sanitizer and profile-training builds end through
// exit(), where the leak check runs and the counters are written.
[[noreturn]] void platformQuickExit(int status);
// Loads the categories start-up left for later; called before anything that
// reads them (character sets, time formats, system error texts, queries).
void platformCompleteLocale();
// The LC_CTYPE locale's name once the start-up locale is complete.
std::string platformCtypeLocale();
// Reads one line from standard input without its line end. A signal that
// interrupts the wait calls interrupted(); when that returns true the read
// gives up with ReadStatus::Interrupted (the partial line is dropped). While
// it waits for input, the wake hook runs each time the reader is woken.
enum class ReadStatus { Line, End, Interrupted };
ReadStatus platformReadStdinLine(std::string& line, bool (*interrupted)());
// Installs the hook run on the reading thread when platformWakeStdinReader
// is called (from any thread, or a signal handler).
void platformSetStdinWakeHook(void (*hook)());
void platformWakeStdinReader();
// One byte from standard input: on a terminal the next key, without echo,
// the terminal restored at once (and before a signal ends the process);
// otherwise the next input byte. -1 at the end of input, -2 when
// `interrupted` said so while waiting.
int platformReadKey(bool (*interrupted)());
// Makes standard input unbuffered (a pipe shared with child processes).
void platformUnbufferStdin();
bool platformFileReadable(const std::string& path);

}  // namespace orv
