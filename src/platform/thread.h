// Running the interpreter on a thread with a large machine stack.
#pragma once

#include <cstddef>

namespace orv {

// Runs fn(arg) on a new thread with the given stack size and waits for it.
// Returns fn's result, or -1 when the thread could not be started.
int runWithLargeStack(int (*fn)(void*), void* arg, size_t stackBytes);
// Lowest usable address of the calling thread's stack (approximate).
const char* currentStackLow();

}  // namespace orv
