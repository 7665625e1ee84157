// Matching, unification and substitution over hostile nesting, and the
// matcher's interface for the list built-ins.
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/symbol.h"
#include "lib/match.h"
#include "print/printer.h"

using namespace orv;

namespace {

class MatchTest : public ::testing::Test {
 protected:
  void SetUp() override { initRuntime(); }
  void TearDown() override { resetToTopLevel(); }

  // Evaluates the text and returns the error code carried by the EvalJump it throws, or 0 when
  // evaluation finishes. The evaluator state is saved before and restored only on the error path,
  // and gCatchDepth stays raised for the whole evaluation and drops once it ends either way.
  int errorOf(const std::string& text) {
    EvalState st;
    st.save();
    ++gCatchDepth;
    int code = 0;
    try {
      evalToString(text);
    } catch (const EvalJump& j) {
      st.restore();
      code = j.code;
    }
    --gCatchDepth;
    return code;
  }
};

// (((... (leaf) ...))) nested depth times.
Cell* nested(int depth, Cell* leaf) {
  // Each pass wraps the term built so far in a one-element list, so depth 2 with leaf X gives
  // ((X)) and depth 0 returns the leaf itself.
  Cell* c = leaf;
  for (int i = 0; i < depth; ++i) {
    Cell* outer = newList();
    appendCell(outer, c);
    c = outer;
  }
  return c;
}

TEST_F(MatchTest, HostileNestingRaisesAnError) {
  // The terms are 100 levels past MATCH_MAX_DEPTH, so every walker that counts its depth must give
  // up with E_NESTING_TOO_DEEP.
  int depth = MATCH_MAX_DEPTH + 100;
  setSymbolValue(makeSymbol("deepA", gGlobal), nested(depth, newSymbolCell(makeSymbol("X", gGlobal))));
  setSymbolValue(makeSymbol("deepB", gGlobal), nested(depth, newInteger(1)));
  setSymbolValue(makeSymbol("deepP", gGlobal), nested(depth, newSymbolCell(makeSymbol("?", gGlobal))));
  // The cell count taken here is checked after the failed walks and a reset: the aborted walks may
  // leave at most 8 cells in use, so their partial results must be released.
  size_t cells = gCellsInUse;
  // Unification walks nested terms without recursion; the occurs check does recurse.
  EXPECT_EQ(evalToString("(unify deepA deepB)"), "((X 1))");
  EXPECT_EQ(errorOf("(unify 'X deepA)"), E_NESTING_TOO_DEEP);  // occurs check
  EXPECT_EQ(errorOf("(match deepP deepB)"), E_NESTING_TOO_DEEP);
  EXPECT_EQ(errorOf("(setq X 2) (expand deepA 'X)"), E_NESTING_TOO_DEEP);
  EXPECT_EQ(errorOf("(expand deepA)"), E_NESTING_TOO_DEEP);
  resetToTopLevel();
  EXPECT_LE(gCellsInUse, cells + 8);
  // Moderate nesting works.
  setSymbolValue(makeSymbol("midA", gGlobal), nested(500, newSymbolCell(makeSymbol("X", gGlobal))));
  setSymbolValue(makeSymbol("midB", gGlobal), nested(500, newInteger(1)));
  EXPECT_EQ(evalToString("(unify midA midB)"), "((X 1))");
}

TEST_F(MatchTest, PatternInterface) {
  // In pat, * takes a run of elements and ? takes one. subj matches with * taking (1 2) and ?
  // taking b. other fails because * takes nothing and (b d) does not fit (? c), since d is not c.
  evalToString("(setq pat '(a * (? c)) subj '(a 1 2 (b c)) other '(a (b d)))");
  Cell* pat = findSymbol("pat", gGlobal)->value;
  Cell* subj = findSymbol("subj", gGlobal)->value;
  Cell* other = findSymbol("other", gGlobal)->value;
  EXPECT_TRUE(matchPattern(pat, subj));
  EXPECT_FALSE(matchPattern(pat, other));
  // out already holds 0, so the checks show that matchPattern appends its captures after existing
  // elements and that a failed match appends nothing.
  OwnedCell out(newList());
  appendCell(out.get(), newInteger(0));
  EXPECT_FALSE(matchPattern(pat, other, out.get()));
  EXPECT_EQ(cellToString(out.get()), "(0)");  // nothing left behind by a failed match
  EXPECT_TRUE(matchPattern(pat, subj, out.get()));
  EXPECT_EQ(cellToString(out.get()), "(0 (1 2) b)");
}

// Many stars backtrack without leaving captures of failed attempts behind.
TEST_F(MatchTest, BacktrackingKeepsCapturesConsistent) {
  // Trace: the first * takes (x) before a, the second takes (y a) before the b that lets the rest
  // fit, and the third takes (z b) before c. With the extra true argument the literal elements a,
  // b and c are listed between the captures.
  EXPECT_EQ(evalToString("(match '(* a * b * c) '(x a y a b z b c))"), "((x) (y a) (z b))");
  EXPECT_EQ(evalToString("(match '(* a * b * c) '(x a y a b z b c) true)"), "((x) a (y a) b (z b) c)");
  size_t cells = gCellsInUse;
  // Five stars and a final z against a list without z make every split fail. The cell bound shows
  // that the backtracking attempts leave almost nothing behind.
  EXPECT_EQ(evalToString("(match '(* * * * * z) '(a b c d e f g h i j k l))"), "nil");
  EXPECT_LE(gCellsInUse, cells + 4);
}

TEST_F(MatchTest, UnifyLeavesNothingBehind) {
  // The 50 rounds include a unification with an existing binding list and one that fails the
  // occurs check (X against (g X)). The results are thrown away, so only the cell count after
  // reset can show leftovers.
  size_t cells = gCellsInUse;
  for (int i = 0; i < 50; ++i) {
    evalToString("(unify '(f X (g Y Z) W) '(f (h W) (g 1 2) 3))");
    evalToString("(unify '(f X X) '(f (a Y) (a (b))) '((Y (b))))");
    evalToString("(unify '(f X) '(f (g X)))");
  }
  // W is bound to 3 and X to (h W), which is reported with W already replaced, giving (h 3).
  EXPECT_EQ(evalToString("(unify '(f X (g Y Z) W) '(f (h W) (g 1 2) 3))"), "((X (h 3)) (Y 1) (Z 2) (W 3))");
  resetToTopLevel();
  EXPECT_LE(gCellsInUse, cells + 8);
}

}  // namespace
