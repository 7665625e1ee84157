#include "platform/clock.h"

#include <time.h>

namespace orv {

int64_t platformNowSeconds() { return static_cast<int64_t>(time(nullptr)); }

int64_t platformMonotonicMicros() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace orv
