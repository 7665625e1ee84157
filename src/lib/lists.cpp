// List built-ins: access, construction and in-place modification, with the
// shared helpers (places, element walks).
#include "lib/lists.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/forms.h"
#include "lib/strings.h"

namespace orv {

// ---- places

bool runsCode(const Cell* c) {
  // Decides whether evaluating an argument can run code. Self-evaluating values, quotes and plain
  // symbols cannot. A dynamic symbol can only when its name holds '.', ':' or '['. Callers use the
  // answer to decide whether a place must be rechecked after its remaining arguments are
  // evaluated.
  if ((c->type & SELFEVAL) != 0 || c->type == T_QUOTE || c->type == T_SYMBOL) return false;
  if (c->type == T_DYNSYM) return stringView(c).find_first_of(".:[") != std::string_view::npos;
  return true;
}

// Resolves an argument to the cell an in-place built-in will change. A temporary is copied into
// the place's owned cell. A value reached through a symbol is used directly, together with that
// symbol and its generation, so checkPlace can detect later changes. nil and true are kept as they
// are. Anything else is duplicated, so the edit lands on a copy.
void evalPlace(Cell* arg, Place& p) {
  Cell* v;
  argValue(arg, &v);
  if (isTemporary(v)) {
    p.own.c = copyCell(v);
    p.cell = p.own.c;
    return;
  }
  // Read right after argValue, before any other evaluation can overwrite the last-symbol global.
  Symbol* owner = gLastSymbol;
  if (owner == gSymNil || owner == gSymTrue) owner = nullptr;  // the constants are no places
  if (owner) {
    checkWritable(owner);
    // The chain of a function that is running is its code being walked.
    if (v->flags & CF_RUNNING_MASK) raiseError(E_ILLEGAL_PARAMETER_TYPE, arg);
    p.owner = owner;
    // The generation is kept so that checkPlace can tell whether the symbol was deleted and made
    // again in the meantime.
    p.generation = owner->generation;
    // Separates a place that is the symbol's whole value from one that is a part inside that
    // value; checkPlace and fillEmptyPlace treat the two differently.
    p.isSymbolValue = owner->value == v;
    p.cell = v;
    return;
  }
  if (v == gNil || v == gTrue) {
    p.cell = v;
    return;
  }
  // A literal of the program or a part of a value nobody names: work on a copy.
  p.own.c = duplicateCell(v);
  p.cell = p.own.c;
}

// Without an owner the place is an owned copy or a constant, and no outside code can take it away.
// Otherwise the symbol must still be alive with the same generation. The cell must still be its
// value, or be reachable from that value, or E_LIST_REFERENCE_CHANGED is raised.
void checkPlace(const Place& p, Cell* culprit) {
  if (!p.owner) return;
  bool ok = isSymbolAlive(p.owner, p.generation) &&
            (p.isSymbolValue ? p.owner->value == p.cell : cellReachable(p.owner->value, p.cell));
  if (!ok) raiseError(E_LIST_REFERENCE_CHANGED, culprit);
}

// An owned copy is handed to the caller as the new result. A place inside a symbol's value is
// returned as a reference, with the last-symbol global restored to its owner, so another in-place
// built-in can work on the result.
Cell* placeResult(Place& p) {
  if (p.own.c) return p.own.release();
  gLastSymbol = p.owner;
  return resultReference(p.cell);
}

// ---- lists

Cell* newListOfType(uint32_t type) {
  // Sorted lists need their skip-list header, so they get their own constructor; every other list
  // type goes through newList.
  if (type == T_SORTEDLIST) return newSortedList();
  return newList(type);
}

namespace {
// The last position reached by an indexed walk. A stamp in the list cell
// (its serial word, unused by plain lists and cleared by every new cell)
// together with the first and last element tells whether the chain is
// still the one walked.
struct WalkCache {
  // Null when nothing is remembered; listChanged clears it for the list it names.
  Cell* list = nullptr;
  // The first and last element seen when the walk was remembered; if either differs now, the chain
  // was changed without listChanged.
  Cell* first = nullptr;
  Cell* last = nullptr;
  // Must equal the list's serial word; a zero stamp never matches.
  uint32_t stamp = 0;
  // Position reached and the element found there, the resume point for a later walk that goes at
  // least this far.
  size_t pos = 0;
  Cell* elem = nullptr;
  size_t blocks = 0;  // cell blocks in use when remembered
};
WalkCache gWalk;
// Counter for fresh stamps; it skips 0 on wrap-around because 0 means "not stamped".
uint32_t gWalkStamp = 0;

inline bool walkCacheable(const Cell* list) { return list->type == T_LIST || list->type == T_VECTOR; }
}  // namespace

// Called after any relinking of a list's chain. Dropping the cached walk for this list and
// clearing its serial means the next elementAt starts from the head again.
void listChanged(Cell* list) {
  if (gWalk.list == list) gWalk.list = nullptr;
  if (walkCacheable(list)) list->serial = 0;
}

// Returns the element at position i counted from 0, or nullptr past the end. A remembered walk is
// reused when it points into the same unchanged chain at or before i. For example, after reading
// index 100 of a long list, reading 105 takes five steps instead of 105.
Cell* elementAt(Cell* list, size_t i) {
  Cell* e = list->contents.first;
  size_t k = 0;
  bool cacheable = walkCacheable(list);
  // Every condition guards the resume point: same list, matching non-zero stamp, unchanged head
  // and tail, a remembered position not past i, and no cell blocks allocated or freed since. The
  // remembered element must also not have been freed.
  if (cacheable && gWalk.list == list && gWalk.stamp != 0 && list->serial == gWalk.stamp &&
      gWalk.first == e && gWalk.last == list->aux.last && gWalk.pos <= i && gWalk.blocks == gBlocksInUse &&
      gWalk.elem->type != T_FREE) {
    e = gWalk.elem;
    k = gWalk.pos;
  }
  for (; k < i && e != gNil; ++k) e = e->next;
  if (e == gNil) return nullptr;
  // Walks of up to eight steps are cheap, so only longer ones are remembered.
  if (cacheable && i > 8) {
    // A gNil tail means the end is unknown, for example after unlinkAt removed the tail; it is
    // found here from e, so that later cache checks can compare it.
    if (list->aux.last == gNil) {
      // Remember the end too, so that a chain change by anyone shows.
      Cell* l = e;
      while (l->next != gNil) l = l->next;
      list->aux.last = l;
    }
    // A new stamp is issued only when the list has none or the cache held another list; otherwise
    // the existing stamp stays valid.
    if (list->serial == 0 || gWalk.list != list) {
      if (++gWalkStamp == 0) gWalkStamp = 1;
      list->serial = gWalkStamp;
    }
    gWalk = {list, list->contents.first, list->aux.last, list->serial, i, e, gBlocksInUse};
  }
  return e;
}

size_t listCount(Cell* list) { return listLength(list->contents.first); }

Cell* elementAtIndex(Cell* list, int64_t index, Cell* culprit) {
  // Shortcut for the last element when the tail is known; sorted lists are excluded and take the
  // walk.
  if (index == -1 && list->aux.last != gNil && list->type != T_SORTEDLIST) return list->aux.last;
  // Negative indexes count from the end: -1 on five elements gives 4, while -6 gives -1 and raises
  // E_INVALID_LIST_INDEX.
  if (index < 0) {
    index += static_cast<int64_t>(listCount(list));
    if (index < 0) raiseError(E_INVALID_LIST_INDEX, culprit);
  }
  Cell* e = elementAt(list, static_cast<size_t>(index));
  if (!e) raiseError(E_INVALID_LIST_INDEX, culprit);
  return e;
}

void addElement(Cell* list, Cell* c) {
  if (list->type == T_SORTEDLIST) skipInsert(list, c);
  else appendCell(list, c);
}

// Empties the list and returns its element cells in chain order. Their own next links are left
// untouched until attachElements relinks them, so callers can reorder the vector freely in
// between.
std::vector<Cell*> detachElements(Cell* list) {
  std::vector<Cell*> cells;
  for (Cell* e = list->contents.first; e != gNil; e = e->next) cells.push_back(e);
  list->contents.first = gNil;
  list->aux.last = gNil;
  listChanged(list);
  return cells;
}

// Relinks the cells in vector order and sets the tail. An empty vector leaves an empty list.
// listChanged is needed because the chain no longer matches any remembered walk.
void attachElements(Cell* list, const std::vector<Cell*>& cells) {
  Cell* prev = nullptr;
  for (Cell* c : cells) {
    if (prev) prev->next = c;
    else list->contents.first = c;
    prev = c;
  }
  if (prev) {
    prev->next = gNil;
    list->aux.last = prev;
  } else {
    list->contents.first = gNil;
    list->aux.last = gNil;
  }
  listChanged(list);
}

// ---- system symbols

void setSystemValue(Symbol* s, Cell* v) { setSymbolValue(s, v); }

// Saves the count symbol's current value and installs a fresh 0 for the duration of one built-in
// call.
CountResult::CountResult() : saved_(gSymCount->value) {
  gSymCount->value = newInteger(0);
}

// When committed, the counted value stays and the saved one is deleted. Otherwise the saved value
// is put back and the counted one deleted, for example when the call leaves through an error.
CountResult::~CountResult() {
  if (committed_) {
    deleteCell(saved_);
    return;
  }
  Cell* cur = gSymCount->value;
  gSymCount->value = saved_;
  deleteCell(cur);
}

void CountResult::add(int64_t n) {
  count_ += n;
  Cell* cur = gSymCount->value;
  // While the symbol still holds a plain integer cell it is updated in place as a 32-bit value;
  // otherwise a new integer replaces whatever code put there.
  if (cur->type == T_INT && cur != gNil) cur->contents.i = static_cast<int32_t>(count_);
  else setSymbolValue(gSymCount, newInteger(count_));
}


namespace {

// Strings built by repetition stay below this size.
constexpr uint64_t MAX_BUILT_STRING = uint64_t(1) << 30;

// ---- small helpers

[[noreturn]] void listOrString(Cell* arg) { argError(E_LIST_OR_STRING_EXPECTED, arg); }

}  // namespace

// (L s): the last element of the first element that is a list starting with key.
Cell* associate(Cell* list, const Cell* key) {
  // Walks the top level only. An element matches when it is a non-empty list whose first element
  // compares equal to key; for ((a 1) (b 2 3)) and key b the result is 3. Returns gNil when
  // nothing matches.
  for (Cell* e = list->contents.first; e != gNil; e = e->next) {
    if (isList(e) && e->contents.first != gNil && compareValues(e->contents.first, key) == 0) {
      Cell* last = e->contents.first;
      while (last->next != gNil) last = last->next;
      return last;
    }
  }
  return gNil;
}

// One step of an index walk: a number selects an element (67 when outside),
// a string or association key the associated value.
Cell* indexStep(Cell* v, const Cell* index, bool assoc, Cell* culprit) {
  // A numeric index selects by position, negatives from the end; with assoc set, even a number is
  // used as an association key.
  if (!assoc && isNumber(index)) return elementAtIndex(v, toInt64(index), culprit);
  return associate(v, index);
}

// One character of a string as a new string; 68 when outside.
Cell* listOrElement(Cell* list, Cell* indexArg) {
  // A nil index returns the list itself. Otherwise the list is owned here and freed on return,
  // which is why the chosen element is duplicated first.
  if (indexArg == gNil) return list;
  OwnedCell owned(list);
  int64_t i;
  argInteger64(indexArg, &i);
  return duplicateCell(elementAtIndex(list, i, indexArg));
}

// Indexes count UTF-8 characters, not bytes. The character count is computed only for negative
// indexes. For "héllo" and index -1: count 5, index 4, byte offset 5 (é takes two bytes), result
// "o". An offset equal to the size catches an index one past the end.
Cell* stringCharacter(Cell* s, int64_t index, Cell* culprit) {
  std::string_view t = stringView(s);
  size_t count = index < 0 ? utf8CharCount(t) : 0;
  if (index < 0) index += static_cast<int64_t>(count);
  size_t off = index < 0 ? std::string_view::npos : utf8ByteOffset(t, static_cast<size_t>(index));
  if (off == std::string_view::npos || off >= t.size()) raiseError(E_INVALID_STRING_INDEX, culprit);
  return newStringN(t.data() + off, utf8CharSize(t.data() + off, t.size() - off));
}

namespace {

// ---- access

Cell* p_length(Cell* args) {
  Cell* v = evaluate(args);
  int64_t n = 0;
  // Lists and code count elements, strings and dynamic symbols count bytes, and symbols count name
  // bytes. Numbers report their byte width. Other types give 0.
  switch (v->type) {
    case T_LIST: case T_SORTEDLIST: case T_VECTOR: case T_LAMBDA: case T_MACRO:
      n = static_cast<int64_t>(listCount(v));
      break;
    case T_STRING: n = static_cast<int64_t>(stringLength(v)); break;
    case T_SYMBOL: n = cellSymbol(v)->nameLen; break;
    case T_DYNSYM: n = static_cast<int64_t>(stringLength(v)); break;
    case T_INT: n = 4; break;
    case T_INT64: case T_FLOAT: n = 8; break;
    // Counts the decimal digits of word 1, then adds nine for each word after it. Three words with
    // word 1 equal to 12345 give 5 + 9 = 14. Fewer than two words count as 1.
    case T_BIGINT: {
      const int32_t* w = v->contents.big;
      size_t words = v->aux.size;
      if (words < 2) {
        n = 1;
        break;
      }
      int32_t top = w[1];
      int digits = 1;
      while (top >= 10) {
        top /= 10;
        ++digits;
      }
      n = static_cast<int64_t>(digits + 9 * (words - 2));
      break;
    }
    default: break;
  }
  return newInteger(n);
}

Cell* p_nth(Cell* args) {
  OwnedCell idx;
  argOwned(args, idx);
  Cell* v = evaluate(args->next);
  // Taken before the walk below, whose association lookups compare values and may change the
  // last-symbol global.
  Symbol* owner = gLastSymbol;
  bool temp = isTemporary(v);
  std::vector<Cell*> steps;
  if (isList(idx.get())) {
    for (Cell* e = idx.get()->contents.first; e != gNil; e = e->next) steps.push_back(e);
  } else {
    steps.push_back(idx.get());
  }
  // A string takes only the first step, which must be a number.
  if (v->type == T_STRING) {
    if (steps.empty() || !isNumber(steps[0])) argError(E_VALUE_EXPECTED, args);
    return stringCharacter(v, toInt64(steps[0]), args);
  }
  if (!isList(v)) listOrString(args->next);
  Cell* cur = v;
  // Steps descend one level each. On reaching a string, a numeric step picks one character and
  // ends the walk; a non-numeric step, or reaching a non-list, stops the walk and returns the
  // current value. An empty index list returns the list itself.
  for (Cell* step : steps) {
    if (cur->type == T_STRING) {
      if (!isNumber(step)) break;
      Cell* ch = stringCharacter(cur, toInt64(step), args);
      return ch;
    }
    if (!isList(cur)) break;
    if (!isNumber(step) && step->type != T_STRING) argError(E_VALUE_EXPECTED, args);
    // A string step is an association key; a number is a position.
    cur = indexStep(cur, step, step->type == T_STRING, args);
  }
  if (temp) {
    // The element of a temporary: hand out a copy that outlives it.
    return duplicateCell(cur);
  }
  gLastSymbol = owner;
  return resultReference(cur);
}

// The indexes one evaluated argument gives: a number or a list of them.
void addIndexes(Cell* v, Cell* arg, std::vector<int64_t>& out) {
  // Accepts a number, or a list whose elements must all be numbers; a list contributes its numbers
  // one level deep, so (select L 0 '(2 3)) yields 0, 2, 3.
  if (isList(v)) {
    for (Cell* e = v->contents.first; e != gNil; e = e->next) {
      if (!isNumber(e)) argError(E_VALUE_EXPECTED, arg);
      out.push_back(toInt64(e));
    }
  } else {
    if (!isNumber(v)) argError(E_VALUE_EXPECTED, arg);
    out.push_back(toInt64(v));
  }
}

// Indexes of `select`: the remaining arguments, or one list of them.
std::vector<int64_t> selectIndexes(Cell* arg) {
  std::vector<int64_t> out;
  for (; arg != gNil; arg = arg->next) addIndexes(evaluate(arg), arg, out);
  return out;
}

Cell* p_select(Cell* args) {
  OwnedCell src;
  argOwned(args, src);
  Cell* v = src.get();
  std::vector<int64_t> idx = selectIndexes(args->next);
  if (v->type == T_STRING) {
    std::string_view t = stringView(v);
    std::vector<size_t> starts;
    // Byte offsets of each character start, so that each index, including repeats, reaches its
    // character directly.
    for (size_t p = 0; p < t.size(); p += utf8CharSize(t.data() + p, t.size() - p)) starts.push_back(p);
    std::string out;
    int64_t count = static_cast<int64_t>(starts.size());
    for (int64_t i : idx) {
      if (i < 0) i += count;
      if (i < 0 || i >= count) raiseError(E_INVALID_STRING_INDEX, args);
      size_t off = starts[static_cast<size_t>(i)];
      out.append(t.data() + off, utf8CharSize(t.data() + off, t.size() - off));
    }
    return newString(out);
  }
  if (!isList(v)) listOrString(args);
  // Elements are gathered into a vector so each index is O(1). Negatives count from the end: on (a
  // b c) the indexes -1 0 give (c a). The result has the source's list type, so a sorted source
  // re-sorts the picked copies.
  std::vector<Cell*> cells;
  for (Cell* e = v->contents.first; e != gNil; e = e->next) cells.push_back(e);
  int64_t count = static_cast<int64_t>(cells.size());
  OwnedCell out(newListOfType(v->type));
  for (int64_t i : idx) {
    if (i < 0) i += count;
    if (i < 0 || i >= count) raiseError(E_INVALID_LIST_INDEX, args);
    addElement(out.get(), duplicateCell(cells[static_cast<size_t>(i)]));
  }
  return out.release();
}

// The byte offset of key in text from start: plain search, or a regular
// expression when an option is given.
int64_t searchText(std::string_view key, std::string_view text, size_t start, Cell* option, int64_t options,
                   size_t* matchLength, Cell* culprit) {
  // A non-null option selects a regular-expression search; a plain search reports the key's byte
  // size as the match length.
  if (option) return regexSearch(key, options, text, start, matchLength, culprit);
  *matchLength = key.size();
  // A start past the end is no match rather than an error.
  if (start > text.size()) return -1;
  size_t at = text.find(key, start);
  return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
}

Cell* p_member(Cell* args) {
  OwnedCell key;
  argOwned(args, key);
  Cell* v = evaluate(args->next);
  if (v->type == T_STRING) {
    if (key.get()->type != T_STRING) argError(E_STRING_EXPECTED, args);
    // The text is copied before the option argument is evaluated, so the search sees the string as
    // it was even if that evaluation changes it.
    OwnedCell text(copyCell(v));
    Cell* optArg = args->next->next;
    Cell* option = nullptr;
    int64_t options = 0;
    if (optArg != gNil) {
      Cell* o = evaluate(optArg);
      // A non-numeric option is ignored and the search stays plain.
      if (isNumber(o)) {
        option = o;
        options = toInt64(o);
      }
    }
    size_t len;
    int64_t at = searchText(stringView(key.get()), stringView(text.get()), 0, option, options, &len, args);
    if (at < 0) return gNil;
    // The rest of the text from the match, including the matched key.
    return newStringN(text.get()->contents.str + at, stringLength(text.get()) - static_cast<size_t>(at));
  }
  if (!isList(v)) listOrString(args->next);
  // Uses compareValues equality. The result is a plain list of copies from the first match to the
  // end, even when the source is sorted.
  for (Cell* e = v->contents.first; e != gNil; e = e->next) {
    if (compareValues(e, key.get()) == 0) {
      OwnedCell out(newList());
      for (; e != gNil; e = e->next) appendCell(out.get(), duplicateCell(e));
      return out.release();
    }
  }
  return gNil;
}

Cell* startsEnds(Cell* args, bool ends) {
  OwnedCell v;
  argOwned(args, v);
  Cell* keyArg = args->next;
  OwnedCell key;
  argOwned(keyArg, key);
  if (v.get()->type == T_STRING) {
    if (key.get()->type != T_STRING) argError(E_STRING_EXPECTED, keyArg);
    std::string_view t = stringView(v.get()), k = stringView(key.get());
    Cell* optArg = keyArg->next;
    if (optArg != gNil) {
      Cell* o = evaluate(optArg);
      if (isNumber(o)) {
        int64_t options = toInt64(o);
        size_t len = 0;
        // Succeeds only when the first regex match begins at offset 0.
        if (!ends) return regexSearch(k, options, t, 0, &len, keyArg) == 0 ? gTrue : gNil;
        // The pattern is grouped and anchored at the end; success needs the match to reach the
        // last byte.
        std::string wrapped = "(" + std::string(k) + ")$";
        int64_t at = regexSearch(wrapped, options, t, 0, &len, keyArg);
        return at >= 0 && static_cast<size_t>(at) + len == t.size() ? gTrue : gNil;
      }
    }
    // A key longer than the text cannot match. An empty key matches any string.
    if (k.size() > t.size()) return gNil;
    bool hit = ends ? t.substr(t.size() - k.size()) == k : t.substr(0, k.size()) == k;
    return hit ? gTrue : gNil;
  }
  if (!isList(v.get())) listOrString(args);
  // On lists the key is compared with the first or last element; an empty list gives nil.
  Cell* first = v.get()->contents.first;
  if (first == gNil) return gNil;
  Cell* e = first;
  if (ends) {
    while (e->next != gNil) e = e->next;
  }
  return compareValues(e, key.get()) == 0 ? gTrue : gNil;
}

Cell* p_startsWith(Cell* args) { return startsEnds(args, false); }
Cell* p_endsWith(Cell* args) { return startsEnds(args, true); }

// ---- construction

Cell* p_append(Cell* args) {
  if (args == gNil) return newList();
  Cell* first = evaluate(args);
  // The first argument decides the result: a string makes every further argument a string to join.
  if (first->type == T_STRING) {
    std::string out(stringView(first));
    for (Cell* a = args->next; a != gNil; a = a->next) {
      Cell* v;
      argStringCell(a, &v);
      out.append(stringView(v));
    }
    return newString(out);
  }
  if (!isList(first)) argError(E_LIST_OR_STRING_EXPECTED, args);
  // A sorted first list gives a sorted result, with later elements inserted in order.
  OwnedCell out(newListOfType(first->type));
  for (Cell* e = first->contents.first; e != gNil; e = e->next) addElement(out.get(), duplicateCell(e));
  TempMark mark;
  for (Cell* a = args->next; a != gNil; a = a->next) {
    Cell* v;
    argList(a, &v);
    for (Cell* e = v->contents.first; e != gNil; e = e->next) addElement(out.get(), duplicateCell(e));
    // Frees the temporaries from evaluating this argument once its elements are copied, so long
    // argument lists do not pile them up.
    mark.free();
  }
  return out.release();
}

Cell* p_chop(Cell* args) {
  OwnedCell v;
  argOwned(args, v);
  // Defaults to 1; a negative count removes nothing.
  int64_t n = integerOr(args->next, 1);
  if (n < 0) n = 0;
  if (v.get()->type == T_STRING) {
    std::string_view t = stringView(v.get());
    size_t count = utf8CharCount(t);
    if (static_cast<uint64_t>(n) >= count) return newString("");
    // Counts characters: "héllo" with n = 2 keeps three characters, which end at byte 4, giving
    // "hél".
    size_t off = utf8ByteOffset(t, count - static_cast<size_t>(n));
    return newStringN(t.data(), off);
  }
  if (!isList(v.get())) listOrString(args);
  size_t count = listCount(v.get());
  size_t keep = static_cast<uint64_t>(n) >= count ? 0 : count - static_cast<size_t>(n);
  OwnedCell out(newListOfType(v.get()->type));
  Cell* e = v.get()->contents.first;
  for (size_t i = 0; i < keep; ++i, e = e->next) addElement(out.get(), duplicateCell(e));
  return out.release();
}

Cell* p_dup(Cell* args) {
  OwnedCell v;
  argOwned(args, v);
  int64_t n = 2;
  // A missing count gives two copies, and a non-numeric count also leaves it at 2.
  if (args->next != gNil) {
    Cell* count = evaluate(args->next);
    // A NaN count is 0 repetitions; an infinite one is no count at all.
    if (count->type == T_FLOAT && std::isinf(count->contents.f) && count->contents.f > 0)
      raiseError(E_INVALID_PARAMETER, args->next);
    if (isNumber(count)) n = toInt64(count);
  }
  if (n < 0) n = 0;
  // A true third argument makes a list of strings instead of one joined string.
  bool asList = args->next != gNil && args->next->next != gNil && isTrue(evaluate(args->next->next));
  if (v.get()->type == T_STRING && !asList) {
    size_t len = stringLength(v.get());
    // The limit is checked by division before multiplying, so the byte total stays under
    // MAX_BUILT_STRING and cannot overflow.
    if (len && static_cast<uint64_t>(n) > MAX_BUILT_STRING / len) raiseError(E_NOT_ENOUGH_MEMORY, args->next);
    size_t total = len * static_cast<size_t>(n);
    char* buf = static_cast<char*>(xmalloc(total + 1));
    // One copy of the text, then the filled part doubles.
    if (total) memcpy(buf, v.get()->contents.str, len);
    // For len 3 and n 5 (total 15): 3 bytes become 6, then 12, then the last copy adds min(12, 3)
    // to reach 15.
    for (size_t filled = len; filled < total; filled *= 2) memcpy(buf + filled, buf, std::min(filled, total - filled));
    buf[total] = 0;
    return newStringAdopt(buf, total);
  }
  // The repetition count must fit in the cells still free; the min keeps the subtraction from
  // wrapping when the usage figure exceeds the limit.
  if (static_cast<uint64_t>(n) > gCellLimit - std::min(gCellLimit, gCellsInUse)) raiseError(E_NOT_ENOUGH_MEMORY, args->next);
  OwnedCell out(newList());
  for (int64_t i = 0; i < n; ++i) appendCell(out.get(), duplicateCell(v.get()));
  return out.release();
}

Cell* p_explode(Cell* args) {
  OwnedCell v;
  argOwned(args, v);
  int64_t n = integerOr(args->next, 1);
  bool drop = args->next != gNil && args->next->next != gNil && isTrue(evaluate(args->next->next));
  OwnedCell out(newList());
  // A count of zero or less gives an empty list, after the usual type check.
  if (n <= 0) {
    if (!isList(v.get()) && v.get()->type != T_STRING) listOrString(args);
    return out.release();
  }
  size_t size = static_cast<size_t>(n);
  if (v.get()->type == T_STRING) {
    std::string_view t = stringView(v.get());
    size_t p = 0;
    while (p < t.size()) {
      size_t start = p, chars = 0;
      while (chars < size && p < t.size()) {
        p += utf8CharSize(t.data() + p, t.size() - p);
        ++chars;
      }
      // The piece that runs short is the last one; "abcde" with n 2 gives ("ab" "cd" "e"), or
      // ("ab" "cd") when drop is set.
      if (chars < size && drop) break;
      appendCell(out.get(), newStringN(t.data() + start, p - start));
    }
    return out.release();
  }
  if (!isList(v.get())) listOrString(args);
  Cell* e = v.get()->contents.first;
  while (e != gNil) {
    OwnedCell piece(newList());
    size_t k = 0;
    for (; k < size && e != gNil; ++k, e = e->next) appendCell(piece.get(), duplicateCell(e));
    if (k < size && drop) break;
    appendCell(out.get(), piece.release());
  }
  return out.release();
}

// Depth limits how many levels are opened. At 0 sublists are copied whole, while the default -1
// keeps decreasing without reaching 0. With depth 1, (1 (2 (3))) gives (1 2 (3)). checkStack
// guards the recursion on deeply nested input.
void flatInto(Cell* out, Cell* list, int64_t depth) {
  checkStack();
  for (Cell* e = list->contents.first; e != gNil; e = e->next) {
    if (isList(e) && depth != 0) flatInto(out, e, depth - 1);
    else appendCell(out, duplicateCell(e));
  }
}

Cell* p_flat(Cell* args) {
  OwnedCell v;
  argOwned(args, v);
  if (!isList(v.get())) argError(E_LIST_EXPECTED, args);
  int64_t depth = integerOr(args->next, -1);
  OwnedCell out(newList());
  flatInto(out.get(), v.get(), depth);
  return out.release();
}

Cell* p_sortedList(Cell* args) {
  OwnedCell out(newSortedList());
  TempMark mark;
  for (Cell* a = args; a != gNil; a = a->next) {
    // Each value is copied before insertion because the evaluated cell may belong to a symbol or
    // be a temporary freed just after.
    skipInsert(out.get(), copyCell(evaluate(a)));
    mark.free();
  }
  return out.release();
}

// ---- in place

bool anyRunsCode(Cell* arg) {
  for (; arg != gNil; arg = arg->next)
    if (runsCode(arg)) return true;
  return false;
}

// Puts an owned value into a place that holds nil or undefined.
void fillEmptyPlace(Place& p, Cell* value, Cell* culprit) {
  // A symbol's whole value is replaced through setSymbolValue; the place then names the new value
  // for placeResult.
  if (p.owner && p.isSymbolValue) {
    setSymbolValue(p.owner, value);
    p.cell = value;
    return;
  }
  Cell* place = p.cell;
  // nil and true are shared constants and cannot be filled; value is deleted first because it is
  // owned here.
  if (place == gNil || place == gTrue) {
    deleteCell(value);
    listOrString(culprit);
  }
  // An element cell (or an owned copy) takes the value over where it stands;
  // a sorted-list element keeps its own links.
  if (place->index && value->index) {
    free(value->index);
    value->index = nullptr;
  }
  overwriteCell(place, value, culprit);
}

// Evaluated indexes from the arguments (or one list of them).
std::vector<int64_t> placeIndexes(Cell* arg, Cell** firstIndexArg) {
  *firstIndexArg = arg;
  return selectIndexes(arg);
}

// The list reached by all indexes but the last (as `nth` descends).
Cell* descendList(Cell* list, const std::vector<int64_t>& idx, size_t levels, Cell* culprit) {
  // Follows levels indexes, each of which must land on a list; push and pop pass all but the last
  // index.
  Cell* cur = list;
  for (size_t i = 0; i < levels; ++i) {
    Cell* next = elementAtIndex(cur, idx[i], culprit);
    if (!isList(next)) raiseError(E_LIST_EXPECTED, culprit);
    cur = next;
  }
  return cur;
}

// Links c into list after prev (null: at the front).
void linkAfter(Cell* list, Cell* prev, Cell* c) {
  // The inserted cell becomes the tail when nothing follows it, which also covers inserting into
  // an empty list.
  if (!prev) {
    c->next = list->contents.first;
    list->contents.first = c;
    if (c->next == gNil) list->aux.last = c;
  } else {
    c->next = prev->next;
    prev->next = c;
    if (c->next == gNil) list->aux.last = c;
  }
  listChanged(list);
}

void pushString(Cell* str, Cell* value, int64_t i) {
  std::string_view t = stringView(str), add = stringView(value);
  size_t at;
  // -1 appends. Other negatives count from the end, with -2 before the last character: "abc" with
  // -2 gives pos 2, before "c". A positive index past the end appends.
  if (i == -1) {
    at = t.size();
  } else if (i < 0) {
    int64_t count = static_cast<int64_t>(utf8CharCount(t));
    int64_t pos = count + i + 1;
    if (pos < 0) pos = 0;
    at = utf8ByteOffset(t, static_cast<size_t>(pos));
  } else {
    at = utf8ByteOffset(t, static_cast<size_t>(i));
    if (at == std::string_view::npos) at = t.size();
  }
  // Inserting at the end needs no rebuild of the string.
  if (at == t.size()) {
    appendToString(str, add.data(), add.size());
    return;
  }
  std::string out;
  out.reserve(t.size() + add.size());
  out.append(t.substr(0, at)).append(add).append(t.substr(at));
  setStringBytes(str, out);
}

Cell* p_push(Cell* args) {
  needArguments(args, 2);
  // The value is copied before the place argument is evaluated, so later evaluation cannot change
  // what gets pushed.
  OwnedCell value(copyCell(evaluate(args)));
  Cell* placeArg = args->next;
  Place p;
  evalPlace(placeArg, p);
  // One number, the common case, needs no index vector.
  Cell* firstIdx = placeArg->next;
  std::vector<int64_t> idx;
  int64_t last = 0;
  size_t indexCount = 0;
  // A lone index argument that evaluates to a number is used directly; anything else fills the idx
  // vector, which then decides indexCount and the last index.
  if (firstIdx != gNil && firstIdx->next == gNil) {
    Cell* v = evaluate(firstIdx);
    if (isNumber(v)) {
      last = toInt64(v);
      indexCount = 1;
    } else {
      addIndexes(v, firstIdx, idx);
    }
  } else {
    idx = selectIndexes(firstIdx);
  }
  if (!idx.empty()) {
    indexCount = idx.size();
    last = idx.back();
  }
  // The index arguments were evaluated after the place; if any could run code, the place must
  // still be valid before it is written.
  if (anyRunsCode(placeArg->next)) checkPlace(p, placeArg);
  Cell* target = p.cell;
  // An empty place becomes a new one-element list.
  if (isEmptyValue(target)) {
    Cell* list = newList();
    appendCell(list, value.release());
    fillEmptyPlace(p, list, placeArg);
    return placeResult(p);
  }
  if (target->type == T_STRING) {
    if (value.get()->type != T_STRING) argError(E_STRING_EXPECTED, args);
    // Without an index last is 0, so the string gets the value at its front.
    pushString(target, value.get(), last);
    return placeResult(p);
  }
  if (!isList(target)) listOrString(placeArg);
  // Sorted lists ignore indexes; the comparator picks the position.
  if (target->type == T_SORTEDLIST) {
    skipInsert(target, value.release());
    return placeResult(p);
  }
  // Without an index the value goes to the front.
  if (indexCount == 0) {
    linkAfter(target, nullptr, value.release());
    return placeResult(p);
  }
  Cell* list = indexCount > 1 ? descendList(target, idx, indexCount - 1, firstIdx) : target;
  if (list->type == T_SORTEDLIST) {
    skipInsert(list, value.release());
    return placeResult(p);
  }
  int64_t i = last;
  if (i == -1) {
    appendCell(list, value.release());
    return placeResult(p);
  }
  // Indexes from 0 to count are valid insertion points. Negative i gives pos = count + i + 1, so
  // on (a b c) pushing x at -2 gives pos 2 and (a b x c).
  int64_t count = static_cast<int64_t>(listCount(list));
  int64_t pos;  // new element's position
  if (i >= 0) {
    if (i > count) raiseError(E_INVALID_LIST_INDEX, firstIdx);
    pos = i;
  } else {
    pos = count + i + 1;
    if (pos < 0) raiseError(E_INVALID_LIST_INDEX, firstIdx);
  }
  if (pos == count) {
    appendCell(list, value.release());
  } else {
    Cell* prev = pos == 0 ? nullptr : elementAt(list, static_cast<size_t>(pos - 1));
    linkAfter(list, prev, value.release());
  }
  return placeResult(p);
}

// Unlinks the element at index from list and returns it.
Cell* unlinkAt(Cell* list, int64_t index, Cell* culprit) {
  // Negative indexes count from the end; any index outside the list raises E_INVALID_LIST_INDEX.
  int64_t count = static_cast<int64_t>(listCount(list));
  if (index < 0) index += count;
  if (index < 0 || index >= count) raiseError(E_INVALID_LIST_INDEX, culprit);
  if (list->type == T_SORTEDLIST) {
    Cell* e = elementAt(list, static_cast<size_t>(index));
    // Equal values sit together; unlink the first equal one, then this
    // exact cell's value is what the caller receives.
    Cell* c = skipDelete(list, e);
    // The removed cell's skip-list links are released; a sorted list that is itself an element
    // keeps its own index.
    if (c->type != T_SORTEDLIST && c->index) {
      free(c->index);
      c->index = nullptr;
    }
    return c;
  }
  Cell* prev = index == 0 ? nullptr : elementAt(list, static_cast<size_t>(index - 1));
  Cell* e = prev ? prev->next : list->contents.first;
  if (prev) prev->next = e->next;
  else list->contents.first = e->next;
  // Removing the tail leaves it unknown (gNil); elementAt finds it again on a later long walk.
  if (list->aux.last == e || e->next == gNil) list->aux.last = gNil;
  listChanged(list);
  // The cell leaves the chain and goes to the caller unlinked.
  e->next = gNil;
  return e;
}

Cell* p_pop(Cell* args) {
  Place p;
  evalPlace(args, p);
  Cell* firstIdx;
  std::vector<int64_t> idx = placeIndexes(args->next, &firstIdx);
  // Index arguments are evaluated after the place, so the place is checked whenever any were
  // given.
  if (args->next != gNil) checkPlace(p, args);
  Cell* target = p.cell;
  if (target->type == T_STRING) {
    std::string_view t = stringView(target);
    if (t.empty()) return newString("");
    // For strings the first index is the start and the second the character count (default 1).
    // Popping 1 2 from "hello" returns "el" and leaves "hlo"; a count running past the end stops
    // at the end.
    int64_t i = idx.empty() ? 0 : idx[0];
    int64_t n = idx.size() > 1 ? idx[1] : 1;
    if (n < 0) n = 0;
    int64_t count = static_cast<int64_t>(utf8CharCount(t));
    if (i < 0) i += count;
    if (i < 0 || i >= count) raiseError(E_INVALID_STRING_INDEX, firstIdx);
    size_t start = utf8ByteOffset(t, static_cast<size_t>(i));
    size_t end = utf8ByteOffset(t, static_cast<size_t>(std::min<int64_t>(count, i + n)));
    OwnedCell removed(newStringN(t.data() + start, end - start));
    std::string rest;
    rest.reserve(t.size() - (end - start));
    rest.append(t.substr(0, start)).append(t.substr(end));
    setStringBytes(target, rest);
    return removed.release();
  }
  if (!isList(target)) listOrString(args);
  // Popping from an empty list gives nil. Without an index the first element is removed.
  if (target->contents.first == gNil) return gNil;
  if (idx.empty()) return unlinkAt(target, 0, args);
  Cell* list = descendList(target, idx, idx.size() - 1, firstIdx);
  return unlinkAt(list, idx.back(), firstIdx);
}

Cell* p_extend(Cell* args) {
  Place p;
  evalPlace(args, p);
  Cell* target = p.cell;
  bool anyCode = false;
  // Computed before any argument runs, so the check below also covers arguments that come before
  // the code-running one.
  for (Cell* a = args->next; a != gNil; a = a->next) anyCode = anyCode || runsCode(a);
  TempMark mark;
  for (Cell* a = args->next; a != gNil; a = a->next) {
    Cell* v = evaluate(a);
    if (anyCode) checkPlace(p, args);
    // An empty place takes a copy of the first value, which must be a list or a string; later
    // arguments then extend it.
    if (isEmptyValue(target)) {
      if (!isList(v) && v->type != T_STRING) listOrString(a);
      fillEmptyPlace(p, copyCell(v), args);
      target = p.cell;
      mark.free();
      continue;
    }
    if (target->type == T_STRING) {
      if (v->type != T_STRING) argError(E_STRING_EXPECTED, a);
      // Extending a string by itself copies the bytes first, because appending may move the buffer
      // they are read from.
      if (v == target) {
        std::string copy(stringView(v));
        appendToString(target, copy.data(), copy.size());
      } else {
        appendToString(target, v->contents.str, stringLength(v));
      }
    } else if (isList(target)) {
      if (!isList(v)) argError(E_LIST_EXPECTED, a);
      Cell* last = nullptr;
      // Copies of the elements; the original list stays untouched.
      Cell* chain = v->contents.first == gNil ? gNil : copyChain(v->contents.first, &last);
      if (chain != gNil) {
        if (target->type == T_SORTEDLIST) {
          // Each copied cell is cut off from the chain before insertion, because the skip list
          // links cells one at a time.
          while (chain != gNil) {
            Cell* n = chain->next;
            chain->next = gNil;
            skipInsert(target, chain);
            chain = n;
          }
        } else {
          appendCell(target, chain);
          // Keeps the tail pointer on the last copied cell, which the -1 shortcut in
          // elementAtIndex relies on.
          target->aux.last = last;
        }
      }
    } else {
      listOrString(args);
    }
    mark.free();
  }
  return placeResult(p);
}

Cell* p_reverse(Cell* args) {
  Place p;
  evalPlace(args, p);
  Cell* target = p.cell;
  if (target->type == T_STRING) {
    // Reverses bytes, not UTF-8 characters.
    std::reverse(target->contents.str, target->contents.str + stringLength(target));
    return placeResult(p);
  }
  if (!isList(target)) listOrString(args);
  if (target->type == T_SORTEDLIST) return placeResult(p);  // its order is the comparator's
  std::vector<Cell*> cells = detachElements(target);
  std::reverse(cells.begin(), cells.end());
  attachElements(target, cells);
  return placeResult(p);
}

Cell* p_rotate(Cell* args) {
  Place p;
  evalPlace(args, p);
  // Rechecked only when a count argument was evaluated after the place.
  int64_t n = integerOr(args->next, 1);
  if (args->next != gNil) checkPlace(p, args);
  Cell* target = p.cell;
  size_t len = 0;
  if (target->type == T_STRING) len = stringLength(target);
  else if (isList(target)) len = listCount(target);
  else listOrString(args);
  if (len < 2 || n == 0 || target->type == T_SORTEDLIST) return placeResult(p);
  int64_t L = static_cast<int64_t>(len);
  // k elements move from the end to the front. With len 5 and n = 2, k is 2 and split 3, so (a b c
  // d e) becomes (d e a b c). With n = -1, k is 4 and split 1, giving (b c d e a); a negative n
  // that divides len makes k equal len, which changes nothing.
  int64_t k = n > 0 ? n % L : L - ((-n) % L);
  if (k == 0 || k == L) return placeResult(p);
  size_t split = len - static_cast<size_t>(k);  // elements from here move to the front
  if (target->type == T_STRING) {
    // Rotates bytes, not characters.
    std::rotate(target->contents.str, target->contents.str + split, target->contents.str + len);
    return placeResult(p);
  }
  std::vector<Cell*> cells = detachElements(target);
  std::rotate(cells.begin(), cells.begin() + static_cast<ptrdiff_t>(split), cells.end());
  attachElements(target, cells);
  return placeResult(p);
}

Cell* p_swap(Cell* args) {
  needArguments(args, 2);
  Place a, b;
  evalPlace(args, a);
  evalPlace(args->next, b);
  // Only place a could be invalidated, by evaluating the second argument.
  if (runsCode(args->next)) checkPlace(a, args);
  Cell* x = a.cell;
  Cell* y = b.cell;
  if (x == gNil || x == gTrue) raiseError(E_NO_REFERENCE, args);
  if (y == gNil || y == gTrue) raiseError(E_NO_REFERENCE, args->next);
  if (x != y) {
    // If one cell lies inside the other, swapping contents would make a cell contain itself.
    if (cellReachable(x, y) || cellReachable(y, x)) raiseError(E_ILLEGAL_PARAMETER_TYPE, args);
    // Every field but next is exchanged, so each cell keeps its position in its own chain while
    // the values trade places.
    std::swap(x->type, y->type);
    std::swap(x->flags, y->flags);
    std::swap(x->aux, y->aux);
    std::swap(x->contents, y->contents);
    std::swap(x->scope, y->scope);
    std::swap(x->proto, y->proto);
    std::swap(x->serial, y->serial);
    // Skip-list links belong to the position; a sorted list's own index
    // belongs to its contents.
    if (x->type == T_SORTEDLIST || y->type == T_SORTEDLIST) std::swap(x->index, y->index);
    if (isList(x)) listChanged(x);
    if (isList(y)) listChanged(y);
  }
  // Returns the second place's result, which now holds the first value.
  return placeResult(b);
}

// Turns a plain list into a sorted list holding its elements in order.
void makeSorted(Cell* list) {
  // Converts the list cell itself, so references to it see the sorted list.
  std::vector<Cell*> cells = detachElements(list);
  list->type = T_SORTEDLIST;
  Cell** links = static_cast<Cell**>(malloc(sizeof(Cell*) * (SKIP_MAX_LEVEL + 1)));
  // On allocation failure the elements are deleted and the type restored before reporting
  // exhaustion.
  if (!links) {
    for (Cell* c : cells) deleteCell(c);
    list->type = T_LIST;
    memoryExhausted();
  }
  links[0] = reinterpret_cast<Cell*>(uintptr_t(1));
  for (int i = 1; i <= SKIP_MAX_LEVEL; ++i) links[i] = gNil;
  // A previous index is freed; a plain list's link array is replaced by the sorted-list header.
  if (list->index) free(list->index);
  list->index = links;
  list->proto = gArray;
  size_t i = 0;
  try {
    for (; i < cells.size(); ++i) {
      cells[i]->next = gNil;
      skipInsert(list, cells[i]);
    }
  } catch (...) {
    // If an insertion throws, the cells after the failing one are deleted before rethrowing.
    for (size_t k = i + 1; k < cells.size(); ++k) deleteCell(cells[k]);
    throw;
  }
}

Cell* slChange(Cell* args, bool insert) {
  Place p;
  evalPlace(args, p);
  Cell* target = p.cell;
  if (!isList(target)) argError(E_LIST_EXPECTED, args);
  // Lambdas, macros and objects pass isList but are refused; any other list is converted to sorted
  // in place first.
  if (target->type != T_SORTEDLIST) {
    if (target->type == T_LAMBDA || target->type == T_MACRO || target->type == T_OBJECT)
      argError(E_LIST_EXPECTED, args);
    makeSorted(target);
  }
  TempMark mark;
  for (Cell* a = args->next; a != gNil; a = a->next) {
    Cell* v = evaluate(a);
    if (runsCode(a)) checkPlace(p, args);
    if (insert) {
      skipInsert(target, copyCell(v));
    } else if (Cell* gone = skipDelete(target, v)) {
      deleteCell(gone);
    }
    mark.free();
  }
  return placeResult(p);
}

Cell* p_slInsert(Cell* args) { return slChange(args, true); }
Cell* p_slDelete(Cell* args) { return slChange(args, false); }

// Each row gives a built-in's name, handler, a 0 field, usage text and description, for
// registration under "Lists".
constexpr BuiltinRow rows[] = {
    {"length", p_length, 0, "(length x)", "the element count of a list or the byte length of a string"},
    {"nth", p_nth, 0, "(nth index-or-index-list list-or-string)", "the element at an index or index path"},
    {"select", p_select, 0, "(select list-or-string index...) | (select list-or-string (index ...))",
     "the elements at the given indexes"},
    {"member", p_member, 0, "(member key list) | (member string string [option])",
     "the rest of a list or string from the first occurrence of key"},
    {"startsWith", p_startsWith, 0, "(startsWith list key) | (startsWith string prefix [option])",
     "true when a list or string starts with key"},
    {"endsWith", p_endsWith, 0, "(endsWith list key) | (endsWith string suffix [option])",
     "true when a list or string ends with key"},
    {"append", p_append, 0, "(append x1 x2 ...)", "a new list or string of all arguments joined"},
    {"chop", p_chop, 0, "(chop list-or-string [n])", "a copy without the last n elements or characters"},
    {"dup", p_dup, 0, "(dup x [n [as-list]])", "n repetitions of x"},
    {"explode", p_explode, 0, "(explode list-or-string [n [drop]])",
     "the list or string cut into pieces of n elements or characters"},
    {"flat", p_flat, 0, "(flat list [depth])", "the list flattened"},
    {"sortedList", p_sortedList, 0, "(sortedList e1 e2 ...)", "a new sorted list holding the evaluated arguments"},
    {"push", p_push, 0, "(push value place [index ...])", "inserts a copy of value into the list or string in place"},
    {"pop", p_pop, 0, "(pop place [index ...]) | (pop string-place [index [n]])",
     "removes and returns an element (or characters) in place"},
    {"extend", p_extend, 0, "(extend place x1 x2 ...)", "appends lists or strings to the one in place"},
    {"reverse", p_reverse, 0, "(reverse place)", "reverses the element order of a list, or the bytes of a string"},
    {"rotate", p_rotate, 0, "(rotate place [n])", "rotates the list or string in place by n positions"},
    {"swap", p_swap, 0, "(swap place1 place2)", "exchanges the values of two places"},
    {"slInsert", p_slInsert, 0, "(slInsert place e1 e2 ...)",
     "inserts copies of the evaluated values into the sorted list"},
    {"slDelete", p_slDelete, 0, "(slDelete place e1 e2 ...)",
     "removes from the sorted list one element equal to each value, if present"},
};

}  // namespace

void installListBuiltins() { ORV_ADD_BUILTINS(rows, "Lists"); }

}  // namespace orv
