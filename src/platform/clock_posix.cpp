#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <time.h>

namespace orv {

int64_t platformNowSeconds() { return static_cast<int64_t>(time(nullptr)); }

int64_t platformMonotonicMicros() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void platformRealTime(int64_t* seconds, int64_t* micros) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  *seconds = ts.tv_sec;
  *micros = ts.tv_nsec / 1000;
}

namespace {
// Re-reads the zone when TZ changed since the last conversion (tzset itself
// would stat the zone file on every call when TZ is unset).
void followZoneSetting() {
  static bool known = false, wasSet = false;
  static std::string last;
  const char* tz = getenv("TZ");
  if (known && wasSet == (tz != nullptr) && (!tz || last == tz)) return;
  known = true;
  wasSet = tz != nullptr;
  last = tz ? tz : "";
  tzset();
}
}  // namespace

bool platformLocalTime(int64_t seconds, std::tm& out) {
  time_t t = static_cast<time_t>(seconds);
  if (static_cast<int64_t>(t) != seconds) return false;
  followZoneSetting();
  return localtime_r(&t, &out) != nullptr;
}

void platformZoneBiases(int64_t seconds, int* standardOffset, int* daylightBias) {
  // The zone's two offsets of that year: in January and in July (either
  // hemisphere); the smaller is standard time.
  std::tm now{};
  *standardOffset = 0;
  *daylightBias = 0;
  if (!platformLocalTime(seconds, now)) return;
  long offsets[2] = {now.tm_gmtoff, now.tm_gmtoff};
  for (int i = 0; i < 2; ++i) {
    std::tm probe{};
    probe.tm_year = now.tm_year;
    probe.tm_mon = i == 0 ? 0 : 6;
    probe.tm_mday = 1;
    probe.tm_hour = 12;
    probe.tm_isdst = -1;
    followZoneSetting();
    time_t t = mktime(&probe);
    std::tm back{};
    if (t != static_cast<time_t>(-1) && localtime_r(&t, &back)) offsets[i] = back.tm_gmtoff;
  }
  long standard = offsets[0] < offsets[1] ? offsets[0] : offsets[1];
  long daylight = offsets[0] < offsets[1] ? offsets[1] : offsets[0];
  *standardOffset = static_cast<int>(standard / 60);
  *daylightBias = -static_cast<int>((daylight - standard) / 60);
}

void platformSleepMillis(int64_t millis) {
  if (millis <= 0) return;
  struct timespec want, left;
  want.tv_sec = static_cast<time_t>(millis / 1000);
  want.tv_nsec = static_cast<long>(millis % 1000) * 1000000;
  while (nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
}

}  // namespace orv
