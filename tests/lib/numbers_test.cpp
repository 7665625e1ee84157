// Script-level behaviour of the number built-ins: Lisp text evaluated in
// order, the printed value of the last expression compared.
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "lib/arith.h"

namespace orv {
namespace {

struct Row {
  int bigint;          // BIGINT setting while the row runs
  const char* source;
  const char* expect;  // printed result, or "ERR n"
};

std::string run(const Row& r) {
  gSettings.bigint = r.bigint;
  EvalState st;
  st.save();
  ++gCatchDepth;
  std::string out;
  try {
    out = evalToString(r.source);
  } catch (const EvalJump& j) {
    st.restore();
    out = "ERR " + std::to_string(j.code);
  }
  --gCatchDepth;
  gSettings.bigint = 0;
  return out;
}

class NumbersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initRuntime(); }
  void check(const Row* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(run(rows[i]), rows[i].expect) << rows[i].source;
  }
};

#define CHECK_ROWS(rows) check(rows, sizeof(rows) / sizeof(rows[0]))

TEST_F(NumbersTest, GenericArithmetic) {
  static const Row rows[] = {
      {0, "(+ 1 2 3 4 5.5)", "15"},
      {0, "(+ 1 2.0)", "3.0"},
      {0, "(+)", "0"},
      {0, "(*)", "1"},
      {0, "(-)", "ERR 41"},
      {0, "(/)", "ERR 41"},
      {0, "(+ \"a\" 1)", "\"a1\""},
      {0, "(- \"a\" 1)", "ERR 41"},
      {0, "(* 2 '(1))", "ERR 41"},
      {0, "(/ 7 2)", "3"},
      {0, "(/ -7 2)", "-3"},
      {0, "(% -7 2)", "-1"},
      {0, "(/ 7 0)", "ERR 80"},
      {0, "(% 7 0)", "ERR 80"},
      {0, "(/ 7.0 0)", "inf"},
      {0, "(/ 4)", "4"},
      {0, "(/ 4.0)", "0.25"},
      {0, "(% 7.5)", "0.5"},
      {0, "(- 5)", "-5"},
      {0, "(- 1 2 3.5)", "-4"},
      {0, "(* 9223372036854775807 2)", "-2"},
      {1, "(* 9223372036854775807 2)", "18446744073709551614"},
      {1, "(+ 9223372036854775807 1)", "9223372036854775808"},
      {1, "(bigint? (+ 9223372036854775807 1))", "true"},
      {1, "(bigint? (+ (+ 9223372036854775807 1) -1))", "nil"},
      {0, "(/ -9223372036854775808 -1)", "-9223372036854775808"},
      {1, "(/ -9223372036854775808 -1)", "9223372036854775808"},
      {0, "(% -9223372036854775808 -1)", "0"},
      {1, "(% -9223372036854775808 -1)", "0"},
      {0, "(- -9223372036854775808)", "-9223372036854775808"},
      {1, "(- -9223372036854775808)", "9223372036854775808"},
      {0, "(* (bigint \"99999999999\") (bigint \"99999999999\"))", "9999999999800000000001"},
      {0, "(/ (bigint \"-7\") 2)", "-3"},
      {0, "(% (bigint \"-7\") 2)", "-1"},
      {0, "(bigint? (/ (bigint \"-7\") 2))", "nil"},
      {0, "(/ (bigint \"100000000000000000000\") 0)", "ERR 80"},
      {0, "(- (bigint 5))", "-5"},
      {0, "(+ (bigint 1) 0 0 0 \"99999999999999999999\")", "100000000000000000000"},
      {0, "(- (bigint 1) \"5\")", "ERR 41"},
      {0, "(- (bigint 1) '(1))", "ERR 41"},
  };
  CHECK_ROWS(rows);
}

// + hands lists to the list library's append.
TEST_F(NumbersTest, PlusAppendsLists) {
  if (!findBuiltin("append")) GTEST_SKIP() << "no append built-in";
  static const Row rows[] = {
      {0, "(+ '(1) '(2))", "(1 2)"},
      {0, "(+ '(1) 2.5 '(3))", "ERR 45"},
  };
  CHECK_ROWS(rows);
}

TEST_F(NumbersTest, IntegerAndBitOperators) {
  static const Row rows[] = {
      {0, "(addI)", "0"},
      {0, "(mulI)", "1"},
      {0, "(divI)", "ERR 41"},
      {0, "(subI 5)", "-5"},
      {0, "(addI 1 2.9)", "3"},
      {0, "(addI \"a\")", "ERR 41"},
      {0, "(divI 7 0)", "ERR 80"},
      {0, "(modI -7 2)", "-1"},
      {1, "(addI 9223372036854775807 1)", "9223372036854775808"},
      {0, "(addI (bigint \"99999999999999999999\") 1)", "ERR 73"},
      {0, "(<< 1 64)", "1"},
      {0, "(<< 1)", "2"},
      {0, "(>> -8)", "-4"},
      {0, "(>> -8 1 1)", "-2"},
      {0, "(>>> -1 60)", "15"},
      {0, "(>>> -8)", "9223372036854775804"},
      {0, "(<< 1 63)", "-9223372036854775808"},
      {0, "(~ 0)", "-1"},
      {0, "(~)", "ERR 41"},
      {0, "(& 12 10)", "8"},
      {0, "(| 12 10 1)", "15"},
      {0, "(^ 12 10)", "6"},
      {0, "(& 7)", "7"},
      {0, "(&)", "ERR 41"},
  };
  CHECK_ROWS(rows);
}

TEST_F(NumbersTest, FloatOperators) {
  static const Row rows[] = {
      {0, "(add)", "0.0"},
      {0, "(mul)", "1.0"},
      {0, "(sub)", "ERR 40"},
      {0, "(pow)", "ERR 40"},
      {0, "(sub 2)", "-2.0"},
      {0, "(div 4)", "0.25"},
      {0, "(div 7 0)", "inf"},
      {0, "(div -7 0)", "-inf"},
      {0, "(div 0 0)", "nan"},
      {0, "(mod 1e10)", "0.0"},
      {0, "(mod -2.5)", "-0.5"},
      {0, "(mod 7 2)", "1.0"},
      {0, "(mod -7 2)", "-1.0"},
      {0, "(pow 3)", "9.0"},
      {0, "(pow 2 3 2)", "64.0"},
      {0, "(** 2 10)", "1024.0"},
      {0, "(max 1 5 3)", "5.0"},
      {0, "(min 4 -2 8)", "-2.0"},
      {0, "(max 3)", "3.0"},
      {0, "(add 1 \"2\")", "ERR 41"},
  };
  CHECK_ROWS(rows);
}

TEST_F(NumbersTest, ComparisonChains) {
  static const Row rows[] = {
      {0, "(< 1 2 3)", "true"},
      {0, "(< 1 3 2)", "nil"},
      {0, "(setq z 0) (< 1 3 2 (setq z 1)) z", "0"},
      {0, "(setq z 0) (< 1 2 (setq z 5)) z", "5"},
      {0, "(> 5)", "true"},
      {0, "(< -5)", "true"},
      {0, "(< \"\")", "nil"},
      {0, "(> \"a\")", "true"},
      {0, "(< 'a)", "true"},
      {0, "(= 1 1.0)", "true"},
      {0, "(< 1 \"a\")", "true"},
      {0, "(< \"z\" 'a)", "true"},
      {0, "(< nil true 0)", "true"},
      {0, "(= nil 'nil)", "true"},
      {0, "(= true 'true)", "true"},
      {0, "(< 'abc 'abd)", "true"},
      {0, "(= (div 0 0) (div 0 0))", "nil"},
      {0, "(!= (div 0 0) 1)", "true"},
      {0, "(< (div 0 0))", "nil"},
      {0, "(<=> (div 0 0) 1)", "1"},
      {0, "(<=> 2 1)", "1"},
      {0, "(<=> 1 1.0)", "0"},
      {0, "(<=> \"a\" \"b\")", "-1"},
      {0, "(<=> 5)", "1"},
      {0, "(= '(1 2) '(1 2))", "true"},
      {0, "(< '(1 2) '(1 3))", "true"},
      {0, "(< '(1) '(1 2))", "true"},
      {0, "(< \"ab\" \"abc\")", "true"},
      {0, "(< \"a\\255\" \"a\\001\")", "nil"},
      {0, "(== 2 2 2)", "true"},
      {0, "(/= 1 1)", "nil"},
      {0, "(= 9007199254740993 9007199254740992.0)", "nil"},
      {0, "(< 9007199254740992.0 9007199254740993)", "true"},
      {0, "(< (bigint \"-1\") 0 (bigint \"1\"))", "true"},
      {0, "(= (bigint 5) 5 5.0)", "true"},
      {0, "(< 1e30 (bigint \"1000000000000000019884624838657\"))", "true"},
      {0, "(= 1e30 (bigint \"1000000000000000019884624838656\"))", "true"},
  };
  CHECK_ROWS(rows);
}

TEST_F(NumbersTest, IncrementPlaces) {
  static const Row rows[] = {
      {0, "(setq x 5) (++ x)", "6"},
      {0, "(setq x 5) (++ x) x", "6"},
      {0, "(setq x 5) (-- x 2.5)", "2.5"},
      {0, "(setq x 5) (-- x 2.5) (float? x)", "true"},
      {0, "(setq x 1) (inc x) x", "2.0"},
      {0, "(setq x 1) (dec x 3)", "-2.0"},
      {0, "(setq x nil) (++ x 3)", "3"},
      {0, "(++ never-assigned-counter) never-assigned-counter", "1"},
      {0, "(setq x 9223372036854775807) (++ x)", "-9223372036854775808"},
      {1, "(setq x 9223372036854775807) (++ x) x", "9223372036854775808"},
      {1, "(setq b (bigint \"99999999999999999999\")) (++ b) (list (bigint? b) b)",
       "(true 100000000000000000000)"},
      {0, "(setq b (bigint \"99999999999999999999\")) (++ b)", "ERR 73"},
      {0, "(setq s \"a\") (++ s)", "ERR 41"},
      {0, "(++ nil)", "ERR 87"},
      {0, "(++ +)", "ERR 87"},
      {0, "(++ 5 2)", "7"},
  };
  CHECK_ROWS(rows);
}

TEST_F(NumbersTest, TypeTests) {
  static const Row rows[] = {
      {0, "(typeof 1)", "\"number\""},
      {0, "(typeof 1.5)", "\"number\""},
      {0, "(typeof \"a\")", "\"string\""},
      {0, "(typeof nil)", "\"nil\""},
      {0, "(typeof true)", "\"true\""},
      {0, "(typeof (bigint 1))", "nil"},
      {0, "(typeof '(1))", "\"list\""},
      {0, "(typeof 'a)", "\"symbol\""},
      {0, "(typeof +)", "\"primitive\""},
      {0, "(typeof ''a)", "\"quote\""},
      {0, "(typeof (fn (x) x))", "\"lambda\""},
      {0, "(typeof)", "ERR 40"},
      {0, "(null? 0)", "true"},
      {0, "(null? \"\")", "true"},
      {0, "(null? (div 0 0))", "true"},
      {0, "(null? 0.0)", "true"},
      {0, "(null? '())", "true"},
      {0, "(null? 1)", "nil"},
      {0, "(true? 0)", "true"},
      {0, "(true? \"\")", "true"},
      {0, "(true? '())", "nil"},
      {0, "(true? nil)", "nil"},
      {0, "(empty? 5)", "ERR 47"},
      {0, "(empty? \"\")", "true"},
      {0, "(empty? '())", "true"},
      {0, "(empty? '(1))", "nil"},
      {0, "(zero? 0.0)", "true"},
      {0, "(zero? (bigint 0))", "true"},
      {0, "(zero? \"0\")", "nil"},
      {0, "(atom? 1)", "true"},
      {0, "(atom? '(1))", "nil"},
      {0, "(atom?)", "ERR 40"},
      {0, "(number? (bigint 1))", "true"},
      {0, "(number? \"1\")", "nil"},
      {0, "(integer? 1.0)", "nil"},
      {0, "(integer? (bigint 5))", "true"},
      {0, "(float? 1.0)", "true"},
      {0, "(float?)", "ERR 40"},
      {0, "(odd? 3)", "true"},
      {0, "(even? 3.9)", "nil"},
      {0, "(even? -4)", "true"},
      {0, "(odd? (bigint \"12345678901234567891\"))", "true"},
      {0, "(odd? \"3\")", "nil"},
      {0, "(inf? (div 1 0))", "true"},
      {0, "(inf? 1e308)", "nil"},
      {0, "(NaN? (div 0 0))", "true"},
      {0, "(NaN? 1)", "nil"},
      {0, "(list? '(1))", "true"},
      {0, "(symbol? 'a)", "true"},
      {0, "(string? \"a\")", "true"},
      {0, "(primitive? +)", "true"},
      {0, "(lambda? (fn (x) x))", "true"},
      {0, "(quote? ''a)", "true"},
      {0, "(legal? \"abc\")", "true"},
      {0, "(legal? \"a b\")", "nil"},
      {0, "(legal? \"#a\")", "nil"},
      {0, "(legal? \"[text]abc\")", "nil"},
      {0, "(legal? 5)", "ERR 42"},
      {0, "(nil? nil)", "true"},
      {0, "(nil? 'nil)", "true"},
      {0, "(nil? 0)", "nil"},
      {0, "(undefined? 1)", "nil"},
  };
  CHECK_ROWS(rows);
}

TEST_F(NumbersTest, MathFunctions) {
  static const Row rows[] = {
      {0, "(sqrt 16)", "4.0"},
      {0, "(sqrt)", "ERR 40"},
      {0, "(sqrt \"x\")", "ERR 41"},
      {0, "(floor -2.5)", "-3.0"},
      {0, "(ceil 2.1)", "3.0"},
      {0, "(exp 0)", "1.0"},
      {0, "(log 8 2)", "3.0"},
      {0, "(atan2 1 1)", "0.7853981633974483"},
      {0, "(abs -5)", "5"},
      {0, "(abs -5.5)", "5.5"},
      {0, "(abs -9223372036854775808)", "-9223372036854775808"},
      {1, "(abs (bigint \"-99999999999999999999\"))", "99999999999999999999"},
      {0, "(abs (bigint \"-99999999999999999999\"))", "ERR 73"},
      {0, "(sgn -3)", "-1.0"},
      {0, "(sgn 0)", "0.0"},
      {0, "(sgn 0 'a 'b 'c)", "b"},
      {0, "(sgn 5 'a 'b)", "nil"},
      {0, "(round 1234.567 2)", "1200.0"},
      {0, "(round 1234.567 -2)", "1234.57"},
      {0, "(round 1234.567)", "1235.0"},
      {0, "(round -2.5)", "-2.0"},
      {0, "(round 1.5 -40)", "1.5"},
      {0, "(factor 1)", "nil"},
      {0, "(factor 12)", "(2 2 3)"},
      {0, "(factor 9223372036854775807)", "(7 7 73 127 337 92737 649657)"},
      {0, "(factor 600851475143)", "(71 839 1471 6857)"},
      {0, "(factor 4611686018427387904)", "(2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2)"},
      {0, "(gcd 0 0)", "0"},
      {0, "(gcd -12 18)", "6"},
      {0, "(gcd 7)", "7"},
      {0, "(gcd -7)", "7"},
  };
  CHECK_ROWS(rows);
}

TEST_F(NumbersTest, Conversions) {
  static const Row rows[] = {
      {0, "(int \"  0x1F\")", "31"},
      {0, "(int \"FF\" 0 16)", "255"},
      {0, "(int \"abc\")", "nil"},
      {0, "(int \"abc\" -1)", "-1"},
      {0, "(int 3.9)", "3"},
      {0, "(int -3.9)", "-3"},
      {0, "(int 1e30)", "9223372036854775807"},
      {0, "(int (div 0 0))", "0"},
      {0, "(int \"-12abc\")", "-12"},
      {0, "(int \"077\")", "63"},
      {0, "(int \"99999999999999999999\")", "9223372036854775807"},
      {0, "(int \"10\" 0 2)", "2"},
      {0, "(int nil 5)", "5"},
      {0, "(integer \"7\")", "7"},
      {0, "(float \".5\")", "0.5"},
      {0, "(float \"x\" 0)", "0"},
      {0, "(float \"-1.5e3\")", "-1500.0"},
      {0, "(float \"  7\")", "7.0"},
      {0, "(float \"-.5\")", "nil"},
      {0, "(float 3)", "3.0"},
      {0, "(flt 1.0)", "1065353216"},
      {0, "(flt -2)", "-1073741824"},
      {0, "(bigint \"123456789012345678901234567890\")", "123456789012345678901234567890"},
      {0, "(bigint \"-000123.99\")", "-123"},
      {0, "(setq s \"77L\") (list (bigint s) s)", "(77 \"77L\")"},
      {0, "(bigint \"12a\")", "ERR 41"},
      {0, "(bigint '(1))", "ERR 41"},
      {0, "(bigint 1000000000)", "1000000000"},
      {0, "(bigint 1000000000000000000)", "1000000000000000000"},
      {0, "(bigint 1e20)", "100000000000000000000"},
      {0, "(bigint 0.5)", "0"},
      {0, "(bigint (div 1 0))", "ERR 73"},
      {0, "(bigint? (bigint 5))", "true"},
      {0, "(float (bigint \"-1e400\"))", "ERR 41"},
      {0, "(add (* (bigint 1e300) (bigint 1e300)) 0)", "inf"},
  };
  CHECK_ROWS(rows);
}

TEST_F(NumbersTest, Sequences) {
  static const Row rows[] = {
      {0, "(sequence 5 1)", "(5 4 3 2 1)"},
      {0, "(.. 1 3)", "(1 2 3)"},
      {0, "(sequence 0 1 0.25)", "(0.0 0.25 0.5 0.75 1.0)"},
      {0, "(sequence 0 1 0)", "(0.0)"},
      {0, "(sequence 1 0 0.5)", "(1.0 0.5 0.0)"},
      {0, "(sequence 0 1 -0.5)", "(0.0 0.5 1.0)"},
      {0, "(sequence 0 1 (div 0 0))", "ERR 66"},
      {0, "(sequence 0 10000000000000)", "ERR 1"},
      {0, "(sequence -9223372036854775808 9223372036854775807)", "ERR 1"},
      {0, "(sequence 0 1e300 1e-300)", "ERR 1"},
      {0, "(sequence 99999999999999999998 100000000000000000000)",
       "(99999999999999999998 99999999999999999999 100000000000000000000)"},
      {0, "(sequence 1)", "ERR 40"},
      {0, "(series 1 2 5)", "(1 2.0 4.0 8.0 16.0)"},
      {0, "(series 2 (fn (x) (* x x)) 4)", "(2 4 16 256)"},
      {0, "(series 1 2 0)", "()"},
      {0, "(series \"a\" 2 3)", "ERR 41"},
      {0, "(series 1 (fn (x) $idx) 4)", "(1 0 1 2)"},
      {0, "(series 1 2 100000000000)", "ERR 1"},
  };
  CHECK_ROWS(rows);
}

TEST_F(NumbersTest, RandomNumbers) {
  static const Row rows[] = {
      {0, "(seed 42)", "42"},
      {0, "(seed -1)", "-1"},
      {0, "(seed 4294967297)", "1"},
      {0, "(rand 0)", "true"},
      {0, "(< -1 (rand 10) 10)", "true"},
      {0, "(list? (rand 10 0))", "true"},
      {0, "(seed 7) (setq a (rand 1000 3)) (seed 7) (= a (rand 1000 3))", "true"},
      {0, "(seed 7) (setq a (random 0 1 3)) (seed 7) (= a (random 0 1 3))", "true"},
      {0, "(float? (random))", "true"},
      {0, "(random 1)", "ERR 40"},
      {0, "(normal 10 0)", "10.0"},
      {0, "(amb)", "nil"},
      {0, "(< 0 (amb 1 2 3) 4)", "true"},
      {0, "(!= (randomize '(1 2 3)) '(1 2 3))", "true"},
      {0, "(randomize '(1 1))", "(1 1)"},
      {0, "(randomize '(5))", "(5)"},
      {0, "(randomize 5)", "ERR 45"},
  };
  CHECK_ROWS(rows);
}

}  // namespace
}  // namespace orv
