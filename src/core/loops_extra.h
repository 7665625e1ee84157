// `continue` and the loop bookkeeping it needs.
#pragma once

#include <cstdint>

namespace orv {

// Scope request: skip the rest of the innermost loop's pass. Sits in the
// scope-request range next to SF_BREAK, SF_RETURN and SF_RECUR.
constexpr uint32_t SF_CONTINUE = 524288;

// Loops running at the moment; `continue` outside every loop does nothing.
extern int gOpenLoops;

}  // namespace orv
