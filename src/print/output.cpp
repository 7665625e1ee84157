/*
 * Routes printed bytes to one of several destinations: buffered standard output, the descriptor or
 * `open` file chosen by `device`, the installed console stream, the log file, or a text buffer.
 * StandardOutput collects bytes and writes them through descriptor 1. A failed write there prints
 * one message on standard error and throws ExitRequest. Colour escapes go into the same buffer, so
 * they stay in order with the text. Error reports and raw descriptor writes flush standard output
 * first, so earlier results come out before them.
 */
#include "print/output.h"

#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/settings.h"
#include "front/language.h"
#include "net/iohandle.h"
#include "platform/console.h"

namespace orv {

namespace {

// Standard output through our own buffer: line-buffered on a terminal,
// block-buffered otherwise. A failed write ends the run (status 1) after one
// message on standard error.
class StandardOutput final : public ConsoleStream {
 public:
  static constexpr size_t kBlock = size_t(64) << 10;

  void write(const char* bytes, size_t n) override {
    if (failed_ || n == 0) return;
    // With nothing pending and no terminal, a large write skips the copy; order holds because the
    // buffer is empty.
    if (buffer_.empty() && n >= kBlock && !platform::isStdoutTerminal()) {
      emit(bytes, n);
      return;
    }
    buffer_.append(bytes, n);
    // On a terminal, a newline anywhere in this write flushes the whole buffer, including any text
    // after that newline.
    if (buffer_.size() >= kBlock || (platform::isStdoutTerminal() && memchr(bytes, '\n', n))) flush();
  }
  void flush() override {
    if (buffer_.empty()) return;
    // The buffer's storage is reused after the write, unless it grew past 128 KiB (twice kBlock),
    // so one huge write does not keep its memory.
    std::string out;
    out.swap(buffer_);
    emit(out.data(), out.size());
    out.clear();
    if (out.capacity() <= kBlock * 2) buffer_.swap(out);
  }
  std::string_view lineEnd() const override { return platform::NATIVE_LINE_END; }

 private:
  void emit(const char* bytes, size_t n) {
    if (failed_) return;
    if (platform::writeAllToDescriptor(1, bytes, n)) return;
    // Setting failed_ before reporting makes every later write and flush return at once, so the
    // message appears once.
    failed_ = true;
    buffer_.clear();
    std::string msg = gSettings.err ? "错误: " : "ERR: ";
    msg += errorText(E_IO, gSettings.err == 0);
    msg += " : standard output\n";
    platform::writeAllToDescriptor(2, msg.data(), msg.size());
    throw ExitRequest{1};
  }

  std::string buffer_;
  bool failed_ = false;
};

StandardOutput gStandardOutput;
ConsoleStream* gConsole = &gStandardOutput;
int gShownColor = COLOR_NORMAL;

}  // namespace

int gCurrentDevice = 0;

void flushStandardOutput() { gStandardOutput.flush(); }

void setConsoleStream(ConsoleStream* stream) { gConsole = stream ? stream : &gStandardOutput; }
ConsoleStream& consoleStream() { return *gConsole; }
bool consoleIsServed() { return gConsole != &gStandardOutput; }

void writeToDevice(Device d, const char* bytes, size_t n) {
  switch (d) {
    case DEVICE_NONE:
      return;
    case DEVICE_CURRENT:
      if (gCurrentDevice != 0) {
        // A file from `open` is written through its stream, its one I/O path.
        if (std::FILE* f = ioHandleStreamFor(gCurrentDevice, true)) {
          // The error indicator is cleared so the stream can be used again after E_IO is raised.
          if (n && std::fwrite(bytes, 1, n, f) != n) {
            std::clearerr(f);
            raiseError(E_IO);
          }
          return;
        }
        // Keep what is buffered for the same descriptor in order.
        if (gCurrentDevice == 1 || gCurrentDevice == 2) gStandardOutput.flush();
        if (!platform::writeAllToDescriptor(gCurrentDevice, bytes, n)) raiseError(E_IO);
        return;
      }
      gConsole->write(bytes, n);
      return;
    case DEVICE_CONSOLE:
      gConsole->write(bytes, n);
      return;
    case DEVICE_LOG:
      if (!gLang.logFile.empty()) platform::appendToFileOwnerOnly(gLang.logFile.c_str(), bytes, n);
      return;
    default:
      deviceBuffer(d)->append(bytes, n);
      return;
  }
}

std::string_view lineEndFor(Device d) {
  // Only the console stream picks its own line end; descriptors, files, the log and buffers use
  // the native one.
  if (d == DEVICE_CONSOLE || (d == DEVICE_CURRENT && gCurrentDevice == 0)) return gConsole->lineEnd();
  return platform::NATIVE_LINE_END;
}

std::string ansiColorSequence(int attribute) {
  // Example: attribute 28 gives foreground 12 and background 1, so bright 90 + 1 = 91 and 40 + 4 =
  // 44, producing "\x1b[0;91;44m".
  attribute &= 0xFF;
  if (attribute == COLOR_NORMAL) return "\x1b[0m";
  // Console colour order (blue, green, red bits) to ANSI order (red, green, blue).
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = attribute & 15, bg = attribute >> 4;
  int fgCode = (fg & 8 ? 90 : 30) + ansi[fg & 7];
  // Background 0 keeps the terminal's own background.
  int bgCode = bg == 0 ? 49 : (bg & 8 ? 100 : 40) + ansi[bg & 7];
  return "\x1b[0;" + std::to_string(fgCode) + ";" + std::to_string(bgCode) + "m";
}

void setConsoleColor(int attribute) {
  if (consoleIsServed() || !platform::isStdoutTerminal() || !platform::terminalHasColours()) return;
  attribute &= 0xFF;
  // gShownColor holds the last attribute sent, so repeating it writes nothing.
  if (attribute == gShownColor) return;
  gShownColor = attribute;
  std::string seq = ansiColorSequence(attribute);
  gStandardOutput.write(seq.data(), seq.size());
}

int finishStandardOutput(int status) {
  try {
    gStandardOutput.flush();
  } catch (const ExitRequest& e) {
    return e.status;
  }
  return status;
}

void writeErrorReport(const char* bytes, size_t n) {
  if (consoleIsServed()) {
    // Attribute 12 is bright red on the default background.
    setConsoleColor(12);
    gConsole->write(bytes, n);
    setConsoleColor(COLOR_NORMAL);
    gConsole->flush();
    return;
  }
  // Results printed before the report come first on a shared terminal.
  gStandardOutput.flush();
  std::string out;
  bool colour = platform::isStderrTerminal() && platform::terminalHasColours();
  if (colour) out += ansiColorSequence(12);
  out.append(bytes, n);
  if (colour) out += ansiColorSequence(COLOR_NORMAL);
  platform::writeAllToDescriptor(2, out.data(), out.size());
}

void writeToLog(const char* bytes, size_t n) { writeToDevice(DEVICE_LOG, bytes, n); }

}  // namespace orv
