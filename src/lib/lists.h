// Shared pieces of the list and string built-ins: places
// that built-ins modify, element access with a walk cache, and temporary
// bindings of the system symbols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/cell.h"
#include "core/eval.h"
#include "core/symbol.h"
#include "core/text.h"

namespace orv {

// ---- places

// A value a built-in modifies: a reference into a symbol's value (owner set)
// or an owned copy (a temporary or a literal in the code).
struct Place {
  Cell* cell = nullptr;
  Symbol* owner = nullptr;
  uint64_t generation = 0;
  bool isSymbolValue = false;  // the owner's value itself, not an element of it
  OwnedCell own;
};
// Evaluates arg as a place; a reference's owner must be writable (E_SYMBOL_PROTECTED).
void evalPlace(Cell* arg, Place& p);
// Whether evaluating the expression can run code (and so free a place).
bool runsCode(const Cell* expr);
// After more arguments were evaluated: raises E_LIST_REFERENCE_CHANGED when the place is gone.
void checkPlace(const Place& p, Cell* culprit);
// The place's value as a built-in result: the reference itself (owner left
// as the symbol last read) or the owned value.
Cell* placeResult(Place& p);

// ---- lists

inline bool isListType(uint32_t t) { return (t & LISTBIT) != 0; }
// A new empty list of the given list type (a sorted list gets its index).
Cell* newListOfType(uint32_t type);
// Element i of a list (null when beyond); consecutive walks of one list
// continue from the last position reached.
Cell* elementAt(Cell* list, size_t i);
// Forgets cached walk positions of this list. Code that unlinks, relinks or
// reorders elements before the end of a list's chain calls this (or resets
// the list's remembered last element to nil); appends need nothing.
void listChanged(Cell* list);
size_t listCount(Cell* list);
// Element at a possibly negative index; raises E_INVALID_LIST_INDEX (culprit) when outside.
Cell* elementAtIndex(Cell* list, int64_t index, Cell* culprit);
// The last element of the first element that is a list starting with key
// (association); nil when none.
Cell* associate(Cell* list, const Cell* key);
// One step of an index walk: a number selects an element (67 when outside),
// otherwise (or with assoc) the key selects by association.
Cell* indexStep(Cell* v, const Cell* index, bool assoc, Cell* culprit);
// The list (owned), or its element at the optional index argument.
Cell* listOrElement(Cell* list, Cell* indexArg);
// One character of a string as a new string; 68 when outside.
Cell* stringCharacter(Cell* s, int64_t index, Cell* culprit);
// Appends an owned cell; a sorted list inserts it in order.
void addElement(Cell* list, Cell* c);
// Unlinks the chain from list into a vector of cells (list left empty).
std::vector<Cell*> detachElements(Cell* list);
// Relinks cells into list in order (list must be empty).
void attachElements(Cell* list, const std::vector<Cell*>& cells);

// Truth of test functions: any value but nil, undefined and the symbol nil.
inline bool testTrue(const Cell* c) { return isTrue(c); }

// ---- system symbols bound for the length of a call

// Saves a symbol's value on the environment stack; restored when this goes
// out of scope, also when an error unwinds.
class EnvBinding {
 public:
  explicit EnvBinding(Symbol* s) : mark_(gEnvTop) { pushEnvironment(s); }
  ~EnvBinding() { restoreEnvironment(mark_); }
  EnvBinding(const EnvBinding&) = delete;
  EnvBinding& operator=(const EnvBinding&) = delete;

 private:
  size_t mark_;
};

// $count set by a built-in: kept on success, the previous value put back
// when an error unwinds.
class CountResult {
 public:
  CountResult();
  ~CountResult();
  void add(int64_t n = 1);
  void commit() { committed_ = true; }
  int64_t value() const { return count_; }
  CountResult(const CountResult&) = delete;
  CountResult& operator=(const CountResult&) = delete;

 private:
  Cell* saved_;
  int64_t count_ = 0;
  bool committed_ = false;
};

// Sets a symbol's value to an owned cell (system symbols: no write guard).
void setSystemValue(Symbol* s, Cell* v);

// ---- regular expressions (lib/regex.cpp)

// Search of a pattern in text from a byte offset: the byte offset of the
// first match (its length in *matchLength, group variables set), or -1. A
// precompiled envelope is recognised whatever the option number.
int64_t regexSearch(std::string_view pattern, int64_t options, std::string_view text, size_t start,
                    size_t* matchLength, Cell* culprit);

}  // namespace orv
