#include <gtest/gtest.h>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/symbol.h"
#include "test_support.h"

using namespace orv;

namespace {

class EvalTest : public ::testing::Test {
 protected:
  void SetUp() override { initRuntime(); }
  void TearDown() override { resetToTopLevel(); }

  int errorOf(const char* text) {
    return raisedCode([&] { evalToString(text); }, true);
  }
};

// Scopes of calls that an error unwinds through are released, and so are
// the temporaries made on the way.
TEST_F(EvalTest, UnwindingReleasesScopesAndTemporaries) {
  evalToString("(define (lvl3 a b) (list a b (malloc \"bad\")))"
               "(define (lvl2 x) (lvl3 (list x x) (list x)))"
               "(define (lvl1 y) (lvl2 (+ y 1)))"
               "(catch (lvl1 1) 'e)");
  size_t symbols = gSymbolsInUse, cells = gCellsInUse;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(evalToString("(catch (lvl1 1) 'e)"), "nil");
  EXPECT_EQ(gSymbolsInUse, symbols);
  EXPECT_LE(gCellsInUse, cells + 4);  // the message string held by e
  for (int i = 0; i < 10; ++i) EXPECT_EQ(errorOf("(lvl1 1)"), E_VALUE_EXPECTED);
  EXPECT_EQ(gSymbolsInUse, symbols);
}

TEST_F(EvalTest, LoopsOfCallsRunInConstantMemory) {
  evalToString("(define (sq x) (* x x))");
  size_t cells = gCellsInUse, symbols = gSymbolsInUse;
  evalToString("(dotimes (i 20000) (sq i) (list i i))");
  EXPECT_LE(gCellsInUse, cells + 8);
  EXPECT_LE(gSymbolsInUse, symbols + 2);
}

// A function deleted or redefined while it runs finishes on its own body.
TEST_F(EvalTest, FunctionReplacedWhileRunning) {
  EXPECT_EQ(evalToString("(define (self-del) (delete 'self-del) (list 1 2)) (self-del)"), "(1 2)");
  EXPECT_EQ(evalToString("(define (redef) (define (redef) 2) (list 1 1)) (list (redef) (redef))"), "((1 1) 2)");
  // dropped while its own arguments are evaluated
  EXPECT_EQ(evalToString("(setq dropper (fn (x) (setq dropper nil) (list x))) (dropper (dropper 0))"), "((0))");
}

TEST_F(EvalTest, SortedListsDoNotNest) {
  EXPECT_EQ(errorOf("(sortedList (sortedList 1 2) (sortedList 3))"), E_ILLEGAL_PARAMETER_TYPE);
  EXPECT_EQ(evalToString("(sortedList 3 1 2)"), "[1 2 3]");
}

TEST_F(EvalTest, ClosuresKeepTheirScope) {
  evalToString("(define (make-adder n) (fn (x) (+ x n)))");
  size_t symbols = gSymbolsInUse;
  EXPECT_EQ(evalToString("(setq add5 (make-adder 5)) (add5 10)"), "15");
  EXPECT_GT(gSymbolsInUse, symbols);  // the call's scope lives on in add5
  evalToString("(setq add5 nil)");
  EXPECT_LE(gSymbolsInUse, symbols + 1);  // add5 itself
}

TEST_F(EvalTest, UnknownNamesCalledLeaveNoSymbol) {
  EXPECT_EQ(errorOf("(no-such-function-here 1 2)"), E_INVALID_FUNCTION);
  EXPECT_EQ(findSymbol("no-such-function-here", gGlobal), nullptr);
}

TEST_F(EvalTest, HostileNestingRaisesInsteadOfCrashing) {
  std::string deep(200000, '(');
  EXPECT_EQ(errorOf(deep.c_str()), E_NESTING_TOO_DEEP);
  std::string nested = "(quote ";
  for (int i = 0; i < 100000; ++i) nested += "(";
  for (int i = 0; i < 100000; ++i) nested += ")";
  nested += ")";
  EXPECT_EQ(errorOf(nested.c_str()), E_NESTING_TOO_DEEP);
}

// Functions of integer arithmetic, comparisons and `if` run without a scope;
// one that meets anything else is left to the evaluator from then on, and so
// are the functions that were calling it.
TEST_F(EvalTest, IntegerFunctionsRunWithoutScopes) {
  auto walked = [](const char* name) { return !(findSymbol(name, gGlobal)->value->flags & CF_NO_FAST); };
  evalToString("(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))"
               "(define (sq x) (* x x))"
               "(define (noisy x) (string x) x)"
               "(define (calls-noisy x) (+ 1 (noisy x)))"
               "(define (over x) (+ x 9223372036854775807))");
  size_t symbols = gSymbolsInUse, cells = gCellsInUse;
  EXPECT_EQ(evalToString("(list (fib 15) (sq 12))"), "(610 144)");
  EXPECT_TRUE(walked("fib"));
  EXPECT_TRUE(walked("sq"));
  EXPECT_EQ(gSymbolsInUse, symbols);
  EXPECT_LE(gCellsInUse, cells + 2);
  EXPECT_EQ(evalToString("(list (calls-noisy 1) (over 0) (over 1))"), "(2 9223372036854775807 -9223372036854775808)");
  for (const char* name : {"noisy", "calls-noisy", "over"}) EXPECT_FALSE(walked(name)) << name;
  // arguments of another kind send only that call to the evaluator
  EXPECT_EQ(evalToString("(list (sq 1.5) (sq 5))"), "(2.25 25)");
  EXPECT_EQ(errorOf("(sq \"a\")"), E_VALUE_EXPECTED);
  EXPECT_TRUE(walked("sq"));
}

// A loop's first assignment makes its variable as the evaluator would, and
// is refused where the context takes no new members.
TEST_F(EvalTest, LoopVariablesAreMadeWhereNamesMayGo) {
  EXPECT_EQ(evalToString("(c_for ((setq nv 0) (< nv 20) (setq nv (+ nv 1))) nv)"), "19");
  evalToString("(preventExtensions GLOBAL)");
  EXPECT_EQ(errorOf("(c_for ((setq nw 0) (< nw 20) (setq nw (+ nw 1))) nw)"), E_NOT_EXTENSIBLE);
  gGlobal->flags |= SF_SUB_EXT;
}

}  // namespace
