// Wall-clock and monotonic time, the local time zone and sleeping.
#pragma once

#include <cstdint>
#include <ctime>

namespace orv {

int64_t platformNowSeconds();       // seconds since 1970-01-01 UTC
int64_t platformMonotonicMicros();
// The real-time clock as seconds and microseconds since 1970 UTC.
void platformRealTime(int64_t* seconds, int64_t* micros);
// Local broken-down time of a time value; false when it cannot be converted.
bool platformLocalTime(int64_t seconds, std::tm& out);
// The zone of the given time: standard offset in minutes east of UTC and the
// daylight-saving bias in minutes (negative, 0 for zones without one).
void platformZoneBiases(int64_t seconds, int* standardOffset, int* daylightBias);
// Waits the whole time, resuming after signals.
void platformSleepMillis(int64_t millis);

}  // namespace orv
