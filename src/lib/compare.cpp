// The one three-way ordering over all values: comparisons, sort, the set
// built-ins and sorted lists use it.
#include <cstring>
#include <string_view>

#include "core/handle.h"
#include "core/cell.h"
#include "core/eval.h"
#include "core/symbol.h"
#include "lib/arith.h"

namespace orv {

namespace {

// Rank of a type when two values of different kinds meet; equal ranks
// compare equal.
int typeRank(uint32_t type) {
  switch (type) {
    case T_INT:
    case T_INT64:
    case T_FLOAT:
    case T_BIGINT: return 0;
    case T_STRING: return 1;
    case T_SYMBOL:
    case T_DYNSYM: return 2;
    case T_PRIMITIVE: return 3;
    case T_IMPORT_CDECL:
    case T_IMPORT_DLL: return 4;
    case T_IMPORT_FFI: return 5;
    case T_QUOTE: return 6;
    case T_LIST: return 7;
    case T_SORTEDLIST: return 8;
    case T_VECTOR: return 9;
    case T_OBJECT: return 10;
    case T_LAMBDA: return 11;
    case T_MACRO: return 12;
    case T_BACKQUOTE: return 13;
    case T_COMMA: return 14;
    case T_COMMAAT: return 15;
    case T_VARIANT: return 16;
    case T_SAFEARRAY: return 17;
    default: return 18;
  }
}

// 0: nil, undefined and the symbol nil; 1: true and the symbol true; 2: the rest.
inline int truthGroup(const Cell* c) {
  switch (c->type) {
    case T_NIL:
    case T_UNDEFINED: return 0;
    case T_TRUE: return 1;
    case T_SYMBOL:
      if (c->contents.sym == gSymNil) return 0;
      if (c->contents.sym == gSymTrue) return 1;
      return 2;
    default: return 2;
  }
}

inline int sign3(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int compareBytes(const char* a, size_t na, const char* b, size_t nb) {
  size_t n = na < nb ? na : nb;
  int c = n ? std::memcmp(a, b, n) : 0;
  if (c) return sign3(c);
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

std::string_view symbolText(const Cell* c) {
  if (c->type == T_SYMBOL) return symbolName(c->contents.sym);
  return stringView(c);
}

int compareInner(const Cell* a, const Cell* b);

int compareChains(const Cell* x, const Cell* y) {
  while (x != gNil && y != gNil) {
    int r = compareInner(x, y);
    if (r) return r;
    x = x->next;
    y = y->next;
  }
  if (x == gNil) return y == gNil ? 0 : -1;
  return 1;
}

int compareInner(const Cell* a, const Cell* b) {
  if (a == b) return 0;
  checkStack();
  uint32_t ta = a->type, tb = b->type;
  if (isNumber(a) && isNumber(b)) return compareNumbers(a, b);
  int ga = truthGroup(a), gb = truthGroup(b);
  if (ga != 2 || gb != 2) return ga < gb ? -1 : (ga > gb ? 1 : 0);
  bool symA = (ta & SYMBOLBIT) != 0, symB = (tb & SYMBOLBIT) != 0;
  if (symA && symB) {
    std::string_view x = symbolText(a), y = symbolText(b);
    return compareBytes(x.data(), x.size(), y.data(), y.size());
  }
  if (ta == tb) {
    if (isEnvelope(a)) return compareChains(a->contents.first, b->contents.first);
    if (ta == T_STRING)
      return compareBytes(a->contents.str, stringLength(a), b->contents.str, stringLength(b));
    if (ta == T_HANDLE) return handleCompare(a, b);
    // Identity order for the rest (built-ins, imports).
    uintptr_t x = reinterpret_cast<uintptr_t>(a->contents.ptr);
    uintptr_t y = reinterpret_cast<uintptr_t>(b->contents.ptr);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  int ra = typeRank(ta), rb = typeRank(tb);
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

}  // namespace

int compareValues(const Cell* a, const Cell* b) {
  // Two machine integers, the common case of sorts and searches.
  uint32_t ta = a->type, tb = b->type;
  if ((ta == T_INT || ta == T_INT64) && (tb == T_INT || tb == T_INT64)) {
    int64_t x = a->contents.i, y = b->contents.i;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return compareInner(a, b);
}

}  // namespace orv
