// Raw operating-system descriptors: closing one.
#pragma once

namespace orv {

// Closes a file, pipe or socket descriptor; false when the system refused.
bool platformCloseDescriptor(int fd);

}  // namespace orv
