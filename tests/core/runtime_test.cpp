// resetRuntime: what a program changes is back to the start-up state after a
// reset, and repeated resets hold no memory.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/symbol.h"
#include "front/language.h"
#include "net/iohandle.h"
#include "print/printer.h"
#include "test_support.h"

using namespace orv;

namespace {

std::string run(const char* src) {
  try {
    return evalToString(src);
  } catch (const EvalJump& j) {
    resetToTopLevel();
    return "!" + std::to_string(j.code);
  }
}

// A program that touches globals, built-in contexts, start-up values,
// attributes, settings and the language and printer state.
const char* const kMessUp =
    "(setq ResetUser 1 ResetFn (fn (x) (+ x 1)))"
    "(define (ResetAdder n) (fn (x) (+ x n)))"
    "(setq ResetClosure (ResetAdder 5))"
    "(setq ResetObj (object \"a\" 1 \"b\" (list 1 2)))"
    "(context 'ResetCtx) (setq ResetCtx:inner 2) (context MAIN)"
    "(setq Object.prototype.resetExtra 7)"
    "(setq $3 \"kept?\") (freeze (quote Struct))"
    "(expire 'ResetUser 100)"
    "(setvar \"LAMBDASHOW\" 1 \"BIGINT\" 1)"
    "(seed 99) (errorEvent (fn (n) n)) (readerEvent (fn (f) f))"
    "(setLocale \"C.UTF-8\") true";

TEST(RuntimeReset, ProgramChangesDoNotOutliveAReset) {
  initRuntime();
  ASSERT_TRUE(resetRuntime());
  std::string randomAtStart = run("(rand 1000 3)");
  std::string localeAtStart = run("(setLocale)");
  ASSERT_TRUE(resetRuntime());

  ASSERT_EQ(run(kMessUp), "true");
  gLang.input = LANG_PYTHON;
  gLang.output = LANG_RUBY;
  gPrinter.lineWidth = 5;
  FILE* f = fopen("/dev/null", "r");
  ASSERT_NE(f, nullptr);
  ioHandleAdd(fileno(f), 0, f);

  std::string lost;
  EXPECT_TRUE(resetRuntime(&lost)) << lost;
  EXPECT_EQ(lost, "");
  for (const char* name : {"ResetUser", "ResetFn", "ResetAdder", "ResetClosure", "ResetObj", "ResetCtx"})
    EXPECT_EQ(findSymbol(name, gGlobal), nullptr) << name;
  EXPECT_EQ(run("Object.prototype.resetExtra"), "nil");
  EXPECT_EQ(run("(list $3 (frozen? (quote Struct)))"), "(nil nil)");
  EXPECT_EQ(gSettings.lambdaShow, 0);
  EXPECT_EQ(gSettings.bigint, 0);
  EXPECT_EQ(gLang.input, LANG_LISP);
  EXPECT_EQ(gLang.output, LANG_LISP);
  EXPECT_EQ(gPrinter.lineWidth, 80);
  EXPECT_EQ(ioHandleFirst(), nullptr);
  EXPECT_EQ(gContext, gGlobal);
  EXPECT_EQ(run("(rand 1000 3)"), randomAtStart);
  EXPECT_EQ(run("(list (errorEvent) (readerEvent))"), "(nil nil)");
  EXPECT_EQ(run("(setLocale)"), localeAtStart);
  // Built-ins still run, and names once taken are free again.
  EXPECT_EQ(run("(setq ResetUser (+ 1 2))"), "3");
}

TEST(RuntimeReset, RepeatedResetsHoldNoMemory) {
  initRuntime();
  ASSERT_TRUE(resetRuntime());
  size_t cells = gCellsInUse, symbols = gSymbolsInUse;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(run(kMessUp), "true");
    ASSERT_TRUE(resetRuntime());
    EXPECT_EQ(gCellsInUse, cells) << i;
    EXPECT_EQ(gSymbolsInUse, symbols) << i;
  }
}

// An error left half way (stacks, context, catch depth) is cleared as well.
TEST(RuntimeReset, AnUnfinishedErrorIsCleared) {
  initRuntime();
  EXPECT_EQ(raisedCode([] { evalToString("(context 'ResetHalf) (setq x 1) (no-such-function-here 1)"); }), E_INVALID_FUNCTION);
  ASSERT_TRUE(resetRuntime());
  EXPECT_EQ(gContext, gGlobal);
  EXPECT_EQ(findSymbol("ResetHalf", gGlobal), nullptr);
  EXPECT_EQ(run("(+ 1 2)"), "3");
}


// Run in one process, whichever of these two runs second sees what the first
// left unless every test starts from the start-up state.
TEST(RuntimeReset, EachTestStartsFreshFirst) {
  EXPECT_EQ(findSymbol("IsolationMark", gGlobal), nullptr);
  EXPECT_EQ(gSettings.err, 1);
  EXPECT_EQ(run("(setq IsolationMark 1) (setvar \"ERR\" 0)"), "true");
}

TEST(RuntimeReset, EachTestStartsFreshSecond) {
  EXPECT_EQ(findSymbol("IsolationMark", gGlobal), nullptr);
  EXPECT_EQ(gSettings.err, 1);
  EXPECT_EQ(run("(setq IsolationMark 1) (setvar \"ERR\" 0)"), "true");
}

}  // namespace
