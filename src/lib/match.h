// Lists as keyed data and as terms: association search, binding symbols
// from association lists, symbol substitution, wildcard matching and
// unification.
#pragma once

#include "core/cell.h"

namespace orv {

// Recursion through nested terms deeper than this raises E_NESTING_TOO_DEEP.
constexpr int MATCH_MAX_DEPTH = 10000;

// Where an association was found: the list (or outer association) whose
// chain holds it, and the element before it (null when it is the first).
struct AssocHit {
  Cell* assoc = nullptr;
  Cell* holder = nullptr;
  Cell* prev = nullptr;
};

// Searches alist (list-like) for key, or for a key path when key is
// list-like. False when nothing is found.
bool findAssoc(const Cell* key, Cell* alist, AssocHit* hit);

// Wildcard match of pattern against subject (both list-like). When captures
// is not null the captures are appended to it (structure: literals too, and
// nested lists as one list each); on failure nothing is left appended.
bool matchPattern(Cell* pattern, Cell* subject, Cell* captures = nullptr, bool structure = false);

// Unifies two terms with extra equations (a list of pairs, or null). Returns
// the substitution as an owned list of (Var term) pairs, or null when the
// terms do not unify.
Cell* unifyTerms(Cell* a, Cell* b, Cell* equations = nullptr);

}  // namespace orv
