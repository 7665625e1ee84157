// Control forms: conditionals, loops, grouping, the logical forms, copying,
// macro expansion and the list constructors.
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/seams.h"
#include "core/eval.h"
#include "core/fast_call.h"
#include "core/forms.h"
#include "core/loops_extra.h"
#include "core/text.h"

namespace orv {

Cell* evalBody(Cell* first) {
  size_t mark = gResultTop;
  Symbol* scope = gScope;
  Cell* v = gNil;
  for (Cell* e = first; e != gNil; e = e->next) {
    cleanupResults(mark);
    v = evaluate(e);
    if ((scope->flags & (SF_BREAK | SF_RETURN | SF_CONTINUE)) != 0) break;
  }
  return v;
}

int gOpenLoops = 0;

namespace {

constexpr uint32_t kLoopEnd = SF_BREAK | SF_RETURN;

inline bool isNameCell(const Cell* c) { return c->type == T_SYMBOL || c->type == T_DYNSYM; }

// Clears a pending break request of the current scope on entry and exit, so a
// `break` ends only the innermost loop or switch. A loop also owns the
// `continue` request: it ends the pass, not the loop. A switch leaves it to
// the enclosing loop.
class BreakScope {
 public:
  explicit BreakScope(bool loop = true) : scope_(gScope), loop_(loop) {
    scope_->flags &= ~(loop_ ? SF_BREAK | SF_CONTINUE : SF_BREAK);
    if (loop_) gOpenLoops++;
  }
  ~BreakScope() {
    scope_->flags &= ~(loop_ ? SF_BREAK | SF_CONTINUE : SF_BREAK);
    if (loop_) gOpenLoops--;
  }
  BreakScope(const BreakScope&) = delete;
  BreakScope& operator=(const BreakScope&) = delete;
  bool ended() const {
    if (!loop_) return (scope_->flags & (kLoopEnd | SF_CONTINUE)) != 0;
    scope_->flags &= ~SF_CONTINUE;
    return (scope_->flags & kLoopEnd) != 0;
  }

 private:
  Symbol* scope_;
  bool loop_;
};

// `$idx`: saved on the environment stack, a fresh counter from 0, restored
// when the loop ends (also when an error unwinds it).
class IndexCounter {
 public:
  IndexCounter() : mark_(gEnvTop) {
    pushEnvironment(gSymIdx);
    gSymIdx->value = newInteger(0);
  }
  ~IndexCounter() { restoreEnvironment(mark_); }
  IndexCounter(const IndexCounter&) = delete;
  IndexCounter& operator=(const IndexCounter&) = delete;

  void next() {
    Cell* c = gSymIdx->value;
    if (c->type == T_INT) {
      c->contents.i = static_cast<int32_t>(static_cast<uint32_t>(c->contents.i) + 1u);
    } else {
      setSymbolValue(gSymIdx, newInteger(1));
    }
  }
  // A body that ends with `$idx` keeps the count it saw, not the next one.
  static Cell* detach(Cell* v) {
    if (v != gSymIdx->value) return v;
    Cell* c = newInteger(v->contents.i);
    pushResult(c);
    return c;
  }

 private:
  size_t mark_;
};

// The loop variable: declared in the current scope, assignable, not restored
// afterwards. A counter reuses its own number cell while the body leaves it
// in place; a symbol deleted by the body is declared again.
class LoopVariable {
 public:
  explicit LoopVariable(Cell* name) : name_(name) {
    if (!isNameCell(name)) raiseError(E_SYMBOL_EXPECTED, name);
    attach();
  }
  Symbol* symbol() {
    if (!isSymbolAlive(symbol_, generation_)) attach();
    return symbol_;
  }
  void setNumber(uint32_t type, int64_t i, double f) {
    Symbol* s = symbol();
    if (s->value != mine_ || mine_->type != type) {
      setSymbolValue(s, type == T_FLOAT ? newFloat(f) : type == T_INT ? newInteger(i) : newInteger64(i));
      mine_ = s->value;
      return;
    }
    if (type == T_FLOAT)
      mine_->contents.f = f;
    else
      mine_->contents.i = i;
  }
  // Takes ownership of v.
  void setOwned(Cell* v) {
    Symbol* s = symbol();
    setSymbolValue(s, v);
    mine_ = nullptr;
  }

 private:
  void attach() {
    symbol_ = declareLocal(name_);
    checkWritable(symbol_);
    generation_ = symbol_->generation;
    mine_ = nullptr;
  }
  Cell* name_;
  Symbol* symbol_ = nullptr;
  uint64_t generation_ = 0;
  Cell* mine_ = nullptr;
};

// The last body value of a loop whose condition runs code after the body.
// A temporary stays on the result stack. A reference to an atom is copied at
// once (the step or condition usually changes the variable it reads); a
// reference into a list is checked against its owner before use, since the
// condition may have released it, and copying it on every pass would make
// loops that grow a list quadratic.
class HeldValue {
 public:
  void hold(Cell* v) {
    value_ = v;
    owner_ = nullptr;
    if (isTopTemporary(v) || v == gNil || v == gTrue) return;
    if (!isEnvelope(v)) {
      value_ = duplicateCell(v);
      pushResult(value_);
      return;
    }
    owner_ = gLastSymbol;
    generation_ = owner_ != nullptr ? owner_->generation : 0;
  }
  Cell* get() const {
    if (owner_ == nullptr) return value_;
    if (isSymbolAlive(owner_, generation_) && cellReachable(owner_->value, value_)) return value_;
    return gNil;
  }

 private:
  Cell* value_ = gNil;
  Symbol* owner_ = nullptr;
  uint64_t generation_ = 0;
};

// The result of a loop: a copy of the last value (the newest temporary moves).
inline Cell* loopResult(Cell* v) { return takeValue(v); }
// Counted loops own nothing that ends with them: a value living elsewhere is
// handed back as a reference instead of a copy.
inline Cell* loopReference(Cell* v) { return isTopTemporary(v) ? takeValue(v) : returnReference(v); }

// ---- grouping and logic

Cell* p_progn(Cell* args) { return returnReference(evalBody(args)); }

Cell* p_silent(Cell* args) {
  gSilentResult = true;
  return returnReference(evalBody(args));
}

Cell* p_and(Cell* args) {
  if (args == gNil) return gTrue;
  size_t mark = gResultTop;
  for (Cell* a = args;; a = a->next) {
    cleanupResults(mark);
    Cell* v = evaluate(a);
    if (!isTrueControl(v) || a->next == gNil) return returnReference(v);
  }
}

Cell* p_or(Cell* args) {
  if (args == gNil) return gNil;
  size_t mark = gResultTop;
  for (Cell* a = args;; a = a->next) {
    cleanupResults(mark);
    Cell* v = evaluate(a);
    if (isTrueControl(v) || a->next == gNil) return returnReference(v);
  }
}

Cell* p_not(Cell* args) { return returnReference(isTrueControl(evaluate(args)) ? gNil : gTrue); }

Cell* p_copy(Cell* args) { return takeValue(evaluate(args)); }

// ---- conditionals

Cell* p_if(Cell* args) {
  size_t mark = gResultTop;
  Cell* last = gNil;
  for (Cell* c = args; c != gNil;) {
    cleanupResults(mark);
    Cell* v = evaluateArg(c);
    Cell* e = c->next;
    if (e == gNil) return returnReference(v);
    if (isTrueControl(v)) {
      cleanupResults(mark);
      return returnReference(evaluateArg(e));
    }
    last = v;
    c = e->next;
  }
  return returnReference(last);
}

Cell* p_cond(Cell* args) {
  size_t mark = gResultTop;
  Cell* last = gNil;
  for (Cell* clause = args; clause != gNil; clause = clause->next) {
    if (clause->type != T_LIST && clause->type != T_VECTOR) raiseError(E_LIST_EXPECTED, clause);
    cleanupResults(mark);
    Cell* test = clause->contents.first;
    if (test == gNil) {
      last = gNil;
      continue;
    }
    Cell* v = evaluate(test);
    if (isTrueControl(v)) {
      if (test->next == gNil) return returnReference(v);
      cleanupResults(mark);
      return returnReference(evalBody(test->next));
    }
    last = v;
  }
  return returnReference(last);
}

inline bool isClause(const Cell* c) { return c->type == T_LIST || c->type == T_VECTOR; }

inline bool labelMatches(const Cell* label, const Cell* key) {
  return label->type == T_TRUE || compareValues(label, key) == 0;
}

// `case` label: a written list matches when one of its elements (each
// evaluated) matches; a label whose value is a list matches by its elements.
bool caseLabelMatches(Cell* label, const Cell* key, size_t mark) {
  if (label->type == T_LIST) {
    for (Cell* e = label->contents.first; e != gNil; e = e->next) {
      cleanupResults(mark);
      if (labelMatches(evaluate(e), key)) return true;
    }
    return false;
  }
  Cell* v = evaluate(label);
  if (v->type != T_LIST) return labelMatches(v, key);
  for (const Cell* e = v->contents.first; e != gNil; e = e->next)
    if (labelMatches(e, key)) return true;
  return false;
}

Cell* p_case(Cell* args) {
  if (args == gNil) return gNil;
  OwnedCell key(takeValue(evaluate(args)));
  size_t mark = gResultTop;
  for (Cell* clause = args->next; clause != gNil; clause = clause->next) {
    if (!isClause(clause) || clause->contents.first == gNil) continue;
    cleanupResults(mark);
    Cell* label = clause->contents.first;
    if (caseLabelMatches(label, key.get(), mark)) {
      cleanupResults(mark);
      return returnReference(evalBody(label->next));
    }
  }
  return gNil;
}

// A written list of literals such as (2 3), the labels of `case 2, 3:`;
// evaluated it could only fail.
bool isLiteralList(const Cell* label) {
  if (label->type != T_LIST || label->contents.first == gNil) return false;
  for (const Cell* e = label->contents.first; e != gNil; e = e->next)
    if ((e->type & SELFEVAL) == 0 || isEnvelope(e)) return false;
  return true;
}

// As `case`, but labels compare as whole values (a written list of literals
// matches any of them), and after the first match every following body runs
// too until a break or return request.
Cell* p_switch(Cell* args) {
  if (args == gNil) return gNil;
  OwnedCell key(takeValue(evaluate(args)));
  BreakScope loop(false);
  size_t mark = gResultTop;
  bool running = false;
  Cell* result = gNil;
  for (Cell* clause = args->next; clause != gNil; clause = clause->next) {
    if (!isClause(clause) || clause->contents.first == gNil) continue;
    cleanupResults(mark);
    Cell* label = clause->contents.first;
    if (!running) {
      running = isLiteralList(label) ? caseLabelMatches(label, key.get(), mark)
                                     : labelMatches(evaluate(label), key.get());
      if (!running) continue;
      cleanupResults(mark);
    }
    result = evalBody(label->next);
    if (loop.ended()) break;
  }
  return loopResult(result);
}

// ---- loops

Cell* p_while(Cell* args) {
  if (args != gNil) {
    Cell* fast;
    if (runFastWhile(args, args->next, &fast)) return fast;
  }
  BreakScope loop;
  IndexCounter idx;
  size_t mark = gResultTop;
  HeldValue last;
  for (;;) {
    safePoint();
    if (!isTrueControl(evaluate(args))) break;
    cleanupResults(mark);
    last.hold(IndexCounter::detach(evalBody(args->next)));
    if (loop.ended()) break;
    idx.next();
  }
  return loopResult(last.get());
}

Cell* p_c_for(Cell* args) {
  if (args->type != T_LIST) raiseError(E_LIST_EXPECTED, args);
  Cell* init = args->contents.first;
  Cell* condition = init->next;
  Cell* step = condition->next;
  if (init != gNil && condition != gNil && (step == gNil || step->next == gNil)) {
    Cell* fast;
    if (runFastCFor(init, condition, step, args->next, &fast)) return fast;
  }
  BreakScope loop;
  size_t mark = gResultTop;
  evaluate(init);
  HeldValue last;
  for (;;) {
    safePoint();
    if (!isTrueControl(evaluate(condition))) break;
    cleanupResults(mark);
    last.hold(evalBody(args->next));
    if (loop.ended()) break;
    if (step != gNil) evaluate(step);
  }
  return loopResult(last.get());
}

// Shared by the counted loops: one iteration after the variable was set.
// Returns false when the loop ends; *result gets the value that ends it or
// the body's last value.
inline bool runIteration(Cell* breakExpr, Cell* body, size_t mark, const BreakScope& loop, Cell** result) {
  safePoint();
  cleanupResults(mark);
  if (breakExpr != gNil) {
    Cell* b = evaluate(breakExpr);
    if (isTrue(b)) {
      *result = b;
      return false;
    }
  }
  *result = evalBody(body);
  return !loop.ended();
}

Cell* loopHeader(Cell* args) {
  if (args->type != T_LIST) raiseError(E_LIST_EXPECTED, args);
  return args->contents.first;
}

Cell* p_dotimes(Cell* args) {
  Cell* name = loopHeader(args);
  LoopVariable var(name);
  int64_t count = 0;
  Cell* breakExpr = argInteger64(name->next, &count);
  BreakScope loop;
  if (breakExpr == gNil && count > 16) {
    Cell* fast;
    if (runFastLoop(args->next, var.symbol(), 0, count - 1, &fast)) return fast;
  }
  size_t mark = gResultTop;
  Cell* result = gNil;
  for (int64_t i = 0; i < count; ++i) {
    var.setNumber(T_INT64, i, 0);
    if (!runIteration(breakExpr, args->next, mark, loop, &result)) break;
  }
  return loopReference(result);
}

Cell* p_for(Cell* args) {
  Cell* name = loopHeader(args);
  LoopVariable var(name);
  Cell* fromExpr = name->next;
  Cell* toExpr = fromExpr->next;
  Cell* stepExpr = toExpr->next;
  BreakScope loop;
  Cell* result = gNil;
  if (stepExpr == gNil) {
    int64_t from = 0, to = 0;
    argInteger64(fromExpr, &from);
    argInteger64(toExpr, &to);
    // Long loops of integer work run without the evaluator when they can.
    const uint64_t span = to >= from ? uint64_t(to) - uint64_t(from) : uint64_t(from) - uint64_t(to);
    if (span >= 16) {
      Cell* fast;
      if (runFastLoop(args->next, var.symbol(), from, to, &fast)) return fast;
    }
    size_t mark = gResultTop;
    for (int64_t i = from;; i += to >= from ? 1 : -1) {
      var.setNumber(T_INT64, i, 0);
      if (!runIteration(gNil, args->next, mark, loop, &result) || i == to) break;
    }
    return loopReference(result);
  }
  double from = 0, to = 0, step = 0;
  argFloat(fromExpr, &from);
  argFloat(toExpr, &to);
  Cell* breakExpr = argFloat(stepExpr, &step);
  if (std::isnan(from) || std::isnan(to) || std::isnan(step)) raiseError(E_INVALID_PARAMETER_NAN, args);
  // A zero step would never reach the end.
  if (step == 0) raiseError(E_INVALID_PARAMETER_ZERO, args);
  step = to < from ? -std::fabs(step) : std::fabs(step);
  double steps = std::floor(std::fabs(to - from) / std::fabs(step) + 1e-10);
  int64_t last = std::isnan(steps) ? 0 : steps >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(steps);
  size_t mark = gResultTop;
  for (int64_t i = 0;; ++i) {
    var.setNumber(T_FLOAT, 0, from + static_cast<double>(i) * step);
    if (!runIteration(breakExpr, args->next, mark, loop, &result) || i == last) break;
  }
  return loopReference(result);
}

// The list walked by dolist: an owned copy whose elements move one by one
// into the loop variable.
Cell* runList(LoopVariable& var, Cell* list, Cell* breakExpr, Cell* body) {
  OwnedCell source(list);
  BreakScope loop;
  IndexCounter idx;
  size_t mark = gResultTop;
  Cell* result = gNil;
  for (;;) {
    Cell* e = list->contents.first;
    if (e == gNil) break;
    list->contents.first = e->next;
    if (e->next == gNil) list->aux.last = gNil;
    e->next = gNil;
    var.setOwned(e);
    if (!runIteration(breakExpr, body, mark, loop, &result)) break;
    result = IndexCounter::detach(result);
    idx.next();
  }
  return loopResult(result);
}

Cell* runString(LoopVariable& var, Cell* text, Cell* breakExpr, Cell* body) {
  OwnedCell source(text);
  BreakScope loop;
  IndexCounter idx;
  size_t mark = gResultTop;
  Cell* result = gNil;
  const char* bytes = text->contents.str;
  size_t size = stringLength(text);
  for (size_t p = 0; p < size;) {
    size_t n = 1;
    var.setNumber(T_INT, static_cast<int32_t>(utf8DecodeOne(bytes + p, size - p, &n)), 0);
    p += n;
    if (!runIteration(breakExpr, body, mark, loop, &result)) break;
    result = IndexCounter::detach(result);
    idx.next();
  }
  return loopResult(result);
}

// Walks the listed members of a context in name order. With `alias` the
// variable holds a copy of each member's value, and a variable assigned by
// the body assigns the member.
Cell* runTree(LoopVariable& var, Symbol* context, Cell* body, bool alias) {
  std::vector<std::pair<Symbol*, uint64_t>> members;
  for (Symbol* m : sortedMembers(context))
    if (isListed(m)) members.emplace_back(m, m->generation);
  BreakScope loop;
  IndexCounter idx;
  size_t mark = gResultTop;
  Cell* result = gNil;
  for (auto [m, generation] : members) {
    if (!isSymbolAlive(m, generation)) continue;
    Cell* stored = nullptr;
    if (alias) {
      Cell* v = duplicateCell(m->value);
      var.setOwned(v);
      stored = v;
    } else {
      var.setOwned(newSymbolCell(m));
    }
    bool more = runIteration(gNil, body, mark, loop, &result);
    if (alias) {
      Symbol* s = var.symbol();
      if (s->value != stored && isSymbolAlive(m, generation)) {
        checkWritable(m);
        setSymbolValue(m, duplicateCell(s->value));
      }
    }
    if (!more) break;
    result = IndexCounter::detach(result);
    idx.next();
  }
  return loopResult(result);
}

Cell* p_dolist(Cell* args) {
  Cell* name = loopHeader(args);
  LoopVariable var(name);
  Cell* listExpr = name->next;
  Cell* v = evaluate(listExpr);
  if (!isList(v)) raiseError(E_LIST_EXPECTED, listExpr);
  return runList(var, takeValue(v), listExpr->next, args->next);
}

Cell* p_dostring(Cell* args) {
  Cell* name = loopHeader(args);
  LoopVariable var(name);
  Cell* textExpr = name->next;
  Cell* v = evaluate(textExpr);
  if (v->type != T_STRING) raiseError(E_STRING_EXPECTED, textExpr);
  return runString(var, takeValue(v), textExpr->next, args->next);
}

// A true optional flag ends dotree before its first iteration.
bool treeSkipped(Cell* flagExpr) { return flagExpr != gNil && isTrue(evaluate(flagExpr)); }

Cell* p_dotree(Cell* args) {
  Cell* name = loopHeader(args);
  LoopVariable var(name);
  Symbol* context = nullptr;
  Cell* flagExpr = argSymbol(name->next, &context);
  if (treeSkipped(flagExpr)) return gNil;
  return runTree(var, context, args->next, false);
}

bool isGetObjectCall(const Cell* c) {
  if (c->type != T_LIST) return false;
  const Cell* head = c->contents.first;
  if (head->type == T_SYMBOL) return symbolName(cellSymbol(head)) == "getObject";
  return head->type == T_DYNSYM && stringView(head) == "getObject";
}

// (foreach (var collection [break]) body...) or (foreach var collection body...)
Cell* p_foreach(Cell* args) {
  Cell* name;
  Cell* collection;
  Cell* breakExpr = gNil;
  Cell* body;
  if (args->type == T_LIST) {
    name = args->contents.first;
    collection = name->next;
    breakExpr = collection->next;
    body = args->next;
  } else {
    name = args;
    collection = args->next;
    body = collection->next;
  }
  LoopVariable var(name);
  if (isGetObjectCall(collection)) {
    Cell* objectExpr = collection->contents.first->next;
    Symbol* object = gContext;
    if (objectExpr != gNil) argSymbol(objectExpr, &object);
    if (treeSkipped(breakExpr)) return gNil;
    return runTree(var, object, body, true);
  }
  Cell* v = evaluate(collection);
  if (isList(v)) return runList(var, takeValue(v), breakExpr, body);
  if (v->type == T_STRING) return runString(var, takeValue(v), breakExpr, body);
  Symbol* context = nullptr;
  if (isNameCell(collection))
    context = targetSymbol(collection, RESOLVE_READ);
  else if (isNameCell(v))
    context = targetSymbol(v, RESOLVE_READ);
  else
    context = gLastSymbol;
  if (context == nullptr) raiseError(E_SYMBOL_EXPECTED, collection);
  if (treeSkipped(breakExpr)) return gNil;
  return runTree(var, context, body, false);
}

// ---- evaluation and construction

Cell* p_macroexpand(Cell* args) {
  int32_t levels = 2;
  if (args->next != gNil) argInteger(args->next, &levels);
  struct Limit {
    int saved = gMacroExpandLimit;
    ~Limit() { gMacroExpandLimit = saved; }
  } limit;
  gMacroExpandLimit = levels;
  return takeValue(evaluate(args));
}

Cell* p_cons(Cell* args) {
  if (args == gNil) return newList();
  OwnedCell x(takeValue(evaluate(args)));
  if (args->next == gNil) {
    Cell* list = newList();
    appendCell(list, x.release());
    return list;
  }
  Cell* y = evaluate(args->next);
  if (y->type == T_SORTEDLIST) {
    skipInsert(y, x.release());
    return takeValue(y);
  }
  if (isList(y)) {
    Cell* r = takeValue(y);
    Cell* e = x.release();
    if (r->contents.first == gNil) r->aux.last = e;
    e->next = r->contents.first;
    r->contents.first = e;
    return r;
  }
  OwnedCell list(newList());
  appendCell(list.get(), x.release());
  appendCell(list.get(), takeValue(y));
  return list.release();
}

Cell* collect(Cell* args, uint32_t type) {
  OwnedCell list(newList(type));
  for (Cell* a = args; a != gNil; a = a->next) appendCell(list.get(), takeValue(evaluate(a)));
  return list.release();
}

Cell* p_list(Cell* args) { return collect(args, T_LIST); }

Cell* p_vector(Cell* args) {
  if (args != gNil && args->next == gNil) {
    Cell* v = evaluate(args);
    if (v->type == T_LIST || v->type == T_VECTOR) {
      Cell* r = takeValue(v);
      r->type = T_VECTOR;
      return r;
    }
    OwnedCell vec(newList(T_VECTOR));
    appendCell(vec.get(), takeValue(v));
    return vec.release();
  }
  return collect(args, T_VECTOR);
}

constexpr BuiltinRow kControlRows[] = {
    {"progn", p_progn, 1, "(progn expr...)", "the value of the last expression (not copied)"},
    {"begin", p_progn, 1, "(begin expr...)", "the value of the last expression (not copied)"},
    {"do", p_progn, 1, "(do expr...)", "the value of the last expression (not copied)"},
    {"silent", p_silent, 0, "(silent expr...)", "as progn, and the REPL skips the next prompt"},
    {"cond", p_cond, 1, "(cond (test body...) ...)", "the body value of the first clause whose test is true"},
    {"if", p_if, 2, "(if c1 e1 [c2 e2 ...] [else])", "the expression after the first true condition"},
    {"case", p_case, 2, "(case key (value body...) ...)", "the body of the first clause whose value matches key"},
    {"switch", p_switch, 2, "(switch key (value body...) ...)", "like case, falling through to the following clauses"},
    {"while", p_while, 2, "(while condition body...)", "loops while the condition is true"},
    {"c_for", p_c_for, 2, "(c_for (init condition step) body...)", "loops with init, condition and step"},
    {"dotimes", p_dotimes, 2, "(dotimes (var count [break]) body...)", "loops var from 0 to count-1"},
    {"for", p_for, 2, "(for (var from to) body...) | (for (var from to step [break]) body...)",
     "loops var from from to to"},
    {"dolist", p_dolist, 2, "(dolist (var list [break]) body...)", "loops var over the elements of a list"},
    {"dostring", p_dostring, 2, "(dostring (var string [break]) body...)",
     "loops var over the code points of a string"},
    {"dotree", p_dotree, 2, "(dotree (var context) body...)", "loops var over the member symbols of a context"},
    {"foreach", p_foreach, 2, "(foreach (var collection [break]) body...) | (foreach var collection body...)",
     "loops var over a list, string or context"},
    {"and", p_and, 0, "(and expr...)", "the first false value, or the last"},
    {"&&", p_and, 0, "(&& expr...)", "the first false value, or the last"},
    {"or", p_or, 0, "(or expr...)", "the first true value, or the last"},
    {"||", p_or, 0, "(|| expr...)", "the first true value, or the last"},
    {"not", p_not, 0, "(not expr)", "true when the value is false, else nil"},
    {"!", p_not, 0, "(! expr)", "true when the value is false, else nil"},
    {"copy", p_copy, 0, "(copy expr)", "a copy of the value, no longer tied to any symbol"},
    {"macroexpand", p_macroexpand, 0, "(macroexpand expr [levels])",
     "evaluates expr with macro expansion limited to levels"},
    {"cons", p_cons, 0, "(cons [x [y]])", "x put in front of y"},
    {"list", p_list, 0, "(list expr...)", "a new list of copies of the values"},
    {"vector", p_vector, 0, "(vector expr...)", "a new vector of copies of the values"},
};

}  // namespace

void installControlBuiltins() {
  registerFastOp(p_if, FOP_IF);
  registerFastOp(p_cond, FOP_COND);
  ORV_ADD_BUILTINS(kControlRows, "Core special forms");
}
}  // namespace orv
