// Raw operating-system descriptors: closing one, writing to one.
#pragma once

#include <cstddef>

namespace orv {

// Closes a file, pipe or socket descriptor; false when the system refused.
bool platformCloseDescriptor(int fd);
// Writes every byte, retrying interrupted and short writes; false (errno
// set, EIO for a write that made no progress) when it stopped early.
bool platformWriteAll(int fd, const char* bytes, size_t n);

}  // namespace orv
