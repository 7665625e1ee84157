// Shared pieces of the list and string built-ins: UTF-8 characters, places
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

namespace orv {

// ---- UTF-8 characters (a lead byte decides the length, up to six bytes)

inline size_t utf8SeqLength(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  if (lead < 0xFE) return 6;
  return 1;
}
// Length of the character at p, never past `left` bytes.
inline size_t utf8CharSize(const char* p, size_t left) {
  size_t n = utf8SeqLength(static_cast<unsigned char>(*p));
  return n > left ? left : n;
}
size_t utf8CharCount(std::string_view s);
// Byte offset where character i starts; s.size() when i is the count;
// npos when i lies beyond.
size_t utf8ByteOffset(std::string_view s, size_t i);
// Code point of the character at p (at most `left` bytes); *size gets its length.
uint32_t utf8DecodeOne(const char* p, size_t left, size_t* size);
std::vector<uint32_t> utf8Decode(std::string_view s);
void utf8Append(std::string& out, uint32_t cp);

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

// A number argument as an integer, evaluated; default when absent.
int64_t optInteger(Cell* arg, int64_t dflt);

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

// ---- regular expressions (the regex library installs these)

// Search of a pattern in text from a byte offset; returns the byte offset
// of the match (and its length), or -1. Null until the library is present.
extern int64_t (*gRegexSearchHook)(std::string_view pattern, int64_t options, std::string_view text, size_t start,
                                   size_t* matchLength);
// Raises an error naming the argument when no regex library is present.
int64_t regexSearch(std::string_view pattern, int64_t options, std::string_view text, size_t start,
                    size_t* matchLength, Cell* culprit);

}  // namespace orv
