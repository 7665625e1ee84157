// A one-shot alarm on the monotonic clock, served by one background thread.
#pragma once

#include <cstdint>

namespace orv {

// After `millis` milliseconds `fire` runs once on the alarm thread, which
// blocks every signal. Starting again replaces a pending alarm. `fire` must
// only set flags and wake the interpreter. Once cancel or start returns, a
// replaced alarm no longer fires.
// False when the alarm thread could not be started.
bool platformAlarmStart(int64_t millis, void (*fire)());
void platformAlarmCancel();

}  // namespace orv
