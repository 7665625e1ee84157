// Running the interpreter on a large machine stack.
#pragma once
#include "platform/startup.h"

#include <cstddef>

namespace orv {

// Runs fn(arg) on a machine stack of the given size and returns its result:
// the calling thread switches to a fresh mapping (sanitizer builds: a new
// thread, waited for); -1 when neither can be made.
ORV_STARTUP int runWithLargeStack(int (*fn)(void*), void* arg, size_t stackBytes);
// Lowest usable address of the stack in use (approximate).
const char* currentStackLow();

}  // namespace orv
