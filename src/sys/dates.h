// Date arithmetic shared by the date built-ins and their tests.
#pragma once

#include <cstdint>
#include <string_view>

namespace orv {

// Seconds since 1970 UTC of a date by the day-number formula, computed in
// wrapping 32-bit arithmetic (exact from 1901-12-13 to 2038-01-19).
int32_t dateValue32(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);
// Reads text with a strptime-like format; false when it does not match.
bool parseDate(std::string_view text, std::string_view format, int32_t* result);

struct CivilTime {
  int64_t year;
  int month, day, hour, minute, second, yearDay, weekDay;  // weekDay 1 Monday .. 7 Sunday
};
// The UTC calendar fields of a time value (any 64-bit value).
CivilTime civilFromSeconds(int64_t seconds);

}  // namespace orv
