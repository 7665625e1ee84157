// AddressSanitizer support for non-local exits from deep recursion.
#pragma once

#include <cstddef>

namespace orv {

// Highest address of the interpreter thread's stack (set once at start-up).
void setStackTop(const char* top);

// Called just before an exception leaves a deep point. AddressSanitizer
// clears the poison of the frames an exception unwinds only when they span
// less than 64 MiB; deeper unwinds on the large interpreter stack are
// cleared here, so reused stack is not reported falsely. Nothing to do in
// other builds.
#if defined(__SANITIZE_ADDRESS__)
#define ORV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_ASAN 1
#endif
#endif

#ifdef ORV_ASAN
void prepareDeepUnwind();
#else
inline void prepareDeepUnwind() {}
#endif

}  // namespace orv
