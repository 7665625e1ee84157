// Type tests, typeof, conversions, mathematical functions, number theory,
// random numbers and numeric sequences.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/handle.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/settings.h"
#include "core/symbol.h"
#include "front/tokenizer.h"
#include "lib/arith.h"
#include "lib/bigint.h"
#include "platform/clock.h"

namespace orv {

namespace {

// ---------------------------------------------------------------- helpers

// The evaluated argument; a missing one evaluates as nil.
inline Cell* valueOf(Cell* args) {
  // A missing argument is not an error here: the value comes back as nil, so predicates built on
  // this helper answer for nil instead of raising.
  Cell* v;
  argEvaluated(args, &v);
  return v;
}

// The evaluated argument; a missing one raises E_MISSING_ARGUMENT.
inline Cell* requiredValue(Cell* args) {
  // Callers that need a real argument use this instead of valueOf, so atom?, symbol?, list?,
  // typeof and similar raise when called with nothing.
  Cell* v;
  argValue(args, &v);
  return v;
}

// Only the first-element pointer is tested, so any list-like cell with no elements counts as empty
// whatever its exact tag.
inline bool isEmptyListLike(const Cell* v) { return isList(v) && v->contents.first == gNil; }

// Non-numeric cells always give false, so strings, lists and nil are never zero. A big integer
// counts as zero only when its size is 2 and the element at index 1 is 0; any other size is
// treated as non-zero.
bool isZeroNumber(const Cell* v) {
  switch (v->type) {
    case T_INT:
    case T_INT64: return v->contents.i == 0;
    case T_FLOAT: return v->contents.f == 0.0;
    case T_BIGINT: return v->aux.size == 2 && v->contents.big[1] == 0;
    default: return false;
  }
}

// Lists longer than what the cell pool can still hold are refused up front.
void checkCount(double count) {
  // The limit is compared before subtracting, so the unsigned difference cannot wrap below zero.
  // Example: limit 1000 and 990 in use leave room 10, so a count of 11 raises. The negated test
  // also refuses a NaN count, since NaN <= room is false.
  double room = static_cast<double>(gCellLimit > gCellsInUse ? gCellLimit - gCellsInUse : 0);
  if (!(count <= room)) raiseError(E_NOT_ENOUGH_MEMORY);
}

// ---------------------------------------------------------------- type tests

Cell* p_undefinedp(Cell* a) { return resultBool(valueOf(a)->type == T_UNDEFINED); }
// Anything isTrue rejects gives true, so nil? covers every falsy value, not only the nil cell.
Cell* p_nilp(Cell* a) { return resultBool(!isTrue(valueOf(a))); }

// Truthiness comes first; after that, only lists, vectors and objects with no first element are
// turned into nil. Other list-like tags with no elements, a sorted list among them, still answer
// true.
Cell* p_truep(Cell* a) {
  Cell* v = valueOf(a);
  if (!isTrue(v)) return gNil;
  if ((v->type == T_LIST || v->type == T_VECTOR || v->type == T_OBJECT) && v->contents.first == gNil)
    return gNil;
  return gTrue;
}

// Strings are judged by their first byte, so a string that begins with a NUL byte counts as empty.
// Anything that is neither string nor list raises with the argument expression.
Cell* p_emptyp(Cell* a) {
  Cell* v = valueOf(a);
  if (isString(v)) return resultBool(v->contents.str[0] == 0);
  if (isList(v)) return resultBool(v->contents.first == gNil);
  raiseError(E_LIST_OR_STRING_EXPECTED, a);
}

// The checks run in a fixed order: falsy values, then strings by full length, then list-like
// values with no first element, then NaN, then numeric zero. A value that passes none of them,
// such as a non-empty list or a lambda, ends at isZeroNumber and gives false.
Cell* p_nullp(Cell* a) {
  Cell* v = valueOf(a);
  if (!isTrue(v)) return gTrue;
  if (isString(v)) return resultBool(stringLength(v) == 0);
  if (isEmptyListLike(v)) return gTrue;
  if (isNaNCell(v)) return gTrue;
  return resultBool(isZeroNumber(v));
}

Cell* p_zerop(Cell* a) { return resultBool(isZeroNumber(valueOf(a))); }
// Uses requiredValue, so a missing argument raises here, while number?, integer? and zero? treat
// it as nil and answer false.
Cell* p_atomp(Cell* a) { return resultBool(!isEnvelope(requiredValue(a))); }
Cell* p_numberp(Cell* a) { return resultBool(isNumber(valueOf(a))); }

// A float with an integral value such as 3.0 is not an integer here; only the three integer tags
// count.
Cell* p_integerp(Cell* a) {
  uint32_t t = valueOf(a)->type;
  return resultBool(t == T_INT || t == T_INT64 || t == T_BIGINT);
}

// Each instantiation compares the exact tag, so float? is false for 3 and sortedlist? is false for
// a plain list.
template <uint32_t T>
Cell* p_exactType(Cell* a) {
  return resultBool(requiredValue(a)->type == T);
}

Cell* p_symbolp(Cell* a) { return resultBool(isSymbolRef(requiredValue(a))); }
Cell* p_listp(Cell* a) { return resultBool(isList(requiredValue(a))); }

// Built-in primitives and the three import kinds all answer true; lambdas and macros do not.
Cell* p_primitivep(Cell* a) {
  uint32_t t = requiredValue(a)->type;
  return resultBool(t == T_PRIMITIVE || t == T_IMPORT_CDECL || t == T_IMPORT_DLL || t == T_IMPORT_FFI);
}

// Cheap rejections run before the tokenizer: an empty string, a first byte that is a control
// character, a space or one of the four listed punctuation characters, or any embedded NUL byte.
Cell* p_legalp(Cell* a) {
  Cell* v = requiredValue(a);
  if (!isString(v)) raiseError(E_STRING_EXPECTED, a);
  std::string_view s = stringView(v);
  if (s.empty()) return gNil;
  unsigned char c0 = static_cast<unsigned char>(s[0]);
  if (c0 <= ' ' || c0 == '"' || c0 == '#' || c0 == ';' || c0 == '{') return gNil;
  if (s.find('\0') != std::string_view::npos) return gNil;
  // Text the tokenizer rejects (an unclosed long string, ...) is not a name.
  bool legal = false;
  // The tokenizer reports bad text by setting global error state and throwing EvalJump, so these
  // four globals are saved first and put back if the scan throws.
  Cell* savedPrimitive = gPrimitive;
  int savedExpandLimit = gMacroExpandLimit;
  int savedError = gLastError;
  std::string savedMessage = gErrorMessage;
  // The depth counter is raised around the scan and lowered once after it on both the normal and
  // the EvalJump path, so it stays balanced.
  ++gCatchDepth;
  try {
    TokenReader reader;
    reader.openText(s);
    int token = reader.nextToken();
    // The whole string must be one identifier token: "foo bar" gives a first token of length 3
    // against a size of 7, so it is not legal.
    legal = token == TK_IDENT && static_cast<size_t>(reader.tokenLength) == s.size();
  } catch (const EvalJump&) {
    // Leave no trace of the rejected scan.
    gPrimitive = savedPrimitive;
    gMacroExpandLimit = savedExpandLimit;
    gLastError = savedError;
    gErrorMessage = std::move(savedMessage);
  }
  --gCatchDepth;
  return resultBool(legal);
}

// want is 1 for odd? and 0 for even?. Floats go through doubleToInt64 first, so a non-integral
// float still gets a parity. Any non-numeric value gives nil for both predicates.
Cell* parity(Cell* a, int want) {
  Cell* v = valueOf(a);
  bool odd;
  switch (v->type) {
    case T_INT:
    case T_INT64: odd = (v->contents.i & 1) != 0; break;
    case T_FLOAT: odd = (doubleToInt64(v->contents.f) & 1) != 0; break;
    case T_BIGINT: odd = bigintCellIsOdd(v); break;
    default: return gNil;
  }
  return resultBool(odd == (want == 1));
}

Cell* p_oddp(Cell* a) { return parity(a, 1); }
Cell* p_evenp(Cell* a) { return parity(a, 0); }

// Non-numbers answer nil rather than raising. Integers and big integers are converted to double
// first, so a big integer too large for a double can report infinity.
Cell* p_infp(Cell* a) {
  Cell* v = requiredValue(a);
  return resultBool(isNumber(v) && std::isinf(valueToDouble(v, a)));
}

Cell* p_nanp(Cell* a) {
  Cell* v = requiredValue(a);
  return resultBool(isNumber(v) && std::isnan(valueToDouble(v, a)));
}

// The Activex prototype is checked before the handle test and the tag switch, and handles report
// their handle type's own name. The 32-bit, 64-bit and float tags all map to "number". Any tag not
// listed yields nullptr, which p_typeof turns into nil.
const char* typeName(const Cell* v) {
  if (v->proto && v->proto == gActivex) return "Activex";
  if (isHandle(v)) return handleType(v)->name;
  switch (v->type) {
    case T_NIL: return "nil";
    case T_TRUE: return "true";
    case T_UNDEFINED: return "undefined";
    case T_INT:
    case T_INT64:
    case T_FLOAT: return "number";
    case T_STRING: return "string";
    case T_SYMBOL:
    case T_DYNSYM: return "symbol";
    case T_PRIMITIVE: return "primitive";
    case T_IMPORT_CDECL: return "import_cdecl";
    case T_IMPORT_DLL: return "import_dll";
    case T_IMPORT_FFI: return "import_ffi";
    case T_QUOTE: return "quote";
    case T_BACKQUOTE: return "backquote";
    case T_COMMA: return "comma";
    case T_COMMAAT: return "commaat";
    case T_LIST: return "list";
    case T_SORTEDLIST: return "sortedlist";
    case T_VECTOR: return "vector";
    case T_OBJECT: return "object";
    case T_LAMBDA: return "lambda";
    case T_MACRO: return "macro";
    case T_VARIANT: return "variant";
    case T_SAFEARRAY: return "safearray";
    default: return nullptr;
  }
}

Cell* p_typeof(Cell* a) {
  const char* name = typeName(requiredValue(a));
  return name ? newString(name) : gNil;
}

// ---------------------------------------------------------------- mathematics

template <double (*F)(double)>
Cell* p_math(Cell* a) {
  // The template argument is a plain double-to-double function, so one body serves every entry
  // from sin to ceil; the argument always goes through readDouble, so integers come back as
  // floats.
  double x;
  readDouble(a, &x);
  return newFloat(F(x));
}

// With a second argument the result is log(x)/log(b); for example (log 8 2) gives 2.0794/0.6931,
// which is 3.
Cell* p_log(Cell* a) {
  double x;
  Cell* next = readDouble(a, &x);
  if (next == gNil) return newFloat(std::log(x));
  double b;
  readDouble(next, &b);
  return newFloat(std::log(x) / std::log(b));
}

Cell* p_atan2(Cell* a) {
  double y, x;
  // readDouble returns the rest of the argument list, so the nested calls read y first and then x.
  readDouble(readDouble(a, &y), &x);
  return newFloat(std::atan2(y, x));
}

// Positive digits round to a power of ten left of the point, capped at 10^20: x 1234 and digits 2
// give p 100, floor(12.34 + 0.5) = 12, so 1200. Zero or negative digits keep up to 16 decimals
// through printf and parse the text back: x 3.14159 and digits -2 give "3.14". The first snprintf
// only measures the length needed.
double roundDigits(double x, int64_t digits) {
  if (digits >= 1) {
    double p = std::pow(10.0, static_cast<double>(digits < 20 ? digits : 20));
    return std::floor(x / p + 0.5) * p;
  }
  int d = digits < -16 ? 16 : static_cast<int>(-digits);
  int n = std::snprintf(nullptr, 0, "%.*f", d, x);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", d, x);
  return std::strtod(text.c_str(), nullptr);
}

// Without a digits argument, digits is 0, so x goes through the "%.0f" path and comes back as a
// whole-valued float.
Cell* p_round(Cell* a) {
  double x;
  Cell* next = readDouble(a, &x);
  int64_t digits = 0;
  if (next != gNil) readInt64(next, &digits);
  return newFloat(roundDigits(x, digits));
}

// With only x, the result is a float -1, 0 or 1, and a NaN (x != x) is returned unchanged.
Cell* p_sgn(Cell* a) {
  double x;
  Cell* next = readDouble(a, &x);
  if (next == gNil) {
    if (x != x) return newFloat(x);
    return newFloat(x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0));
  }
  // With extra expressions, 0 selects the negative branch, 1 the zero branch and 2 the positive
  // branch; NaN fails every comparison and gives -1, which returns nil. Only the chosen expression
  // is evaluated: (sgn 5 a b c) walks two links and evaluates c. If fewer expressions were given
  // than the pick needs, the result is nil.
  int pick = x < 0 ? 0 : (x == 0 ? 1 : (x > 0 ? 2 : -1));
  if (pick < 0) return gNil;
  Cell* e = next;
  for (int i = 0; i < pick && e != gNil; ++i) e = e->next;
  if (e == gNil) return gNil;
  Cell* v;
  argEvaluated(e, &v);
  return copyCell(v);
}

// Floats use fabs. A big integer takes its own path only when the bigint setting is on: the copy's
// element at index 0 is set to 1. Every other value goes through valueToInt64.
Cell* p_abs(Cell* a) {
  Cell* v = requiredValue(a);
  if (v->type == T_FLOAT) return newFloat(std::fabs(v->contents.f));
  if (v->type == T_BIGINT && gSettings.bigint) {
    Cell* c = copyCell(v);
    c->contents.big[0] = 1;
    return c;
  }
  int64_t x = valueToInt64(v, a);
  // The negation is done in unsigned arithmetic and cast back, so no signed overflow occurs even
  // for the most negative value.
  return newInteger64(x < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(x)) : x);
}

// ---------------------------------------------------------------- number theory

uint64_t magnitude(int64_t x) { return x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x); }

// Euclid's steps fold each argument into g, starting from 0 so the first nonzero magnitude becomes
// g. Example (gcd 12 18): g = 12, then 12 % 18 = 12, 18 % 12 = 6, 12 % 6 = 0, giving 6. Zero
// arguments leave g unchanged, and no arguments at all give 0.
Cell* p_gcd(Cell* a) {
  uint64_t g = 0;
  while (a != gNil) {
    int64_t x;
    a = readInt64(a, &x);
    uint64_t m = magnitude(x);
    while (m) {
      uint64_t t = g % m;
      g = m;
      m = t;
    }
  }
  return newInteger64(static_cast<int64_t>(g));
}

// Factorisation: trial division by small primes, then Pollard's rho with a
// deterministic Miller-Rabin test, so any 64-bit value finishes at once.
using u128 = unsigned __int128;

// The product is formed in 128 bits, so a * b cannot overflow before the reduction for any 64-bit
// modulus.
inline uint64_t mulMod(uint64_t a, uint64_t b, uint64_t m) {
  return static_cast<uint64_t>(static_cast<u128>(a) * b % m);
}

// Square-and-multiply over the bits of e, lowest first. r starts at 1 % m, so a modulus of 1 gives
// 0.
uint64_t powMod(uint64_t b, uint64_t e, uint64_t m) {
  uint64_t r = 1 % m;
  b %= m;
  while (e) {
    if (e & 1) r = mulMod(r, b, m);
    b = mulMod(b, b, m);
    e >>= 1;
  }
  return r;
}

// Dividing by the twelve witness primes first settles small n and their multiples: n equal to one
// of them is prime, any other multiple is composite. The rest writes n - 1 as d * 2^s, for example
// 41 - 1 = 40 = 5 * 2^3, then checks each witness.
bool isPrime64(uint64_t n) {
  static const uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  if (n < 2) return false;
  for (uint64_t p : bases)
    if (n % p == 0) return n == p;
  uint64_t d = n - 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  for (uint64_t a : bases) {
    uint64_t x = powMod(a, d, n);
    // a^d equal to 1 or n - 1 passes this witness; otherwise up to s - 1 squarings must reach n -
    // 1, or n is composite.
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int i = 1; i < s && composite; ++i) {
      x = mulMod(x, x, n);
      if (x == n - 1) composite = false;
    }
    if (composite) return false;
  }
  return true;
}

// gcd64(0, n) returns n, which rhoDivisor relies on when a difference or product is 0.
uint64_t gcd64(uint64_t a, uint64_t b) {
  while (b) {
    uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// A non-trivial divisor of the odd composite n (Brent's variant).
uint64_t rhoDivisor(uint64_t n) {
  for (uint64_t c = 1;; ++c) {
    uint64_t y = 2, x = 2, g = 1, q = 1, ys = 2;
    const uint64_t m = 128;
    for (uint64_t r = 1; g == 1; r <<= 1) {
      x = y;
      for (uint64_t i = 0; i < r; ++i) y = (mulMod(y, y, n) + c) % n;
      for (uint64_t k = 0; k < r && g == 1; k += m) {
        ys = y;
        for (uint64_t i = 0; i < m && i < r - k; ++i) {
          y = (mulMod(y, y, n) + c) % n;
          q = mulMod(q, x > y ? x - y : y - x, n);
        }
        g = gcd64(q, n);
      }
    }
    if (g == n) {
      do {
        ys = (mulMod(ys, ys, n) + c) % n;
        g = gcd64(x > ys ? x - ys : ys - x, n);
      } while (g == 1);
    }
    if (g != n) return g;
  }
}

// Recursively splits n until every piece is prime; the factors are appended in discovery order,
// not sorted.
void collectFactors(uint64_t n, std::vector<uint64_t>& out) {
  if (n == 1) return;
  if (isPrime64(n)) {
    out.push_back(n);
    return;
  }
  uint64_t d = rhoDivisor(n);
  collectFactors(d, out);
  collectFactors(n / d, out);
}

// Values below 2 give nil. Trial division covers 2, then odd d up to 999, with d <= n / d standing
// for d * d <= n without overflow. Example 360: three 2s leave 45, two 3s leave 5, then 5 <= 5/5
// fails and the remaining 5 goes to collectFactors, giving (2 2 2 3 3 5).
Cell* p_factor(Cell* a) {
  int64_t x;
  readInt64(a, &x);
  if (x < 2) return gNil;
  uint64_t n = static_cast<uint64_t>(x);
  std::vector<uint64_t> factors;
  for (uint64_t d = 2; d < 1000 && d <= n / d; d += (d == 2 ? 1 : 2)) {
    while (n % d == 0) {
      factors.push_back(d);
      n /= d;
    }
  }
  if (n > 1) {
    size_t from = factors.size();
    collectFactors(n, factors);
    // Only the part found by rho is sorted. Every prime left after trial division is at least as
    // large as each trial factor, so the whole list ends up ascending.
    std::sort(factors.begin() + static_cast<std::ptrdiff_t>(from), factors.end());
  }
  OwnedCell list(newList());
  for (uint64_t f : factors) appendCell(list.get(), newInteger64(static_cast<int64_t>(f)));
  return list.release();
}

// ---------------------------------------------------------------- conversions

inline bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Parses the integer prefix of text; false when it does not start like one.
bool parseInteger(const char* p, int base, int64_t* out) {
  while (isBlank(*p)) ++p;
  // The sign is skipped only for the leading-digit check; strtoll still receives the sign. Base 16
  // accepts a hex digit, any other base a decimal digit, and base 0 lets strtoll detect a 0x or
  // leading-0 prefix: "0x10" gives 16.
  const char* q = (*p == '+' || *p == '-') ? p + 1 : p;
  if (base == 16 ? !isHexDigit(*q) : !isDigit(*q)) return false;
  if (base != 0 && (base < 2 || base > 36)) return false;
  *out = std::strtoll(p, nullptr, base);
  return true;
}

// The decimal point is taken from the current C locale, with '.' as fallback. The text must begin
// with a digit, a sign followed by a digit, or the point followed by a digit, so "-.5" is refused
// while ".5" is accepted.
bool parseFloat(const char* p, double* out) {
  while (isBlank(*p)) ++p;
  char point = '.';
  if (const lconv* lc = std::localeconv(); lc && lc->decimal_point && lc->decimal_point[0])
    point = lc->decimal_point[0];
  bool ok = isDigit(p[0]) || ((p[0] == '+' || p[0] == '-') && isDigit(p[1])) ||
            (p[0] == point && isDigit(p[1]));
  if (!ok) return false;
  *out = std::atof(p);
  return true;
}

// A numeric x is converted with valueToInt64 and any default and base expressions are still
// evaluated and dropped. For strings the default is evaluated and copied before the base is read,
// and a failed parse or a non-string x returns that copy, or nil when no default was given.
// Example: (int "abc" 0) gives 0.
Cell* p_int(Cell* a) {
  Cell* v;
  Cell* next = argEvaluated(a, &v);
  bool hasDefault = next != gNil;
  if (isNumber(v)) {
    int64_t x = valueToInt64(v, a);
    // Later arguments are still evaluated once, in order.
    while (next != gNil) {
      Cell* ignored;
      next = argEvaluated(next, &ignored);
    }
    return newInteger64(x);
  }
  // Keep the string while the default and base run.
  OwnedCell text;
  if (isString(v) && hasDefault && !isTemporary(v)) {
    text.c = copyCell(v);
    v = text.c;
  }
  OwnedCell def;
  int64_t base = 0;
  if (hasDefault) {
    Cell* d;
    next = argEvaluated(next, &d);
    def.c = copyCell(d);
    // base stays 0 unless given, so strtoll picks the radix from the text's own prefix.
    if (next != gNil) readInt64(next, &base);
  }
  if (isString(v)) {
    int64_t r;
    if (parseInteger(v->contents.str, static_cast<int>(base), &r)) return newInteger64(r);
  }
  return def.c ? def.release() : gNil;
}

// Unlike int, only one extra expression is evaluated when x converts, and the default is evaluated
// only when it is needed. A number converts with valueToDouble; a string must pass parseFloat; a
// failed conversion with no default gives nil.
Cell* p_float(Cell* a) {
  Cell* v;
  Cell* next = argEvaluated(a, &v);
  if (isNumber(v)) {
    double x = valueToDouble(v, a);
    if (next != gNil) {
      Cell* ignored;
      argEvaluated(next, &ignored);
    }
    return newFloat(x);
  }
  double r = 0;
  bool ok = isString(v) && parseFloat(v->contents.str, &r);
  if (ok) {
    if (next != gNil) {
      Cell* ignored;
      argEvaluated(next, &ignored);
    }
    return newFloat(r);
  }
  if (next == gNil) return gNil;
  Cell* d;
  argEvaluated(next, &d);
  return copyCell(d);
}

// The value is narrowed to single precision and its IEEE bit pattern is reinterpreted through
// memcpy: 1.0 gives 0x3F800000, which is 1065353216.
Cell* p_flt(Cell* a) {
  double x;
  readDouble(a, &x);
  float f = static_cast<float>(x);
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return newInteger(static_cast<int32_t>(bits));
}

// A big integer is returned as a copy; any other value goes through bigFromValue with the argument
// expression for error reports.
Cell* p_bigint(Cell* a) {
  Cell* v = valueOf(a);
  if (v->type == T_BIGINT) return copyCell(v);
  return bigToCell(bigFromValue(v, a));
}

// ---------------------------------------------------------------- random numbers

Cell* p_rand(Cell* a) {
  int32_t n;
  Cell* next = argInteger(a, &n);
  // A zero n reseeds the generator from the clock in seconds and returns true instead of a number.
  if (n == 0) {
    seedRandom(static_cast<uint32_t>(platformNowSeconds()));
    return gTrue;
  }
  // The product n * scaledRandom() is formed in 64 bits before dividing by 32767, so it cannot
  // overflow 32 bits.
  auto draw = [n] { return newInteger(static_cast<int32_t>(int64_t(n) * scaledRandom() / 32767)); };
  if (next == gNil) return draw();
  int64_t count;
  readInt64(next, &count);
  // A count below 1 is raised to 1, so passing any count always yields a list, even one of one
  // element.
  if (count < 1) count = 1;
  checkCount(static_cast<double>(count));
  OwnedCell list(newList());
  for (int64_t i = 0; i < count; ++i) appendCell(list.get(), draw());
  return list.release();
}

Cell* p_random(Cell* a) {
  double offset = 0, scale = 1;
  int64_t count = 0;
  // Arguments are optional as a group: if any are given, both offset and scale are read, and a
  // count is read only when a third follows.
  if (a != gNil) {
    Cell* next = readDouble(readDouble(a, &offset), &scale);
    if (next != gNil) readInt64(next, &count);
  }
  auto draw = [&] { return newFloat(offset + scale * nextRandom() / 32767.0); };
  // A count of 0 or less gives a single float rather than a list, unlike rand and normal, which
  // raise the count to 1.
  if (count <= 0) return draw();
  checkCount(static_cast<double>(count));
  OwnedCell list(newList());
  for (int64_t i = 0; i < count; ++i) appendCell(list.get(), draw());
  return list.release();
}

// Each draw sums twelve values of nextRandom() % 1024 (0 to 12276), then subtracts 6144 and
// divides by 1024, giving a bell-shaped value in [-6, 6) with a variance near 1, which is then
// scaled by dev and shifted by mean.
Cell* p_normal(Cell* a) {
  double mean = 0, dev = 1;
  int64_t count = 0;
  bool listed = false;
  if (a != gNil) {
    Cell* next = readDouble(a, &mean);
    if (next != gNil) next = readDouble(next, &dev);
    // listed is set whenever a count expression is present, so a count below 1 still produces a
    // one-element list.
    if (next != gNil) {
      readInt64(next, &count);
      listed = true;
    }
  }
  auto draw = [&] {
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += nextRandom() % 1024;
    return newFloat(mean + dev * ((sum - 6144) / 1024.0));
  };
  if (!listed) return draw();
  if (count < 1) count = 1;
  checkCount(static_cast<double>(count));
  OwnedCell list(newList());
  for (int64_t i = 0; i < count; ++i) appendCell(list.get(), draw());
  return list.release();
}

// Only the low 32 bits seed the generator, and those bits are returned as a signed 32-bit integer:
// 4294967297 seeds and returns 1.
Cell* p_seed(Cell* a) {
  int64_t n;
  readInt64(a, &n);
  uint32_t bits = static_cast<uint32_t>(n);
  seedRandom(bits);
  return newInteger(static_cast<int32_t>(bits));
}

// The shuffle works on copyCell's result; a second argument that is true allows the shuffle to
// come out in the original order.
Cell* p_randomize(Cell* a) {
  Cell* v;
  Cell* next = argList(a, &v);
  bool keep = false;
  if (next != gNil) {
    Cell* k;
    argEvaluated(next, &k);
    keep = isTrue(k);
  }
  OwnedCell copy(copyCell(v));
  Cell* c = copy.get();
  // The element chain is copied into a new plain list head and the sorted copy is deleted; copy
  // now owns the plain list.
  if (c->type == T_SORTEDLIST) {
    // A shuffled sorted list is no longer sorted: hand back a plain list.
    Cell* plain = newList();
    Cell* last;
    plain->contents.first = copyChain(c->contents.first, &last);
    plain->aux.last = plain->contents.first == gNil ? gNil : last;
    copy.c = plain;
    deleteCell(c);
    c = plain;
  }
  std::vector<Cell*> items;
  for (Cell* e = c->contents.first; e != gNil; e = e->next) items.push_back(e);
  size_t n = items.size();
  if (n < 2) return copy.release();
  std::vector<size_t> order(n);
  // Each attempt shuffles an index array by swapping position i with a random j from i to n - 1.
  // Without keep, an identity order is retried up to 1000 times; if every attempt is the identity,
  // that order is used.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    for (size_t i = 0; i < n; ++i) order[i] = i;
    for (size_t i = 0; i + 1 < n; ++i) {
      size_t j = i + static_cast<size_t>(double(n - i) * scaledRandom() / 32767.0);
      std::swap(order[i], order[j]);
    }
    bool same = true;
    for (size_t i = 0; i < n && same; ++i) same = order[i] == i;
    if (keep || !same) break;
  }
  // The chosen order is applied by relinking the existing element cells through their next
  // pointers, then first and aux.last are reset so the list head matches the new chain.
  for (size_t i = 0; i < n; ++i) items[order[i]]->next = i + 1 < n ? items[order[i + 1]] : gNil;
  c->contents.first = items[order[0]];
  c->aux.last = items[order[n - 1]];
  return copy.release();
}

// The arguments are counted unevaluated and one index is chosen by nextRandom() modulo the count,
// so only the chosen expression is evaluated. With no arguments the result is nil.
Cell* p_amb(Cell* a) {
  size_t count = listLength(a);
  if (count == 0) return gNil;
  size_t pick = static_cast<size_t>(nextRandom()) % count;
  Cell* e = a;
  for (size_t i = 0; i < pick; ++i) e = e->next;
  Cell* v;
  argEvaluated(e, &v);
  return copyCell(v);
}

// ---------------------------------------------------------------- sequences

Cell* p_sequence(Cell* a) {
  // The raw argument cells are inspected before evaluation: a big-integer literal as start selects
  // the BigNum path, two arguments an integer step of plus or minus one, and three a float step.
  if (a == gNil) raiseError(E_MISSING_ARGUMENT);
  bool bigLiteral = a->type == T_BIGINT;
  Cell* endExpr = a->next;
  if (endExpr == gNil) raiseError(E_MISSING_ARGUMENT);
  if (endExpr->next == gNil) {
    OwnedCell list(newList());
    if (bigLiteral) {
      Cell* sv;
      Cell* ev;
      argEvaluated(a, &sv);
      BigNum start = bigFromValue(sv, a);
      argEvaluated(endExpr, &ev);
      BigNum end = bigFromValue(ev, endExpr);
      BigNum span = bigSub(end, start);
      // The count check uses |end - start| + 1 as a double. The step sign follows the span, and
      // the loop stops on exact equality with end, so (sequence 4 1) gives 4 3 2 1.
      double count = std::fabs(bigToDouble(span)) + 1;
      checkCount(count);
      BigNum step = bigFromInt64(span.sign < 0 ? -1 : 1);
      for (BigNum x = start;; x = bigAdd(x, step)) {
        appendCell(list.get(), bigToCell(x));
        if (bigCompare(x, end) == 0) break;
      }
      return list.release();
    }
    int64_t start, end;
    readInt64(readInt64(a, &start), &end);
    // The span is computed in unsigned arithmetic, so even the full int64 range fits without
    // signed overflow. A step of ~0 adds -1 modulo 2^64, counting downward.
    uint64_t span = start <= end ? static_cast<uint64_t>(end) - static_cast<uint64_t>(start)
                                 : static_cast<uint64_t>(start) - static_cast<uint64_t>(end);
    checkCount(static_cast<double>(span) + 1.0);
    uint64_t x = static_cast<uint64_t>(start);
    uint64_t step = start <= end ? 1 : ~uint64_t(0);
    for (uint64_t i = 0; i <= span; ++i, x += step) appendCell(list.get(), newInteger64(static_cast<int64_t>(x)));
    return list.release();
  }
  double start, end, step;
  readDouble(readDouble(readDouble(a, &start), &end), &step);
  // NaN in any of the three values raises before any list is built.
  if (start != start || end != end || step != step)
    raiseError(E_INVALID_PARAMETER_NAN, a);
  OwnedCell list(newList());
  // A zero step yields the one-element list (start) instead of looping forever.
  if (step == 0) {
    appendCell(list.get(), newFloat(start));
    return list.release();
  }
  step = std::fabs(step);
  if (end < start) step = -step;
  // The step's sign follows the direction from start to end, whatever sign was given. The 1e-10
  // absorbs rounding: (0, 0.3, 0.1) gives 2.9999999999999996, which floors to 3 only with the
  // nudge, so four elements result. Each element is start + i * step rather than a running sum, so
  // errors do not accumulate.
  double steps = std::floor(std::fabs(end - start) / std::fabs(step) + 1e-10);
  checkCount(steps + 1.0);
  int64_t n = static_cast<int64_t>(steps);
  for (int64_t i = 0; i <= n; ++i) appendCell(list.get(), newFloat(start + static_cast<double>(i) * step));
  return list.release();
}

// A count below 1 gives an empty list. A numeric factor builds a geometric series whose first
// element is the start cell itself: (series 2 3 4) gives 2 6 18 54, the later elements as floats.
Cell* p_series(Cell* a) {
  Cell* startExpr = a;
  Cell* sv;
  Cell* next = argEvaluated(a, &sv);
  OwnedCell start(copyCell(sv));
  Cell* fv;
  Cell* factorExpr = next;
  next = argEvaluated(next, &fv);
  OwnedCell factor(copyCell(fv));
  int64_t count;
  readInt64(next, &count);
  OwnedCell list(newList());
  if (count < 1) return list.release();
  checkCount(static_cast<double>(count));
  if (isNumber(factor.get())) {
    // A numeric factor with a non-numeric start raises, pointing at the start expression.
    if (!isNumber(start.get())) raiseError(E_VALUE_EXPECTED, startExpr);
    double f = valueToDouble(factor.get(), factorExpr);
    double x = valueToDouble(start.get(), startExpr);
    appendCell(list.get(), start.release());
    for (int64_t i = 1; i < count; ++i) {
      x *= f;
      appendCell(list.get(), newFloat(x));
    }
    return list.release();
  }
  Cell* prev = start.get();
  appendCell(list.get(), start.release());
  if (count == 1) return list.release();
  // (factor previous), the previous element standing as the argument expression.
  OwnedCell call(newList());
  appendCell(call.get(), factor.release());
  // The environment top is remembered before the index symbol is pushed, so restoreEnvironment
  // afterwards gives the symbol its old value back.
  size_t envMark = gEnvTop;
  pushEnvironment(gSymIdx);
  for (int64_t i = 1; i < count; ++i) {
    Cell* head = call.get()->contents.first;
    // The argument from the previous round is deleted and aux.last is reset to the head, so
    // appendCell attaches the new argument directly after the function.
    if (head->next != gNil) {
      deleteCell(head->next);
      head->next = gNil;
      call.get()->aux.last = head;
    }
    appendCell(call.get(), copyCell(prev));
    Cell* oldIdx = gSymIdx->value;
    // The index symbol holds i - 1 during each call, counting from 0 for the second element, and
    // the old value cell is deleted once replaced.
    gSymIdx->value = newInteger(static_cast<int32_t>(i - 1));
    deleteCell(oldIdx);
    TempMark mark;
    Cell* r = evaluate(call.get());
    // The result is copied before the temporary mark is freed, so the element kept in the list
    // outlives the temporaries the call created.
    Cell* element = copyCell(r);
    mark.free();
    appendCell(list.get(), element);
    prev = element;
  }
  restoreEnvironment(envMark);
  return list.release();
}

// ---------------------------------------------------------------- table

constexpr BuiltinRow kNumberRows[] = {
    {"undefined?", p_undefinedp, 0, "(undefined? x)", "true when x is the undefined value"},
    {"nil?", p_nilp, 0, "(nil? x)", "true when x is nil, undefined, or the symbol nil itself"},
    {"true?", p_truep, 0, "(true? x)",
     "true unless x is nil, undefined, the symbol nil or an empty list, vector or object"},
    {"empty?", p_emptyp, 0, "(empty? x)", "true when x is an empty string or an empty list-like value"},
    {"null?", p_nullp, 0, "(null? x)", "true when x is nil, undefined, empty, NaN or zero"},
    {"zero?", p_zerop, 0, "(zero? x)", "true when x is a number equal to 0"},
    {"atom?", p_atomp, 0, "(atom? x)", "true when x is not a quote, list-like value, lambda or macro"},
    {"number?", p_numberp, 0, "(number? x)", "true when x is any of the four numeric kinds"},
    {"integer?", p_integerp, 0, "(integer? x)", "true when x is a 32-bit, 64-bit or big integer"},
    {"float?", p_exactType<T_FLOAT>, 0, "(float? x)", "true when x is a float"},
    {"bigint?", p_exactType<T_BIGINT>, 0, "(bigint? x)", "true when x is a big integer"},
    {"string?", p_exactType<T_STRING>, 0, "(string? x)", "true when x is a string"},
    {"symbol?", p_symbolp, 0, "(symbol? x)", "true when x is a symbol or a dynamic symbol"},
    {"list?", p_listp, 0, "(list? x)", "true when x is a list, sorted list, vector, object, lambda or macro"},
    {"sortedlist?", p_exactType<T_SORTEDLIST>, 0, "(sortedlist? x)", "true when x is a sorted list"},
    {"vector?", p_exactType<T_VECTOR>, 0, "(vector? x)", "true when x is a vector"},
    {"lambda?", p_exactType<T_LAMBDA>, 0, "(lambda? x)", "true when x is a lambda"},
    {"macro?", p_exactType<T_MACRO>, 0, "(macro? x)", "true when x is a macro"},
    {"quote?", p_exactType<T_QUOTE>, 0, "(quote? x)", "true when x is a quoted expression"},
    {"backquote?", p_exactType<T_BACKQUOTE>, 0, "(backquote? x)", "true when x is a backquote template"},
    {"variant?", p_exactType<T_VARIANT>, 0, "(variant? x)", "true when x is a COM variant"},
    {"safearray?", p_exactType<T_SAFEARRAY>, 0, "(safearray? x)", "true when x is a COM safe array"},
    {"primitive?", p_primitivep, 0, "(primitive? x)",
     "true when x is a built-in function or an imported DLL function of any kind"},
    {"legal?", p_legalp, 0, "(legal? string)", "true when the string is a legal symbol name"},
    {"odd?", p_oddp, 0, "(odd? x)", "true when x is an odd integer"},
    {"even?", p_evenp, 0, "(even? x)", "true when x is an even integer"},
    {"inf?", p_infp, 0, "(inf? x)", "true when x is a number whose float value is plus or minus infinity"},
    {"NaN?", p_nanp, 0, "(NaN? x)", "true when x is a number whose float value is NaN"},
    {"typeof", p_typeof, 0, "(typeof x)", "the type name of x as a string"},
    {"sin", p_math<std::sin>, 0, "(sin x)", "the sine (a float)"},
    {"Math.sin", p_math<std::sin>, 0, "(Math.sin x)", "the sine (a float)"},
    {"cos", p_math<std::cos>, 0, "(cos x)", "the cosine (a float)"},
    {"Math.cos", p_math<std::cos>, 0, "(Math.cos x)", "the cosine (a float)"},
    {"tan", p_math<std::tan>, 0, "(tan x)", "the tangent (a float)"},
    {"Math.tan", p_math<std::tan>, 0, "(Math.tan x)", "the tangent (a float)"},
    {"asin", p_math<std::asin>, 0, "(asin x)", "the arc sine (a float)"},
    {"Math.asin", p_math<std::asin>, 0, "(Math.asin x)", "the arc sine (a float)"},
    {"acos", p_math<std::acos>, 0, "(acos x)", "the arc cosine (a float)"},
    {"Math.acos", p_math<std::acos>, 0, "(Math.acos x)", "the arc cosine (a float)"},
    {"atan", p_math<std::atan>, 0, "(atan x)", "the arc tangent (a float)"},
    {"Math.atan", p_math<std::atan>, 0, "(Math.atan x)", "the arc tangent (a float)"},
    {"sqrt", p_math<std::sqrt>, 0, "(sqrt x)", "the square root (a float)"},
    {"Math.sqrt", p_math<std::sqrt>, 0, "(Math.sqrt x)", "the square root (a float)"},
    {"exp", p_math<std::exp>, 0, "(exp x)", "e to the power x (a float)"},
    {"Math.exp", p_math<std::exp>, 0, "(Math.exp x)", "e to the power x (a float)"},
    {"floor", p_math<std::floor>, 0, "(floor x)", "the largest integral float not above x (a float)"},
    {"Math.floor", p_math<std::floor>, 0, "(Math.floor x)", "the largest integral float not above x (a float)"},
    {"ceil", p_math<std::ceil>, 0, "(ceil x)", "the smallest integral float not below x (a float)"},
    {"Math.ceil", p_math<std::ceil>, 0, "(Math.ceil x)", "the smallest integral float not below x (a float)"},
    {"log", p_log, 0, "(log x [base])", "the natural logarithm, or the logarithm to base"},
    {"Math.log", p_log, 0, "(Math.log x [base])", "the natural logarithm, or the logarithm to base"},
    {"atan2", p_atan2, 0, "(atan2 y x)", "the arc tangent of y/x"},
    {"Math.atan2", p_atan2, 0, "(Math.atan2 y x)", "the arc tangent of y/x"},
    {"round", p_round, 0, "(round x [digits])", "x rounded to digits decimal places"},
    {"Math.round", p_round, 0, "(Math.round x [digits])", "x rounded to digits decimal places"},
    {"sgn", p_sgn, 0, "(sgn x [e1 [e2 [e3]]])", "the sign of x, or e1, e2 or e3 for negative, zero, positive"},
    {"abs", p_abs, 0, "(abs x)", "the absolute value"},
    {"Math.abs", p_abs, 0, "(Math.abs x)", "the absolute value"},
    {"gcd", p_gcd, 0, "(gcd a b ...)", "the greatest common divisor"},
    {"factor", p_factor, 0, "(factor n)", "the prime factors of n, nil when n < 2"},
    {"int", p_int, 0, "(int x [default [base]])", "x converted to a 64-bit integer, or default"},
    {"integer", p_int, 0, "(integer x [default [base]])", "x converted to a 64-bit integer, or default"},
    {"float", p_float, 0, "(float x [default])", "x converted to a float, or default"},
    {"flt", p_flt, 0, "(flt x)", "the bits of x as a single-precision float, in a 32-bit integer"},
    {"bigint", p_bigint, 0, "(bigint x)", "x converted to a big integer"},
    {"rand", p_rand, 0, "(rand n [count])", "a random integer 0..n-1, or a list of count"},
    {"random", p_random, 0, "(random [offset scale [count]])", "a random float offset + scale * r, or a list of count"},
    {"Math.random", p_random, 0, "(Math.random [offset scale [count]])",
     "a random float offset + scale * r, or a list of count"},
    {"normal", p_normal, 0, "(normal [mean stddev [count]])",
     "a normally distributed random float, or a list of count"},
    {"seed", p_seed, 0, "(seed n)", "seeds the random generator"},
    {"randomize", p_randomize, 0, "(randomize list [keep])", "a shuffled copy of the list"},
    {"amb", p_amb, 0, "(amb e1 e2 ...)", "evaluates one randomly chosen argument"},
    {"sequence", p_sequence, 0, "(sequence start end [step])", "the list of numbers from start to end"},
    {"..", p_sequence, 0, "(.. start end [step])", "the list of numbers from start to end"},
    {"series", p_series, 0, "(series start factor count)",
     "a geometric series, or repeated applications of a function"},
};

}  // namespace

// Registers every row of the table under the "Types and arithmetic" heading; the aliases such as
// Math.sin and .. share the same functions.
void installNumberBuiltins() { ORV_ADD_BUILTINS(kNumberRows, "Types and arithmetic"); }

}  // namespace orv
