// Wall-clock and monotonic time.
#pragma once

#include <cstdint>

namespace orv {

int64_t platformNowSeconds();       // seconds since 1970-01-01 UTC
int64_t platformMonotonicMicros();

}  // namespace orv
