// Lambda bodies and loops run without a scope: code made only of integer
// arithmetic, comparisons, `if`, `cond`, `return` at its end, assignments,
// reads of parameters, variables and members, and calls of such functions
// and methods is walked on unboxed integers, with parameters kept in a frame
// on the machine stack. Anything else stops the walk before it has changed
// anything, and the evaluator runs the call or loop as always.
#pragma once

#include <cstdint>

#include "core/cell.h"
#include "core/symbol.h"

namespace orv {

// What a built-in is to the walk (kept in its cell's serial word).
enum FastOp : uint32_t {
  FOP_NONE,
  FOP_IF,
  FOP_ADD,
  FOP_SUB,
  FOP_MUL,
  FOP_DIV,
  FOP_MOD,
  FOP_LT,
  FOP_GT,
  FOP_LE,
  FOP_GE,
  FOP_EQ,
  FOP_NE,
  FOP_SETQ,
  FOP_COND,
  FOP_RETURN,
  FOP_COUNT
};

// Walks are tried (tests turn them off to compare with the evaluator).
extern bool gWalksEnabled;

// Registered by the built-in's library before the built-ins are bound.
void registerFastOp(PrimFn fn, FastOp op);
uint32_t fastOpOf(PrimFn fn);

// Calls of one function that a built-in makes element after element (map,
// filter, apply) share one walk's look-ups while each runs without the
// evaluator and nothing else runs between them; any call the evaluator runs
// ends the series.
struct FastSeries {
  uint64_t walk = 0;  // the walk the last call ended well in
  Symbol* scope = nullptr;
  Cell* fn = nullptr;
  void* plan = nullptr;     // fn's plan in that walk
  bool truthOnly = false;   // the caller asks only whether results are true:
                            // they come as nil or true themselves
};

// Runs the body of lambda fn (parameter list params) on argument values the
// caller evaluated; parent is where the call's scope would hang. Returns the
// owned result, or null when the body needs the evaluator: nothing a script
// can see has happened then.
Cell* runFastBody(Cell* fn, Cell* params, Cell* const* values, size_t count, Symbol* parent,
                  FastSeries* series = nullptr);

// Runs the body of an integer loop counting `from` to `to` by one (var is
// the loop variable's symbol) on the same terms; assignments reach their
// variables when the loop has ended. False when the evaluator must run the
// loop (nothing has happened then); *result gets the loop's value.
bool runFastLoop(Cell* body, Symbol* var, int64_t from, int64_t to, Cell** result);

// (c_for (init condition [step]) body...) on the same terms; *result gets the
// last pass's value.
bool runFastCFor(Cell* init, Cell* condition, Cell* step, Cell* body, Cell** result);
// (while condition body...) likewise.
bool runFastWhile(Cell* condition, Cell* body, Cell** result);

}  // namespace orv
