#include "platform/descriptor.h"

#include <cerrno>
#include <unistd.h>

namespace orv {

bool platformCloseDescriptor(int fd) {
  // POSIX leaves the descriptor closed even when close reports EINTR.
  return close(fd) == 0 || errno == EINTR;
}

bool platformWriteAll(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, bytes, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) {
      errno = EIO;
      return false;
    }
    bytes += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace orv
