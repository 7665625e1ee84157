// Big-integer working form: text, conversions, long division and products.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>
#include <string>

#include "core/error.h"
#include "core/runtime.h"
#include "lib/bigint.h"

namespace orv {
namespace {

class BigintTest : public ::testing::Test {
 protected:
  // Runs initRuntime once before the suite's first test; every test here builds cells and raises
  // errors on that runtime.
  static void SetUpTestSuite() { initRuntime(); }
};

// Runs fn as under a catch form (no report printed); the error number or 0.
int errorOf(void (*fn)()) {
  // Raising gCatchDepth makes an error come back as an EvalJump carrying its number. The depth
  // goes back down after fn either returns or raises an EvalJump.
  ++gCatchDepth;
  int code = 0;
  try {
    fn();
  } catch (const EvalJump& j) {
    code = j.code;
  }
  --gCatchDepth;
  return code;
}

TEST_F(BigintTest, TextToNormalForm) {
  // Each input must reach the same normal form both through the working form (bigFromText) and
  // through a cell (newBigint). The sign and leading zeros are dropped, a fraction is cut off
  // toward zero ("-000123.99" gives "-123", ".5" gives "0"), a trailing L is accepted and negative
  // zero prints as "0".
  struct Row { const char* in; const char* out; } rows[] = {
      {"0", "0"},
      {"-0", "0"},
      {"+17", "17"},
      {"000000000000000000000042", "42"},
      {"-000123.99", "-123"},
      {"77L", "77"},
      {".5", "0"},
      {"1000000000", "1000000000"},
      {"999999999", "999999999"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-100000000000000000000000000000000000", "-100000000000000000000000000000000000"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(bigToString(bigFromText(r.in)), r.out) << r.in;
    Cell* c = newBigint(r.in);
    EXPECT_EQ(bigintToString(c), r.out) << r.in;
    deleteCell(c);
  }
  // Leading zero groups and a negative zero in a cell.
  int32_t* words = static_cast<int32_t*>(xmalloc(4 * sizeof(int32_t)));
  // Word 0 holds the sign and each later word holds a group of nine decimal digits, most
  // significant first. {-1,0,0,0} is a negative zero with three zero groups and must print "0".
  // After words 2 and 3 are set it reads -5, 000000007, so the inner group is zero-padded to nine
  // digits: "-5000000007".
  const int32_t layout[] = {-1, 0, 0, 0};
  std::copy(layout, layout + 4, words);
  Cell* zero = newCell(T_BIGINT);
  zero->aux.size = 4;
  zero->contents.big = words;
  EXPECT_EQ(bigintToString(zero), "0");
  words[2] = 5;
  words[3] = 7;
  EXPECT_EQ(bigintToString(zero), "-5000000007");
  deleteCell(zero);
}

TEST_F(BigintTest, MalformedTextRaises41) {
  // errorOf takes a plain function pointer, so the lambda cannot capture anything; the current
  // text reaches it through this static.
  static const char* bad;
  for (const char* text : {"", "-", "+", "12a", "1e5", " 1", "0x10", "1-2", "L"}) {
    bad = text;
    EXPECT_EQ(errorOf([] { bigFromText(bad); }), E_VALUE_EXPECTED) << '"' << text << '"';
  }
}

TEST_F(BigintTest, CellLayoutAndDigitCount) {
  // Ten digits need two groups, 1 and 000000000, after the sign word 1, so the size is 3.
  Cell* c = newBigint("1000000000");
  ASSERT_EQ(c->aux.size, 3u);
  EXPECT_EQ(c->contents.big[0], 1);
  EXPECT_EQ(c->contents.big[1], 1);
  EXPECT_EQ(c->contents.big[2], 0);
  EXPECT_EQ(bigintDigitCount(c), 10u);
  deleteCell(c);
  // Negative zero is stored with the positive sign 1 and one zero group, and it counts as one
  // digit.
  c = newBigint("-0");
  ASSERT_EQ(c->aux.size, 2u);
  EXPECT_EQ(c->contents.big[0], 1);
  EXPECT_EQ(c->contents.big[1], 0);
  EXPECT_EQ(bigintDigitCount(c), 1u);
  deleteCell(c);
  c = newBigint("123456789012345678901234567890");
  EXPECT_EQ(bigintDigitCount(c), 30u);
  EXPECT_EQ(bigintToString(c), "123456789012345678901234567890");
  deleteCell(c);
}

TEST_F(BigintTest, Int64Boundaries) {
  for (int64_t v : {int64_t(0), int64_t(-1), int64_t(999999999), int64_t(1000000000),
                    int64_t(999999999999999999), int64_t(1000000000000000000), INT64_MAX, INT64_MIN}) {
    // Each value, including both int64 ends, must print as std::to_string does and come back to
    // the same int64, both from the working form and from a cell made by bigToCell.
    BigNum b = bigFromInt64(v);
    EXPECT_EQ(bigToString(b), std::to_string(v));
    int64_t back = 0;
    EXPECT_TRUE(bigFitsInt64(b, &back));
    EXPECT_EQ(back, v);
    Cell* c = bigToCell(b);
    EXPECT_TRUE(bigintCellToInt64(c, &back));
    EXPECT_EQ(back, v);
    deleteCell(c);
  }
  int64_t out;
  // One past INT64_MAX, one below INT64_MIN and a 30-digit value must all be refused.
  EXPECT_FALSE(bigFitsInt64(bigFromText("9223372036854775808"), &out));
  EXPECT_FALSE(bigFitsInt64(bigFromText("-9223372036854775809"), &out));
  EXPECT_FALSE(bigFitsInt64(bigFromText("100000000000000000000000000000"), &out));
}

TEST_F(BigintTest, FromAndToDouble) {
  // Conversion from double truncates toward zero, so 0.5 and -0.99 give 0, and NaN also gives 0.
  // The double nearest 1e30 is not 10^30, and its exact integer value is what prints. Infinity
  // raises E_NUMBER_OVERFLOWS. In the other direction, 2^53 + 1 has no double and comes back as
  // 2^53, a 401-digit negative goes to -HUGE_VAL, and 10^308 gives 1e308.
  EXPECT_EQ(bigToString(bigFromDouble(1e20)), "100000000000000000000");
  EXPECT_EQ(bigToString(bigFromDouble(0.5)), "0");
  EXPECT_EQ(bigToString(bigFromDouble(-0.99)), "0");
  EXPECT_EQ(bigToString(bigFromDouble(NAN)), "0");
  EXPECT_EQ(bigToString(bigFromDouble(-1e30)), "-1000000000000000019884624838656");
  EXPECT_EQ(bigToString(bigFromDouble(-123.7)), "-123");
  EXPECT_EQ(errorOf([] { bigFromDouble(HUGE_VAL); }), E_NUMBER_OVERFLOWS);
  EXPECT_EQ(bigToDouble(bigFromText("9007199254740993")), 9007199254740992.0);
  EXPECT_EQ(bigToDouble(bigFromText("-1" + std::string(400, '0'))), -HUGE_VAL);
  EXPECT_EQ(bigToDouble(bigFromText("1" + std::string(308, '0'))), 1e308);
}

TEST_F(BigintTest, DivisionByZeroRaises80) {
  EXPECT_EQ(errorOf([] {
              BigNum q;
              // A default-constructed BigNum serves as the zero divisor, and the remainder pointer
              // may be null when only the quotient is wanted.
              bigDivMod(bigFromInt64(5), BigNum{}, &q, nullptr);
            }),
            E_DIVISION_BY_ZERO);
}

std::string randomDigits(std::mt19937_64& rng, size_t n) {
  // The first digit is 1 to 9, so the text has exactly n digits, no leading zero and an optional
  // sign in front.
  std::string s(1, char('1' + rng() % 9));
  for (size_t i = 1; i < n; ++i) s.push_back(char('0' + rng() % 10));
  // Long runs of nines and zeros reach the rare correction steps.
  if (rng() % 3 == 0) {
    char c = rng() % 2 ? '9' : '0';
    // From a random position after the first digit to the end, every digit becomes the same 9 or
    // 0.
    for (size_t i = 1 + rng() % n; i < n; ++i) s[i] = c;
  }
  if (rng() % 2) s.insert(s.begin(), '-');
  return s;
}

// q * b + r == a, |r| < |b|, r has the sign of a.
TEST_F(BigintTest, DivisionIdentity) {
  // The fixed seed keeps the 400 cases the same on every run: dividends of up to 300 digits and
  // divisors of up to 150, each of either sign.
  std::mt19937_64 rng(4242);
  for (int i = 0; i < 400; ++i) {
    BigNum a = bigFromText(randomDigits(rng, 1 + rng() % 300));
    BigNum b = bigFromText(randomDigits(rng, 1 + rng() % 150));
    BigNum q, r;
    bigDivMod(a, b, &q, &r);
    EXPECT_EQ(bigCompare(bigAdd(bigMul(q, b), r), a), 0);
    EXPECT_LT(bigCompareMag(r, b), 0);
    // Together with the identity, this means division truncates toward zero: -7 divided by 2 gives
    // -3 with remainder -1.
    EXPECT_TRUE(r.isZero() || r.sign == a.sign);
  }
}

// Products long enough for Karatsuba agree with the identity checks.
TEST_F(BigintTest, LargeProducts) {
  std::mt19937_64 rng(99);
  for (size_t n : {500u, 2000u, 6000u}) {
    // The second factor has between n/3 and n/3 + n - 1 digits, so the two factors are often of
    // unequal length.
    BigNum a = bigFromText(randomDigits(rng, n));
    BigNum b = bigFromText(randomDigits(rng, n / 3 + rng() % n));
    BigNum p = bigMul(a, b);
    BigNum q, r;
    // Dividing the product by b must give back a exactly, with a zero remainder.
    bigDivMod(p, b, &q, &r);
    EXPECT_EQ(bigCompare(q, a), 0) << n;
    EXPECT_TRUE(r.isZero()) << n;
    // (a + 1) * b - a * b == b
    EXPECT_EQ(bigCompare(bigSub(bigMul(bigAdd(a, bigFromInt64(1)), b), p), b), 0) << n;
  }
  // 10^k - 1 squared has a known decimal form.
  BigNum nines = bigFromText(std::string(3000, '9'));
  // (10^3000 - 1)^2 = 10^6000 - 2·10^3000 + 1, which is 2999 nines, an 8, 2999 zeros and a 1, just
  // as 99 * 99 = 9801.
  std::string expect = std::string(2999, '9') + "8" + std::string(2999, '0') + "1";
  EXPECT_EQ(bigToString(bigMul(nines, nines)), expect);
}

// Decimal digits times a small factor, digit by digit.
std::string decimalTimes(const std::string& digits, uint64_t m) {
  std::string out;
  uint64_t carry = 0;
  // Works from the last digit, so out is built least significant first and reversed at the end.
  // For "25" times 4: 5*4 = 20 writes 0 and carries 2, then 2*4+2 = 10 writes 0 and carries 1, and
  // the carry writes 1, so "001" reverses to "100". Zeros popped from the back are leading zeros,
  // so "0" stays "0".
  for (size_t i = digits.size(); i-- > 0;) {
    uint64_t t = uint64_t(digits[i] - '0') * m + carry;
    out.push_back(char('0' + t % 10));
    carry = t / 10;
  }
  for (; carry; carry /= 10) out.push_back(char('0' + carry % 10));
  while (out.size() > 1 && out.back() == '0') out.pop_back();
  return std::string(out.rbegin(), out.rend());
}

// A big integer cell times a machine integer, directly on the cell words and
// through the working form, against a digit-by-digit product.
TEST_F(BigintTest, ProductWithOneGroup) {
  std::mt19937_64 rng(7);
  // The fixed values are long runs of nines and zeros, so carries cross many groups.
  std::vector<std::string> numbers = {std::string(40, '9'), "1" + std::string(36, '9'),
                                      "1" + std::string(36, '0'), "999999999000000000000000000000000000",
                                      "4" + std::string(45, '9'), "5" + std::string(45, '0')};
  for (size_t len : {37u, 38u, 45u, 100u, 1000u}) {
    std::string d = randomDigits(rng, len);
    // The sign is dropped because the loop below chooses the signs.
    numbers.push_back(d[0] == '-' ? d.substr(1) : d);
  }
  // Factors run from 1 to 999999999, the largest magnitude for which the next test still expects a
  // product, with round values and ten random ones.
  std::vector<int64_t> factors = {1, 2, 3, 7, 10, 999999999, 500000000, 250000000, 200000000, 100000000, 123456789};
  for (int k = 0; k < 10; ++k) factors.push_back(int64_t(1 + rng() % 999999999));
  for (const std::string& digits : numbers) {
    for (int64_t f : factors) {
      // Bits 0 and 1 of signs pick the sign of the cell and of the factor, so all four
      // combinations are checked against the digit-by-digit product.
      for (int signs = 0; signs < 4; ++signs) {
        bool negA = signs & 1, negF = signs & 2;
        std::string expect = (negA != negF ? "-" : "") + decimalTimes(digits, uint64_t(f));
        Cell* a = newBigint((negA ? "-" : "") + digits);
        Cell* p = bigintCellMulSmall(a, negF ? -f : f);
        ASSERT_NE(p, nullptr) << digits << " * " << f;
        EXPECT_EQ(bigintToString(p), expect) << digits << " * " << f;
        // The first group after the sign word must be nonzero, so the product never keeps a
        // leading zero group.
        EXPECT_NE(p->contents.big[1], 0) << "leading zero group: " << digits << " * " << f;
        BigNum viaWorkingForm = bigMul(bigFromText((negA ? "-" : "") + digits), bigFromInt64(negF ? -f : f));
        EXPECT_EQ(bigToString(viaWorkingForm), expect) << digits << " * " << f;
        deleteCell(p);
        deleteCell(a);
      }
    }
  }
}

// bigintCellMulSmall is expected to return nullptr, leaving the work to the general product, for
// fewer than four digit groups, a zero factor, a factor of magnitude 1e9 or more, and INT64_MIN.
TEST_F(BigintTest, ProductWithOneGroupLeavesSmallCasesToTheGeneralPath) {
  Cell* small = newBigint("123456789012345678901234567");   // three groups
  Cell* big = newBigint("1234567890123456789012345678");    // four groups
  EXPECT_EQ(bigintCellMulSmall(small, 2), nullptr);
  EXPECT_EQ(bigintCellMulSmall(big, 0), nullptr);
  EXPECT_EQ(bigintCellMulSmall(big, 1000000000), nullptr);
  EXPECT_EQ(bigintCellMulSmall(big, -1000000000), nullptr);
  EXPECT_EQ(bigintCellMulSmall(big, INT64_MIN), nullptr);
  // Leading zero groups in a cell do not count.
  int32_t* words = static_cast<int32_t*>(xmalloc(6 * sizeof(int32_t)));
  // Words 1 and 2 are zero, so only three groups count and the result is nullptr again. Setting
  // word 1 to 1 gives four groups, -1 000000000 000000005 000000006 000000007, and times 3 this
  // gives the product that is checked.
  const int32_t layout[] = {-1, 0, 0, 5, 6, 7};
  std::copy(layout, layout + 6, words);
  Cell* padded = newCell(T_BIGINT);
  padded->aux.size = 6;
  padded->contents.big = words;
  EXPECT_EQ(bigintCellMulSmall(padded, 3), nullptr);
  words[1] = 1;
  Cell* p = bigintCellMulSmall(padded, 3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(bigintToString(p), "-3000000000000000015000000018000000021");
  for (Cell* c : {small, big, padded, p}) deleteCell(c);
}

}  // namespace
}  // namespace orv
