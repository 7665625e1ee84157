#include "platform/descriptor.h"

#include <cerrno>
#include <unistd.h>

namespace orv {

bool platformCloseDescriptor(int fd) {
  // POSIX leaves the descriptor closed even when close reports EINTR.
  return close(fd) == 0 || errno == EINTR;
}

}  // namespace orv
