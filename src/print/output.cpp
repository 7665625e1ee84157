#include "print/output.h"

#include <cstdio>

#include "core/error.h"
#include "front/language.h"
#include "net/iohandle.h"
#include "platform/console.h"

namespace orv {

namespace {

class StandardOutput final : public ConsoleStream {
 public:
  void write(const char* bytes, size_t n) override {
    if (n) std::fwrite(bytes, 1, n, stdout);
    if (!platform::isStdinTerminal()) std::fflush(stdout);
  }
  void flush() override { std::fflush(stdout); }
  std::string_view lineEnd() const override { return platform::NATIVE_LINE_END; }
};

StandardOutput gStandardOutput;
ConsoleStream* gConsole = &gStandardOutput;
int gShownColor = COLOR_NORMAL;

}  // namespace

int gCurrentDevice = 0;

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
          if (n && std::fwrite(bytes, 1, n, f) != n) {
            std::clearerr(f);
            raiseError(E_IO);
          }
          return;
        }
        // Keep what stdio buffered for the same descriptor in order.
        if (gCurrentDevice == 1 || gCurrentDevice == 2) std::fflush(stdout);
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
  if (d == DEVICE_CONSOLE || (d == DEVICE_CURRENT && gCurrentDevice == 0)) return gConsole->lineEnd();
  return platform::NATIVE_LINE_END;
}

std::string ansiColorSequence(int attribute) {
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
  if (consoleIsServed() || !platform::isStdoutTerminal()) return;
  attribute &= 0xFF;
  if (attribute == gShownColor) return;
  gShownColor = attribute;
  std::string seq = ansiColorSequence(attribute);
  std::fwrite(seq.data(), 1, seq.size(), stdout);
  std::fflush(stdout);
}

}  // namespace orv
