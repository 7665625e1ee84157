// Output devices: where printed text goes.
//   0 nothing (counted, then dropped)
//   1 the current device set by `device` (a descriptor; 0 means the console)
//   2 the console stream (standard output, or the served connection)
//   3 the log file (gLang.logFile; nothing when empty)
//   any other value: a TextBuffer the text is appended to
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "print/textbuffer.h"

namespace orv {

using Device = intptr_t;
enum : Device { DEVICE_NONE = 0, DEVICE_CURRENT = 1, DEVICE_CONSOLE = 2, DEVICE_LOG = 3 };

inline Device bufferDevice(TextBuffer& b) { return reinterpret_cast<Device>(&b); }
inline bool isBufferDevice(Device d) { return d < 0 || d > DEVICE_LOG; }
inline TextBuffer* deviceBuffer(Device d) { return reinterpret_cast<TextBuffer*>(d); }

// The console stream. Standard output unless server mode installs the
// connection being served.
class ConsoleStream {
 public:
  virtual ~ConsoleStream() = default;
  virtual void write(const char* bytes, size_t n) = 0;
  virtual void flush() {}
  // Line end for this stream ("\r\n" on a socket).
  virtual std::string_view lineEnd() const = 0;
};

// Installs a served stream (null restores standard output). The stream is
// not owned.
void setConsoleStream(ConsoleStream* stream);
ConsoleStream& consoleStream();
// Writes out what is buffered for standard output (before another writer,
// such as a child process or a raw write to descriptor 1, uses it).
void flushStandardOutput();
bool consoleIsServed();

// Descriptor used by device 1 (0: the console). Set by `device`, reset by
// closing that descriptor and by error recovery.
extern int gCurrentDevice;

// Sends bytes to a device with no bookkeeping. A failed write to the
// current descriptor raises E_IO.
void writeToDevice(Device d, const char* bytes, size_t n);
inline void writeToDevice(Device d, std::string_view s) { writeToDevice(d, s.data(), s.size()); }

// The line end written to a device.
std::string_view lineEndFor(Device d);

// Writes an error report: on a served connection to the connection, else to
// standard error (after what standard output buffered), red on a terminal.
void writeErrorReport(const char* bytes, size_t n);
// Flushes standard output at the end of the run; the exit status to use
// (1 when the flush failed).
int finishStandardOutput(int status);

// Console colour attribute foreground + 16 * background (16 console colours);
// 15 (white on black) is the normal attribute. Shown as ANSI escapes only on
// a terminal and never on a served connection.
constexpr int COLOR_NORMAL = 15;
void setConsoleColor(int attribute);
// The ANSI sequence for an attribute (empty never; exposed for tests).
std::string ansiColorSequence(int attribute);

}  // namespace orv
