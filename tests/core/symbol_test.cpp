/*
 * Checks the symbol table against its rules. Dotted names build nested contexts, members list in
 * byte order, and lookup survives heavy churn. Deletion and write guards refuse what they must, a
 * symbol cell that points to a deleted symbol reads as nil, and a scope context lives on while a
 * lambda that captured it does. Each test starts from initRuntime and ends by resetting to top
 * level.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/symbol.h"

using namespace orv;

namespace {

class SymbolTest : public ::testing::Test {
 protected:
  void SetUp() override { initRuntime(); }
  void TearDown() override { resetToTopLevel(); }
};

TEST_F(SymbolTest, QualifiedNamesCreateNestedContexts) {
  Symbol* c = lookupOrCreate("qa.qb.qc", gGlobal);
  Symbol* a = findSymbol("qa", gGlobal);
  ASSERT_NE(a, nullptr);
  Symbol* b = findSymbol("qb", a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(findSymbol("qc", b), c);
  EXPECT_EQ(qualifiedName(c), "qa.qb.qc");
  // An empty segment between dots is skipped, so qa..qb finds the same qb.
  EXPECT_EQ(lookupOrCreate("qa..qb", gGlobal), b);
  // GLOBAL and MAIN prefixes both name members of gGlobal.
  EXPECT_EQ(lookupOrCreate("GLOBAL.qx", gGlobal), lookupOrCreate("MAIN.qx", gGlobal));
  EXPECT_EQ(lookupOrCreate("GLOBAL.qx", gGlobal), findSymbol("qx", gGlobal));
}

TEST_F(SymbolTest, MembersListInByteOrder) {
  Symbol* ctx = makeSymbol("Ordered", gGlobal);
  for (const char* n : {"b", "a", "B", "aa", "_"}) setSymbolValue(makeSymbol(n, ctx), newInteger(1));
  std::vector<std::string> names;
  for (Symbol* s : sortedMembers(ctx)) names.emplace_back(symbolName(s));
  // Plain byte order: B (0x42) comes before _ (0x5F), which comes before the lowercase letters,
  // and a comes before aa.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "_", "a", "aa", "b"}));
}

TEST_F(SymbolTest, LookupAfterManyInsertsAndDeletes) {
  Symbol* ctx = makeSymbol("Churn", gGlobal);
  // 20000 inserts followed by deleting every even key exercise lookup after many removals in one
  // context.
  for (int i = 0; i < 20000; ++i) makeSymbol("k" + std::to_string(i), ctx);
  for (int i = 0; i < 20000; i += 2) EXPECT_TRUE(deleteSymbol(findSymbol("k" + std::to_string(i), ctx)));
  for (int i = 0; i < 20000; ++i) {
    Symbol* s = findSymbol("k" + std::to_string(i), ctx);
    EXPECT_EQ(s != nullptr, i % 2 == 1) << i;
  }
  EXPECT_TRUE(clearContext(ctx));
  EXPECT_EQ(ctx->members, nullptr);
}

TEST_F(SymbolTest, DeletionRefusals) {
  Symbol* ctx = makeSymbol("Guarded", gGlobal);
  Symbol* keep = makeSymbol("keep", ctx);
  // Clearing SF_DEL makes keep undeletable, so clearContext removes go but reports failure.
  keep->flags &= ~SF_DEL;
  makeSymbol("go", ctx);
  EXPECT_FALSE(clearContext(ctx));
  EXPECT_EQ(findSymbol("go", ctx), nullptr);
  EXPECT_EQ(findSymbol("keep", ctx), keep);
  EXPECT_FALSE(deleteSymbol(ctx));  // still has a member
  EXPECT_FALSE(deleteSymbol(gGlobal));
  EXPECT_FALSE(deleteSymbol(findSymbol("nil", gGlobal)));
}

TEST_F(SymbolTest, StaleSymbolCellReadsAsNil) {
  Symbol* s = makeSymbol("shortLived", gGlobal);
  setSymbolValue(s, newInteger(5));
  Cell* ref = newSymbolCell(s);
  EXPECT_EQ(evaluate(ref)->contents.i, 5);
  ASSERT_TRUE(deleteSymbol(s));
  // The freed record may be reused here, and the old cell must still read as nil.
  makeSymbol("reuser", gGlobal);  // may take the freed record
  EXPECT_EQ(evaluate(ref), gNil);
  deleteCell(ref);
}

TEST_F(SymbolTest, WriteGuard) {
  Symbol* ctx = makeSymbol("Sealed", gGlobal);
  Symbol* m = makeSymbol("m", ctx);
  // Without SF_SUB_EXT on the context, writes to its members raise E_NOT_EXTENSIBLE.
  ctx->flags &= ~SF_SUB_EXT;
  int code = 0;
  try {
    checkWritable(m);
  } catch (const EvalJump& j) {
    code = j.code;
  }
  EXPECT_EQ(code, E_NOT_EXTENSIBLE);
  code = 0;
  try {
    checkWritable(gSymNil);
  } catch (const EvalJump& j) {
    code = j.code;
  }
  EXPECT_EQ(code, E_SYMBOL_PROTECTED);
  code = 0;
  try {
    checkWritable(gSymNil, true);
  } catch (const EvalJump& j) {
    code = j.code;
  }
  EXPECT_EQ(code, E_SYMBOL_EXPECTED);
}

TEST_F(SymbolTest, ScopeLivesWhileACapturingLambdaLives) {
  size_t symbolsBefore = gSymbolsInUse;
  Symbol* scope = newScopeContext(gGlobal, gNil);
  setSymbolValue(makeSymbol("local", scope), newInteger(3));
  Symbol* saved = gScope;
  // makeLambda captures gScope, so the scope is swapped in for the call and restored after it.
  gScope = scope;
  Cell* params = newList();
  Cell* lambda = makeLambda(T_LAMBDA, params);
  gScope = saved;
  EXPECT_EQ(lambda->scope, scope);
  releaseScope(scope);  // the call ends; the lambda still holds the scope
  EXPECT_EQ(findSymbol("local", scope)->value->contents.i, 3);
  deleteCell(lambda);
  // Deleting the lambda, the last holder, frees the scope and its member, which brings the symbol
  // count back.
  EXPECT_EQ(gSymbolsInUse, symbolsBefore);
}

}  // namespace
