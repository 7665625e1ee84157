/*
 * Exercises the cell layer directly: narrowing numbers to 32 and 64 bits, strings with zero bytes,
 * the temporary result stack, the shared nil and true cells, deep copies, sorted lists and the
 * cell limit. Each test starts from initRuntime and ends at resetToTopLevel. Most tests compare
 * gCellsInUse before and after, which shows that each cell they made was freed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/symbol.h"

using namespace orv;

namespace {

class CellTest : public ::testing::Test {
 protected:
  void SetUp() override { initRuntime(); }
  void TearDown() override { resetToTopLevel(); }
};

TEST_F(CellTest, NumberConversions) {
  struct Case {
    Cell* value;
    int32_t as32;
    int64_t as64;
  };
  // Expected conversions, taken from the table: floats truncate toward zero, so -2.9 gives -2. NaN
  // gives 0. Floats beyond the 64-bit range clamp to INT64_MAX or INT64_MIN. For 32 bits,
  // 3000000000 keeps its unsigned bit pattern, 5000000000 and 1e30 give the all-ones pattern, and
  // large negatives give INT32_MIN.
  Case cases[] = {
      {newInteger64(5000000000LL), int32_t(0xFFFFFFFFu), 5000000000LL},
      {newInteger64(-5000000000LL), INT32_MIN, -5000000000LL},
      {newInteger64(3000000000LL), int32_t(3000000000u), 3000000000LL},
      {newFloat(NAN), 0, 0},
      {newFloat(-2.9), -2, -2},
      {newFloat(1e30), int32_t(0xFFFFFFFFu), INT64_MAX},
      {newFloat(-1e30), INT32_MIN, INT64_MIN},
      {newInteger(-7), -7, -7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toInt32(c.value), c.as32);
    EXPECT_EQ(toInt64(c.value), c.as64);
    deleteCell(c.value);
  }
}

TEST_F(CellTest, StringKeepsZeroBytes) {
  Cell* s = newStringN("a\0b", 3);
  EXPECT_EQ(stringLength(s), 3u);
  Cell* c = duplicateCell(s);
  EXPECT_EQ(stringView(c), std::string_view("a\0b", 3));
  deleteCell(s);
  deleteCell(c);
}

// Copying the newest temporary takes it off the result stack and returns the same cell, so
// gResultTop drops by one. Once b is off the stack, copyCell makes a new cell, and both are then
// owned here and deleted.
TEST_F(CellTest, CopyMovesNewestTemporary) {
  size_t mark = gResultTop;
  Cell* a = newInteger(1);
  Cell* b = newInteger(2);
  pushResult(a);
  pushResult(b);
  Cell* moved = copyCell(b);
  EXPECT_EQ(moved, b);
  EXPECT_EQ(gResultTop, mark + 1);
  Cell* copied = copyCell(b);  // no longer on the stack: a real copy
  EXPECT_NE(copied, b);
  deleteCell(moved);
  deleteCell(copied);
  cleanupResults(mark);
}

// A copy of gNil is a separate nil cell. Deleting gNil or gTrue leaves them intact and changes no
// count.
TEST_F(CellTest, UniqueNilAndTrueAreNeverFreed) {
  size_t before = gCellsInUse;
  Cell* n = copyCell(gNil);
  EXPECT_EQ(n->type, T_NIL);
  EXPECT_NE(n, gNil);
  deleteCell(n);
  deleteCell(gNil);
  deleteCell(gTrue);
  EXPECT_EQ(gNil->type, T_NIL);
  EXPECT_EQ(gTrue->type, T_TRUE);
  EXPECT_EQ(gCellsInUse, before);
}

// The copy has six elements, and its aux.last points at the copied vector, so the tail pointer is
// carried over as well. After both lists are deleted, the count returns to its starting value.
TEST_F(CellTest, DeepCopyAndDeleteBalance) {
  size_t before = gCellsInUse;
  Cell* l = newList();
  for (int i = 0; i < 5; ++i) appendCell(l, newInteger(i));
  Cell* inner = newList(T_VECTOR);
  appendCell(inner, newString("x"));
  appendCell(l, inner);
  Cell* c = duplicateCell(l);
  EXPECT_EQ(listLength(c->contents.first), 6u);
  EXPECT_EQ(c->aux.last->type, T_VECTOR);
  deleteCell(l);
  deleteCell(c);
  EXPECT_EQ(gCellsInUse, before);
}

// Equal keys are both kept: 2 is inserted twice. skipDelete unlinks one match and returns it for
// the caller to free, or returns nullptr when there is no match. After one 2 is removed,
// skipSearch still finds the other.
TEST_F(CellTest, SortedListOrderAndDeletion) {
  Cell* sl = newSortedList();
  for (int v : {3, 1, 2, 2}) skipInsert(sl, newInteger(v));
  std::vector<int64_t> seen;
  for (Cell* e = sl->contents.first; e != gNil; e = e->next) seen.push_back(e->contents.i);
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 2, 3}));
  Cell* two = newInteger(2);
  Cell* removed = skipDelete(sl, two);
  ASSERT_NE(removed, nullptr);
  deleteCell(removed);
  seen.clear();
  for (Cell* e = sl->contents.first; e != gNil; e = e->next) seen.push_back(e->contents.i);
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
  Cell* nine = newInteger(9);
  EXPECT_EQ(skipDelete(sl, nine), nullptr);
  EXPECT_NE(skipSearch(sl, two), nullptr);
  Cell* copy = duplicateCell(sl);
  EXPECT_EQ(listLength(copy->contents.first), 3u);
  deleteCell(copy);
  deleteCell(nine);
  deleteCell(two);
  deleteCell(sl);
}

TEST_F(CellTest, SortedListManyElementsStaySorted) {
  Cell* sl = newSortedList();
  // The values arrive out of order, so insertion is exercised at every position in the list and
  // not only at the tail.
  for (int i = 0; i < 2000; ++i) skipInsert(sl, newInteger((i * 7919) % 2003));
  int64_t prev = -1;
  size_t n = 0;
  for (Cell* e = sl->contents.first; e != gNil; e = e->next, ++n) {
    EXPECT_LE(prev, e->contents.i);
    prev = e->contents.i;
  }
  EXPECT_EQ(n, 2000u);
  deleteCell(sl);
}

TEST_F(CellTest, CellLimitRaisesNotEnoughMemory) {
  size_t saved = gCellLimit;
  // With the limit set to the current count, the next allocation raises. The limit is restored
  // before the cells are deleted so that later tests run under the usual limit.
  gCellLimit = gCellsInUse;
  int code = 0;
  std::vector<Cell*> made;
  try {
    for (int i = 0; i < 100000; ++i) made.push_back(newInteger(i));
  } catch (const EvalJump& j) {
    code = j.code;
  }
  gCellLimit = saved;
  for (Cell* c : made) deleteCell(c);
  EXPECT_EQ(code, E_NOT_ENOUGH_MEMORY);
}

}  // namespace
