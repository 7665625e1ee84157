/*
 * Reports whether the standard descriptors are terminals and whether colour is wanted, and writes
 * bytes fully to descriptors and files. Each terminal check runs once and is cached in one of
 * three globals, where -1 means not yet asked. The colour answer is fixed on the first call.
 * appendToFileOwnerOnly opens the file, writes through writeAllToDescriptor and closes it on each
 * call.
 */
#include "platform/console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv::platform {

namespace {

// After the first call the cache holds 1 or 0, so a later redirection of the descriptor is not
// noticed.
int cachedTerminal(int fd, int& cache) {
  if (cache < 0) {
#ifdef _WIN32
    cache = _isatty(fd) ? 1 : 0;
#else
    cache = isatty(fd) ? 1 : 0;
#endif
  }
  return cache;
}

int gStdinTerminal = -1;
int gStdoutTerminal = -1;
int gStderrTerminal = -1;

}  // namespace

bool isStdinTerminal() { return cachedTerminal(0, gStdinTerminal) != 0; }
bool isStdoutTerminal() { return cachedTerminal(1, gStdoutTerminal) != 0; }
bool isStderrTerminal() { return cachedTerminal(2, gStderrTerminal) != 0; }

bool terminalHasColours() {
  static const bool colours = [] {
    const char* term = getenv("TERM");
    return !(term && strcmp(term, "dumb") == 0);
  }();
  return colours;
}

bool writeAllToDescriptor(int fd, const char* bytes, size_t n) {
  if (fd < 0) return false;
  while (n > 0) {
#ifdef _WIN32
    // Each Windows write takes at most 1 GiB; the loop sends the rest.
    unsigned chunk = n > 0x40000000u ? 0x40000000u : static_cast<unsigned>(n);
    int done = _write(fd, bytes, chunk);
#else
    ssize_t done = ::write(fd, bytes, n);
#endif
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A zero-byte write would make the loop spin forever, so it counts as failure.
    if (done == 0) return false;
    bytes += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

bool appendToFileOwnerOnly(const char* path, const char* bytes, size_t n) {
#ifdef _WIN32
  int fd = _open(path, _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  int fd;
  do {
    // Retried on EINTR. A file created here is readable and writable by its owner only; an
    // existing file keeps its mode.
    fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  } while (fd < 0 && errno == EINTR);
#endif
  if (fd < 0) return false;
  bool ok = writeAllToDescriptor(fd, bytes, n);
#ifdef _WIN32
  if (_close(fd) != 0) ok = false;
#else
  // EINTR from close is not counted as a failure.
  if (::close(fd) != 0 && errno != EINTR) ok = false;
#endif
  return ok;
}

}  // namespace orv::platform
