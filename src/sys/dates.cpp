// Date and time built-ins: clock texts, broken-down time lists, date values
// and parsing, elapsed time and sleeping.
#include "sys/dates.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/args.h"
#include "core/builtin.h"
#include "lib/lists.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "core/safepoint.h"
#include "core/text.h"

namespace orv {

namespace {
// Sunday comes first. %A and %a use this table only to match and consume a name; the index found
// is not stored.
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Index 0 is January: %B stores index + 1 as the month, and ctimeText prints the first three
// letters.
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

// Reads an unsigned 32-bit word as signed, so the divisions below truncate toward zero as signed
// values after the arithmetic has wrapped.
int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
}  // namespace

// Example: 1970-01-01 gives monthCarry 0, leap 13790/4 = 3447 and monthDays 275/9 = 30. Then
// dayNumber = 722990 - 3447 + 30 + 1 + 1721013 = 2440587, so the day offset and the result are 0.
// For 1970-03-01 the offset is 59.
int32_t dateValue32(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
  // Products and sums wrap as unsigned words; divisions truncate as signed ones.
  uint32_t y = static_cast<uint32_t>(year), m = static_cast<uint32_t>(month);
  // This is 0 for January and February and 1 for months 3 to 12, so the leap term counts those
  // months with the following year.
  int32_t monthCarry = wrap(m + 9u) / 12;
  int32_t leap = wrap(7u * (y + static_cast<uint32_t>(monthCarry))) / 4;
  int32_t monthDays = wrap(275u * m) / 9;
  uint32_t dayNumber = 367u * y - static_cast<uint32_t>(leap) + static_cast<uint32_t>(monthDays) +
                       static_cast<uint32_t>(day) + 1721013u;
  // The whole sum wraps modulo 2^32 and is then read as signed, so dates far enough from 1970 come
  // out wrapped.
  uint32_t r = (dayNumber - 2440587u) * 86400u + static_cast<uint32_t>(hour) * 3600u +
               static_cast<uint32_t>(minute) * 60u + static_cast<uint32_t>(second);
  return wrap(r);
}

CivilTime civilFromSeconds(int64_t seconds) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  // Turns truncating division into floor division: -1 second becomes day -1 at 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  CivilTime c{};
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  // 1970-01-01 was a Thursday (4).
  int64_t wd = (days % 7 + 7 + 3) % 7;  // 0 Monday
  c.weekDay = static_cast<int>(wd) + 1;
  // Civil date from a day count (proleptic Gregorian calendar).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March, so values 10 and 11 are January and February of the next year,
  // which is why the year gains 1 for them.
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
  static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  bool leapYear = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
  // yearDay is 1-based: March 1st of a leap year is 59 + 1 + 1 = 61.
  c.yearDay = before[c.month - 1] + c.day + (leapYear && c.month > 2 ? 1 : 0);
  return c;
}

namespace {

// Fields the format never reads keep these defaults, so "%H:%M" alone yields a time on 1970-01-01.
struct DateFields {
  int64_t year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  // Here -1 means not read. parseDate combines these two into the year after parsing.
  int century = -1, shortYear = -1;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void skipBlanks(std::string_view t, size_t& i) {
  while (i < t.size() && isBlank(t[i])) ++i;
}

// Decimal digits up to max's digit count, stopping before a digit that would
// pass max; the value must lie in [min, max].
bool readNumber(std::string_view t, size_t& i, int min, int max, int* out) {
  // The digit limit comes from max: 59 allows 2 digits and 9999 allows 4. With max 23, the text
  // "24" reads only 2 and leaves "4" unread.
  int digits = max >= 1000 ? 4 : max >= 100 ? 3 : max >= 10 ? 2 : 1;
  int v = 0, n = 0;
  while (n < digits && i < t.size() && t[i] >= '0' && t[i] <= '9') {
    int next = v * 10 + (t[i] - '0');
    if (next > max) break;
    v = next;
    ++n;
    ++i;
  }
  // No digit, or a value below min such as day "0", fails the parse.
  if (n == 0 || v < min) return false;
  *out = v;
  return true;
}

bool matchNoCase(std::string_view t, size_t i, std::string_view word) {
  // The bound check keeps substr from throwing when i is past the end.
  return i <= t.size() && startsWithNoCase(t.substr(i), word);
}

// A name from the table, full first, then its three-letter abbreviation.
bool readName(std::string_view t, size_t& i, const char* const* names, int count, int* index) {
  // For each entry the full name is tried before its first three letters, so "March" consumes five
  // characters and "Mar" three.
  for (int k = 0; k < count; ++k) {
    std::string_view full = names[k];
    if (matchNoCase(t, i, full)) {
      i += full.size();
      *index = k;
      return true;
    }
    if (matchNoCase(t, i, full.substr(0, 3))) {
      i += 3;
      *index = k;
      return true;
    }
  }
  return false;
}

bool parseWith(std::string_view t, size_t& i, std::string_view f, DateFields& d, int depth) {
  // Composite specifiers recurse. The depth cap bounds that recursion even though the composites
  // shown nest at most two levels deep.
  if (depth > 4) return false;
  for (size_t k = 0; k < f.size(); ++k) {
    char c = f[k];
    // A blank in the format skips any run of blanks in the text, including none.
    if (isBlank(c)) {
      skipBlanks(t, i);
      continue;
    }
    if (c != '%') {
      // Any other format character must match the text byte exactly.
      if (i >= t.size() || t[i] != c) return false;
      ++i;
      continue;
    }
    if (++k >= f.size()) return false;
    c = f[k];
    // The E and O modifiers are accepted and ignored; the letter after them is handled as usual.
    if (c == 'E' || c == 'O') {
      if (++k >= f.size()) return false;
      c = f[k];
    }
    int v = 0;
    switch (c) {
      case '%':
        if (i >= t.size() || t[i] != '%') return false;
        ++i;
        break;
      case 'A': case 'a':
        if (!readName(t, i, kDayNames, 7, &v)) return false;
        break;
      case 'B': case 'b': case 'h':
        if (!readName(t, i, kMonthNames, 12, &v)) return false;
        d.month = v + 1;
        break;
      case 'C':
        if (!readNumber(t, i, 0, 99, &d.century)) return false;
        break;
      case 'D': case 'x':
        if (!parseWith(t, i, "%m/%d/%y", d, depth + 1)) return false;
        break;
      case 'H': case 'k':
        if (!readNumber(t, i, 0, 23, &d.hour)) return false;
        break;
      case 'I': case 'l':
        if (!readNumber(t, i, 1, 12, &v)) return false;
        // The value 12 is stored as hour 0; 1 to 11 are stored as they are.
        d.hour = v == 12 ? 0 : v;
        break;
      case 'M':
        if (!readNumber(t, i, 0, 59, &d.minute)) return false;
        break;
      case 'R':
        if (!parseWith(t, i, "%H:%M", d, depth + 1)) return false;
        break;
      case 'S':
        if (!readNumber(t, i, 0, 61, &d.second)) return false;
        break;
      case 'T': case 'X':
        if (!parseWith(t, i, "%H:%M:%S", d, depth + 1)) return false;
        break;
      case 'U': case 'W':
        // Week numbers are only checked and consumed, not stored; the same holds for %j and %w.
        if (!readNumber(t, i, 0, 53, &v)) return false;
        break;
      case 'Y':
        if (!readNumber(t, i, 0, 9999, &v)) return false;
        d.year = v;
        // A full year cancels any century or two-digit year read earlier, so parseDate keeps
        // d.year.
        d.century = d.shortYear = -1;
        break;
      case 'c':
        if (!parseWith(t, i, "%x %X", d, depth + 1)) return false;
        break;
      case 'd': case 'e':
        if (!readNumber(t, i, 1, 31, &d.day)) return false;
        break;
      case 'j':
        if (!readNumber(t, i, 1, 366, &v)) return false;
        break;
      case 'm':
        if (!readNumber(t, i, 1, 12, &d.month)) return false;
        break;
      case 'n': case 't':
        skipBlanks(t, i);
        break;
      case 'r':
        if (!parseWith(t, i, "%I:%M:%S %p", d, depth + 1)) return false;
        break;
      case 'w':
        if (!readNumber(t, i, 0, 6, &v)) return false;
        break;
      case 'y':
        if (!readNumber(t, i, 0, 99, &d.shortYear)) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

bool parseDate(std::string_view text, std::string_view format, int32_t* result) {
  DateFields d;
  size_t i = 0;
  if (!parseWith(text, i, format, d, 0)) return false;
  // Century 19 with year 85 gives 1985. A two-digit year alone maps 69..99 to 19xx and 0..68 to
  // 20xx, so 68 becomes 2068. Text left after the format ends is not examined.
  if (d.century >= 0) d.year = d.century * 100 + (d.shortYear >= 0 ? d.shortYear : 0);
  else if (d.shortYear >= 0) d.year = d.shortYear >= 69 ? 1900 + d.shortYear : 2000 + d.shortYear;
  *result = dateValue32(d.year, d.month, d.day, d.hour, d.minute, d.second);
  return true;
}

namespace {

// The C library's ctime text without its line end.
std::string ctimeText(const std::tm& tm) {
  static const char* const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  char buf[64];
  // The modulo terms keep both table indexes in range for any tm values. %3d pads the day, as in
  // "Thu Jan  1 00:00:00 1970".
  std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %lld", days[(tm.tm_wday % 7 + 7) % 7],
                kMonthNames[(tm.tm_mon % 12 + 12) % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long long>(tm.tm_year) + 1900);
  return buf;
}

Cell* p_date(Cell* args) {
  int64_t seconds;
  if (args == gNil) {
    seconds = platformNowSeconds();
  } else {
    args = argInteger64(args, &seconds);
  }
  int64_t offset = 0;
  std::string_view format;
  bool formatted = false;
  if (args != gNil) {
    args = argInteger64(args, &offset);
    if (args != gNil) {
      argText(args, &format);
      formatted = true;
    }
  }
  // Limiting the offset to INT64_MAX/120 keeps offset * 60 from overflowing.
  if (offset > INT64_MAX / 120 || offset < INT64_MIN / 120) return gNil;
  // This returns nil when adding the offset in seconds would overflow int64.
  if ((offset > 0 && seconds > INT64_MAX - offset * 60) || (offset < 0 && seconds < INT64_MIN - offset * 60)) return gNil;
  std::tm tm{};
  if (!platformLocalTime(seconds + offset * 60, tm)) return gNil;
  if (!formatted) return newString(ctimeText(tm));
  // The copy supplies the zero terminator that strftime needs and a string_view does not
  // guarantee.
  std::string f(format);
  platformCompleteLocale();  // names of months and days
  char buf[128];
  size_t n = std::strftime(buf, sizeof buf, f.c_str(), &tm);
  // strftime returns 0 both for an empty result and for one that does not fit. A retry into 4096
  // bytes tells them apart: success there means the text was too long, and nil is returned.
  if (n == 0 && !f.empty()) {
    // Either an empty result or one too long for the 127 bytes: the latter is nil.
    std::string wide(4096, '\0');
    if (std::strftime(wide.data(), wide.size(), f.c_str(), &tm) != 0) return gNil;
  }
  return newStringN(buf, n);
}

Cell* p_time(Cell* args) {
  if (args == gNil) raiseError(E_MISSING_ARGUMENT);
  int64_t count = 1;
  if (args->next != gNil) argInteger64(args->next, &count);
  int64_t start = platformMonotonicMicros();
  for (int64_t k = 0; k < count; ++k) {
    // Each evaluation's temporaries are freed before the next, so a large count does not pile up
    // memory. A count of 0 or less evaluates nothing.
    TempMark mark;
    evaluate(args);
    mark.free();
  }
  return newFloat(static_cast<double>(platformMonotonicMicros() - start) / 1000.0);
}

Cell* p_timeOfDay(Cell*) {
  int64_t s, us;
  platformRealTime(&s, &us);
  std::tm tm{};
  if (!platformLocalTime(s, tm)) return gNil;
  // Local hour, minute and second are converted to milliseconds, and the microseconds add the
  // fraction.
  double ms = (tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec) * 1000.0 + static_cast<double>(us) / 1000.0;
  return newFloat(ms);
}

Cell* civilList(const CivilTime& c) {
  // OwnedCell holds the list while the elements are appended, and release hands ownership to the
  // caller.
  OwnedCell list(newList());
  appendCell(list.get(), integerCell(c.year));
  for (int v : {c.month, c.day, c.hour, c.minute, c.second}) appendCell(list.get(), newInteger(v));
  return list.release();
}

Cell* p_now(Cell* args) {
  int64_t offset = 0;
  Cell* next = args;
  if (next != gNil) next = argInteger64(next, &offset);
  int64_t s, us;
  platformRealTime(&s, &us);
  // An offset out of range is dropped to 0 rather than giving nil as date does.
  if (offset > INT64_MAX / 120 || offset < INT64_MIN / 120) offset = 0;
  CivilTime c = civilFromSeconds(s + offset * 60);
  int standard, daylight;
  platformZoneBiases(s, &standard, &daylight);
  Cell* list = civilList(c);
  // The list gets 11 elements: year, month, day, hour, minute, second, microseconds, yearDay,
  // weekDay and the two zone biases.
  for (int64_t v : {us, int64_t(c.yearDay), int64_t(c.weekDay), int64_t(standard), int64_t(daylight)})
    appendCell(list, newInteger(v));
  return listOrElement(list, next);
}

Cell* p_dateList(Cell* args) {
  int64_t s;
  Cell* next = argInteger64(args, &s);
  CivilTime c = civilFromSeconds(s);
  // The list gets eight elements, the last two being yearDay and weekDay.
  Cell* list = civilList(c);
  appendCell(list, newInteger(c.yearDay));
  appendCell(list, newInteger(c.weekDay));
  return listOrElement(list, next);
}

Cell* p_dateValue(Cell* args) {
  if (args == gNil) return newInteger(platformNowSeconds());
  int32_t parts[6] = {0, 0, 0, 0, 0, 0};
  Cell* next = args;
  // The first three parts are read whatever remains. Hour, minute and second are read only while
  // arguments remain and otherwise stay 0.
  for (int k = 0; k < 6 && (k < 3 || next != gNil); ++k) next = argInteger(next, &parts[k]);
  return newInteger64(dateValue32(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]));
}

Cell* p_dateParse(Cell* args) {
  std::string_view text, format;
  Cell* next = argText(args, &text);
  argText(next, &format);
  int32_t v;
  if (!parseDate(text, format, &v)) return gNil;
  return newInteger(v);
}

// Waits in short steps: a timer that comes due meanwhile runs its handler,
// and an interrupt ends the wait.
Cell* p_sleep(Cell* args) {
  double ms;
  argFloat(args, &ms);
  if (ms >= 1.0) {
    // Capping at 9e12 ms keeps total * 1000 microseconds within int64.
    int64_t total = ms > 9.0e12 ? static_cast<int64_t>(9.0e12) : static_cast<int64_t>(ms);
    int64_t deadline = platformMonotonicMicros() + total * 1000;
    for (;;) {
      if (gPendingEvents & EV_TIMER) runSafePoints();
      if (gPendingEvents & EV_INTERRUPT) break;
      int64_t left = (deadline - platformMonotonicMicros()) / 1000;
      if (left <= 0) break;
      // Steps of at most 20 ms let timers and interrupts be noticed promptly.
      platformSleepMillis(left > 20 ? 20 : left);
    }
  }
  // The requested milliseconds are returned even when an interrupt cut the wait short.
  return newFloat(ms);
}

// Each row gives a name, a handler, a number, a usage text and a description. dateParse and
// parseDate share one handler.
constexpr BuiltinRow kDateBuiltins[] = {
    {"date", p_date, 0, "(date) | (date seconds [offset-minutes [format]])",
     "a time as local date text, optionally formatted"},
    {"time", p_time, 1, "(time expr [count])", "the wall-clock milliseconds that count evaluations of expr take"},
    {"timeOfDay", p_timeOfDay, 0, "(timeOfDay)",
     "milliseconds since local midnight as a float (microsecond resolution)"},
    {"now", p_now, 0, "(now [offset-minutes [index]])", "the current time as a list of date parts, or one of them"},
    {"dateList", p_dateList, 0, "(dateList seconds [index])",
     "a time in seconds as a list of date parts, or one of them"},
    {"dateValue", p_dateValue, 0, "(dateValue) | (dateValue year month day [hour minute second])",
     "seconds since 1970 UTC, now or of the given date"},
    {"dateParse", p_dateParse, 0, "(dateParse text format)",
     "seconds since 1970 UTC (32-bit integer) of the text read with format"},
    {"parseDate", p_dateParse, 0, "(parseDate text format)",
     "seconds since 1970 UTC (32-bit integer) of the text read with format"},
    {"sleep", p_sleep, 0, "(sleep milliseconds)", "waits that many milliseconds"},
};

}  // namespace

// Registers every row of kDateBuiltins under the heading "Dates and miscellany".
void installDateBuiltins() { ORV_ADD_BUILTINS(kDateBuiltins, "Dates and miscellany"); }

}  // namespace orv
