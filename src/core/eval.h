// The evaluator: dispatch on a cell's type, calls of primitives, lambdas and
// macros in scope contexts, the environment and user-call stacks, and the
// state every catch point saves and restores.
#pragma once
#include "platform/startup.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/cell.h"
#include "core/symbol.h"

namespace orv {

constexpr size_t MAX_EVAL_DEPTH = 1048576;
constexpr size_t ENV_STACK_SIZE = 65536;      // (value, symbol) pairs
constexpr size_t USER_CALL_STACK_SIZE = 65536;


// The machine-stack guard: raises E_STACK_OVERFLOW when less than a safety margin is left.
void setStackLimit(const void* lowest);
[[noreturn]] void stackOverflow();
inline void checkStack() {
  char probe;
  if (&probe < gStackLimit) stackOverflow();
}

Cell* evaluateCell(Cell* c);
Cell* evalCall(Cell* expr);
// Literals are their own value, lists are calls; everything else goes
// through evaluateCell.
inline Cell* evaluate(Cell* c) {
  if (c->type & SELFEVAL) {
    gLastSymbol = nullptr;
    return c;
  }
  if (c->type == T_LIST) {
    gLastSymbol = nullptr;
    return evalCall(c);
  }
  return evaluateCell(c);
}
// evaluate() with a plain name read in place: for the arguments of hot built-ins.
inline Cell* evaluateArg(Cell* c) {
  if (c->type == T_DYNSYM) {
    if (Symbol* s = resolvePlainName(c)) {
      gLastSymbol = s;
      return s->value;
    }
  }
  return evaluate(c);
}
// Runs a lambda or macro with unevaluated arguments; the result is owned.
Cell* applyLambda(Cell* fn, Cell* args);
// Calls a function value with already evaluated argument values (not owned).
Cell* callFunction(Cell* fn, Cell* const* values, size_t count);
// The owned result of fn on values (not owned) when it runs without the
// evaluator, which changes nothing but the result; null when it does not (then
// nothing has happened and the caller calls it as usual). Calls in a series
// are the same function's, with nothing run between them but the caller's
// own list building.
struct FastSeries;
Cell* tryFastCall(Cell* fn, Cell* const* values, size_t count, FastSeries* series = nullptr);
// A call (f 'a 'b ...) built once and run on borrowed values: the quotes
// hold the values for the length of one evaluation only.
class BorrowedCall {
 public:
  BorrowedCall(Cell* fn, size_t nargs);
  ~BorrowedCall();
  BorrowedCall(const BorrowedCall&) = delete;
  BorrowedCall& operator=(const BorrowedCall&) = delete;
  // Evaluates the call; the result lives until the caller cleans up the
  // result stack to its own mark.
  Cell* operator()(Cell* const* args);
  Cell* operator()(Cell* a) { return (*this)(&a); }
  Cell* operator()(Cell* a, Cell* b) {
    Cell* v[2] = {a, b};
    return (*this)(v);
  }

 private:
  OwnedCell call_;
  std::vector<Cell*> quotes_;
};
// Evaluates expressions in order, freeing temporaries between them; returns
// the last value (a reference or the top temporary).
Cell* evalSequence(Cell* first);
// Evaluates (handler arg) under its own result mark; owned result or null.
Cell* callHandler(Symbol* handler, Cell* arg);

// A primitive that returns a cell living inside another value calls this.
inline Cell* returnReference(Cell* c) { gResultIsTemp = false; return c; }
// Ownership of a value a primitive wants to keep or return: moves the newest
// temporary, copies anything else.
inline Cell* takeValue(Cell* v) { return copyCell(v); }

// ---- environment stack: temporary bindings restored on exit and on errors
void pushEnvironment(Symbol* s);     // saves s's current value (ownership moves to the stack)
void restoreEnvironment(size_t mark);
// Whether a symbol bound since mark holds v, or a list-like value that might
// contain it (conservative).
bool environmentMayHold(size_t mark, const Cell* v);

// ---- user-call stack (heads of active lambda and macro calls)

// Everything a catch point restores.
struct EvalState {
  size_t resultTop, envTop, userCallTop, depth;
  Symbol* context;
  Symbol* scope;
  Symbol* thisObj;
  Cell* primitive;
  uint32_t lambdaSerial;
  int macroNesting, macroExpandLimit;
  void save();
  void restore();
};

// The form the outermost reading loop is evaluating (null when none, or
// while a nested loop runs): `exit` written as that very form ends the
// process without unwinding, since nothing above it has work left.
extern const Cell* gOutermostItem;

// Top-level reset: stacks emptied, temporaries freed, GLOBAL current.
void resetToTopLevel();
ORV_STARTUP void initEvaluator();

// Backquote expansion of a template (owned result).
Cell* expandBackquote(Cell* tmpl);
// Lambda definition helpers shared with the definers.
void captureScope(Cell* lambda);
Cell* makeLambda(uint32_t type, Cell* paramsAndBody);

}  // namespace orv
