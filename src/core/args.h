// The argument readers and result helpers every built-in uses.
//
// A built-in receives its argument chain unevaluated. Each reader evaluates
// one argument, converts it, stores it in the out-parameter and returns the
// next argument cell. One rule for a missing argument: every required reader
// raises 40 "missing argument"; an optional reader gives its default. A value
// of the wrong kind raises the reader's type error naming the argument.
//
// Strings and lists are read in place: they stay valid until the
// temporaries are freed (see TempMark) or code runs that may change them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/cell.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/symbol.h"

namespace orv {

// ---- required readers

// Any value; a missing argument evaluates as nil.
inline Cell* argEvaluated(Cell* arg, Cell** out) {
  *out = evaluate(arg);
  return arg->next;
}

// Any value.
inline Cell* argValue(Cell* arg, Cell** out) {
  if (arg == gNil) raiseError(E_MISSING_ARGUMENT);
  *out = evaluate(arg);
  return arg->next;
}

// Any number as 32 bits (clamped; a bigint outside the range raises 88).
inline Cell* argInteger(Cell* arg, int32_t* out) {
  if (arg == gNil) raiseError(E_MISSING_ARGUMENT);
  Cell* v = evaluate(arg);
  if (!isNumber(v)) argError(E_VALUE_EXPECTED, arg);
  *out = toInt32(v);
  return arg->next;
}

// Any number as 64 bits (floats and bigints saturate).
inline Cell* argInteger64(Cell* arg, int64_t* out) {
  if (arg == gNil) raiseError(E_MISSING_ARGUMENT);
  Cell* v = evaluate(arg);
  if (!isNumber(v)) argError(E_VALUE_EXPECTED, arg);
  *out = toInt64(v);
  return arg->next;
}

// A machine address: 64 bits, never through the 32-bit clamp.
inline Cell* argAddress(Cell* arg, uintptr_t* out) {
  int64_t v;
  Cell* next = argInteger64(arg, &v);
  *out = static_cast<uintptr_t>(v);
  return next;
}

inline Cell* argFloat(Cell* arg, double* out) {
  if (arg == gNil) raiseError(E_MISSING_ARGUMENT);
  Cell* v = evaluate(arg);
  if (!isNumber(v)) argError(E_VALUE_EXPECTED, arg);
  *out = toDouble(v);
  return arg->next;
}

// The string cell itself.
inline Cell* argStringCell(Cell* arg, Cell** out) {
  if (arg == gNil) raiseError(E_MISSING_ARGUMENT);
  Cell* v = evaluate(arg);
  if (v->type != T_STRING) argError(E_STRING_EXPECTED, arg);
  *out = v;
  return arg->next;
}

// The text of a string, viewed in place (it may hold zero bytes).
inline Cell* argText(Cell* arg, std::string_view* out) {
  Cell* v;
  Cell* next = argStringCell(arg, &v);
  *out = stringView(v);
  return next;
}

inline Cell* argString(Cell* arg, char** out) {
  Cell* v;
  Cell* next = argStringCell(arg, &v);
  *out = v->contents.str;
  return next;
}

inline Cell* argStringSize(Cell* arg, char** out, size_t* size) {
  Cell* v;
  Cell* next = argStringCell(arg, &v);
  *out = v->contents.str;
  *size = stringLength(v);
  return next;
}

// An argument written as a symbol is taken unevaluated; otherwise its value
// must be a symbol, or the symbol last read while evaluating it is used.
Cell* argSymbol(Cell* arg, Symbol** out);

// Any value with the list bit.
inline Cell* argList(Cell* arg, Cell** out) {
  if (arg == gNil) raiseError(E_MISSING_ARGUMENT);
  Cell* v = evaluate(arg);
  if (!isList(v)) argError(E_LIST_EXPECTED, arg);
  *out = v;
  return arg->next;
}

// Raises 40 unless at least n arguments are present (checked before any of
// them is evaluated).
inline void needArguments(Cell* args, int n) {
  for (; n > 0; --n, args = args->next)
    if (args == gNil) raiseError(E_MISSING_ARGUMENT);
}

// Any value, owned by the caller from here on (a temporary is taken over,
// anything else copied): for values that must outlive later arguments.
inline Cell* argOwned(Cell* arg, OwnedCell& out) {
  Cell* v;
  Cell* next = argValue(arg, &v);
  out.c = copyCell(v);
  return next;
}

// A function value, or a symbol naming one; checked when it is called.
inline Cell* argFunction(Cell* arg, Cell** out) { return argValue(arg, out); }

// ---- optional readers: the default when the argument is absent, else the
// rules of the required reader.

inline Cell* optInteger(Cell* arg, int32_t* out, int32_t dflt) {
  if (arg == gNil) {
    *out = dflt;
    return arg;
  }
  return argInteger(arg, out);
}

inline Cell* optInteger64(Cell* arg, int64_t* out, int64_t dflt) {
  if (arg == gNil) {
    *out = dflt;
    return arg;
  }
  return argInteger64(arg, out);
}

inline Cell* optFloat(Cell* arg, double* out, double dflt) {
  if (arg == gNil) {
    *out = dflt;
    return arg;
  }
  return argFloat(arg, out);
}

inline Cell* optText(Cell* arg, std::string_view* out, std::string_view dflt) {
  if (arg == gNil) {
    *out = dflt;
    return arg;
  }
  return argText(arg, out);
}

// The truth of the argument; false when absent.
inline Cell* optFlag(Cell* arg, bool* out) {
  if (arg == gNil) {
    *out = false;
    return arg;
  }
  *out = isTrue(evaluate(arg));
  return arg->next;
}

// A count or index where anything but a number means the default.
inline int64_t integerOr(Cell* arg, int64_t dflt) {
  if (arg == gNil) return dflt;
  Cell* v = evaluate(arg);
  if (!isNumber(v)) return dflt;
  return toInt64(v);
}

// ---- results
// A built-in returns a cell it made (the evaluator keeps it as a temporary),
// a reference to a cell that lives inside another value, or nil/true.

inline Cell* resultReference(Cell* c) { return returnReference(c); }
inline Cell* resultBool(bool b) { return b ? gTrue : gNil; }
// An integer that fits 32 bits as a plain integer, else as a 64-bit one.
inline Cell* integerCell(int64_t v) { return v == static_cast<int32_t>(v) ? newInteger(v) : newInteger64(v); }

// Temporaries made from here on; free() drops them again (between the steps
// of a loop over arguments or elements).
class TempMark {
 public:
  TempMark() : mark_(gResultTop) {}
  void free() const { cleanupResults(mark_); }
  size_t position() const { return mark_; }

 private:
  size_t mark_;
};

// Whether v is the newest temporary (a value the built-in may take over
// instead of copying).
inline bool isTemporary(const Cell* v) { return isTopTemporary(v); }
// Makes an owned cell a temporary: freed with the next TempMark::free()
// below it, or when the running evaluation step ends.
inline void keepTemporary(Cell* c) { pushResult(c); }
// The newest temporary when it is a or b, handed over to the caller (null
// otherwise), so that a result can reuse an argument's cell.
inline Cell* takeTemporaryOf(const Cell* a, const Cell* b) {
  if (gResultTop == 0) return nullptr;
  Cell* top = gResults[gResultTop - 1];
  if (top != a && top != b) return nullptr;
  --gResultTop;
  return top;
}
// Gives a taken temporary back to the result stack unchanged.
inline void returnTemporary(Cell* c) { pushResult(c); }
// The result of a built-in called directly from another one, made owned
// (a returned reference is copied).
inline Cell* ownedCallResult(Cell* r) {
  if (gResultIsTemp) return r;
  gResultIsTemp = true;
  return copyCell(r);
}
inline size_t temporaryCount() { return gResultTop; }

}  // namespace orv
