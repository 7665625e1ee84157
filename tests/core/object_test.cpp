// Object model internals: prototype links, literal filling and building at
// depth, accessor lookup, `this` across calls and errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/eval.h"
#include "core/object.h"
#include "core/runtime.h"
#include "core/symbol.h"
#include "test_support.h"

using namespace orv;

namespace {

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { initRuntime(); }
  void TearDown() override { resetToTopLevel(); }

  // The printed last value, or "!n" for error n.
  static std::string run(const char* src) {
    try {
      return evalToString(src);
    } catch (const EvalJump& j) {
      resetToTopLevel();
      return "!" + std::to_string(j.code);
    }
  }

  static int errorOf(void (*fn)()) { return raisedCode(fn, true); }
};

// Lowers the stack guard so that a few thousand nested frames reach it.
class ShallowStack {
 public:
  ShallowStack() : saved_(gStackLimit) {
    volatile char probe = 0;
    uintptr_t here = reinterpret_cast<uintptr_t>(&probe);
    gStackLimit = reinterpret_cast<const char*>(here - 256 * 1024);
  }
  ~ShallowStack() { gStackLimit = saved_; }

 private:
  const char* saved_;
};

TEST_F(ObjectTest, PrototypeLinksRefuseCycles) {
  Symbol* a = makeSymbol("CycA", gGlobal);
  Symbol* b = makeSymbol("CycB", gGlobal);
  Symbol* c = makeSymbol("CycC", gGlobal);
  setPrototypeLink(b, a);
  setPrototypeLink(c, b);
  EXPECT_TRUE(prototypeLinkWouldCycle(a, c));
  EXPECT_TRUE(prototypeLinkWouldCycle(a, a));
  EXPECT_FALSE(prototypeLinkWouldCycle(c, a));
  EXPECT_EQ(errorOf([] { setPrototypeLink(findSymbol("CycA", gGlobal), findSymbol("CycC", gGlobal)); }),
            E_INVALID_PARAMETER);
  EXPECT_EQ(a->prototype, gObject);
  // MAIN is GLOBAL in every walk.
  EXPECT_TRUE(prototypeLinkWouldCycle(gMain, gGlobal));
  EXPECT_EQ(run("(super 'MAIN 'GLOBAL)"), "!64");
  EXPECT_EQ(run("(proto 'CycC)"), "(\"CycB\" \"CycA\" \"Object\")");
}

TEST_F(ObjectTest, WalksEndAtADeletedPrototype) {
  EXPECT_EQ(run("(setq StaleBase.v 1) (setq stale.w 2) (super 'stale 'StaleBase)"), "true");
  Symbol* base = findSymbol("StaleBase", gGlobal);
  ASSERT_NE(base, nullptr);
  forceDeleteSymbol(base);
  EXPECT_EQ(run("(proto 'stale)"), "()");
  EXPECT_EQ(run("(instanceof stale Object)"), "nil");
  EXPECT_EQ(run("stale.nothing"), "nil");
}

TEST_F(ObjectTest, DeepLiteralsRaiseInsteadOfOverflowing) {
  // {:n {:n {:n ...}}} 100000 levels deep.
  OwnedCell lit(newList(T_OBJECT));
  Cell* cur = lit.get();
  for (int i = 0; i < 100000; ++i) {
    Cell* inner = newList(T_OBJECT);
    appendPair(cur, "n", inner);
    cur = inner;
  }
  Symbol* target = makeSymbol("deepTarget", gGlobal);
  int code = 0;
  {
    ShallowStack guard;
    try {
      fillObject(target, lit.get());
    } catch (const EvalJump& j) {
      code = j.code;
    }
  }
  resetToTopLevel();
  EXPECT_EQ(code, E_STACK_OVERFLOW);

  // Contexts as deep (the fill's, carried on to 100000 levels): building a
  // literal back stops too.
  Symbol* deepest = target;
  int depth = 0;
  while (Symbol* n = findSymbol("n", deepest)) {
    deepest = n;
    ++depth;
  }
  for (; depth < 100000; ++depth) deepest = makeSymbol("n", deepest);
  code = 0;
  {
    ShallowStack guard;
    try {
      Cell* back = contextToLiteral(target);
      deleteCell(back);
    } catch (const EvalJump& j) {
      code = j.code;
    }
  }
  resetToTopLevel();
  EXPECT_EQ(code, E_STACK_OVERFLOW);
  EXPECT_EQ(run("(list (keys 'deepTarget.n.n) (+ 1 2))"), "((\"n\") 3)");
}

TEST_F(ObjectTest, AccessorLookupSkipsEmptyAndRefusesNonFunctions) {
  run("(setq AccHost.prototype._get_ nil)"
      "(setq AccHost.prototype.get_k (fn () 'specific))"
      "(setq accObj (object \"_proto_\" 'AccHost))");
  Symbol* owner = findSymbol("accObj", gGlobal);
  ASSERT_NE(owner, nullptr);
  Symbol* k = makeSymbol("k", owner);
  Accessor a{};
  ASSERT_TRUE(findAccessor(k, owner, "get", &a));
  EXPECT_FALSE(a.generic);
  EXPECT_EQ(symbolName(a.symbol), "get_k");
  EXPECT_EQ(run("accObj.k"), "specific");
  // A non-function accessor means no accessor at all, even further up.
  run("(setq AccHost.prototype.get_k 5) (setq AccTop.prototype.get_k (fn () 'top)) (super 'AccHost 'AccTop)");
  EXPECT_FALSE(findAccessor(k, owner, "get", &a));
  EXPECT_EQ(run("accObj.k"), "nil");
  // GLOBAL members never have accessors.
  Symbol* g = makeSymbol("accGlobal", gGlobal);
  EXPECT_FALSE(findAccessor(g, gGlobal, "get", &a));
}

TEST_F(ObjectTest, ThisComesBackAfterCallsAndErrors) {
  run("(define (ThisHost.prototype.who) this.name)"
      "(define (ThisHost.prototype.fail) (throwError \"x\"))"
      "(setq th (object \"_proto_\" 'ThisHost \"name\" \"th\"))");
  EXPECT_EQ(run("(th.who)"), "\"th\"");
  EXPECT_EQ(gThis, gGlobal);
  EXPECT_EQ(run("th.name"), "\"th\"");
  EXPECT_EQ(gThis, gGlobal);
  EXPECT_EQ(run("(catch (th.fail) 'msg)"), "nil");
  EXPECT_EQ(gThis, gGlobal);
  EXPECT_EQ(run("(class ThisBad () (define (initialize) (throwError \"no\"))) (catch (new ThisBad) 'msg)"), "nil");
  EXPECT_EQ(gThis, gGlobal);
  EXPECT_EQ(findSymbol(".this", gGlobal), nullptr);
}

TEST_F(ObjectTest, ClassScopeOutlivesItsMethods) {
  // Methods defined in a class body capture the class as their scope; calls
  // and deleted methods must never free the class context.
  EXPECT_EQ(run("(class Keep () (define (initialize v) (setq this.v v)) (var helper (fn (x) (* x 2))))"
                "(dotimes (i 50) (new Keep i))"
                "(setq Keep.helper nil)"
                "(new Keep 3)"),
            "{:v 3}");
  Symbol* keep = findSymbol("Keep", gGlobal);
  ASSERT_NE(keep, nullptr);
  EXPECT_FALSE(keep->flags & SF_FREE);
  EXPECT_EQ(run("(keys 'Keep)"), "(\"helper\" \"initialize\")");
}

}  // namespace
