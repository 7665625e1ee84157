// Forms the statement syntaxes produce beyond the Lisp core: the loop that
// tests after its body, block-local bindings and `continue`.
#include "core/loops_extra.h"

#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/forms.h"

namespace orv {

namespace {

inline bool isNameCell(const Cell* c) { return c->type == T_SYMBOL || c->type == T_DYNSYM; }

// The break and continue requests of one loop in the current scope.
class LoopRequests {
 public:
  LoopRequests() : scope_(gScope) {
    scope_->flags &= ~(SF_BREAK | SF_CONTINUE);
    gOpenLoops++;
  }
  ~LoopRequests() {
    scope_->flags &= ~(SF_BREAK | SF_CONTINUE);
    gOpenLoops--;
  }
  LoopRequests(const LoopRequests&) = delete;
  LoopRequests& operator=(const LoopRequests&) = delete;
  // After a pass: a continue request is used up; true when the loop ends.
  bool ended() {
    scope_->flags &= ~SF_CONTINUE;
    return (scope_->flags & (SF_BREAK | SF_RETURN)) != 0;
  }

 private:
  Symbol* scope_;
};

// (doWhile condition body...): the body runs, then the condition decides
// whether it runs again. The value is the body's last value.
Cell* p_doWhile(Cell* args) {
  LoopRequests loop;
  size_t mark = gResultTop;
  OwnedCell last;
  for (;;) {
    safePoint();
    cleanupResults(mark);
    Cell* v = evalBody(args->next);
    if (last.get()) deleteCell(last.release());
    last.c = takeValue(v);
    if (loop.ended()) break;
    cleanupResults(mark);
    if (!isTrueControl(evaluate(args))) break;
  }
  cleanupResults(mark);
  return last.release();
}

// Restores the bindings a `let` made, also when an error unwinds it.
struct EnvironmentMark {
  size_t mark = gEnvTop;
  ~EnvironmentMark() { restoreEnvironment(mark); }
};

// (let ((name value) ...) body...): the values are evaluated first, then
// bound in the current scope for the body; the old values come back after.
// A bare name, or (name), binds nil.
Cell* p_let(Cell* args) {
  if (args == gNil) return gNil;
  if (args->type != T_LIST && args->type != T_VECTOR) raiseError(E_LIST_EXPECTED, args);
  size_t mark = gResultTop;
  OwnedCell values(newList());
  for (Cell* b = args->contents.first; b != gNil; b = b->next) {
    Cell* valueExpr = gNil;
    if (b->type == T_LIST) {
      if (b->contents.first == gNil) raiseError(E_SYMBOL_EXPECTED, b);
      valueExpr = b->contents.first->next;
    } else if (!isNameCell(b)) {
      raiseError(E_SYMBOL_EXPECTED, b);
    }
    cleanupResults(mark);
    appendCell(values.get(), valueExpr == gNil ? copyCell(gNil) : takeValue(evaluate(valueExpr)));
  }
  cleanupResults(mark);
  EnvironmentMark bindings;
  Cell* b = args->contents.first;
  while (values.get()->contents.first != gNil) {
    Cell* name = b->type == T_LIST ? b->contents.first : b;
    if (!isNameCell(name)) raiseError(E_SYMBOL_EXPECTED, b);
    Symbol* s = declareLocal(name);
    checkWritable(s);
    pushEnvironment(s);
    Cell* v = values.get()->contents.first;
    values.get()->contents.first = v->next;
    if (v->next == gNil) values.get()->aux.last = gNil;
    v->next = gNil;
    s->value = v;
    b = b->next;
  }
  // A value that may live in a binding about to be restored is copied; one
  // living elsewhere goes back as a reference.
  Cell* v = evalBody(args->next);
  if (isTopTemporary(v) || environmentMayHold(bindings.mark, v)) return takeValue(v);
  return returnReference(v);
}

// Ends the current pass of the innermost loop.
Cell* p_continue(Cell*) {
  if (gOpenLoops > 0) gScope->flags |= SF_CONTINUE;
  return gNil;
}

constexpr BuiltinRow kLoopRows[] = {
    {"doWhile", p_doWhile, 1, "(doWhile condition body...)", "runs body, then loops while the condition is true"},
    {"let", p_let, 1, "(let ((name value) ...) body...)", "evaluates body with local bindings"},
    {"continue", p_continue, 0, "(continue)", "ends the current loop iteration"},
};

}  // namespace

void installLoopBuiltins() { ORV_ADD_BUILTINS(kLoopRows, "Core special forms"); }

}  // namespace orv
