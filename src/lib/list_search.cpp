// List built-ins that search, sort, count and compare: find, findAll, ref,
// refAll, setRef, setRefAll, replace, sort, count, the set operations and the
// higher-order built-ins.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/fast_call.h"
#include "core/forms.h"
#include "core/symbol.h"
#include "lib/lists.h"
#include "lib/strings.h"

namespace orv {

namespace {

// The longest index path searchRefs records; a match deeper than this raises E_NESTING_TOO_DEEP.
constexpr size_t MAX_REF_PATH = 256;

// The function argument: a function value, or a symbol naming one.
Cell* functionArg(Cell* arg, OwnedCell& hold) {
  // The function value is copied into hold, which the caller owns, so it stays valid while other
  // code runs.
  Cell* f;
  argFunction(arg, &f);
  hold.c = copyCell(f);
  return hold.c;
}

// An evaluated list argument copied into the caller's ownership.
Cell* ownedListArg(Cell* arg, OwnedCell& hold) {
  if (arg == gNil) raiseError(E_LIST_EXPECTED);  // a missing list operand is no list either
  Cell* v;
  argList(arg, &v);
  // The list is copied, so code run later cannot change or free the elements being read.
  hold.c = copyCell(v);
  return hold.c;
}

// An evaluated list argument read where it is, unless later arguments may
// run code: then it is copied into the caller's ownership (a temporary
// stays valid either way).
Cell* listArgInPlace(Cell* arg, OwnedCell& hold) {
  if (arg == gNil) raiseError(E_LIST_EXPECTED);  // a missing list operand is no list either
  Cell* v;
  argList(arg, &v);
  // Only a later argument that runs code could change v before it is used; without one, v is
  // returned as it is.
  bool laterCode = false;
  for (Cell* a = arg->next; a != gNil && !laterCode; a = a->next) laterCode = runsCode(a);
  if (!laterCode || isTemporary(v)) return v;
  hold.c = copyCell(v);
  return hold.c;
}

// The elements of a list argument, walked where they are while only calls
// that change nothing run on them (tryFastCall); before anything else runs
// the rest is copied, as if the whole list had been copied at the start.
class ListWalk {
 public:
  // A temporary list is owned from here on. Any other list is read where it lies until detach is
  // called.
  explicit ListWalk(Cell* arg) {
    if (arg == gNil) raiseError(E_LIST_EXPECTED);  // a missing list operand is no list either
    Cell* v;
    argList(arg, &v);
    if (isTemporary(v)) {
      hold_.c = copyCell(v);  // taken over
      cur_ = hold_.c->contents.first;
    } else {
      cur_ = v->contents.first;
      borrowed_ = true;
    }
  }
  Cell* current() const { return cur_; }
  void advance() { cur_ = cur_->next; }
  // Copies the elements from the current one to the end into an owned list and moves the cursor
  // there. Callers must read current() again afterwards. Once the list is owned, further calls do
  // nothing.
  void detach() {
    if (!borrowed_) return;
    OwnedCell rest(newList());
    for (Cell* e = cur_; e != gNil; e = e->next) appendCell(rest.get(), duplicateCell(e));
    hold_.c = rest.release();
    cur_ = hold_.c->contents.first;
    borrowed_ = false;
  }

 private:
  OwnedCell hold_;
  Cell* cur_;
  bool borrowed_ = false;
};

// The pointers point into the list and are valid only while its elements stay where they are.
std::vector<Cell*> cellsOf(Cell* list) {
  std::vector<Cell*> v;
  for (Cell* e = list->contents.first; e != gNil; e = e->next) v.push_back(e);
  return v;
}

// ---- sort

// Bottom-up merge sort; `takeLeft` decides each merge step.
template <class TakeLeft>
void mergeSort(std::vector<Cell*>& a, TakeLeft takeLeft) {
  // Each pass merges neighbouring blocks of `width` elements from a into tmp, then swaps the two
  // vectors; five elements take passes of width 1, 2 and 4. The left element is taken when
  // takeLeft(left, right) is true, otherwise the right one.
  size_t n = a.size();
  std::vector<Cell*> tmp(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      interruptPoint();
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = takeLeft(a[i], a[j]) ? a[i++] : a[j++];
      while (i < mid) tmp[k++] = a[i++];
      while (j < hi) tmp[k++] = a[j++];
    }
    // Every index of tmp was written during the pass, so after the swap a holds the whole merged
    // sequence.
    a.swap(tmp);
  }
}

// A sorted chain of cells, nil-terminated.
struct Run {
  Cell* head = nullptr;  // null: no run
  // The last cell of the chain, used to join chains without walking them.
  Cell* tail = nullptr;
};

// Stable merge: among equal elements those of `older` come first. When the
// comparison raises, every cell of both runs is left chained in *loose.
Run mergeRuns(Run older, Run newer, Cell** loose) {
  // link points at the slot that receives the next cell, so cells are relinked in place without
  // copying. Ties (compare <= 0) go to older, which keeps the merge stable.
  Cell* out = gNil;
  Cell** link = &out;
  Cell* a = older.head;
  Cell* b = newer.head;
  try {
    while (a != gNil && b != gNil) {
      if (compareValues(a, b) <= 0) {
        *link = a;
        link = &a->next;
        a = a->next;
      } else {
        *link = b;
        link = &b->next;
        b = b->next;
      }
    }
  } catch (...) {
    *link = a;
    if (a != gNil) older.tail->next = b;
    else *link = b;
    *loose = out;
    throw;
  }
  *link = a != gNil ? a : b;
  // The tail is older's when older still had cells left, otherwise newer's.
  return {out, a != gNil ? older.tail : newer.tail};
}

// Sorts a list by relinking its cells (bottom-up merge of runs of 2^k
// elements, no memory in proportion to the length). On an error from the
// comparison the cells stay in the list in some order.
void sortChain(Cell* list) {
  // pending[k] is either empty or holds a sorted run of 2^k elements, like the digits of a binary
  // counter; 64 slots cover any length below 2^64.
  Run pending[64];
  Cell* input = list->contents.first;
  Cell* loose = gNil;
  Run result;
  try {
    while (input != gNil) {
      // Each element starts as a run of one and is carried upward, merging with pending[0], then
      // pending[1], until it reaches an empty slot. After three elements, pending[0] holds the
      // third and pending[1] the first two.
      Run run{input, input};
      input = input->next;
      run.head->next = gNil;
      int k = 0;
      for (; pending[k].head; ++k) {
        Run older = pending[k];
        // The slot is emptied before its merge. If the merge throws, its cells are then only in
        // loose, and the handler cannot chain them twice.
        pending[k] = Run{};
        run = mergeRuns(older, run, &loose);
      }
      pending[k] = run;
    }
    // The remaining runs are merged from the smallest slot up. A higher slot holds earlier
    // elements, so it is passed as older to keep equal elements in list order.
    for (Run& r : pending) {
      if (!r.head) continue;
      Run older = r;
      r = Run{};
      if (!result.head) {
        result = older;
      } else {
        Run newer = result;
        // result is also cleared before its merge, for the same reason as the pending slots.
        result = Run{};
        result = mergeRuns(older, newer, &loose);
      }
    }
  } catch (...) {
    // Chain every cell back into the list.
    Cell* all = input;
    // The handler gathers loose, result, every pending run and the unread input into one chain, so
    // no cell leaves the list.
    auto prepend = [&all](Cell* chain) {
      if (chain == gNil || !chain) return;
      Cell* last = chain;
      while (last->next != gNil) last = last->next;
      last->next = all;
      all = chain;
    };
    prepend(loose);
    prepend(result.head);
    for (Run& r : pending) prepend(r.head);
    list->contents.first = all;
    // aux.last is found again by walking to the end of the rebuilt chain.
    list->aux.last = gNil;
    if (all != gNil) {
      Cell* last = all;
      while (last->next != gNil) last = last->next;
      list->aux.last = last;
    }
    listChanged(list);
    throw;
  }
  // An empty list gets gNil as both first and last.
  list->contents.first = result.head ? result.head : gNil;
  list->aux.last = result.head ? result.tail : gNil;
  listChanged(list);
}

template <class T, class Less>
void sortValuesInPlace(Cell* first, size_t n, Less less) {
  // The values are copied out, sorted, and written back in list order; the cells themselves never
  // move.
  std::vector<T> values;
  values.reserve(n);
  for (Cell* e = first; e != gNil; e = e->next) {
    if constexpr (std::is_same_v<T, double>) values.push_back(e->contents.f);
    else values.push_back(static_cast<T>(e->contents.i));
  }
  // Equal floats can still differ (0.0 and -0.0, NaNs): keep their order.
  if constexpr (std::is_same_v<T, double>) std::stable_sort(values.begin(), values.end(), less);
  else std::sort(values.begin(), values.end(), less);
  size_t k = 0;
  for (Cell* e = first; e != gNil; e = e->next) {
    if constexpr (std::is_same_v<T, double>) e->contents.f = values[k++];
    else e->contents.i = values[k++];
  }
}

// Numbers of one kind with nothing else attached differ only in their
// values, so the values are sorted and written back: the cells keep their
// places (and their memory order for later walks). False when the list is
// not of that kind.
bool sortPlainNumbers(Cell* list) {
  // The list is never empty here, because p_sort returns earlier for an empty one.
  Cell* first = list->contents.first;
  uint32_t type = first->type;
  if (type != T_INT && type != T_INT64 && type != T_FLOAT) return false;
  size_t n = 0;
  bool narrow = type != T_FLOAT;
  for (Cell* e = first; e != gNil; e = e->next, ++n) {
    // An element of another type, or one differing from the first in any of these fields, sends
    // the list to the general sort.
    if (e->type != type || e->flags != first->flags || e->index || e->scope != first->scope ||
        e->proto != first->proto || e->serial != first->serial || e->aux.last != first->aux.last)
      return false;
    // This stays true only while every value fits in 32 bits; a single 3000000000 makes the sort
    // use int64.
    narrow = narrow && e->contents.i == static_cast<int32_t>(e->contents.i);
  }
  // In the comparator, x == x is false for NaN, so NaN is never less than anything. y != y is true
  // for NaN, so every other value is less than NaN. (NaN 2.0 1.0) sorts to (1.0 2.0 NaN).
  if (type == T_FLOAT) {
    // The value order of floats: NaN above everything, equal to NaN.
    sortValuesInPlace<double>(first, n, [](double x, double y) { return x == x && (y != y || x < y); });
  } else if (narrow) {
    sortValuesInPlace<int32_t>(first, n, std::less<int32_t>());
  } else {
    sortValuesInPlace<int64_t>(first, n, std::less<int64_t>());
  }
  listChanged(list);
  return true;
}

// Sorts the list at the place and returns the place. Without a function, compareValues decides the
// order, and plain numbers are sorted by value where they lie. With a function, a merge sort of
// the element pointers calls it as the test.
Cell* p_sort(Cell* args) {
  Place p;
  evalPlace(args, p);
  Cell* list = p.cell;
  if (!isList(list)) argError(E_LIST_EXPECTED, args);
  OwnedCell fnHold;
  Cell* fn = nullptr;
  if (args->next != gNil) {
    fn = functionArg(args->next, fnHold);
    // Evaluating the function argument may have run code, so the place is checked again before it
    // is used.
    if (runsCode(args->next)) checkPlace(p, args);
  }
  // An empty list gives a new empty list rather than the place.
  if (list->contents.first == gNil) return newList();
  if (list->type == T_SORTEDLIST) return placeResult(p);  // already in comparator order
  if (!fn) {
    if (!sortPlainNumbers(list)) sortChain(list);
    return placeResult(p);
  }
  // The elements leave the list while the function runs, so nothing it does
  // can free them under the sort; they come back in their old order on errors.
  std::vector<Cell*> original = detachElements(list);
  // cells is sorted, while original keeps the old order for the error path.
  std::vector<Cell*> cells = original;
  // The cells are put back in the given order only when the place's owner is still alive and still
  // holds this list, and the list is still empty. Otherwise every cell is deleted and false is
  // returned.
  auto giveBack = [&](const std::vector<Cell*>& order) {
    bool alive = !p.owner || (isSymbolAlive(p.owner, p.generation) &&
                              (p.isSymbolValue ? p.owner->value == list : cellReachable(p.owner->value, list)));
    if (alive && list->contents.first == gNil) {
      attachElements(list, order);
      return true;
    }
    for (Cell* c : order) {
      c->next = gNil;
      deleteCell(c);
    }
    return false;
  };
  try {
    BorrowedCall call(fn, 2);
    TempMark mark;
    // mark.free after each call discards the call's result and temporaries, since only its truth
    // is used.
    mergeSort(cells, [&](Cell* l, Cell* r) {
      bool t = isTrueControl(call(l, r));
      mark.free();
      return t;
    });
  } catch (...) {
    // On an error the cells go back in their old order before the error propagates.
    giveBack(original);
    throw;
  }
  // If the list has gone or the function refilled it, the sorted cells are discarded and the call
  // raises E_LIST_REFERENCE_CHANGED.
  if (!giveBack(cells)) raiseError(E_LIST_REFERENCE_CHANGED, args);
  return placeResult(p);
}

// ---- sets and count

// Positions of a list's elements in stable comparator order.
std::vector<size_t> sortedOrder(const std::vector<Cell*>& cells) {
  // The indexes 0..n-1 are sorted by compareValues. stable_sort keeps equal elements in position
  // order, so the earliest element of each group comes first.
  std::vector<size_t> order(cells.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return compareValues(cells[a], cells[b]) < 0; });
  return order;
}

// For each element of a: whether an equal element exists in b (or how many).
std::vector<size_t> matchCounts(const std::vector<Cell*>& a, const std::vector<size_t>& oa,
                                const std::vector<Cell*>& b) {
  // Walks the sorted orders of a and b together. For each group of equal elements of a, j skips
  // the smaller b elements and k counts the equal ones, and the whole group gets that count. For a
  // = (2 1 2) and b = (2 2 3) the counts are (2 0 2).
  std::vector<size_t> ob = sortedOrder(b);
  std::vector<size_t> counts(a.size(), 0);
  size_t j = 0;
  size_t i = 0;
  while (i < oa.size()) {
    Cell* x = a[oa[i]];
    while (j < ob.size() && compareValues(b[ob[j]], x) < 0) ++j;
    size_t same = 0;
    size_t k = j;
    while (k < ob.size() && compareValues(b[ob[k]], x) == 0) {
      ++same;
      ++k;
    }
    // Every list-a element equal to x shares the count.
    size_t i2 = i;
    while (i2 < oa.size() && compareValues(a[oa[i2]], x) == 0) counts[oa[i2++]] = same;
    i = i2;
    // j jumps past the counted b elements, because the next group of a is larger.
    j = k;
  }
  return counts;
}

enum SetOp { SET_UNIQUE, SET_INTERSECT, SET_DIFFERENCE };

// Kinds of number a list holds: bit 0 machine integers, bit 1 floats, bit 2
// anything else, bit 3 integers beyond 2^53 (not exact as doubles).
int numberKinds(const std::vector<Cell*>& cells) {
  // Integers beyond this magnitude have no exact double.
  constexpr int64_t EXACT = int64_t(1) << 53;
  int kinds = 0;
  // A large integer sets 9, which is the integer bit plus bit 3. A bigint counts as anything else
  // (bit 2).
  for (const Cell* c : cells) {
    if (c->type == T_INT || c->type == T_INT64)
      kinds |= (c->contents.i > EXACT || c->contents.i < -EXACT) ? 9 : 1;
    else
      kinds |= c->type == T_FLOAT ? 2 : 4;
  }
  return kinds;
}

// The value order of numbers as keys: NaN above everything and equal to NaN.
template <class Key>
struct KeyLess {
  // x == x is false for NaN and y != y is true for NaN, so NaN sorts after everything and two NaNs
  // compare equal.
  bool operator()(Key x, Key y) const { return x == x && (y != y || x < y); }
};

template <class Key>
Key numberKey(const Cell* c) {
  // Called only with a Key type that holds every value of both lists exactly.
  if (c->type == T_FLOAT) return static_cast<Key>(c->contents.f);
  return static_cast<Key>(c->contents.i);
}

// setResult for plain numbers: sorted (key, position) pairs instead of cells.
// Key is exact for every value in the lists.
template <class Key>
std::vector<bool> keptNumbers(const std::vector<Cell*>& a, const std::vector<Cell*>* b, SetOp op, bool keep) {
  KeyLess<Key> less;
  size_t n = a.size();
  std::vector<std::pair<Key, size_t>> oa(n);
  for (size_t i = 0; i < n; ++i) oa[i] = {numberKey<Key>(a[i]), i};
  // Ties are broken by position, so within a group of equal keys the earliest element comes first.
  std::sort(oa.begin(), oa.end(), [less](const std::pair<Key, size_t>& x, const std::pair<Key, size_t>& y) {
    return less(x.first, y.first) || (!less(y.first, x.first) && x.second < y.second);
  });
  std::vector<Key> vb;
  if (b) {
    vb.reserve(b->size());
    for (const Cell* c : *b) vb.push_back(numberKey<Key>(c));
    std::sort(vb.begin(), vb.end(), less);
  }
  std::vector<bool> kept(n, false);
  size_t j = 0;
  // Each group [k, end) holds equal keys; end is the first position whose key is greater than x.
  for (size_t k = 0; k < n;) {
    Key x = oa[k].first;
    size_t end = k + 1;
    while (end < n && !less(x, oa[end].first)) ++end;
    // want is true for unique; for intersect it means b holds x, and for difference that b does
    // not. The difference of (3 1 3) and (1) without keep marks only position 0, giving (3).
    bool want = true;
    if (b) {
      while (j < vb.size() && less(vb[j], x)) ++j;
      bool found = j < vb.size() && !less(x, vb[j]);
      want = op == SET_INTERSECT ? found : !found;
    }
    // Among equal elements the earliest one stands for all, unless all are kept.
    if (want)
      for (size_t q = k; q < (keep ? end : k + 1); ++q) kept[oa[q].second] = true;
    k = end;
  }
  return kept;
}

// Which elements of a the set operation keeps, through number keys when the
// lists hold plain numbers only; false when they do not.
bool keptByNumbers(const std::vector<Cell*>& a, const std::vector<Cell*>* b, SetOp op, bool keep,
                   std::vector<bool>* kept) {
  // kinds covers both lists. Integers alone, large ones included, use int64 keys; floats together
  // with integers up to 2^53 use doubles. Empty lists (kinds 0), other values, and large integers
  // beside floats return false.
  int kinds = numberKinds(a) | (b ? numberKinds(*b) : 0);
  if ((kinds & ~8) == 1) *kept = keptNumbers<int64_t>(a, b, op, keep);
  else if (kinds == 2 || kinds == 3) *kept = keptNumbers<double>(a, b, op, keep);
  else return false;  // other values, or integers a double cannot hold beside floats
  return true;
}

// Returns a new list of copies of the kept elements of a, in their original order. When
// keptByNumbers does not apply, the general path works on the stable comparator order.
Cell* setResult(const std::vector<Cell*>& a, const std::vector<Cell*>* b, SetOp op, bool keep) {
  std::vector<bool> kept;
  if (keptByNumbers(a, b, op, keep, &kept)) {
    OwnedCell out(newList());
    for (size_t i = 0; i < a.size(); ++i)
      if (kept[i]) appendCell(out.get(), duplicateCell(a[i]));
    return out.release();
  }
  // oa lists the positions of a in comparator order, with equal elements next to each other and
  // the earliest of each group first.
  std::vector<size_t> oa = sortedOrder(a);
  std::vector<size_t> counts;
  if (b) counts = matchCounts(a, oa, *b);
  kept.assign(a.size(), false);
  Cell* lastKept = nullptr;
  for (size_t idx : oa) {
    // SET_UNIQUE wants every element. Intersect wants a count above zero, difference a count of
    // zero.
    bool want = op == SET_UNIQUE || (op == SET_INTERSECT ? counts[idx] > 0 : counts[idx] == 0);
    if (!want) continue;
    // Equal elements sit together in oa and share one count. Comparing with the last kept element
    // therefore keeps only the earliest of each group when keep is false.
    if (!keep && lastKept && compareValues(lastKept, a[idx]) == 0) continue;
    kept[idx] = true;
    lastKept = a[idx];
  }
  OwnedCell out(newList());
  for (size_t i = 0; i < a.size(); ++i)
    if (kept[i]) appendCell(out.get(), duplicateCell(a[i]));
  return out.release();
}

// There is no later argument that could run code, so the list is read where it lies.
Cell* p_unique(Cell* args) {
  OwnedCell l1;
  Cell* a = listArgInPlace(args, l1);
  return setResult(cellsOf(a), nullptr, SET_UNIQUE, false);
}

Cell* p_union(Cell* args) {
  // Copies of every argument's elements go into one list, which is then made unique. Temporaries
  // are freed after each argument, and no arguments give an empty list.
  OwnedCell all(newList());
  TempMark mark;
  for (Cell* a = args; a != gNil; a = a->next) {
    Cell* v;
    argList(a, &v);
    for (Cell* e = v->contents.first; e != gNil; e = e->next) appendCell(all.get(), duplicateCell(e));
    mark.free();
  }
  return setResult(cellsOf(all.get()), nullptr, SET_UNIQUE, false);
}

Cell* p_intersect(Cell* args) {
  OwnedCell l1;
  Cell* a = listArgInPlace(args, l1);
  // With a single list, intersect is the same as unique.
  if (args->next == gNil) return setResult(cellsOf(a), nullptr, SET_UNIQUE, false);
  OwnedCell l2;
  Cell* bl = listArgInPlace(args->next, l2);
  bool keep;
  // keep comes from the optional third argument.
  optFlag(args->next->next, &keep);
  std::vector<Cell*> b = cellsOf(bl);
  // An empty list2 gives an empty result without scanning list1.
  if (b.empty()) return newList();
  return setResult(cellsOf(a), &b, SET_INTERSECT, keep);
}

Cell* p_difference(Cell* args) {
  OwnedCell l1;
  Cell* a = listArgInPlace(args, l1);
  OwnedCell l2;
  Cell* bl = listArgInPlace(args == gNil ? gNil : args->next, l2);
  bool keep;
  // keep comes from the optional third argument.
  optFlag(args->next->next, &keep);
  std::vector<Cell*> b = cellsOf(bl);
  return setResult(cellsOf(a), &b, SET_DIFFERENCE, keep);
}

Cell* p_count(Cell* args) {
  OwnedCell l1, l2;
  // Both lists are held as owned copies for the whole count.
  ownedListArg(args, l1);
  ownedListArg(args == gNil ? gNil : args->next, l2);
  std::vector<Cell*> a = cellsOf(l1.get()), b = cellsOf(l2.get());
  std::vector<size_t> oa = sortedOrder(a);
  std::vector<size_t> counts = matchCounts(a, oa, b);
  // Among equal elements of list1 only the earliest keeps the count.
  for (size_t i = 1; i < oa.size(); ++i)
    if (compareValues(a[oa[i - 1]], a[oa[i]]) == 0) counts[oa[i]] = 0;
  // The result is one count per element of list1, in order: (count '(a a b) '(a a)) gives (2 0 0).
  OwnedCell out(newList());
  for (size_t c : counts) appendCell(out.get(), newInteger(static_cast<int64_t>(c)));
  return out.release();
}

// ---- higher-order built-ins

enum Pick { PICK_FILTER, PICK_CLEAN, PICK_INDEX, PICK_EXISTS, PICK_FORALL };

// Calls the predicate on each element and builds the answer that pick asks for. Each call is first
// tried through tryFastCall on the element where it lies. Only when that fails is the rest of the
// list detached and the general call used.
Cell* pickElements(Cell* args, Pick pick) {
  OwnedCell fnHold;
  Cell* fn = functionArg(args, fnHold);
  ListWalk list(args->next);
  BorrowedCall call(fn, 1);
  OwnedCell out(newList());
  TempMark mark;
  FastSeries series;
  series.truthOnly = true;  // results are only tested, then deleted
  int64_t i = 0;
  for (; list.current() != gNil; list.advance(), ++i) {
    Cell* e = list.current();
    bool t;
    Cell* fast = tryFastCall(fn, &e, 1, &series);
    // The fast result is owned here and deleted once its truth has been read.
    if (fast) {
      t = isTrueControl(fast);
      deleteCell(fast);
    } else {
      // From here on the elements come from the private copy, so e is fetched again.
      list.detach();
      e = list.current();
      t = isTrueControl(call(e));
      mark.free();
    }
    switch (pick) {
      case PICK_FILTER:
        if (t) appendCell(out.get(), duplicateCell(e));
        break;
      case PICK_CLEAN:
        if (!t) appendCell(out.get(), duplicateCell(e));
        break;
      case PICK_INDEX:
        // i counts every element, so the indexes are positions in the original list.
        if (t) appendCell(out.get(), newInteger(i));
        break;
      case PICK_EXISTS:
        // exists stops at the first true element, and forAll at the first false one.
        if (t) return duplicateCell(e);
        break;
      case PICK_FORALL:
        if (!t) return gNil;
        break;
    }
  }
  if (pick == PICK_EXISTS) return gNil;
  if (pick == PICK_FORALL) return gTrue;
  return out.release();
}

Cell* p_filter(Cell* args) { return pickElements(args, PICK_FILTER); }
Cell* p_clean(Cell* args) { return pickElements(args, PICK_CLEAN); }
Cell* p_index(Cell* args) { return pickElements(args, PICK_INDEX); }
Cell* p_exists(Cell* args) { return pickElements(args, PICK_EXISTS); }
Cell* p_forAll(Cell* args) { return pickElements(args, PICK_FORALL); }

// map over one list.
Cell* mapOne(Cell* fn, Cell* listArg) {
  ListWalk list(listArg);
  // gSymIdx is bound for the whole map, starts at 0, and goes up by one per element.
  EnvBinding idx(gSymIdx);
  setSymbolValue(gSymIdx, newInteger(0));
  std::unique_ptr<BorrowedCall> caller;
  OwnedCell out(newList());
  TempMark mark;
  FastSeries series;
  for (; list.current() != gNil; list.advance()) {
    Cell* e = list.current();
    Cell* r = tryFastCall(fn, &e, 1, &series);
    if (!r) {
      list.detach();
      e = list.current();
      // The general caller is made only when a fast call first fails, and is then reused.
      if (!caller) caller = std::make_unique<BorrowedCall>(fn, 1);
      // The result is copied, since the call's own value may be freed with the temporaries.
      r = copyCell((*caller)(&e));
      mark.free();
    }
    appendCell(out.get(), r);
    // If the function left an integer in gSymIdx, it is incremented in place; any other value
    // restarts it at 0.
    Cell* iv = gSymIdx->value;
    if (iv->type == T_INT && iv != gNil) ++iv->contents.i;
    else setSymbolValue(gSymIdx, newInteger(0));
  }
  return out.release();
}

Cell* p_map(Cell* args) {
  OwnedCell fnHold;
  Cell* fn = functionArg(args, fnHold);
  // Owns the copies of the list arguments and deletes them on every exit, errors included.
  struct Lists {
    std::vector<Cell*> held;
    ~Lists() {
      for (Cell* c : held) deleteCell(c);
    }
  } lists;
  // A single list goes through mapOne and its fast path.
  if (args->next != gNil && args->next->next == gNil) return mapOne(fn, args->next);
  std::vector<Cell*> cursors;
  for (Cell* a = args->next; a != gNil; a = a->next) {
    OwnedCell l;
    ownedListArg(a, l);
    lists.held.push_back(l.get());
    cursors.push_back(l.release()->contents.first);
  }
  // A call with no list raises E_LIST_EXPECTED.
  if (cursors.empty()) argError(E_LIST_EXPECTED, gNil);
  EnvBinding idx(gSymIdx);
  setSymbolValue(gSymIdx, newInteger(0));
  // Callers are kept per argument count, indexed by n, and each is made when its count first
  // occurs.
  std::vector<std::unique_ptr<BorrowedCall>> callers(cursors.size() + 1);
  OwnedCell out(newList());
  std::vector<Cell*> vals(cursors.size());
  TempMark mark;
  while (cursors[0] != gNil) {
    size_t n = 0;
    // Mapping stops when the first list ends. A shorter later list cuts off the arguments at that
    // point, so with (map f '(1 2 3) '(a)) the second and third calls get one argument each.
    while (n < cursors.size() && cursors[n] != gNil) {
      vals[n] = cursors[n];
      cursors[n] = cursors[n]->next;
      ++n;
    }
    if (!callers[n]) callers[n] = std::make_unique<BorrowedCall>(fn, n);
    Cell* r = (*callers[n])(vals.data());
    appendCell(out.get(), copyCell(r));
    mark.free();
    Cell* iv = gSymIdx->value;
    if (iv->type == T_INT && iv != gNil) ++iv->contents.i;
    else setSymbolValue(gSymIdx, newInteger(0));
  }
  return out.release();
}

// ---- find and findAll

// The regular-expression option of a string search (null when absent).
bool optionArg(Cell* arg, int64_t* options) {
  // Evaluates the option argument here; false when it is absent or not a number.
  if (arg == gNil) return false;
  Cell* o = evaluate(arg);
  if (!isNumber(o)) return false;
  *options = toInt64(o);
  return true;
}

Cell* p_find(Cell* args) {
  needArguments(args, 2);
  // Key and haystack are copied, so later evaluation can change neither.
  OwnedCell key(copyCell(evaluate(args)));
  Cell* where = args->next;
  OwnedCell hay(copyCell(evaluate(where)));
  Cell* optArg = where->next;
  if (hay.get()->type == T_STRING) {
    if (key.get()->type != T_STRING) argError(E_STRING_EXPECTED, args);
    int64_t options = 0;
    bool regex = optionArg(optArg, &options);
    int64_t start = 0;
    // The fourth argument is the start. A negative start, or one past the end, becomes the end of
    // the text, where only an empty key can match.
    if (optArg != gNil && optArg->next != gNil) start = integerOr(optArg->next, 0);
    std::string_view text = stringView(hay.get());
    if (start < 0 || static_cast<uint64_t>(start) > text.size()) start = static_cast<int64_t>(text.size());
    size_t len = 0;
    int64_t at;
    if (regex) {
      at = regexSearch(stringView(key.get()), options, text, static_cast<size_t>(start), &len, args);
    } else {
      size_t f = text.find(stringView(key.get()), static_cast<size_t>(start));
      at = f == std::string_view::npos ? -1 : static_cast<int64_t>(f);
    }
    return at < 0 ? gNil : newInteger(at);
  }
  if (!isList(hay.get())) argError(E_LIST_OR_STRING_EXPECTED, where);
  Cell* list = hay.get();
  // In a list, a true numeric option with a string key searches the string elements by regular
  // expression. Any other true value is a test called as (f key e). Nil or a missing argument uses
  // compareValues.
  Cell* f = optArg == gNil ? gNil : evaluate(optArg);
  if (isTrue(f)) {
    if (isNumber(f) && key.get()->type == T_STRING) {
      int64_t options = toInt64(f);
      int64_t i = 0;
      for (Cell* e = list->contents.first; e != gNil; e = e->next, ++i) {
        if (e->type != T_STRING) continue;
        size_t len;
        if (regexSearch(stringView(key.get()), options, stringView(e), 0, &len, args) >= 0) return newInteger(i);
      }
      return gNil;
    }
    OwnedCell fnHold(copyCell(f));
    BorrowedCall call(fnHold.get(), 2);
    TempMark mark;
    int64_t i = 0;
    for (Cell* e = list->contents.first; e != gNil; e = e->next, ++i) {
      bool t = testTrue(call(key.get(), e));
      mark.free();
      if (t) {
        // A match by test function also sets gSymDollar[0] to a copy of the element.
        setSymbolValue(gSymDollar[0], duplicateCell(e));
        return newInteger(i);
      }
    }
    return gNil;
  }
  int64_t i = 0;
  for (Cell* e = list->contents.first; e != gNil; e = e->next, ++i)
    if (compareValues(e, key.get()) == 0) return newInteger(i);
  return gNil;
}

// `match` of the association library, when present.
Cell* matchFunction() {
  // nullptr unless the global match holds a primitive.
  Symbol* s = findSymbol("match", gGlobal);
  if (s && s->value && s->value->type == T_PRIMITIVE) return s->value;
  return nullptr;
}

// findAll over a string: every match of the pattern, left to right.
Cell* findAllString(Cell* key, Cell* text, Cell* exprArg, Cell* optArg, Cell* culprit) {
  int64_t options = 0;
  optionArg(optArg, &options);
  std::string_view t = stringView(text);
  std::string_view pattern = stringView(key);
  CountResult count;
  OwnedCell out(newList());
  size_t pos = 0;
  // lastStart is where the previous match began. An empty match starting there is skipped, and the
  // search moves one byte on.
  int64_t lastStart = -1;
  TempMark mark;
  // pos may equal the length, so an empty match at the very end is still found.
  while (pos <= t.size()) {
    interruptPoint();
    size_t len = 0;
    int64_t at = regexSearch(pattern, options, t, pos, &len, culprit);
    if (at < 0) break;
    if (len == 0 && at == lastStart) {
      pos = static_cast<size_t>(at) + 1;
      continue;
    }
    lastStart = at;
    count.add();
    Cell* matched = newStringN(t.data() + at, len);
    if (exprArg != gNil) {
      OwnedCell hold(matched);
      EnvBinding it(gSymIt);
      // The match is bound to gSymIt while exprArg runs, and each result is copied into the
      // output.
      setSymbolValue(gSymIt, hold.release());
      Cell* v = evaluate(exprArg);
      appendCell(out.get(), copyCell(v));
      mark.free();
    } else {
      appendCell(out.get(), matched);
    }
    pos = static_cast<size_t>(at) + len;
    // After an empty match one more byte is skipped, so the loop always moves forward.
    if (len == 0) ++pos;
  }
  count.commit();
  return out.release();
}

Cell* p_findAll(Cell* args) {
  needArguments(args, 2);
  OwnedCell key(copyCell(evaluate(args)));
  Cell* where = args->next;
  OwnedCell hay(copyCell(evaluate(where)));
  Cell* exprArg = where->next;
  // fnArg follows the expression: a test function for lists, a regular-expression option for
  // strings.
  Cell* fnArg = exprArg == gNil ? gNil : exprArg->next;
  // A literal nil in place of the expression: the matches themselves.
  if (exprArg != gNil && (exprArg->type == T_NIL || (exprArg->type == T_SYMBOL && cellSymbol(exprArg) == gSymNil)) &&
      hay.get()->type != T_STRING)
    exprArg = gNil;
  if (hay.get()->type == T_STRING) {
    if (key.get()->type != T_STRING) argError(E_STRING_EXPECTED, args);
    return findAllString(key.get(), hay.get(), exprArg, fnArg, args);
  }
  if (!isList(hay.get())) argError(E_LIST_EXPECTED, where);
  OwnedCell fnHold;
  if (fnArg != gNil) {
    Cell* f = evaluate(fnArg);
    if (isTrue(f)) fnHold.c = copyCell(f);
  }
  std::unique_ptr<BorrowedCall> test;
  if (fnHold.c) {
    test = std::make_unique<BorrowedCall>(fnHold.c, 2);
  } else if (isList(key.get())) {
    // A list key without a test function uses the global match primitive when there is one. It is
    // called on list elements only, and other elements are skipped.
    if (Cell* m = matchFunction()) test = std::make_unique<BorrowedCall>(m, 2);
  }
  // The matches first (copies), then the expression for each.
  OwnedCell found(newList());
  // Matches are collected as copies before any expression runs, so the expression cannot disturb
  // the scan.
  TempMark mark;
  for (Cell* e = hay.get()->contents.first; e != gNil; e = e->next) {
    bool hit;
    if (test) {
      if (!fnHold.c && !isList(e)) continue;
      hit = testTrue((*test)(key.get(), e));
      mark.free();
    } else {
      hit = compareValues(e, key.get()) == 0;
    }
    if (hit) appendCell(found.get(), duplicateCell(e));
  }
  CountResult count;
  // Without an expression the copies themselves are the result, and their number goes to count.
  if (exprArg == gNil) {
    count.add(static_cast<int64_t>(listCount(found.get())));
    count.commit();
    return found.release();
  }
  OwnedCell out(newList());
  EnvBinding it(gSymIt);
  for (Cell* e = found.get()->contents.first; e != gNil; e = e->next) {
    setSymbolValue(gSymIt, duplicateCell(e));
    Cell* v = evaluate(exprArg);
    appendCell(out.get(), copyCell(v));
    mark.free();
    count.add();
  }
  count.commit();
  return out.release();
}

// ---- ref, refAll, setRef, setRefAll

struct RefSearch {
  // The key each element is compared with, or passed to test with.
  Cell* key;
  // Null means compareValues decides equality.
  BorrowedCall* test;
  // When true, every match is collected; otherwise the search stops at the first.
  bool all;
  // The index paths found, in search order.
  std::vector<std::vector<int64_t>> paths;
};

// Depth first, each element tested before its own elements; a match is not
// searched inside.
void searchRefs(Cell* root, RefSearch& s, Cell* culprit) {
  // An explicit stack of frames, one per depth, each holding the current element and its index at
  // that depth.
  struct Frame {
    Cell* e;
    int64_t i;
  };
  std::vector<Frame> stack;
  stack.push_back({root->contents.first, 0});
  TempMark mark;
  while (!stack.empty()) {
    // f refers into stack, so it is read only before push_back can move the vector.
    Frame& f = stack.back();
    // At the end of a sub-list its frame is popped, and the parent moves on to its next element.
    if (f.e == gNil) {
      stack.pop_back();
      if (!stack.empty()) {
        stack.back().e = stack.back().e->next;
        ++stack.back().i;
      }
      continue;
    }
    Cell* e = f.e;
    bool hit;
    if (s.test) {
      hit = testTrue((*s.test)(s.key, e));
      mark.free();
    } else {
      hit = compareValues(e, s.key) == 0;
    }
    if (hit) {
      // A path of up to MAX_REF_PATH indexes is accepted; a deeper one raises the error.
      if (stack.size() > MAX_REF_PATH) raiseError(E_NESTING_TOO_DEEP, culprit);
      std::vector<int64_t> path;
      // The path is the index at each depth: a match at the first element of the third element
      // gives (2 0).
      for (const Frame& fr : stack) path.push_back(fr.i);
      s.paths.push_back(std::move(path));
      if (!s.all) return;
    } else if (isList(e) && e->contents.first != gNil) {
      stack.push_back({e->contents.first, 0});
      continue;
    }
    stack.back().e = e->next;
    ++stack.back().i;
  }
}

// Follows path from root; nullptr when a step meets a non-list or a missing element.
Cell* elementByPath(Cell* root, const std::vector<int64_t>& path) {
  Cell* cur = root;
  for (int64_t i : path) {
    if (!isList(cur)) return nullptr;
    cur = elementAt(cur, static_cast<size_t>(i));
    if (!cur) return nullptr;
  }
  return cur;
}

Cell* refCommon(Cell* args, bool all) {
  needArguments(args, 2);
  // The list is an owned copy, so a test function cannot change the list being searched.
  OwnedCell key(copyCell(evaluate(args)));
  OwnedCell list;
  ownedListArg(args->next, list);
  Cell* fnArg = args->next->next;
  OwnedCell fnHold;
  bool asValue = false;
  // A true third argument is the test function. A true fourth argument returns the elements
  // instead of their paths.
  if (fnArg != gNil) {
    Cell* f = evaluate(fnArg);
    if (isTrue(f)) fnHold.c = copyCell(f);
    if (fnArg->next != gNil) asValue = isTrue(evaluate(fnArg->next));
  }
  std::unique_ptr<BorrowedCall> test;
  if (fnHold.c) test = std::make_unique<BorrowedCall>(fnHold.c, 2);
  RefSearch s{key.get(), test.get(), all, {}};
  searchRefs(list.get(), s, args);
  auto render = [&](const std::vector<int64_t>& path) -> Cell* {
    // A copy of the matched element, found again by its path in the owned copy.
    if (asValue) return duplicateCell(elementByPath(list.get(), path));
    return newIntegerList(path.size(), path.data());
  };
  if (!all) return s.paths.empty() ? gNil : render(s.paths[0]);
  CountResult count;
  OwnedCell out(newList());
  for (const auto& path : s.paths) appendCell(out.get(), render(path));
  // count records how many matches were found.
  count.add(static_cast<int64_t>(s.paths.size()));
  count.commit();
  return out.release();
}

Cell* p_ref(Cell* args) { return refCommon(args, false); }
Cell* p_refAll(Cell* args) { return refCommon(args, true); }

Cell* setRefCommon(Cell* args, bool all) {
  // Needs the key, the place and the expression; a fourth argument is an optional test.
  needArguments(args, 3);
  OwnedCell key(copyCell(evaluate(args)));
  Cell* placeArg = args->next;
  Place p;
  evalPlace(placeArg, p);
  if (!isList(p.cell)) argError(E_LIST_EXPECTED, placeArg);
  Cell* exprArg = placeArg->next;
  Cell* fnArg = exprArg->next;
  OwnedCell fnHold;
  if (fnArg != gNil) {
    Cell* f = evaluate(fnArg);
    if (isTrue(f)) fnHold.c = copyCell(f);
    // Evaluating the function may run code that changes the place, so the place is checked again.
    checkPlace(p, placeArg);
  }
  RefSearch s{key.get(), nullptr, all, {}};
  std::unique_ptr<BorrowedCall> test;
  if (fnHold.c) {
    // The test runs user code: search a private copy, then find the
    // matches in the list by their paths.
    test = std::make_unique<BorrowedCall>(fnHold.c, 2);
    s.test = test.get();
    // The search runs on a duplicate, and the place is checked afterwards because the test may
    // have changed it.
    OwnedCell copy(duplicateCell(p.cell));
    searchRefs(copy.get(), s, placeArg);
    checkPlace(p, placeArg);
  } else {
    searchRefs(p.cell, s, placeArg);
  }
  CountResult count;
  // With no match the count is zero, and the result is nil rather than the place.
  if (s.paths.empty()) {
    count.commit();
    return gNil;
  }
  bool code = runsCode(exprArg);
  EnvBinding it(gSymIt);
  TempMark mark;
  for (const auto& path : s.paths) {
    // Each match is found again by its path in the live list, and gSymIt gets a copy of the old
    // element.
    Cell* e = elementByPath(p.cell, path);
    if (!e) raiseError(E_LIST_REFERENCE_CHANGED, exprArg);
    setSymbolValue(gSymIt, duplicateCell(e));
    Cell* v = evaluate(exprArg);
    Cell* nv = copyCell(v);
    OwnedCell hold(nv);
    // Code in the expression could rebuild the list, so the place is checked and the element found
    // once more before it is overwritten.
    if (code) {
      checkPlace(p, placeArg);
      e = elementByPath(p.cell, path);
      if (!e) raiseError(E_LIST_REFERENCE_CHANGED, exprArg);
    }
    // overwriteCell takes over the copied result.
    overwriteCell(e, hold.release(), exprArg);
    mark.free();
    count.add();
  }
  count.commit();
  return placeResult(p);
}

Cell* p_setRef(Cell* args) { return setRefCommon(args, false); }
Cell* p_setRefAll(Cell* args) { return setRefCommon(args, true); }

// ---- replace

// String form: occurrences of key (plain bytes, or a regular expression
// with an option) replaced by the string values of the expression.
Cell* replaceString(Cell* key, Place& p, Cell* placeArg, Cell* exprArg, Cell* culprit) {
  if (key->type != T_STRING) argError(E_STRING_EXPECTED, culprit);
  if (exprArg == gNil) raiseError(E_MISSING_ARGUMENT, placeArg);
  int64_t options = 0;
  bool regex = optionArg(exprArg->next, &options);
  // Bit 32768 of the option asks for the first match only. It is cleared before the option reaches
  // regexSearch.
  bool firstOnly = regex && (options & 32768) != 0;
  options &= ~int64_t(32768);
  // Text and pattern are copied, so the expression cannot change them during the scan.
  std::string text(stringView(p.cell));
  std::string pattern(stringView(key));
  CountResult count;
  EnvBinding it(gSymIt);
  std::string out;
  // pos is where the next search starts; copied is how much of text has already gone into out.
  size_t pos = 0, copied = 0;
  TempMark mark;
  bool code = runsCode(exprArg);
  bool changed = false;
  while (pos <= text.size()) {
    interruptPoint();
    size_t len;
    int64_t at;
    if (regex) {
      at = regexSearch(pattern, options, text, pos, &len, culprit);
    } else {
      // An empty plain key replaces nothing.
      if (pattern.empty()) break;
      size_t f = text.find(pattern, pos);
      at = f == std::string::npos ? -1 : static_cast<int64_t>(f);
      len = pattern.size();
    }
    if (at < 0) break;
    count.add();
    // Only a regular-expression match is bound to gSymIt.
    if (regex) setSymbolValue(gSymIt, newStringN(text.data() + at, len));
    Cell* v = evaluate(exprArg);
    size_t start = static_cast<size_t>(at);
    // A result that is not a string leaves that match as it was.
    if (v->type == T_STRING) {
      out.append(text, copied, start - copied);
      out.append(stringView(v));
      copied = start + len;
      changed = true;
    }
    mark.free();
    pos = start + len;
    // An empty match copies one byte across and steps past it. With the empty regular expression
    // and replacement "-", "ab" becomes "-a-b-".
    if (len == 0) {
      if (start < text.size()) {
        out.append(text, copied, start + 1 - copied);
        copied = start + 1;
      }
      pos = start + 1;
    }
    if (firstOnly) break;
  }
  // If the expression ran code, the place is checked before it is written.
  if (code) checkPlace(p, placeArg);
  // The string is rewritten only when at least one match was replaced, with the text after the
  // last match appended.
  if (changed) {
    if (copied < text.size()) out.append(text, copied, std::string::npos);
    setStringBytes(p.cell, out);
  }
  count.commit();
  return placeResult(p);
}

Cell* p_replace(Cell* args) {
  needArguments(args, 2);
  OwnedCell key(copyCell(evaluate(args)));
  Cell* placeArg = args->next;
  Place p;
  evalPlace(placeArg, p);
  Cell* exprArg = placeArg->next;
  // A string place goes to replaceString.
  if (p.cell->type == T_STRING) return replaceString(key.get(), p, placeArg, exprArg, args);
  if (!isList(p.cell)) argError(E_LIST_OR_STRING_EXPECTED, placeArg);
  Cell* fnArg = exprArg == gNil ? gNil : exprArg->next;
  OwnedCell fnHold;
  if (fnArg != gNil) {
    Cell* f = evaluate(fnArg);
    if (isTrue(f)) fnHold.c = copyCell(f);
    checkPlace(p, placeArg);
  }
  Cell* list = p.cell;
  // Positions of the matches (a private copy when a test function runs).
  std::vector<size_t> hits;
  {
    // With a test function the scan runs on a duplicate, and the place is checked afterwards. hits
    // holds ascending positions.
    OwnedCell copy;
    Cell* scan = list;
    std::unique_ptr<BorrowedCall> test;
    if (fnHold.c) {
      copy.c = duplicateCell(list);
      scan = copy.c;
      test = std::make_unique<BorrowedCall>(fnHold.c, 2);
    }
    TempMark mark;
    size_t i = 0;
    for (Cell* e = scan->contents.first; e != gNil; e = e->next, ++i) {
      bool hit;
      if (test) {
        hit = testTrue((*test)(key.get(), e));
        mark.free();
      } else {
        hit = compareValues(e, key.get()) == 0;
      }
      if (hit) hits.push_back(i);
    }
    if (test) checkPlace(p, placeArg);
  }
  CountResult count;
  // Without an expression the matching elements are removed.
  if (exprArg == gNil) {
    if (!hits.empty()) {
      std::vector<Cell*> cells = detachElements(list);
      std::vector<Cell*> keep;
      keep.reserve(cells.size());
      size_t h = 0;
      // hits is ascending, so one pass with h pairs each position with its hit.
      for (size_t i = 0; i < cells.size(); ++i) {
        if (h < hits.size() && hits[h] == i) {
          ++h;
          cells[i]->next = gNil;
          deleteCell(cells[i]);
        } else {
          keep.push_back(cells[i]);
        }
      }
      // For a sorted list the header levels are reset, and each kept cell is reinserted with
      // skipInsert.
      if (list->type == T_SORTEDLIST) {
        // The links of the remaining elements are rebuilt by reinsertion.
        Cell** hl = static_cast<Cell**>(list->index);
        hl[0] = reinterpret_cast<Cell*>(uintptr_t(1));
        for (int l = 1; l <= SKIP_MAX_LEVEL; ++l) hl[l] = gNil;
        for (Cell* c : keep) {
          c->next = gNil;
          skipInsert(list, c);
        }
      } else {
        // Any other list gets the kept cells back in their original order.
        attachElements(list, keep);
      }
    }
    count.add(static_cast<int64_t>(hits.size()));
    count.commit();
    return placeResult(p);
  }
  bool code = runsCode(exprArg);
  EnvBinding it(gSymIt);
  TempMark mark;
  // Each hit is fetched by its position and overwritten with a copy of the expression's value.
  // When the expression runs code, the place is checked and the position looked up again.
  for (size_t i : hits) {
    Cell* e = elementAt(list, i);
    if (!e) raiseError(E_LIST_REFERENCE_CHANGED, exprArg);
    setSymbolValue(gSymIt, duplicateCell(e));
    Cell* v = evaluate(exprArg);
    OwnedCell nv(copyCell(v));
    if (code) {
      checkPlace(p, placeArg);
      e = elementAt(list, i);
      if (!e) raiseError(E_LIST_REFERENCE_CHANGED, exprArg);
    }
    overwriteCell(e, nv.release(), exprArg);
    mark.free();
    count.add();
  }
  count.commit();
  return placeResult(p);
}

// Each row gives a built-in's usage and summary; help prints the usage as one line per form, split
// at " | ".
constexpr BuiltinRow rows[] = {
    {"sort", p_sort, 0, "(sort place [function])", "sorts the list in place"},
    {"unique", p_unique, 0, "(unique list)", "the elements without repetitions"},
    {"union", p_union, 0, "(union list1 list2 ...)", "unique of the append of all arguments"},
    {"intersect", p_intersect, 0, "(intersect list1 [list2 [keep]])",
     "the elements of list1 that occur in list2, without repetitions unless keep is true"},
    {"difference", p_difference, 0, "(difference list1 list2 [keep])",
     "the elements of list1 that do not occur in list2, without repetitions unless keep is true"},
    {"count", p_count, 0, "(count list1 list2)", "for each element of list1, how often it occurs in list2"},
    {"filter", p_filter, 0, "(filter pred list)", "a new list of the elements for which (pred e) is true"},
    {"clean", p_clean, 0, "(clean pred list)", "a new list of the elements for which (pred e) is not true"},
    {"index", p_index, 0, "(index pred list)",
     "a list of the 32-bit indexes of the elements for which (pred e) is true"},
    {"exists", p_exists, 0, "(exists pred list)", "a copy of the first element for which (pred e) is true, else nil"},
    {"forAll", p_forAll, 0, "(forAll pred list)",
     "true when (pred e) is true for every element (also for an empty list), else nil"},
    {"map", p_map, 0, "(map func list1 [list2 ...])",
     "a list of the results of (func a1 a2 ...) for corresponding elements"},
    {"find", p_find, 0, "(find key list [function]) | (find string list option) | (find string string [option [start]])",
     "the index of the first match of key in a list or string, or nil"},
    {"findAll", p_findAll, 0, "(findAll key list [expr [function]]) | (findAll pattern string [expr [option]])",
     "all matches of key in a list or string"},
    {"ref", p_ref, 0, "(ref key list [function [as-value]])",
     "the index path of the first element equal to key, or nil"},
    {"refAll", p_refAll, 0, "(refAll key list [function [as-value]])",
     "a list of the paths (or elements) of all matches"},
    {"setRef", p_setRef, 0, "(setRef key place expr [function])",
     "replaces the first matching element found depth first"},
    {"setRefAll", p_setRefAll, 0, "(setRefAll key place expr [function])", "replaces every matching element"},
    {"replace", p_replace, 0, "(replace key place [expr [function]]) | (replace key string-place replacement [options])",
     "replaces matching elements of a list or parts of a string"},
};

}  // namespace

// Registers every row under the "Lists" area.
void installListSearchBuiltins() { ORV_ADD_BUILTINS(rows, "Lists"); }

}  // namespace orv
