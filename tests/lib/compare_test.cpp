// The value ordering is a total preorder over a mixed set of values: sorting
// relies on antisymmetry and transitivity across every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/cell.h"
#include "core/error.h"
#include "core/runtime.h"
#include "core/symbol.h"
#include "front/reader.h"
#include "lib/bigint.h"

namespace orv {
namespace {

class CompareTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initRuntime(); }
};

// Collapses any comparison result to -1, 0 or 1, so that c[i][j] == -c[j][i] can test antisymmetry
// exactly.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST_F(CompareTest, TotalPreorderOverMixedValues) {
  // The values sit on the edges between kinds: int64 values next to floats at 2^53, NaN, negative
  // zero and infinities, bigints just outside the int64 range and next to the double nearest 1e30,
  // a string with an embedded zero byte, and nil and true both as values and as symbols.
  std::vector<Cell*> values = {
      newInteger(0), newInteger(-1), newInteger64(0), newInteger64(1), newInteger64(INT64_MAX),
      newInteger64(INT64_MIN), newInteger64(9007199254740993LL), newFloat(9007199254740992.0),
      newFloat(9007199254740994.0), newFloat(0.5), newFloat(-0.0), newFloat(1.0), newFloat(NAN),
      newFloat(HUGE_VAL), newFloat(-HUGE_VAL), newFloat(9223372036854775808.0), newFloat(1e30),
      newBigint("9223372036854775808"), newBigint("-9223372036854775809"),
      newBigint("1000000000000000019884624838656"), newBigint("1000000000000000019884624838657"),
      newBigint("0"), newString(""), newString("a"), newString("ab"), newString("b"),
      newStringN("a\0b", 3), newCell(T_NIL), newCell(T_TRUE), newCell(T_UNDEFINED),
      newSymbolCell(gSymNil), newSymbolCell(gSymTrue), newDynamicSymbol("x.y"), newDynamicSymbol("a.b"),
  };
  // Lists, quotes and vectors through the reader.
  Cell* read = readLispAll("(1 2) (1 2 3) (1 \"a\") () '(1) [1 2] abc zzz");
  // Each element is copied so that the reader's list can be deleted while the values stay alive.
  for (Cell* e = read->contents.first; e != gNil; e = e->next) values.push_back(copyCell(e));
  deleteCell(read);

  size_t n = values.size();
  std::vector<std::vector<int>> c(n, std::vector<int>(n));
  // Every comparison is made once into c. The checks below are reflexivity, antisymmetry and
  // transitivity of "less or equal" over every triple, which takes n cubed steps.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) c[i][j] = sign(compareValues(values[i], values[j]));
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(c[i][i], 0) << i;
    for (size_t j = 0; j < n; ++j) {
      EXPECT_EQ(c[i][j], -c[j][i]) << i << " " << j;
      for (size_t k = 0; k < n; ++k) {
        if (c[i][j] <= 0 && c[j][k] <= 0) {
          EXPECT_LE(c[i][k], 0) << i << " " << j << " " << k;
        }
      }
    }
  }
  for (Cell* v : values) deleteCell(v);
}

TEST_F(CompareTest, KindsOrderAsDescribed) {
  struct Pair {
    const char* a;
    const char* b;
    int expect;
  } pairs[] = {
      {"nil", "'nil", 0},           {"true", "'true", 0},      {"nil", "true", -1},
      {"true", "-1000", -1},        {"1", "1.0", 0},           {"1", "\"a\"", -1},
      {"\"z\"", "'a", -1},          {"'a", "'b", -1},          {"'abc", "'ab", 1},
      {"\"ab\"", "\"abc\"", -1},    {"'(1 2)", "'(1 3)", -1},  {"'(1)", "'(1 2)", -1},
      {"'(1)", "[1]", -1},          {"'a", "+", -1},           {"+", "'(1)", -1},
      {"(bigint -1)", "0", -1},     {"1e30", "(bigint \"1000000000000000019884624838656\")", 0},
  };
  // Each pair is evaluated inside (list a b), so quotes, bigint calls and the + built-in become
  // values. The expected chain is nil < true < numbers < strings < symbols < built-ins < lists <
  // vectors, and nil equals the symbol nil.
  for (const Pair& p : pairs) {
    std::string text = std::string("(list ") + p.a + " " + p.b + ")";
    Cell* forms = readLispAll(text);
    Cell* v = nullptr;
    ASSERT_EQ(evalProtected(forms->contents.first, &v), 0) << text;
    EXPECT_EQ(sign(compareValues(v->contents.first, v->contents.first->next)), p.expect) << text;
    deleteCell(v);
    deleteCell(forms);
  }
}

}  // namespace
}  // namespace orv
