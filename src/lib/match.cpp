// Association lists (assoc, lookup, popAssoc), binding (bind, dbind),
// substitution (expand), wildcard matching (match) and unification (unify).
#include "lib/match.h"

#include "core/args.h"
#include "lib/lists.h"

#include <string_view>
#include <vector>

#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/symbol.h"

namespace orv {

namespace {

// Whether evaluating e may run code that could change or free other values.
bool mayRunCode(const Cell* e) {
  // Only these cell types are treated as able to run code when evaluated; any other type is taken
  // to evaluate without side effects on other values.
  uint32_t t = e->type;
  return t == T_LIST || t == T_DYNSYM || t == T_BACKQUOTE || t == T_COMMA || t == T_COMMAAT;
}

// Counts one level of recursion through nested data.
struct DepthGuard {
  explicit DepthGuard(int& depth) : d(depth) {
    // The count is decremented again before raising, because the destructor never runs when the
    // constructor throws.
    if (++d > MATCH_MAX_DEPTH) {
      --d;
      raiseError(E_NESTING_TOO_DEEP);
    }
    checkStack();
  }
  ~DepthGuard() { --d; }
  int& d;
};
// One counter shared by expand, match and the unify helpers, so their nested recursion is limited
// together.
int gDepthCount = 0;

std::string_view nameOf(const Cell* c) {
  if (c->type == T_SYMBOL) return symbolName(cellSymbol(c));
  if (c->type == T_DYNSYM) return stringView(c);
  return {};
}

inline bool isName(const Cell* c) { return c->type == T_SYMBOL || c->type == T_DYNSYM; }

// The symbol a symbol cell stands for as an assignment target; null for
// other cells.
Symbol* targetOf(Cell* c) {
  // A dynamic symbol is resolved for assignment, so the symbol it names is found or created where
  // an assignment would put it.
  if (c->type == T_SYMBOL) return cellSymbol(c);
  if (c->type == T_DYNSYM) return resolveDynamic(c, RESOLVE_ASSIGN_GLOBAL).symbol;
  return nullptr;
}

// ---- association search

bool searchKey(const Cell* key, Cell* holder, Cell* first, AssocHit* hit) {
  Cell* prev = nullptr;
  // prev trails e so that popAssoc can unlink the hit from a singly linked chain.
  for (Cell* e = first; e != gNil; prev = e, e = e->next) {
    // Only non-empty list elements can be associations; any other element is skipped.
    if (!isList(e) || e->contents.first == gNil) continue;
    if (compareValues(e->contents.first, key) != 0) continue;
    hit->assoc = e;
    hit->holder = holder;
    hit->prev = prev;
    return true;
  }
  return false;
}

}  // namespace

bool findAssoc(const Cell* key, Cell* alist, AssocHit* hit) {
  // A plain key is searched among the alist's elements. A list key is a path: each later key is
  // searched in the association found so far. For example, the path (a b) in ((a (b 1))) finds (b
  // 1), with (a (b 1)) as its holder.
  if (!isList(key)) return searchKey(key, alist, alist->contents.first, hit);
  const Cell* k = key->contents.first;
  // An empty key path finds nothing.
  if (k == gNil) return false;
  if (!searchKey(k, alist, alist->contents.first, hit)) return false;
  for (k = k->next; k != gNil; k = k->next) {
    Cell* outer = hit->assoc;
    // The search starts after the outer association's own key, so that key is never matched as a
    // nested association.
    if (!searchKey(k, outer, outer->contents.first->next, hit)) return false;
  }
  return true;
}

namespace {

// Evaluates the key and the alist of the association built-ins.
struct AssocArgs {
  Cell* key;
  OwnedCell keyHold;
  Cell* alist;
  Symbol* owner;
  bool alistTemporary;
  Cell* rest;
};

void readAssocArgs(Cell* args, AssocArgs& a) {
  if (args == gNil) raiseError(E_MISSING_ARGUMENT);
  a.key = evaluate(args);
  Cell* listArg = args->next;
  // If evaluating the alist argument may run code, the key's value could be changed or freed, so
  // an owned copy is kept instead.
  if (listArg != gNil && mayRunCode(listArg)) a.keyHold.c = a.key = copyCell(a.key);
  if (listArg == gNil) raiseError(E_MISSING_ARGUMENT);
  a.alist = evaluate(listArg);
  if (!isList(a.alist)) argError(E_LIST_EXPECTED, listArg);
  // The owner is taken right after evaluating the alist, before later arguments can change
  // gLastSymbol.
  a.owner = gLastSymbol;
  a.alistTemporary = isTemporary(a.alist);
  a.rest = listArg->next;
}

// A cell found inside the alist: a reference into a variable, a copy otherwise.
Cell* foundResult(const AssocArgs& a, Cell* c) {
  // A temporary alist is freed after the call, so a copy is returned. Otherwise a reference is
  // returned, with gLastSymbol put back to the alist's owner.
  if (a.alistTemporary) return duplicateCell(c);
  gLastSymbol = a.owner;
  return resultReference(c);
}

Cell* p_assoc(Cell* args) {
  AssocArgs a;
  readAssocArgs(args, a);
  AssocHit hit;
  if (!findAssoc(a.key, a.alist, &hit)) return gNil;
  return foundResult(a, hit.assoc);
}

Cell* p_lookup(Cell* args) {
  AssocArgs a;
  readAssocArgs(args, a);
  // The default index of -1 selects the association's last element.
  int64_t index = -1;
  Cell* defaultArg = gNil;
  if (a.rest != gNil) {
    int32_t i;
    // argInteger evaluates the index and returns the following argument, which is the default
    // expression (unevaluated).
    defaultArg = argInteger(a.rest, &i);
    index = i;
  }
  // Index arguments may run code: look up after they are read.
  AssocHit hit;
  if (!findAssoc(a.key, a.alist, &hit)) {
    if (defaultArg == gNil) return gNil;
    // The default is evaluated only when nothing is found.
    return copyCell(evaluate(defaultArg));
  }
  Cell* first = hit.assoc->contents.first;
  int64_t count = static_cast<int64_t>(listLength(first));
  // Negative indexes count from the end. For example, with (k a b), count 3: -1 gives 2 (b), -4
  // gives -1 and raises the error, and 5 is clamped to 2 by the next step.
  if (index < 0) {
    index += count;
    if (index < 0) raiseError(E_INVALID_LIST_INDEX);
  }
  if (index >= count) index = count - 1;
  Cell* e = first;
  for (int64_t i = 0; i < index; ++i) e = e->next;
  return foundResult(a, e);
}

Cell* p_popAssoc(Cell* args) {
  AssocArgs a;
  readAssocArgs(args, a);
  // Removing an element modifies the variable that holds the alist, so its owner must be writable.
  if (a.owner) checkWritable(a.owner);
  AssocHit hit;
  if (!findAssoc(a.key, a.alist, &hit)) return gNil;
  Cell* holder = hit.holder;
  Cell* c = hit.assoc;
  // Only a top-level hit in a sorted list goes through the skip index. A nested hit's holder is an
  // ordinary association, which is unlinked directly.
  if (holder->type == T_SORTEDLIST && holder == a.alist) {
    c = skipDelete(holder, c);
    if (!c) return gNil;
    free(c->index);
    c->index = nullptr;
  } else {
    Cell* after = c->next;
    if (hit.prev) hit.prev->next = after;
    else holder->contents.first = after;
    // When the removed element was the remembered last one, the remembered last element becomes
    // its predecessor, or nil when the list is now empty.
    if (holder->aux.last == c) holder->aux.last = hit.prev ? hit.prev : gNil;
    // The unlink happens before the end of the chain, so cached walk positions must be forgotten.
    listChanged(holder);
  }
  // The popped cell is detached from its old chain, so the caller owns it alone.
  c->next = gNil;
  return c;
}

// ---- bind, dbind

Cell* p_bind(Cell* args) {
  Cell* v;
  argList(args, &v);
  // The alist is copied, so value expressions that run code cannot change the list while it is
  // walked.
  OwnedCell alist(copyCell(v));
  bool evalValues = false;
  // The optional flag decides whether each value expression is evaluated or assigned as written.
  if (args->next != gNil) evalValues = isTrue(evaluate(args->next));
  Cell* last = nullptr;
  TempMark mark;
  for (Cell* pair = alist.get()->contents.first; pair != gNil; pair = pair->next) {
    if (pair->type != T_LIST && pair->type != T_VECTOR) raiseError(E_LIST_EXPECTED, duplicateCell(pair), true);
    Cell* name = pair->contents.first;
    if (!isName(name)) raiseError(E_SYMBOL_EXPECTED, duplicateCell(name), true);
    Cell* valueExpr = name->next;
    Cell* value = evalValues ? copyCell(evaluate(valueExpr)) : duplicateCell(valueExpr);
    OwnedCell hold(value);
    Symbol* s = targetOf(name);
    checkWritable(s);
    setSymbolValue(s, hold.release());
    last = s->value;
    // Temporaries made while evaluating this pair are freed before the next pair.
    mark.free();
  }
  // The result is a copy of the last value assigned, or nil when the alist had no pairs.
  return last ? duplicateCell(last) : gNil;
}

Cell* p_dbind(Cell* args) {
  needArguments(args, 2);
  Cell* a = evaluate(args);
  // When the first value is not a list the result is nil, but the second argument is still
  // evaluated first.
  OwnedCell names(isList(a) ? copyCell(a) : nullptr);
  Cell* b = evaluate(args->next);
  if (!names.get() || !isList(b)) return gNil;
  OwnedCell values(copyCell(b));
  Cell* last = nullptr;
  TempMark mark;
  Cell* ve = values.get()->contents.first;
  for (Cell* ne = names.get()->contents.first; ne != gNil; ne = ne->next) {
    Cell* expr = ve;
    // Values are consumed by position even for elements that are skipped because they are not
    // names. Names beyond the last value get the evaluation of the chain's end marker.
    if (ve != gNil) ve = ve->next;
    if (!isName(ne)) continue;
    OwnedCell value(copyCell(evaluate(expr)));
    Symbol* s = targetOf(ne);
    checkWritable(s);
    setSymbolValue(s, value.release());
    last = s->value;
    mark.free();
  }
  return last ? duplicateCell(last) : gNil;
}

// ---- expand

inline bool isUpperStart(std::string_view name) { return !name.empty() && name[0] >= 'A' && name[0] <= 'Z'; }

bool descends(const Cell* c) {
  switch (c->type) {
    case T_LIST: case T_VECTOR: case T_QUOTE: case T_BACKQUOTE: case T_COMMA: case T_COMMAAT:
    case T_LAMBDA: case T_MACRO:
      return true;
    default:
      return false;
  }
}

// Nil, the symbol nil and the empty list all count as having no value, so such symbols are left
// unreplaced in the one-argument form.
bool emptyValue(const Cell* v) {
  return v->type == T_NIL || (v->type == T_SYMBOL && cellSymbol(v) == gSymNil) ||
         (v->type == T_LIST && v->contents.first == gNil);
}

// The value an element stands for in the one-argument form, or null.
Cell* upperValue(const Cell* c) {
  if (!isName(c)) return nullptr;
  std::string_view name = nameOf(c);
  if (!isUpperStart(name)) return nullptr;
  // A dynamic symbol is looked up in the current scopes by name and never created.
  Symbol* s = c->type == T_SYMBOL ? cellSymbol(c) : lookupInScopes(name, hashName(name), gScope);
  if (!s || !s->value || emptyValue(s->value)) return nullptr;
  return s->value;
}

// The value an element stands for when s is the listed symbol, or null.
Cell* listedValue(const Cell* c, Symbol* s) {
  if (c->type == T_SYMBOL) return cellSymbol(c) == s ? s->value : nullptr;
  if (c->type == T_DYNSYM && stringView(c) == symbolName(s)) return s->value;
  return nullptr;
}

template <typename ValueOf>
void replaceInside(Cell* c, ValueOf valueOf) {
  DepthGuard guard(gDepthCount);
  // A replaced element is not descended into on this pass, so a value that contains its own symbol
  // does not recurse forever.
  for (Cell* e = c->contents.first; e != gNil; e = e->next) {
    if (Cell* v = valueOf(e)) overwriteCell(e, duplicateCell(v));
    else if (descends(e)) replaceInside(e, valueOf);
  }
}

// Replaces in the owned expression held by root (the root itself included).
template <typename ValueOf>
void replaceAll(OwnedCell& root, ValueOf valueOf) {
  // The whole expression may itself be a replaceable name. In that case it is swapped for a copy
  // of the value.
  if (Cell* v = valueOf(root.get())) {
    Cell* n = duplicateCell(v);
    deleteCell(root.release());
    root.c = n;
    return;
  }
  if (descends(root.get())) replaceInside(root.get(), valueOf);
}

Cell* p_expand(Cell* args) {
  if (args == gNil) raiseError(E_MISSING_ARGUMENT);
  OwnedCell expr(duplicateCell(evaluate(args)));
  Cell* a = args->next;
  if (a == gNil) {
    replaceAll(expr, [](const Cell* c) { return upperValue(c); });
    return expr.release();
  }
  size_t envMark = gEnvTop;
  // The environment is restored however the function exits, including error unwinds, which undoes
  // the temporary bindings pushed below.
  struct Restore {
    size_t mark;
    ~Restore() { restoreEnvironment(mark); }
  } restore{envMark};
  while (a != gNil) {
    Cell* v = evaluate(a);
    Cell* argCell = a;
    a = a->next;
    // A symbol argument replaces that symbol by its current value, and nothing is bound.
    if (isName(v)) {
      Symbol* s = targetOf(v);
      replaceAll(expr, [s](const Cell* c) { return listedValue(c, s); });
      continue;
    }
    if (!isList(v)) raiseError(E_LIST_OR_SYMBOL_EXPECTED, duplicateCell(argCell), true);
    OwnedCell alist(copyCell(v));
    bool evalValues = false;
    // The argument after an alist is taken as the evaluate flag only when it is neither a name nor
    // a list. Otherwise it is left for the loop to treat as the next symbol or alist.
    if (a != gNil) {
      Cell* flag = evaluate(a);
      if (!isName(flag) && !isList(flag)) {
        evalValues = isTrue(flag);
        a = a->next;
      }
    }
    for (Cell* pair = alist.get()->contents.first; pair != gNil; pair = pair->next) {
      if (!isList(pair)) raiseError(E_LIST_EXPECTED, duplicateCell(pair), true);
      Cell* name = pair->contents.first;
      if (!isName(name)) raiseError(E_SYMBOL_EXPECTED, duplicateCell(name), true);
      Cell* valueExpr = name->next;
      TempMark mark;
      OwnedCell value(evalValues ? copyCell(evaluate(valueExpr)) : duplicateCell(valueExpr));
      mark.free();
      Symbol* s = targetOf(name);
      checkWritable(s, true);
      // The old value is saved before assignment, so each binding lasts only for this call.
      pushEnvironment(s);
      setSymbolValue(s, value.release());
      // Each pair replaces at once. A later pair therefore also replaces inside values inserted by
      // earlier pairs.
      replaceAll(expr, [s](const Cell* c) { return listedValue(c, s); });
    }
  }
  return expr.release();
}

// ---- match

bool isWildcard(const Cell* c, char w) {
  std::string_view n = nameOf(c);
  return n.size() == 1 && n[0] == w;
}

inline bool isMatchable(const Cell* c) { return isList(c) || c->type == T_QUOTE; }

// Drops captures appended after `mark` (the list's last element before).
void truncateTo(Cell* out, Cell* mark) {
  // Without a capture list there is nothing to undo.
  if (!out) return;
  Cell* rest;
  if (mark == gNil) {
    rest = out->contents.first;
    out->contents.first = gNil;
  } else {
    rest = mark->next;
    mark->next = gNil;
  }
  // Setting the last element to mark keeps appends correct after truncation. When mark is nil the
  // list is now empty.
  out->aux.last = mark;
  deleteChain(rest);
}

Cell* lastOf(Cell* out) {
  if (!out) return gNil;
  // A nil last element on a non-empty list means it was never recorded, so it is found by walking
  // the chain.
  if (out->aux.last == gNil && out->contents.first != gNil) {
    Cell* e = out->contents.first;
    while (e->next != gNil) e = e->next;
    out->aux.last = e;
  }
  return out->aux.last;
}

void captureRun(Cell* out, Cell* from, Cell* to) {
  if (!out) return;
  // A run is captured as one list of copies, even when it is empty.
  Cell* run = newList();
  appendCell(out, run);
  for (Cell* e = from; e != to; e = e->next) appendCell(run, duplicateCell(e));
}

bool matchSeq(Cell* p, Cell* s, Cell* out, bool structure) {
  DepthGuard guard(gDepthCount);
  while (p != gNil) {
    // ? matches exactly one element and captures a copy of it.
    if (isWildcard(p, '?')) {
      if (s == gNil) return false;
      if (out) appendCell(out, duplicateCell(s));
      p = p->next;
      s = s->next;
      continue;
    }
    bool star = isWildcard(p, '*');
    if (star || isWildcard(p, '+')) {
      Cell* runStart = s;
      // + is handled like *, but its run must hold at least one element, which is consumed up
      // front.
      if (!star) {
        if (s == gNil) return false;
        s = s->next;
      }
      // A trailing * or + takes the rest of the subject, so no search is needed.
      if (p->next == gNil) {
        captureRun(out, runStart, gNil);
        return true;
      }
      // Backtracking starts with the shortest run and lengthens it by one element after each
      // failure. For example, (a * c) against (a b b c) tries the runs (), (b) and (b b), and
      // captures (b b).
      for (;;) {
        Cell* mark = lastOf(out);
        captureRun(out, runStart, s);
        if (matchSeq(p->next, s, out, structure)) return true;
        // Captures made by a failed attempt are dropped before the run is lengthened.
        truncateTo(out, mark);
        if (s == gNil) return false;
        s = s->next;
      }
    }
    if (s == gNil) return false;
    // A nested list or quote of the same type is matched recursively. Any other element must
    // compare equal.
    if (isMatchable(p) && s->type == p->type) {
      if (structure && out) {
        OwnedCell sub(newList());
        // On failure the partial sub-capture list is freed by its holder.
        if (!matchSeq(p->contents.first, s->contents.first, sub.get(), true)) return false;
        appendCell(out, sub.release());
      } else if (!matchSeq(p->contents.first, s->contents.first, out, structure)) {
        return false;
      }
    } else {
      if (compareValues(p, s) != 0) return false;
      if (structure && out) appendCell(out, duplicateCell(s));
    }
    p = p->next;
    s = s->next;
  }
  // The match succeeds only when the whole subject has been consumed.
  return s == gNil;
}

}  // namespace

bool matchPattern(Cell* pattern, Cell* subject, Cell* captures, bool structure) {
  // Captures appended by a failed or raising match are removed, so the list is left as it was.
  Cell* mark = lastOf(captures);
  try {
    if (matchSeq(pattern->contents.first, subject->contents.first, captures, structure)) return true;
  } catch (...) {
    truncateTo(captures, mark);
    throw;
  }
  truncateTo(captures, mark);
  return false;
}

namespace {

Cell* p_match(Cell* args) {
  needArguments(args, 2);
  Cell* pv = evaluate(args);
  // Pattern and subject are copied, so evaluating the third argument cannot change them. A
  // non-matchable value gives nil, but only after all arguments are evaluated.
  OwnedCell pattern(isMatchable(pv) ? copyCell(pv) : nullptr);
  Cell* sv = evaluate(args->next);
  OwnedCell subject(isMatchable(sv) ? copyCell(sv) : nullptr);
  bool structure = false;
  if (args->next->next != gNil) structure = isTrue(evaluate(args->next->next));
  if (!pattern.get() || !subject.get()) return gNil;
  OwnedCell out(newList());
  if (!matchPattern(pattern.get(), subject.get(), out.get(), structure)) return gNil;
  return out.release();
}

// ---- unify

bool isAnonymous(const Cell* c) {
  // _ unifies with any term and binds nothing.
  std::string_view n = nameOf(c);
  return n.size() == 1 && n[0] == '_';
}

// Variables are names that begin with an uppercase letter, so X and Foo are variables while x is a
// constant.
bool isVariable(const Cell* c) { return isName(c) && isUpperStart(nameOf(c)); }

bool sameVariable(const Cell* a, const Cell* b) {
  // Two symbol cells are compared by identity. Otherwise, for example with a dynamic symbol, they
  // are compared by name.
  if (a->type == T_SYMBOL && b->type == T_SYMBOL) return cellSymbol(a) == cellSymbol(b);
  return nameOf(a) == nameOf(b);
}

// The occurs check stops a variable from being bound to a term that contains it, which would make
// the term infinite.
bool occurs(const Cell* var, const Cell* term) {
  if (isVariable(term)) return sameVariable(var, term);
  if (!isList(term)) return false;
  DepthGuard guard(gDepthCount);
  for (const Cell* e = term->contents.first; e != gNil; e = e->next)
    if (occurs(var, e)) return true;
  return false;
}

// Replaces var by copies of value inside the owned term *t (which may itself be var).
void substitute(Cell*& t, const Cell* var, Cell* value) {
  if (isVariable(t)) {
    if (sameVariable(var, t)) {
      Cell* n = duplicateCell(value);
      deleteCell(t);
      t = n;
    }
    return;
  }
  if (!isList(t)) return;
  DepthGuard guard(gDepthCount);
  for (Cell* e = t->contents.first; e != gNil; e = e->next) {
    // Variable elements are overwritten in place, so the list's chain links stay valid.
    if (isVariable(e)) {
      if (sameVariable(var, e)) overwriteCell(e, duplicateCell(value));
    } else if (isList(e)) {
      Cell* inner = e;
      substitute(inner, var, value);
    }
  }
}

struct TermPair {
  Cell* a;
  Cell* b;
};

// The pending pairs and the substitution; released on every exit.
struct Unifier {
  // pending is a stack of pairs still to unify. bindings holds the substitution found so far. The
  // struct owns every cell in both.
  std::vector<TermPair> pending;
  std::vector<TermPair> bindings;
  ~Unifier() {
    for (TermPair& p : pending) release(p);
    for (TermPair& p : bindings) release(p);
  }
  static void release(TermPair& p) {
    if (p.a) deleteCell(p.a);
    if (p.b) deleteCell(p.b);
  }
  void push(Cell* a, Cell* b) {
    TermPair p{nullptr, nullptr};
    // A null pair is stored first, so a duplicate that fails later is still released by the
    // destructor.
    pending.push_back(p);
    pending.back().a = duplicateCell(a);
    pending.back().b = duplicateCell(b);
  }
  // Binds var to term; the holders keep both until they are stored, so a
  // failed substitution frees them.
  void bind(OwnedCell& var, OwnedCell& term) {
    // Capacity is reserved before the holders release their cells, so the final push_back cannot
    // throw and leak them.
    bindings.reserve(bindings.size() + 1);
    // The new binding is applied to every stored term and every pending pair. This keeps each
    // variable bound once and absent from the other terms.
    for (TermPair& p : bindings) substitute(p.b, var.get(), term.get());
    for (TermPair& p : pending) {
      substitute(p.a, var.get(), term.get());
      substitute(p.b, var.get(), term.get());
    }
    bindings.push_back({var.release(), term.release()});
  }
  bool run();
};

bool Unifier::run() {
  while (!pending.empty()) {
    TermPair top = pending.back();
    pending.pop_back();
    // Both cells are held, so each path that returns or continues frees them, unless bind takes
    // them over.
    OwnedCell a(top.a), b(top.b);
    Cell* A = a.get();
    Cell* B = b.get();
    if (isAnonymous(A) || isAnonymous(B)) continue;
    bool varA = isVariable(A), varB = isVariable(B);
    bool constA = !varA && !isList(A), constB = !varB && !isList(B);
    if (constA && constB) {
      if (compareValues(A, B) != 0) return false;
      continue;
    }
    // A variable paired with itself needs no binding.
    if (varA && varB && sameVariable(A, B)) continue;
    if (varA && !occurs(A, B)) {
      bind(a, b);
      continue;
    }
    // The variable on the left is preferred. When A is a variable that occurs in B, binding B to A
    // is tried next.
    if (varB && !occurs(B, A)) {
      bind(b, a);
      continue;
    }
    // Only two lists of equal length remain unifiable, and they are compared element by element.
    if (!isList(A) || !isList(B)) return false;
    if (listLength(A->contents.first) != listLength(B->contents.first)) return false;
    // The elements move into pending pairs (no copies): nesting costs linear time.
    pending.reserve(pending.size() + listLength(A->contents.first));
    Cell* x = A->contents.first;
    Cell* y = B->contents.first;
    // Both lists are emptied before their elements move out, so freeing A and B does not free the
    // moved elements.
    A->contents.first = B->contents.first = gNil;
    A->aux.last = B->aux.last = gNil;
    while (x != gNil) {
      Cell* nx = x->next;
      Cell* ny = y->next;
      x->next = y->next = gNil;
      // Pairs are pushed in order and popped from the back, so the last elements are unified
      // first.
      pending.push_back({x, y});
      x = nx;
      y = ny;
    }
  }
  return true;
}

}  // namespace

Cell* unifyTerms(Cell* a, Cell* b, Cell* equations) {
  Unifier u;
  if (equations) {
    for (Cell* eq = equations->contents.first; eq != gNil; eq = eq->next) {
      if (!isList(eq)) raiseError(E_LIST_EXPECTED, duplicateCell(eq), true);
      Cell* x = eq->contents.first;
      // An equation's two terms are its first and second elements. Any further elements are
      // ignored.
      Cell* y = x == gNil ? gNil : x->next;
      u.push(x, y);
    }
  }
  // The main pair is pushed last, so it is unified before the equations.
  u.push(a, b);
  if (!u.run()) return nullptr;
  OwnedCell result(newList());
  // Bindings are taken from the back, so the result lists them in reverse order of creation. Each
  // (Var term) pair takes ownership of both cells.
  while (!u.bindings.empty()) {
    TermPair p = u.bindings.back();
    u.bindings.pop_back();
    Cell* pair = newList();
    appendCell(result.get(), pair);
    appendCell(pair, p.a);
    appendCell(pair, p.b);
  }
  return result.release();
}

namespace {

Cell* p_unify(Cell* args) {
  needArguments(args, 2);
  OwnedCell a(copyCell(evaluate(args)));
  OwnedCell b(copyCell(evaluate(args->next)));
  OwnedCell equations;
  bool assign = false;
  Cell* rest = args->next->next;
  if (rest != gNil) {
    Cell* eq = evaluate(rest);
    // A nil equations argument means there are no equations.
    if (!isNil(eq)) {
      if (!isList(eq)) argError(E_LIST_EXPECTED, rest);
      equations.c = copyCell(eq);
    }
    if (rest->next != gNil) assign = isTrue(evaluate(rest->next));
  }
  OwnedCell result(unifyTerms(a.get(), b.get(), equations.get()));
  if (!result.get()) return gNil;
  if (!assign) return result.release();
  // All targets are checked before any is assigned, so a protected symbol stops the call without a
  // partial assignment.
  for (Cell* pair = result.get()->contents.first; pair != gNil; pair = pair->next) checkWritable(targetOf(pair->contents.first));
  for (Cell* pair = result.get()->contents.first; pair != gNil; pair = pair->next) {
    Symbol* s = targetOf(pair->contents.first);
    setSymbolValue(s, duplicateCell(pair->contents.first->next));
  }
  // After assigning, the result is an empty list rather than the substitution. It still differs
  // from the nil returned on failure.
  return newList();
}

constexpr BuiltinRow rows[] = {
    {"assoc", p_assoc, 0, "(assoc key-or-key-path alist)", "the association found (the list's own cell, not a copy)"},
    {"lookup", p_lookup, 0, "(lookup key-or-key-path alist [index [default]])",
     "an element (default the last) of the association found, or default"},
    {"popAssoc", p_popAssoc, 0, "(popAssoc key-or-key-path alist-place)",
     "the association found, unlinked from the list that held it and returned"},
    {"bind", p_bind, 0, "(bind alist [evaluate])", "assigns the (symbol value) pairs of an association list"},
    {"dbind", p_dbind, 0, "(dbind symbols values)", "assigns values to symbols by position"},
    {"expand", p_expand, 0, "(expand expr) | (expand expr sym1 sym2 ...) | (expand expr alist [evaluate])",
     "a copy of expr with symbols replaced by their values"},
    {"match", p_match, 0, "(match pattern list [structure])", "matches a pattern against a list: the captures, or nil"},
    {"unify", p_unify, 0, "(unify term1 term2 [equations [assign]])", "unifies two terms: the substitution, or nil"},
};

}  // namespace

void installMatchBuiltins() { ORV_ADD_BUILTINS(rows, "Association lists, matching and unification"); }

}  // namespace orv
