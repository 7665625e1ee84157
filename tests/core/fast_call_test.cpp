/*
 * Differential test of the fast call path. ProgramMaker builds, from a seed, three functions over
 * integers and globals, a class K with a method m, an object ko, and a call expression that drives
 * them through loops, map, filter or apply, and the method. outcome runs both strings in a fresh
 * runtime and prints the result, or the error code and message, followed by g0 g1 g2. Each seed is
 * run with gWalksEnabled off and then on, and the two texts must match. program() must come before
 * calls(): both draw from one generator, and calls() uses names that program() defines.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/error.h"
#include "core/eval.h"
#include "core/fast_call.h"
#include "core/runtime.h"
#include "test_support.h"

using namespace orv;

namespace {

// Random programs of integer functions, loops and assignments give the same
// printed results and errors with and without walks.
class ProgramMaker {
 public:
  explicit ProgramMaker(unsigned seed) : rng_(seed) {}

  std::string program() {
    std::string p = "(setq g0 3 g1 -7 g2 0 v 11)";  // v: what `this.v` reads at top level
    for (int f = 0; f < 3; ++f) {
      // params_ and third_ describe the function being generated now. expr reads them to choose
      // parameter names, so they are set before its body is built.
      params_ = 1 + pick(3);
      // a third parameter named like a global hides it from dynamic-scope callees
      third_ = pick(2) ? "c" : "g0";
      std::string list = " a";
      if (params_ > 1) list += " b";
      if (params_ > 2) list += " " + third_;
      // Function f may call only f0 to f(n-1), because case 8 uses pick(fn). So f0 calls no
      // function, and no call cycle arises.
      p += "(define (f" + std::to_string(f) + list + ")" + expr(f, 4, true) + ")";
      if (f < 2 && pick(3) == 0) p += "(dynamicScope f" + std::to_string(f) + ")";
    }
    // a method reading its object's member, calling the functions (and they it)
    params_ = 2;
    third_ = "c";
    method_ = true;
    // The method body is built with fn = 2, so it can call f0 and f1. With method_ set, it never
    // calls ko.m itself, and this.v is chosen one time in two.
    p += "(class K () (defun initialize (v) (setq this.v v)) (defun prototype.m (a b) " + expr(2, 3, true) + "))";
    method_ = false;
    // The object's v comes from literal(), so it may be nil, true, a float or an extreme integer.
    return p + "(setq ko (new K " + literal() + "))";
  }

  std::string calls() {
    std::string c = "(list";
    for (int i = 0; i < 3; ++i) c += " (f2 " + literal() + " " + literal() + " " + literal() + ")";
    c += " (for (i 0 " + std::to_string(15 + pick(10)) + ") (setq g2 (% (+ g2 (f1 i " + literal() + " 2)) 1000)))";
    c += " (c_for ((setq k 0) (< k " + std::to_string(pick(20)) + ") (setq k (+ k 1))) (setq g1 (% (+ g1 (f2 k " +
         literal() + " " + literal() + ")) 1000)))";
    // map, filter and apply call one function element after element
    static const char* lists[] = {"map", "filter", "apply"};
    const int which = pick(3);
    c += std::string(" (") + lists[which] + " f" + std::to_string(pick(3)) + " (list";
    for (int i = 0; i < 6; ++i) c += " " + literal();
    // apply gets an extra argument 2 after the list, while map and filter only close the list.
    c += which == 2 ? ") 2)" : "))";
    c += " (ko.m " + literal() + " " + literal() + ")";
    c += " (begin (setq w 0) (while (< w " + std::to_string(pick(20)) + ") (setq g0 (% (+ g0 (f0 w " + literal() +
         " 1)) 1000)) (setq w (+ w 1))))";
    return c + " g0 g1 g2)";
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  std::string literal() {
    static const char* kinds[] = {"0", "1", "2", "-3", "7", "100", "9223372036854775807", "-9223372036854775807",
                                  "4611686018427387904", "1.5", "nil", "true"};
    // Indices 0 to 11 pick the fixed kinds, which include the 64-bit extremes, a float, nil and
    // true. Indices 12 to 19 give a small integer from -10 to 39.
    int k = pick(20);
    return k < 12 ? kinds[k] : std::to_string(pick(50) - 10);
  }

  // tail: the expression's value is the function's, where `return` may stand
  std::string expr(int fn, int depth, bool tail = false) {
    // At depth 0 only cases 0 to 2 can be chosen, so the recursion ends in a literal, a parameter
    // or a global. At other depths, k == 9 falls through to the default, which is an assignment to
    // a parameter.
    int k = depth == 0 ? pick(3) : pick(12);
    // third_.c_str() stays valid for the whole call, because third_ is not reassigned while expr
    // runs.
    const char* params[] = {"a", "b", third_.c_str()};
    static const char* ops[] = {"+", "-", "*", "/", "%", "<", ">", "<=", ">=", "=", "!="};
    switch (k) {
      case 0: return literal();
      case 1: return params[pick(params_)];
      case 2:
        // in a function called from the method too, `this` is the method's object
        if (pick(method_ ? 2 : 6) == 0) return "this.v";
        return std::string("g") + std::to_string(pick(3));
      case 3:
      case 4:
      case 5: return std::string("(") + ops[pick(11)] + " " + expr(fn, depth - 1) + " " + expr(fn, depth - 1) + ")";
      case 6:
        return "(if " + expr(fn, depth - 1) + " " + expr(fn, depth - 1, tail) + " " + expr(fn, depth - 1, tail) + ")";
      case 10: {
        std::string c = "(cond";
        for (int i = pick(3); i >= 0; --i) {
          c += " (" + expr(fn, depth - 1);
          if (pick(4)) c += " " + expr(fn, depth - 1, tail);
          c += ")";
        }
        return c + ")";
      }
      case 11:
        // return is produced only in tail position; anywhere else a literal takes its place.
        return tail ? "(return " + expr(fn, depth - 1) + ")" : literal();
      case 7: return "(setq g" + std::to_string(pick(2)) + " " + expr(fn, depth - 1) + ")";
      case 8:
        // only f2 calls the method, which calls f0 and f1: no cycle
        if (fn == 2 && !method_ && pick(3) == 0) return "(ko.m " + expr(fn, depth - 1) + " " + expr(fn, depth - 1) + ")";
        if (fn > 0) {
          std::string c = "(f" + std::to_string(pick(fn));
          for (int i = 0; i < 3; ++i) c += " " + expr(fn, depth - 1);
          return c + ")";
        }
        return literal();
      default: return "(setq " + std::string(params[pick(params_)]) + " " + expr(fn, depth - 1) + ")";
    }
  }

  std::mt19937 rng_;
  int params_ = 1;
  std::string third_ = "c";
  bool method_ = false;
};

// Each run starts from initRuntime, so the run with walks and the run without share no state. A
// definition error is reported at once, and the calls are not run.
std::string outcome(const std::string& program, const std::string& calls) {
  initRuntime();
  std::string out;
  int code = raisedCode([&] { evalToString(program); }, true);
  if (code) return "definition error " + std::to_string(code);
  code = raisedCode([&] { out = evalToString(calls); }, true);
  // The message is appended along with the code, so the two runs must also agree on the error
  // text.
  if (code) out = "error " + std::to_string(code) + " " + gErrorMessage;
  out += " / " + evalToString("(list g0 g1 g2)");
  resetToTopLevel();
  return out;
}

// The run without walks gives the expected text. ASSERT_EQ stops at the first seed that differs
// and prints its program and calls.
TEST(FastCall, RandomProgramsAgreeWithTheEvaluator) {
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    ProgramMaker maker(seed);
    std::string program = maker.program();
    std::string calls = maker.calls();
    gWalksEnabled = false;
    std::string expected = outcome(program, calls);
    gWalksEnabled = true;
    std::string got = outcome(program, calls);
    ASSERT_EQ(got, expected) << program << "\n" << calls;
  }
}

}  // namespace
