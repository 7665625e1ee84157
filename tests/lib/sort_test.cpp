// sort without a function: the relinking merge against a stable reference
// order on mixed values, written out as a rule here, and a comparison that runs out of stack leaves every element
// in the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/symbol.h"
#include "core/cell.h"

using namespace orv;

namespace {

class SortTest : public ::testing::Test {
 protected:
  void SetUp() override { initRuntime(); }
  void TearDown() override { resetToTopLevel(); }

  static std::string run(const std::string& src) {
    try {
      return evalToString(src);
    } catch (const EvalJump& j) {
      resetToTopLevel();
      return "!" + std::to_string(j.code);
    }
  }
};

// The value ordering for the values below, written out: numbers by value
// (an integer and the float of the same value are equal), then strings
// byte by byte, then lists element by element.
struct SortKey {
  int rank;          // 0 number, 1 string, 2 list
  int number;        // numbers; a list's first element
  std::string text;  // strings
  int second;        // a list's second element
};

bool keyBefore(const SortKey& a, const SortKey& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  if (a.rank == 1) return a.text < b.text;
  if (a.number != b.number) return a.number < b.number;
  return a.rank == 2 && a.second < b.second;
}

// Mixed numbers and strings with many equal keys: the result is the stable
// order the rule above gives.
TEST_F(SortTest, MixedValuesSortStably) {
  std::mt19937 rng(5);
  for (size_t n : {1u, 2u, 3u, 7u, 64u, 65u, 1000u, 4099u}) {
    std::vector<std::string> items;
    std::vector<SortKey> keys;
    for (size_t i = 0; i < n; ++i) {
      int k = static_cast<int>(rng() % 40);
      switch (rng() % 4) {
        case 0: items.push_back(std::to_string(k)); keys.push_back({0, k, "", 0}); break;
        case 1: items.push_back(std::to_string(k) + ".0"); keys.push_back({0, k, "", 0}); break;
        case 2: items.push_back("\"s" + std::to_string(k) + "\""); keys.push_back({1, 0, "s" + std::to_string(k), 0}); break;
        default:
          items.push_back("(" + std::to_string(k % 3) + " " + std::to_string(i) + ")");
          keys.push_back({2, k % 3, "", static_cast<int>(i)});
          break;
      }
    }
    std::string src = "(setq SortMixed '(";
    for (const std::string& s : items) src += s + " ";
    src += "))";
    run(src);
    Symbol* sym = findSymbol("SortMixed", gMain);
    ASSERT_NE(sym, nullptr);
    std::vector<Cell*> cells;
    for (Cell* e = sym->value->contents.first; e != gNil; e = e->next) cells.push_back(e);
    ASSERT_EQ(cells.size(), n);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keyBefore(keys[a], keys[b]); });
    std::vector<Cell*> expected;
    for (size_t i : order) expected.push_back(cells[i]);
    ASSERT_EQ(run("(length (sort SortMixed))"), std::to_string(n));
    std::vector<Cell*> sorted;
    for (Cell* e = sym->value->contents.first; e != gNil; e = e->next) sorted.push_back(e);
    EXPECT_EQ(sorted, expected) << n;
    // The last element is known to appends.
    EXPECT_EQ(run("(push 'end SortMixed -1) (SortMixed -1)"), "end");
    EXPECT_EQ(run("(length SortMixed)"), std::to_string(n + 1));
  }
}

// Two deeply nested lists compared under a shallow stack guard raise error 3;
// the list keeps all its elements.
TEST_F(SortTest, ComparisonErrorKeepsEveryElement) {
  auto nested = [](int depth, int64_t leaf) {
    Cell* c = newInteger64(leaf);
    for (int i = 0; i < depth; ++i) c = newCellWith(T_LIST, c);
    return c;
  };
  Cell* list = newList();
  for (int i = 0; i < 10; ++i) appendCell(list, newInteger64(10 - i));
  appendCell(list, nested(20000, 1));
  appendCell(list, newString("x"));
  appendCell(list, nested(20000, 2));
  Symbol* sym = makeSymbol("SortDeep", gMain);
  setSymbolValue(sym, list);
  const char* saved = gStackLimit;
  volatile char probe = 0;
  gStackLimit = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(&probe) - 256 * 1024);
  ++gCatchDepth;  // no report printed
  std::string r = run("(sort SortDeep)");
  --gCatchDepth;
  gStackLimit = saved;
  EXPECT_EQ(r, "!3");
  size_t count = 0;
  for (Cell* e = sym->value->contents.first; e != gNil; e = e->next) ++count;
  EXPECT_EQ(count, 13u);
  EXPECT_EQ(run("(push 'end SortDeep -1) (length SortDeep)"), "14");
  EXPECT_EQ(run("(SortDeep -1)"), "end");
  EXPECT_EQ(run("(setq SortDeep nil)"), "nil");
}

}  // namespace
