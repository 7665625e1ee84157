// Arbitrary-precision integers: sign-magnitude, base 1,000,000,000 words.
//
// A bigint cell holds `aux.size` int32 words in `contents.big`: word 0 is the
// sign (+1 or -1), the rest are base-1e9 digit groups, most significant first.
// Arithmetic runs on `BigNum`, a working form with the groups least
// significant first; cells are built from it at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/cell.h"

namespace orv {

// Parses optional sign and decimal digits; malformed text raises E_VALUE_EXPECTED.
Cell* newBigint(std::string_view decimalText);
// Decimal text of a bigint cell (no suffix).
std::string bigintToString(const Cell* c);

constexpr uint32_t BIG_BASE = 1000000000u;

struct BigNum {
  int sign = 1;                // +1 or -1; zero is always +1
  std::vector<uint32_t> mag;   // base 1e9 groups, least significant first; empty = 0

  bool isZero() const { return mag.empty(); }
  void trim();                 // drops leading zero groups, fixes the sign of zero
};

// ---- conversions into the working form
// Text: the part before the first "." is used, a final "L" ignored; an
// optional sign then at least one digit is required, else E_VALUE_EXPECTED.
BigNum bigFromText(std::string_view text);
BigNum bigFromInt64(int64_t v);
// Exact integral part; infinity raises E_NUMBER_OVERFLOWS, NaN gives zero.
BigNum bigFromDouble(double x);
// A bigint cell (no checks beyond its own layout).
BigNum bigFromCell(const Cell* c);
// Any number or string value; anything else raises E_VALUE_EXPECTED with `culprit`.
BigNum bigFromValue(const Cell* v, Cell* culprit);

// ---- conversions out of the working form
Cell* bigToCell(const BigNum& b);          // always a bigint cell
Cell* bigNarrow(const BigNum& b);          // 64-bit integer when it fits
bool bigFitsInt64(const BigNum& b, int64_t* out);
double bigToDouble(const BigNum& b);       // nearest double, +-inf beyond range
std::string bigToString(const BigNum& b);

// ---- arithmetic (results normalised)
int bigCompareMag(const BigNum& a, const BigNum& b);
int bigCompare(const BigNum& a, const BigNum& b);
BigNum bigAdd(const BigNum& a, const BigNum& b);
BigNum bigSub(const BigNum& a, const BigNum& b);
BigNum bigMul(const BigNum& a, const BigNum& b);
// Truncating quotient, remainder with the dividend's sign; zero divisor raises E_DIVISION_BY_ZERO.
void bigDivMod(const BigNum& a, const BigNum& b, BigNum* quot, BigNum* rem);

// ---- direct operations on bigint cells
// Product with a machine integer 0 < |f| < 1e9 as a new bigint cell, or
// nullptr when the product might fit in 64 bits (use the general path then).
Cell* bigintCellMulSmall(const Cell* c, int64_t f);
bool bigintCellToInt64(const Cell* c, int64_t* out);   // false when out of range
double bigintCellToDouble(const Cell* c);
int bigintCellSign(const Cell* c);                      // -1, 0 or 1
bool bigintCellIsZero(const Cell* c);
bool bigintCellIsOdd(const Cell* c);
int compareBigintCells(const Cell* a, const Cell* b);
// Decimal digits of the magnitude (1 for zero).
size_t bigintDigitCount(const Cell* c);

}  // namespace orv
