// Argument and result helpers the system built-ins share.
#pragma once

#include <string_view>

#include "core/cell.h"
#include "core/error.h"
#include "core/eval.h"
#include "lib/lists.h"

namespace orv {

// A string argument viewed in place (valid until the temporaries are freed).
inline Cell* textArg(Cell* arg, std::string_view& out) {
  if (arg == gNil) raiseError(E_MISSING_ARGUMENT);
  Cell* v = evaluate(arg);
  if (v->type != T_STRING) argError(E_STRING_EXPECTED, arg);
  out = stringView(v);
  return arg->next;
}

// An integer that fits 32 bits as a plain integer, else as a 64-bit one.
inline Cell* integerCell(int64_t v) { return v == static_cast<int32_t>(v) ? newInteger(v) : newInteger64(v); }

// The list (owned), or its element at the optional index argument.
inline Cell* listOrElement(Cell* list, Cell* indexArg) {
  if (indexArg == gNil) return list;
  OwnedCell owned(list);
  int64_t i;
  argInteger64(indexArg, &i);
  return duplicateCell(elementAtIndex(list, i, indexArg));
}

}  // namespace orv
