/*
 * Implements arbitrary-precision integers as a sign plus a vector of base-BIG_BASE groups, least
 * significant first, each group carrying nine decimal digits. Helpers in the anonymous namespace
 * do the magnitude arithmetic on raw group arrays: add, subtract, schoolbook or Karatsuba
 * multiply, and Knuth long division. The BigNum functions wrap them with sign handling and call
 * trim() so that zero always has sign 1. Conversions read text, int64, double and cells, and
 * bigToCell/bigNarrow write back. The bigintCell* helpers read a cell's word array (sign word,
 * then groups most significant first) directly, without building a BigNum.
 */
#include "lib/bigint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/error.h"

namespace orv {

namespace {

using Limbs = std::vector<uint32_t>;

// Operands whose shorter side reaches this many groups multiply by Karatsuba.
constexpr size_t KARATSUBA_THRESHOLD = 48;

// Drops high zero groups so the size counts only significant groups; an empty vector means zero.
void trimLimbs(Limbs& v) {
  while (!v.empty() && v.back() == 0) v.pop_back();
}

// High zero groups are ignored on both sides, so a longer significant magnitude is larger; equal
// lengths compare from the top group down.
int compareLimbs(const uint32_t* a, size_t na, const uint32_t* b, size_t nb) {
  while (na > 0 && a[na - 1] == 0) --na;
  while (nb > 0 && b[nb - 1] == 0) --nb;
  if (na != nb) return na < nb ? -1 : 1;
  for (size_t i = na; i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

Limbs addLimbs(const uint32_t* a, size_t na, const uint32_t* b, size_t nb) {
  // Making a the longer lets b be read as zero past its end; r keeps one spare group for the final
  // carry, which trimLimbs drops if it is unused.
  if (na < nb) { std::swap(a, b); std::swap(na, nb); }
  Limbs r(na + 1);
  uint32_t carry = 0;
  for (size_t i = 0; i < na; ++i) {
    uint32_t s = a[i] + (i < nb ? b[i] : 0) + carry;
    // Two groups plus a carry of 0 or 1 stay below 2*BIG_BASE, so one subtraction normalizes and
    // the carry stays 0 or 1.
    carry = s >= BIG_BASE;
    r[i] = carry ? s - BIG_BASE : s;
  }
  r[na] = carry;
  trimLimbs(r);
  return r;
}

// r -= x where r >= x.
void subInPlace(Limbs& r, const uint32_t* x, size_t nx) {
  uint32_t borrow = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    uint32_t sub = (i < nx ? x[i] : 0) + borrow;
    // Once x is used up and no borrow is pending, the higher groups cannot change, so the loop
    // stops early.
    if (sub == 0 && i >= nx) break;
    if (r[i] >= sub) { r[i] -= sub; borrow = 0; }
    else { r[i] = r[i] + BIG_BASE - sub; borrow = 1; }
  }
  trimLimbs(r);
}

// r[off..] += x, r large enough to absorb the carry.
void addInto(Limbs& r, size_t off, const Limbs& x) {
  uint32_t carry = 0;
  size_t i = 0;
  for (; i < x.size(); ++i) {
    uint32_t s = r[off + i] + x[i] + carry;
    carry = s >= BIG_BASE;
    r[off + i] = carry ? s - BIG_BASE : s;
  }
  // The carry ripples past x only while groups roll over to zero; the caller sizes r so that the
  // carry is absorbed before r ends.
  for (size_t k = off + i; carry && k < r.size(); ++k) {
    uint32_t s = r[k] + 1;
    carry = s >= BIG_BASE;
    r[k] = carry ? 0 : s;
  }
}

// dst[i*step] = src[i*step] * f for n groups read and written from the least
// significant one, f < BIG_BASE; returns the carry out (< BIG_BASE). The
// quotient and remainder of each product do not depend on the incoming carry,
// so the carry chain is only an add and a compare. dst may equal src.
template <typename S, typename D>
uint32_t mulGroupsBy(D* dst, const S* src, size_t n, ptrdiff_t step, uint32_t f) {
  uint32_t high = 0, carry = 0;
  for (size_t i = 0; i < n; ++i, src += step, dst += step) {
    uint64_t p = uint64_t(static_cast<uint32_t>(*src)) * f;
    uint32_t q = static_cast<uint32_t>(p / BIG_BASE);
    uint32_t s = static_cast<uint32_t>(p - uint64_t(q) * BIG_BASE) + high + carry;
    carry = s >= BIG_BASE;
    *dst = static_cast<D>(carry ? s - BIG_BASE : s);
    // The quotient of this product becomes part of the next group, added there together with the
    // compare-derived carry.
    high = q;
  }
  return high + carry;
}

Limbs mulSchool(const uint32_t* a, size_t na, const uint32_t* b, size_t nb) {
  Limbs r(na + nb, 0);
  for (size_t i = 0; i < na; ++i) {
    interruptPoint();
    uint64_t ai = a[i];
    if (ai == 0) continue;
    uint64_t carry = 0;
    for (size_t j = 0; j < nb; ++j) {
      // t is at most (B-1) + (B-1)^2 + (B-1) = B^2 - 1 for B = BIG_BASE, so each carry stays below
      // BIG_BASE.
      uint64_t t = r[i + j] + ai * b[j] + carry;
      carry = t / BIG_BASE;
      r[i + j] = static_cast<uint32_t>(t % BIG_BASE);
    }
    size_t k = i + nb;
    // The row's carry runs into groups past i+nb; na+nb groups always hold the full product, so k
    // stays inside r.
    while (carry) {
      uint64_t t = r[k] + carry;
      carry = t / BIG_BASE;
      r[k++] = static_cast<uint32_t>(t % BIG_BASE);
    }
  }
  trimLimbs(r);
  return r;
}

Limbs mulLimbs(const uint32_t* a, size_t na, const uint32_t* b, size_t nb) {
  while (na > 0 && a[na - 1] == 0) --na;
  while (nb > 0 && b[nb - 1] == 0) --nb;
  if (na == 0 || nb == 0) return {};
  // After the swap a is the longer operand, so only nb decides between the single-group,
  // schoolbook and Karatsuba paths.
  if (na < nb) { std::swap(a, b); std::swap(na, nb); }
  if (nb == 1) {
    Limbs r(na + 1);
    r[na] = mulGroupsBy(r.data(), a, na, 1, b[0]);
    trimLimbs(r);
    return r;
  }
  if (nb < KARATSUBA_THRESHOLD) return mulSchool(a, na, b, nb);
  // One spare group lets addInto absorb the carries from the slice and Karatsuba partial sums.
  Limbs r(na + nb + 1, 0);
  // For example, na=100 and nb=40 gives slices at offsets 0, 40 and 80, the last one being 20
  // groups long, each multiplied by b and added at its offset.
  if (2 * nb <= na) {
    // Unbalanced: multiply slices of the longer operand by the shorter.
    for (size_t off = 0; off < na; off += nb) {
      Limbs part = mulLimbs(a + off, std::min(nb, na - off), b, nb);
      addInto(r, off, part);
    }
  } else {
    // With a = a1*B^m + a0 and b likewise, z1 = (a0+a1)(b0+b1) - z0 - z2 = a0*b1 + a1*b0, which is
    // non-negative, so subInPlace's r >= x holds. For example, na=60 and nb=50 give m=30, with z0
    // a 30x30 product and z2 a 30x20 product.
    size_t m = na / 2;   // nb > m here
    Limbs z0 = mulLimbs(a, m, b, m);
    Limbs z2 = mulLimbs(a + m, na - m, b + m, nb - m);
    Limbs sa = addLimbs(a, m, a + m, na - m);
    Limbs sb = addLimbs(b, m, b + m, nb - m);
    Limbs z1 = mulLimbs(sa.data(), sa.size(), sb.data(), sb.size());
    subInPlace(z1, z0.data(), z0.size());
    subInPlace(z1, z2.data(), z2.size());
    addInto(r, 0, z0);
    addInto(r, m, z1);
    addInto(r, 2 * m, z2);
  }
  trimLimbs(r);
  return r;
}

// v * f + add, f < 2^30.
void mulSmallInPlace(Limbs& v, uint32_t f, uint32_t add = 0) {
  // Because f < 2^30, g*f + carry fits in 64 bits; the final carry can exceed one group, so it may
  // push several new groups.
  uint64_t carry = add;
  for (uint32_t& g : v) {
    uint64_t t = uint64_t(g) * f + carry;
    g = static_cast<uint32_t>(t % BIG_BASE);
    carry = t / BIG_BASE;
  }
  while (carry) {
    v.push_back(static_cast<uint32_t>(carry % BIG_BASE));
    carry /= BIG_BASE;
  }
}

// v / d in place, returns the remainder.
uint32_t divSmallInPlace(Limbs& v, uint32_t d) {
  uint64_t rem = 0;
  // Works from the top down; rem < d, so each quotient group cur/d is below BIG_BASE.
  for (size_t i = v.size(); i-- > 0;) {
    uint64_t cur = rem * BIG_BASE + v[i];
    v[i] = static_cast<uint32_t>(cur / d);
    rem = cur % d;
  }
  trimLimbs(v);
  return static_cast<uint32_t>(rem);
}

// Long division of magnitudes (Knuth, algorithm D); v non-zero and trimmed.
void divModLimbs(const Limbs& u, const Limbs& v, Limbs& q, Limbs& r) {
  // When |u| < |v| the quotient is zero and the remainder is u itself.
  if (compareLimbs(u.data(), u.size(), v.data(), v.size()) < 0) {
    q.clear();
    r = u;
    trimLimbs(r);
    return;
  }
  size_t n = v.size();
  if (n == 1) {
    q = u;
    uint32_t rem = divSmallInPlace(q, v[0]);
    r.clear();
    if (rem) r.push_back(rem);
    return;
  }
  size_t m = u.size() - n;
  // This is Knuth's scale factor: it makes the top divisor group large enough that the two-group
  // estimate below is at most two too high. Scaling both operands leaves the quotient unchanged,
  // and the remainder is unscaled at the end.
  uint32_t f = BIG_BASE / (v[n - 1] + 1);
  Limbs un = u, vn = v;
  mulSmallInPlace(un, f);
  mulSmallInPlace(vn, f);
  // u*f gains at most one group, so m+n+1 groups always leave a top window for the first step. vn
  // keeps n groups because vtop*f < BIG_BASE.
  un.resize(m + n + 1, 0);
  q.assign(m + 1, 0);
  const uint64_t B = BIG_BASE;
  const uint64_t vtop = vn[n - 1], vnext = vn[n - 2];
  // Each step divides the window un[j..j+n] by vn to produce one quotient group, from the top
  // group down.
  for (size_t j = m + 1; j-- > 0;) {
    interruptPoint();
    uint64_t num = uint64_t(un[j + n]) * B + un[j + n - 1];
    uint64_t qhat = num / vtop, rhat = num % vtop;
    // Refines qhat against the second divisor group; once rhat reaches BIG_BASE the test can no
    // longer hold, so the loop stops.
    while (qhat >= B || qhat * vnext > rhat * B + un[j + n - 2]) {
      --qhat;
      rhat += vtop;
      if (rhat >= B) break;
    }
    uint64_t carry = 0;
    int64_t borrow = 0;
    // Subtracts qhat*vn from the window, keeping the product carry and the subtraction borrow
    // separate so neither overflows.
    for (size_t i = 0; i < n; ++i) {
      uint64_t p = qhat * vn[i] + carry;
      carry = p / B;
      int64_t t = int64_t(un[i + j]) - int64_t(p % B) - borrow;
      borrow = t < 0;
      un[i + j] = static_cast<uint32_t>(t < 0 ? t + int64_t(B) : t);
    }
    int64_t top = int64_t(un[j + n]) - int64_t(carry) - borrow;
    // After the refinement qhat can be at most one too high; adding vn back once makes the window
    // non-negative again, and the final carry c cancels the negative top.
    if (top < 0) {
      // qhat was one too large: add the divisor back.
      --qhat;
      uint64_t c = 0;
      for (size_t i = 0; i < n; ++i) {
        uint64_t s = uint64_t(un[i + j]) + vn[i] + c;
        c = s >= B;
        un[i + j] = static_cast<uint32_t>(c ? s - B : s);
      }
      top += int64_t(c);
    }
    un[j + n] = static_cast<uint32_t>(top);
    q[j] = static_cast<uint32_t>(qhat);
  }
  trimLimbs(q);
  // The remainder is the low n groups of un, still scaled by f; the division by f on the next
  // lines is exact.
  un.resize(n);
  trimLimbs(un);
  divSmallInPlace(un, f);
  r = std::move(un);
}

[[noreturn]] void badText(std::string_view text) {
  // The culprit is the whole original text, not the part that failed.
  raiseError(E_VALUE_EXPECTED, newString(text), true);
}

}  // namespace

void BigNum::trim() {
  trimLimbs(mag);
  // Keeping zero at sign 1 lets bigCompare and bigToCell rely on the sign alone.
  if (mag.empty()) sign = 1;
}

// Takes an optional sign and decimal digits, strips one trailing 'L', and drops everything from
// the first '.' on. For example, "-007.9" gives sign -1 and mag [7].
BigNum bigFromText(std::string_view text) {
  std::string_view t = text;
  size_t dot = t.find('.');
  bool hadDot = dot != std::string_view::npos;
  if (hadDot) t = t.substr(0, dot);
  if (!t.empty() && t.back() == 'L') t.remove_suffix(1);
  BigNum b;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') b.sign = -1;
    ++i;
  }
  // An empty text or a bare sign is rejected, but when a dot was present an empty integer part (as
  // in "." or "-.5") reads as zero.
  if (i == t.size() && !hadDot) badText(text);
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') badText(text);
  while (i < t.size() && t[i] == '0') ++i;
  std::string_view digits = t.substr(i);
  b.mag.reserve(digits.size() / 9 + 1);
  size_t end = digits.size();
  // Groups are cut from the right, nine digits at a time. For example, "1234567890123" gives mag
  // [567890123, 1234].
  while (end > 0) {
    size_t start = end >= 9 ? end - 9 : 0;
    uint32_t g = 0;
    for (size_t k = start; k < end; ++k) g = g * 10 + uint32_t(digits[k] - '0');
    b.mag.push_back(g);
    end = start;
  }
  b.trim();
  return b;
}

static BigNum bigFromUint64(uint64_t u, int sign) {
  BigNum b;
  b.sign = sign;
  while (u) {
    b.mag.push_back(static_cast<uint32_t>(u % BIG_BASE));
    u /= BIG_BASE;
  }
  // trim resets the sign when u is zero, so bigFromUint64(0, -1) is a plain zero.
  b.trim();
  return b;
}

BigNum bigFromInt64(int64_t v) {
  // Negating through uint64 turns INT64_MIN into 2^63 without signed overflow.
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return bigFromUint64(u, v < 0 ? -1 : 1);
}

BigNum bigFromDouble(double x) {
  // NaN reads as zero, infinity raises, and every other value truncates toward zero.
  if (std::isnan(x)) return BigNum{};
  if (std::isinf(x)) raiseError(E_NUMBER_OVERFLOWS, newFloat(x), true);
  int sign = x < 0 ? -1 : 1;
  double a = std::trunc(std::fabs(x));
  if (a < 1.0) return BigNum{};
  // Below 2^64, a value that has already been truncated converts to uint64 exactly.
  if (a < 18446744073709551616.0) return bigFromUint64(static_cast<uint64_t>(a), sign);
  // Beyond 64 bits a double is an exact integer: mantissa times a power of two.
  int e = 0;
  // frexp gives m in [0.5, 1), so ldexp(m, 53) is the 53-bit integer mantissa. The shift is then
  // applied in steps of at most 2^29 to respect mulSmallInPlace's limit. For example, 2^70 gives
  // mantissa 2^52 and a shift of 18.
  double m = std::frexp(a, &e);
  BigNum b = bigFromUint64(static_cast<uint64_t>(std::ldexp(m, 53)), sign);
  int shift = e - 53;
  while (shift > 0) {
    int s = std::min(shift, 29);
    mulSmallInPlace(b.mag, uint32_t(1) << s);
    shift -= s;
  }
  return b;
}

BigNum bigFromCell(const Cell* c) {
  BigNum b;
  size_t words = c->aux.size;
  if (words == 0) return b;
  b.sign = c->contents.big[0] < 0 ? -1 : 1;
  b.mag.resize(words - 1);
  // Cell groups are most significant first, so they are reversed into mag; a cell with no words
  // reads as zero.
  for (size_t i = 1; i < words; ++i) b.mag[words - 1 - i] = static_cast<uint32_t>(c->contents.big[i]);
  b.trim();
  return b;
}

BigNum bigFromValue(const Cell* v, Cell* culprit) {
  switch (v->type) {
    case T_INT:
    case T_INT64: return bigFromInt64(v->contents.i);
    case T_FLOAT: return bigFromDouble(v->contents.f);
    case T_BIGINT: return bigFromCell(v);
    // Strings go through text parsing, which raises with the text itself rather than with culprit.
    case T_STRING: return bigFromText(stringView(v));
    default: raiseError(E_VALUE_EXPECTED, culprit);
  }
}


namespace {
// A big-integer cell owning words (malloc'd: sign, then groups); frees them
// if the cell cannot be made.
Cell* adoptBigWords(int32_t* words, size_t count) {
  Cell* c;
  try {
    c = newCell(T_BIGINT);
  } catch (...) {
    // The words are freed only when the cell cannot be made; on success the cell owns them.
    free(words);
    throw;
  }
  c->aux.size = count;
  c->contents.big = words;
  return c;
}
}  // namespace

Cell* bigToCell(const BigNum& b) {
  // Zero is written as sign 1 followed by one 0 group, so a cell made here always has at least two
  // words.
  size_t groups = b.mag.empty() ? 1 : b.mag.size();
  int32_t* words = static_cast<int32_t*>(xmalloc((groups + 1) * sizeof(int32_t)));
  words[0] = b.mag.empty() ? 1 : b.sign;
  if (b.mag.empty()) words[1] = 0;
  for (size_t i = 0; i < b.mag.size(); ++i) words[groups - i] = static_cast<int32_t>(b.mag[i]);
  return adoptBigWords(words, groups + 1);
}

bool bigFitsInt64(const BigNum& b, int64_t* out) {
  if (b.mag.size() > 3) return false;
  uint64_t v = 0;
  for (size_t i = b.mag.size(); i-- > 0;) {
    // Checks that v*BIG_BASE + group stays within uint64 before each step; only three or fewer
    // groups get that far.
    if (v > (UINT64_MAX - b.mag[i]) / BIG_BASE) return false;
    v = v * BIG_BASE + b.mag[i];
  }
  if (b.sign > 0) {
    if (v > uint64_t(INT64_MAX)) return false;
    *out = static_cast<int64_t>(v);
  } else {
    // The negative range reaches one further than the positive one, so that INT64_MIN fits.
    if (v > uint64_t(INT64_MAX) + 1) return false;
    *out = static_cast<int64_t>(0 - v);
  }
  return true;
}

Cell* bigNarrow(const BigNum& b) {
  int64_t v;
  if (bigFitsInt64(b, &v)) return newInteger64(v);
  return bigToCell(b);
}

std::string bigToString(const BigNum& b) {
  if (b.mag.empty()) return "0";
  std::string s;
  s.reserve(b.mag.size() * 9 + 1);
  if (b.sign < 0) s.push_back('-');
  char buf[16];
  size_t top = b.mag.size() - 1;
  int len = 0;
  uint32_t g = b.mag[top];
  // The top group is written without padding; each lower group is padded to exactly nine digits.
  // For example, mag [5, 12] gives "12000000005".
  do { buf[len++] = char('0' + g % 10); g /= 10; } while (g);
  while (len) s.push_back(buf[--len]);
  for (size_t i = top; i-- > 0;) {
    g = b.mag[i];
    for (int k = 8; k >= 0; --k) { buf[k] = char('0' + g % 10); g /= 10; }
    s.append(buf, 9);
  }
  return s;
}

double bigToDouble(const BigNum& b) {
  if (b.mag.empty()) return 0.0;
  if (b.mag.size() > 36) return b.sign < 0 ? -HUGE_VAL : HUGE_VAL;   // beyond 10^315
  // The C library rounds decimal text correctly.
  std::string s = bigToString(b);
  return std::strtod(s.c_str(), nullptr);
}

int bigCompareMag(const BigNum& a, const BigNum& b) {
  return compareLimbs(a.mag.data(), a.mag.size(), b.mag.data(), b.mag.size());
}

int bigCompare(const BigNum& a, const BigNum& b) {
  // Zero has sign 1, so a negative value still sorts below zero; for negatives the magnitude order
  // is reversed.
  if (a.sign != b.sign) return a.sign < b.sign ? -1 : 1;
  return bigCompareMag(a, b) * a.sign;
}

BigNum bigAdd(const BigNum& a, const BigNum& b) {
  BigNum r;
  if (a.sign == b.sign) {
    r.mag = addLimbs(a.mag.data(), a.mag.size(), b.mag.data(), b.mag.size());
    r.sign = a.sign;
  } else {
    // With mixed signs the smaller magnitude is subtracted from the larger, which lends its sign;
    // equal magnitudes give zero.
    int c = bigCompareMag(a, b);
    if (c == 0) return r;
    const BigNum& big = c > 0 ? a : b;
    const BigNum& small = c > 0 ? b : a;
    r.mag = big.mag;
    subInPlace(r.mag, small.mag.data(), small.mag.size());
    r.sign = big.sign;
  }
  r.trim();
  return r;
}

BigNum bigSub(const BigNum& a, const BigNum& b) {
  BigNum nb = b;
  // Zero is not negated, so it keeps sign 1.
  if (!nb.isZero()) nb.sign = -nb.sign;
  return bigAdd(a, nb);
}

BigNum bigMul(const BigNum& a, const BigNum& b) {
  BigNum r;
  r.mag = mulLimbs(a.mag.data(), a.mag.size(), b.mag.data(), b.mag.size());
  r.sign = a.sign * b.sign;
  r.trim();
  return r;
}

// Division truncates: the quotient takes the product of the signs and the remainder the dividend's
// sign. For example, -7 by 2 gives -3 remainder -1. Either output pointer may be null.
void bigDivMod(const BigNum& a, const BigNum& b, BigNum* quot, BigNum* rem) {
  if (b.isZero()) raiseError(E_DIVISION_BY_ZERO);
  Limbs q, r;
  divModLimbs(a.mag, b.mag, q, r);
  if (quot) {
    quot->mag = std::move(q);
    quot->sign = a.sign * b.sign;
    quot->trim();
  }
  if (rem) {
    rem->mag = std::move(r);
    rem->sign = a.sign;
    rem->trim();
  }
}

// ---- cells

Cell* newBigint(std::string_view decimalText) { return bigToCell(bigFromText(decimalText)); }

std::string bigintToString(const Cell* c) {
  // Straight from the cell's groups, most significant first.
  const int32_t* big = c->contents.big;
  size_t words = c->aux.size;
  size_t i = 1;
  while (i < words && big[i] == 0) ++i;
  if (i >= words) return "0";
  std::string s;
  s.reserve((words - i) * 9 + 1);
  if (big[0] < 0) s.push_back('-');
  char buf[16];
  int len = 0;
  uint32_t g = static_cast<uint32_t>(big[i]);
  do { buf[len++] = char('0' + g % 10); g /= 10; } while (g);
  while (len) s.push_back(buf[--len]);
  for (++i; i < words; ++i) {
    g = static_cast<uint32_t>(big[i]);
    for (int k = 8; k >= 0; --k) { buf[k] = char('0' + g % 10); g /= 10; }
    s.append(buf, 9);
  }
  return s;
}

Cell* bigintCellMulSmall(const Cell* c, int64_t f) {
  const int32_t* big = c->contents.big;
  size_t words = c->aux.size;
  size_t first = 1;
  while (first < words && big[first] == 0) ++first;
  size_t n = words - first;   // significant groups
  // Returns null to decline when the value has at most three significant groups, f is zero, or |f|
  // is not below BIG_BASE.
  if (n <= 3 || f == 0 || f <= -int64_t(BIG_BASE) || f >= int64_t(BIG_BASE)) return nullptr;
  uint32_t m = static_cast<uint32_t>(f < 0 ? -f : f);
  // One more group only when the top group overflows: the carry into it is
  // at most m, so (top + 1) * m < BIG_BASE rules the extra group out.
  uint64_t top = static_cast<uint32_t>(big[first]);
  bool maybeLonger = (top + 1) * m >= BIG_BASE;
  size_t groups = n + (maybeLonger ? 1 : 0);
  int32_t* out = static_cast<int32_t*>(xmalloc((groups + 1) * sizeof(int32_t)));
  // Walks backward with step -1 from the last word (the lowest group), writing so that the lowest
  // product group lands at out+groups; out[1] stays free for a possible extra top group.
  uint32_t carry = mulGroupsBy(out + groups, big + words - 1, n, -1, m);
  if (maybeLonger) {
    // When no carry came out, the groups are shifted down one word to close the reserved gap.
    if (carry) out[1] = static_cast<int32_t>(carry);
    else std::memmove(out + 1, out + 2, n * sizeof(int32_t)), groups = n;
  }
  // The result is negative when exactly one of the cell and f is negative.
  out[0] = (big[0] < 0) != (f < 0) ? -1 : 1;
  return adoptBigWords(out, groups + 1);
}

bool bigintCellToInt64(const Cell* c, int64_t* out) {
  size_t words = c->aux.size;
  size_t i = 1;
  while (i + 1 < words && c->contents.big[i] == 0) ++i;
  if (words - i > 3) return false;
  uint64_t v = 0;
  for (; i < words; ++i) {
    uint32_t g = static_cast<uint32_t>(c->contents.big[i]);
    if (v > (UINT64_MAX - g) / BIG_BASE) return false;
    v = v * BIG_BASE + g;
  }
  if (words == 0 || c->contents.big[0] >= 0) {
    if (v > uint64_t(INT64_MAX)) return false;
    *out = static_cast<int64_t>(v);
  } else {
    if (v > uint64_t(INT64_MAX) + 1) return false;
    *out = static_cast<int64_t>(0 - v);
  }
  return true;
}

double bigintCellToDouble(const Cell* c) {
  int64_t v;
  // Values that fit in 64 bits convert directly; larger ones go through decimal text in
  // bigToDouble.
  if (bigintCellToInt64(c, &v)) return static_cast<double>(v);
  return bigToDouble(bigFromCell(c));
}

bool bigintCellIsZero(const Cell* c) {
  for (size_t i = 1; i < c->aux.size; ++i)
    if (c->contents.big[i] != 0) return false;
  return true;
}

int bigintCellSign(const Cell* c) {
  if (bigintCellIsZero(c)) return 0;
  return c->contents.big[0] < 0 ? -1 : 1;
}

bool bigintCellIsOdd(const Cell* c) {
  // Reads the lowest group, which is the last word.
  return c->aux.size > 1 && (c->contents.big[c->aux.size - 1] & 1) != 0;
}

int compareBigintCells(const Cell* a, const Cell* b) {
  int sa = bigintCellSign(a), sb = bigintCellSign(b);
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  // Zero signs were handled above; next the significant group counts are compared, then groups
  // from the top, and the result is flipped for negatives.
  size_t ia = 1, ib = 1;
  while (ia + 1 < a->aux.size && a->contents.big[ia] == 0) ++ia;
  while (ib + 1 < b->aux.size && b->contents.big[ib] == 0) ++ib;
  size_t na = a->aux.size - ia, nb = b->aux.size - ib;
  int c = 0;
  if (na != nb) c = na < nb ? -1 : 1;
  else {
    for (size_t k = 0; k < na && c == 0; ++k) {
      int32_t x = a->contents.big[ia + k], y = b->contents.big[ib + k];
      if (x != y) c = x < y ? -1 : 1;
    }
  }
  return c * sa;
}

size_t bigintDigitCount(const Cell* c) {
  size_t words = c->aux.size;
  size_t i = 1;
  while (i + 1 < words && c->contents.big[i] == 0) ++i;
  if (i >= words) return 1;
  // Nine digits for each group below the top one, plus the top group's own digits. For example,
  // the groups 12 and 5 give 9 + 2 = 11; a zero cell counts as one digit.
  size_t digits = 9 * (words - 1 - i);
  uint32_t g = static_cast<uint32_t>(c->contents.big[i]);
  size_t first = 1;
  while (g >= 10) { g /= 10; ++first; }
  return digits + first;
}

}  // namespace orv
