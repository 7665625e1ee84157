// Assignment to places and the pieces of the special forms other built-ins
// share: resolving assignment targets, storing values, loop bodies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cell.h"
#include "core/symbol.h"

namespace orv {

enum AssignMode : int {
  ASSIGN_SETQ,      // unknown names become globals
  ASSIGN_SET,       // unknown names become members of the current scope
  ASSIGN_CONSTANT,  // as setq, then the symbol is protected
};

// Assigns the value of the unevaluated expression valueExpr to place: a
// symbol or dotted name, a destructuring vector of symbols, a character of a
// string reached by implicit indexing, or any expression that yields a cell
// inside a variable's value. Returns what `evaluate` would: a reference (the
// owner left in gLastSymbol) or the newest temporary.
Cell* assignPlace(Cell* place, Cell* valueExpr, AssignMode mode);

// Assigns to an already resolved symbol; r is the resolution of a dotted
// name (null for a plain symbol). Same result convention as assignPlace.
Cell* assignSymbol(Symbol* s, const Resolved* r, Cell* valueExpr, AssignMode mode);

// Writes the unevaluated valueExpr's value over an element cell owned by the
// value of owner (overwritten in place). Same result convention.
Cell* assignElement(Cell* place, Symbol* owner, Cell* valueExpr);

// Stores an owned value in s (the old value deleted); an object literal
// fills s as a context when the object model is present.
void storeValue(Symbol* s, Cell* value);

// The symbol a name cell (symbol or dynamic symbol) stands for as an
// assignment target; creates it in GLOBAL (RESOLVE_ASSIGN_GLOBAL) or in the
// current scope (RESOLVE_ASSIGN_LOCAL) when found nowhere. r, when given,
// receives the resolution (parts 1 for a plain symbol).
Symbol* targetSymbol(Cell* name, ResolveMode mode, Resolved* r = nullptr);

// A name declared in the current scope itself: a new local even when an
// enclosing scope has the same name (a member of GLOBAL at top level).
Symbol* declareLocal(Cell* name, Resolved* r = nullptr);

// True when target is root or lies anywhere inside it.
bool cellReachable(const Cell* root, const Cell* target);

// Evaluates body expressions in order, freeing temporaries between them, and
// stops after an expression that left a break or return request on the
// current scope. Returns the last value (a reference or the top temporary).
Cell* evalBody(Cell* first);


}  // namespace orv
