// Console and descriptor calls used by the output devices.
#pragma once

#include <cstddef>
#include <string_view>

namespace orv::platform {

// Line end written to the terminal, standard output, files and the log.
#ifdef _WIN32
inline constexpr std::string_view NATIVE_LINE_END = "\r\n";
#else
inline constexpr std::string_view NATIVE_LINE_END = "\n";
#endif

// Whether the standard streams are terminals (asked once, then cached).
bool isStdinTerminal();
bool isStdoutTerminal();
bool isStderrTerminal();
// False when TERM names a terminal without colours ("dumb").
bool terminalHasColours();

// Writes every byte to an open descriptor; false when the write fails.
bool writeAllToDescriptor(int fd, const char* bytes, size_t n);

// Appends bytes to a file, creating it readable and writable by the owner
// only; false when the file cannot be opened or written.
bool appendToFileOwnerOnly(const char* path, const char* bytes, size_t n);

}  // namespace orv::platform
