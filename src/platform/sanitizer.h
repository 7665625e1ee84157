// Settings that differ in the AddressSanitizer build.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_ASAN 1
#endif
#endif

namespace orv {

// Machine stack of the interpreter thread. The sanitizer clears the stack
// poison an exception leaves behind only when the unwound part spans less
// than 64 MiB, so its build keeps the whole stack below that (deep recursion
// then ends in E_STACK_OVERFLOW sooner); otherwise 1 GiB, reserved lazily.
#ifdef ORV_ASAN
constexpr size_t INTERPRETER_STACK_BYTES = size_t(56) << 20;
#else
constexpr size_t INTERPRETER_STACK_BYTES = size_t(1) << 30;
#endif

}  // namespace orv
