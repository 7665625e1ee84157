/*
 * Evaluates interpreter cells. evaluateCell dispatches on cell type. evalCall sends built-ins
 * named by a symbol down a lean path and everything else (member calls, lambdas, macros, imports,
 * handles, indexing) through evalCallGeneral. applyLambda binds arguments in a fresh or recycled
 * scope and runs the body. All of this shares global state: the result stack of temporaries (freed
 * down to marks by cleanupResults), the environment stack of saved symbol values, the user call
 * stack, gScope, gThis and gLastSymbol. EvalState saves and restores that state at catch points,
 * and resetToTopLevel clears it; initEvaluator must run first so the stacks exist.
 */
#include "core/eval.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/fast_call.h"
#include "core/handle.h"
#include "core/object.h"
#include "core/seams.h"
#include "core/settings.h"
#include "core/host.h"

namespace orv {

namespace {
// One saved binding: the value a symbol held before pushEnvironment replaced it, kept so
// restoreEnvironment can put it back.
struct EnvEntry {
  Cell* value;
  Symbol* symbol;
};
// Allocated once by initEvaluator with ENV_STACK_SIZE entries; gEnvTop is the index of the next
// free entry.
EnvEntry* gEnv = nullptr;
// Holds the heads of running lambda and macro calls; gUserCalls points here, and pushes raise
// E_STACK_OVERFLOW once USER_CALL_STACK_SIZE entries are in use.
Cell* gUserCallStorage[USER_CALL_STACK_SIZE];

}  // namespace

// Stores the lowest address the native stack may reach as gStackLimit.
void setStackLimit(const void* lowest) { gStackLimit = static_cast<const char*>(lowest); }

void stackOverflow() { raiseError(E_STACK_OVERFLOW); }

// The environment stack is allocated only on the first call, so a later call resets the stack tops
// without reallocating; the current thread is recorded as the interpreter's.
void initEvaluator() {
  if (!gEnv) gEnv = static_cast<EnvEntry*>(xmalloc(sizeof(EnvEntry) * ENV_STACK_SIZE));
  gEnvTop = 0;
  gUserCalls = gUserCallStorage;
  gInterp.thread = std::this_thread::get_id();
  initResultStack();
}

// ---- environment stack

void pushEnvironment(Symbol* s) {
  // The bound is checked before the write, so the stack never grows past ENV_STACK_SIZE; the
  // symbol then starts out as gNil.
  if (gEnvTop >= ENV_STACK_SIZE) raiseError(E_ENV_STACK_OVERFLOW);
  gEnv[gEnvTop++] = {s->value, s};
  s->value = gNil;
}

// Pops newest first, so a symbol pushed twice ends with its oldest value. A value that differs
// from the saved one was set while the binding was active and is deleted; an unchanged value is
// the saved cell itself and stays.
void restoreEnvironment(size_t mark) {
  while (gEnvTop > mark) {
    EnvEntry e = gEnv[--gEnvTop];
    if (e.symbol->value != e.value) {
      Cell* cur = e.symbol->value;
      e.symbol->value = e.value;
      if (cur) deleteCell(cur);
    }
  }
}

// Conservative: true when any symbol bound since mark holds v itself or holds any envelope, since
// an envelope may contain v; false only when neither occurs.
bool environmentMayHold(size_t mark, const Cell* v) {
  for (size_t i = mark; i < gEnvTop; ++i) {
    const Cell* cur = gEnv[i].symbol->value;
    if (cur == v || (cur && isEnvelope(cur))) return true;
  }
  return false;
}

// ---- catch-point state

void EvalState::save() {
  // Records the tops of the result, environment and user call stacks plus the evaluator globals;
  // restore returns to exactly these.
  resultTop = gResultTop;
  envTop = gEnvTop;
  userCallTop = gUserCallTop;
  depth = gDepth;
  context = gContext;
  scope = gScope;
  thisObj = gThis;
  primitive = gPrimitive;
  lambdaSerial = gLambdaSerial;
  macroNesting = gMacroNesting;
  macroExpandLimit = gMacroExpandLimit;
}

void EvalState::restore() {
  // Bindings made since the save are undone and their values deleted, then temporaries above the
  // saved mark are freed; gResultIsTemp is set back to true because no call is finishing.
  restoreEnvironment(envTop);
  cleanupResults(resultTop);
  gUserCallTop = userCallTop;
  gDepth = depth;
  gContext = context;
  gScope = scope;
  gThis = thisObj;
  gPrimitive = primitive;
  gLambdaSerial = lambdaSerial;
  gMacroNesting = macroNesting;
  gMacroExpandLimit = macroExpandLimit;
  gResultIsTemp = true;
}

// Recovers after an error nothing caught: all bindings are restored, all temporaries freed, depths
// and macro counters zeroed, and the scope, context and this reset to the global scope.
void resetToTopLevel() {
  restoreEnvironment(0);
  cleanupResults(0);
  gUserCallTop = 0;
  compactMemory();
  restoreMemoryReserve();
  gPendingEvents = 0;
  gDepth = 0;
  gPrimitive = nullptr;
  gResultIsTemp = true;
  gContext = gScope = gThis = gGlobal;
  // Clears any return, break or recur request left on the global scope so the next top-level
  // expression runs normally.
  gGlobal->flags &= ~(SF_BREAK | SF_RETURN | SF_RECUR);
  gMacroNesting = 0;
  gMacroExpandLimit = 0;
  gCatchDepth = 0;
  // A thrown value that no catch took is freed here.
  if (gThrown) {
    deleteCell(gThrown);
    gThrown = nullptr;
  }
  setSymbolValue(gSymIt, gNil);
}

// ---- evaluation

namespace {
// `name[expr]` with its final bracket pair: the name before it and the
// expression inside; false for other names.
bool splitIndexed(const Cell* dyn, std::string_view* base, std::string_view* index) {
  // Scans from the end, counting brackets, so the '[' matching the final ']' is found even when
  // the index nests. For "a[b[1]]" the scan meets ']' twice (depth 2), the inner '[' at 3 (depth
  // 1), then '[' at 1 (depth 0), giving base "a" and index "b[1]".
  std::string_view t = stringView(dyn);
  // Fewer than three characters cannot hold a name plus a bracket pair.
  if (t.size() < 3 || t.back() != ']') return false;
  size_t depth = 0;
  for (size_t i = t.size(); i-- > 0;) {
    if (t[i] == ']') {
      ++depth;
    } else if (t[i] == '[' && --depth == 0) {
      // A name that starts with its bracket has no base.
      if (i == 0) return false;
      *base = t.substr(0, i);
      *index = t.substr(i + 1, t.size() - i - 2);
      return true;
    }
  }
  return false;
}

bool isIndexable(const Cell* v) { return v->type == T_LIST || v->type == T_VECTOR || v->type == T_STRING; }

// The symbol holding the list, vector or string of `name[expr]`, or null.
Symbol* indexedBase(Cell* dyn, std::string_view* index) {
  // The base is tried as a plain name first, then by dynamic resolution; only a symbol whose value
  // is a list, vector or string qualifies.
  std::string_view base;
  if (!splitIndexed(dyn, &base, index)) return nullptr;
  OwnedCell name(newDynamicSymbol(base));
  Symbol* s = resolvePlainName(name.get());
  if (!s) s = resolveDynamic(name.get()).symbol;
  if (s && s->value && isIndexable(s->value)) return s;
  // For a base such as "$xs", the same name with '@' is looked up, from gScope outward and then
  // globally.
  if (base.size() > 1 && base[0] == '$') {
    // Perl's $xs[i] is an element of @xs.
    std::string array(base);
    array[0] = '@';
    Symbol* a = lookupInScopes(array, hashName(array), gScope);
    if (!a) a = findSymbol(array, gGlobal);
    if (a && a->value && isIndexable(a->value)) return a;
  }
  return nullptr;
}

// The position an index names in a sequence of n (negative from the end);
// false when it names none.
bool elementIndex(Cell* i, int64_t n, int64_t* at) {
  // Only integer cells can index.
  if (i->type != T_INT && i->type != T_INT64) return false;
  int64_t k = i->contents.i;
  // Negative indexes count from the end: with n = 5, -1 becomes 4 and -6 becomes -1, which is
  // rejected.
  if (k < 0) k += n;
  if (k < 0 || k >= n) return false;
  *at = k;
  return true;
}

int64_t elementCount(const Cell* v) {
  // A string's aux.size counts a terminating byte, hence the - 1; lists and vectors are counted by
  // walking to gNil.
  if (v->type == T_STRING) return int64_t(v->aux.size - 1);
  int64_t n = 0;
  for (const Cell* e = v->contents.first; e != gNil; e = e->next) ++n;
  return n;
}

// Evaluates the index text, then copies the element (a one-character string for strings). A
// non-integer or out-of-range index yields gNil rather than an error.
Cell* indexedRead(Symbol* s, std::string_view index) {
  size_t mark = gResultTop;
  Cell* i = evalBracketText(index);
  Cell* v = s->value;
  int64_t at;
  Cell* r = gNil;
  if (elementIndex(i, elementCount(v), &at)) {
    if (v->type == T_STRING) {
      r = newStringN(v->contents.str + at, 1);
    } else {
      Cell* e = v->contents.first;
      while (at-- > 0) e = e->next;
      r = copyCell(e);
    }
  }
  // Frees the index's temporaries before pushing, so the copy is the only temporary left above
  // mark.
  cleanupResults(mark);
  if (r != gNil) pushResult(r);
  return r;
}
}  // namespace

// Returns false when place is not `name[expr]` over an indexable value, so the caller can treat it
// another way. The value is evaluated once: hold owns the copy that goes into the sequence, and
// answer owns a second copy that is pushed and returned through result.
bool assignIndexed(Cell* place, Cell* valueExpr, Cell** result) {
  std::string_view index;
  Symbol* s = indexedBase(place, &index);
  if (!s) return false;
  checkWritable(s);
  size_t mark = gResultTop;
  Cell* value = copyCell(evaluate(valueExpr));
  OwnedCell hold(value);
  OwnedCell answer(copyCell(value));
  Cell* v = s->value;
  // A blank index, as in `xs[] = 5`, appends to a list or vector; a string base gives false
  // instead.
  if (index.find_first_not_of(" \t") == std::string_view::npos) {
    // name[] = x appends.
    if (v->type == T_STRING) return false;
    appendCell(v, hold.release());
  } else {
    Cell* i = evalBracketText(index);
    int64_t at;
    // Unlike a read, an assignment to an index that names no element raises E_INVALID_PARAMETER
    // with a copy of the index.
    if (!elementIndex(i, elementCount(v), &at)) raiseError(E_INVALID_PARAMETER, copyCell(i), true);
    if (v->type == T_STRING) {
      // The string is rebuilt, and one character is replaced by the value's whole text: "abc" with
      // at = 1 and value "XY" becomes "aXYc". Non-string values are converted by symbolTextOf, and
      // the new string becomes the symbol's value.
      std::string text(v->contents.str, v->aux.size - 1);
      std::string piece;
      if (value->type == T_STRING) piece.assign(value->contents.str, value->aux.size - 1);
      else symbolTextOf(value, piece);
      text.replace(size_t(at), 1, piece);
      setSymbolValue(s, newString(text));
    } else {
      // The fresh cell is spliced in at the element's place, updating first or aux.last when the
      // replaced element was at either end. The old element is unlinked from the rest before it is
      // deleted.
      Cell* prev = nullptr;
      Cell* e = v->contents.first;
      while (at-- > 0) {
        prev = e;
        e = e->next;
      }
      Cell* fresh = hold.release();
      fresh->next = e->next;
      if (prev) prev->next = fresh;
      else v->contents.first = fresh;
      if (v->aux.last == e) v->aux.last = fresh;
      e->next = gNil;
      deleteCell(e);
    }
  }
  // Frees the index's temporaries; only the returned copy stays pushed.
  cleanupResults(mark);
  Cell* r = answer.release();
  pushResult(r);
  *result = r;
  return true;
}

namespace {
// Indexed `name[expr]` reads are tried first. For names of two or more parts, a handle member, or
// an accessor when the resolved symbol is empty, may supply a pushed temporary. Otherwise the
// symbol's own value is returned and recorded in gLastSymbol.
[[gnu::noinline]] Cell* evalDynamic(Cell* c) {
  if (endsInBracket(c)) {
    std::string_view index;
    if (Symbol* s = indexedBase(c, &index)) return indexedRead(s, index);
  }
  Resolved r = resolveDynamic(c);
  if (r.parts >= 2) {
    if (r.handle) {
      if (Cell* v = handleGetMember(r)) {
        pushResult(v);
        return v;
      }
    }
    if (isEmptyValue(r.symbol->value)) {
      if (Cell* v = getAccessor(r)) {
        pushResult(v);
        return v;
      }
    }
  }
  gLastSymbol = r.symbol;
  return r.symbol->value;
}

// bqAppend and bqCopy recurse into each other.
Cell* bqCopy(Cell* c, int level);

// Appends the expansion of one template element to list.
void bqAppend(Cell* list, Cell* e, int level) {
  // level is 0 at the outermost template; each inner backquote lowers it and each comma raises it,
  // so a ,@ with level + 1 > 0 is live. At level 0, `(a ,@xs b)` with xs = (1 2) gives (a 1 2 b).
  // A value that is not a sequence is appended as one element.
  if (e->type == T_COMMAAT && level + 1 > 0) {
    Cell* v = evaluate(e->contents.first);
    uint32_t t = v->type;
    if (t == T_LIST || t == T_VECTOR || t == T_LAMBDA || t == T_MACRO || t == T_SORTEDLIST) {
      for (Cell* x = v->contents.first; x != gNil; x = x->next) appendCell(list, copyCell(x));
    } else {
      appendCell(list, copyCell(v));
    }
    return;
  }
  appendCell(list, bqCopy(e, level));
}

// Builds a fresh tree. A live comma is replaced by a copy of its expression's value. A comma
// inside a nested backquote is kept, with its contents copied one level up. So inside an inner
// template ,x stays literal, while ,,x evaluates x once.
Cell* bqCopy(Cell* c, int level) {
  checkStack();
  switch (c->type) {
    case T_COMMA:
    case T_COMMAAT:
      if (level + 1 > 0) return copyCell(evaluate(c->contents.first));
      {
        OwnedCell n(newCell(c->type));
        n.get()->contents.first = bqCopy(c->contents.first, level + 1);
        return n.release();
      }
    case T_BACKQUOTE: {
      OwnedCell n(newCell(T_BACKQUOTE));
      n.get()->contents.first = bqCopy(c->contents.first, level - 1);
      return n.release();
    }
    case T_LIST:
    case T_VECTOR:
    case T_QUOTE:
    // Containers are rebuilt element by element so that ,@ can splice into them.
    case T_OBJECT: {
      OwnedCell n(newCell(c->type));
      for (Cell* e = c->contents.first; e != gNil; e = e->next) bqAppend(n.get(), e, level);
      return n.release();
    }
    default:
      return copyCell(c);
  }
}

// The head is copied before the symbol can be deleted, so the error still carries the name.
[[noreturn]] void invalidFunction(Cell* head, Symbol* named) {
  // Only a symbol that resolving an unknown name just created goes away.
  Cell* culprit = copyCell(head);
  if (named && named->value && named->value->type == T_UNDEFINED && canDeleteSymbol(named)) deleteSymbol(named);
  raiseError(E_INVALID_FUNCTION, culprit, true);
}
}  // namespace

// Templates start at level 0.
Cell* expandBackquote(Cell* tmpl) { return bqCopy(tmpl, 0); }

namespace {
// Plain names resolve directly; anything else goes through dynamic resolution.
[[gnu::noinline]] Cell* evalName(Cell* c) {
  if (Symbol* s = resolvePlainName(c)) {
    gLastSymbol = s;
    return s->value;
  }
  return evalDynamic(c);
}
}  // namespace

// gLastSymbol is cleared first, so it names a symbol only when this evaluation returned that
// symbol's value in place. A quote yields its contents uncopied. Backquote and comma results are
// new cells pushed as temporaries. Other cells evaluate to themselves when their type carries
// SELFEVAL, otherwise to gNil.
Cell* evaluateCell(Cell* c) {
  gLastSymbol = nullptr;
  switch (c->type) {
    case T_LIST:
      return evalCall(c);
    case T_DYNSYM:
      return evalName(c);
    case T_SYMBOL: {
      Symbol* s = cellSymbol(c);
      gLastSymbol = s;
      return s->value;
    }
    case T_QUOTE:
      return c->contents.first;
    case T_BACKQUOTE: {
      Cell* r = expandBackquote(c->contents.first);
      pushResult(r);
      return r;
    }
    case T_COMMA:
    case T_COMMAAT: {
      // A comma outside a template evaluates twice: its expression, and then the resulting value.
      Cell* v = evaluate(evaluate(c->contents.first));
      Cell* r = copyCell(v);
      pushResult(r);
      return r;
    }
    default:
      return (c->type & SELFEVAL) ? c : gNil;
  }
}

namespace {
// A built-in's call; callThis, when set, is `this` while it runs.
[[gnu::always_inline]] inline Cell* callPrimitive(Cell* fn, Cell* args, Symbol* callThis) {
  // gCallerThis exposes the caller's this even when callThis replaces gThis for the built-in.
  // Exceptions other than bad_alloc pass straight through, and the catch point's
  // EvalState::restore puts gPrimitive and gThis back.
  Cell* savedPrimitive = gPrimitive;
  Symbol* savedThis = gThis;
  gPrimitive = fn;
  gCallerThis = savedThis;
  if (callThis) gThis = callThis;
  Cell* result;
  try {
    result = fn->contents.fn(args);
  } catch (const std::bad_alloc&) {
    memoryExhausted();  // as E_NOT_ENOUGH_MEMORY, reported in the built-in's name
  }
  gPrimitive = savedPrimitive;
  gThis = savedThis;
  return result;
}

// A lambda's call written with head; callThis as for callPrimitive.
[[gnu::always_inline]] inline Cell* callLambda(Cell* fn, Cell* head, Symbol* callThis) {
  // The head is pushed on the user call stack for the length of the call; head->next holds the
  // unevaluated argument expressions.
  if (gUserCallTop >= USER_CALL_STACK_SIZE) raiseError(E_STACK_OVERFLOW);
  gUserCalls[gUserCallTop++] = head;
  Symbol* savedThis = gThis;
  if (callThis) gThis = callThis;
  Cell* result = applyLambda(fn, head->next);
  gThis = savedThis;
  --gUserCallTop;
  return result;
}

// Ends a call: the result stays the newest temporary above the call's mark
// unless the function returned a reference.
inline Cell* finishCall(Cell* result, size_t mark) {
  if (gResultIsTemp) {
    // The result is popped first when it is the newest entry, so cleanupResults does not free it.
    if (gResultTop > mark && gResults[gResultTop - 1] == result) --gResultTop;
    cleanupResults(mark);
    pushResult(result);
  } else {
    gResultIsTemp = true;
  }
  --gDepth;
  return result;
}

// Every call other than a built-in named by a plain symbol: member calls,
// lambdas, macros, imports, handles and indexing.
[[gnu::noinline]] Cell* evalCallGeneral(Cell* expr, Cell* head, size_t mark) {
  // Resolves the head to fn, and possibly a named symbol and a this for the call, then dispatches
  // on fn's type.
  Cell* args = head->next;
  Cell* fn;
  Symbol* named = nullptr;
  Symbol* callThis = nullptr;
  Cell* result;
  switch (head->type) {
    case T_SYMBOL:
      named = cellSymbol(head);
      fn = named->value;
      break;
    case T_DYNSYM: {
      if (Symbol* s = resolvePlainName(head)) {
        named = s;
        fn = s->value;
        break;
      }
      Resolved r = resolveDynamic(head);
      named = r.symbol;
      fn = named->value;
      // For names of two or more parts, a handle member or an accessor may answer the call
      // outright. Otherwise the owner becomes this for the call, unless the owner's name is
      // "prototype".
      if (r.parts >= 2) {
        if (r.handle) {
          if (Cell* v = handleCallMember(r, args)) {
            result = v;
            // These answers skip the dispatch but still end through finishCall.
            goto done;
          }
        }
        if (isEmptyValue(fn)) {
          if (Cell* v = invokeAccessor(r, expr)) {
            result = v;
            goto done;
          }
        }
        if (r.owner && symbolName(r.owner) != "prototype") callThis = r.owner;
      }
      break;
    }
    default:
      fn = evaluate(head);
      break;
  }

  switch (fn->type) {
    case T_PRIMITIVE:
      result = callPrimitive(fn, args, callThis);
      break;
    case T_LAMBDA:
      result = callLambda(fn, head, callThis);
      break;
    // Macro arguments reach applyLambda unevaluated. nesting is gMacroNesting before the
    // decrement. A list result is evaluated in place of the call unless a positive
    // gMacroExpandLimit exceeds nesting. With a limit of 2, the outermost expansion (nesting 1) is
    // returned as is, while one at nesting 2 is evaluated.
    case T_MACRO: {
      if (gUserCallTop >= USER_CALL_STACK_SIZE) raiseError(E_STACK_OVERFLOW);
      gUserCalls[gUserCallTop++] = head;
      Symbol* savedThis = gThis;
      if (callThis) gThis = callThis;
      ++gMacroNesting;
      result = applyLambda(fn, args);
      int nesting = gMacroNesting--;
      gThis = savedThis;
      --gUserCallTop;
      if (result->type == T_LIST && !(gMacroExpandLimit > 0 && nesting < gMacroExpandLimit)) {
        // The expansion is pushed so it is freed with the call, and its value is copied because it
        // may be part of the expansion.
        pushResult(result);
        result = copyCell(evaluate(result));
      }
      break;
    }
    case T_IMPORT_CDECL:
    case T_IMPORT_DLL:
    case T_IMPORT_FFI:
      // Imported functions need the host's import hook; without it the call is an invalid
      // function.
      if (!gHost.importCall) invalidFunction(head, nullptr);
      result = gHost.importCall(fn, args);
      break;
    case T_HANDLE:
      result = handleCall(fn, args);
      break;
    case T_LIST:
    case T_SORTEDLIST:
    case T_VECTOR:
    case T_OBJECT:
    case T_STRING:
    case T_INT:
    case T_INT64:
    case T_FLOAT:
    case T_BIGINT:
      // A sequence, object, string or number in head position with arguments is indexed by them;
      // without arguments it is an invalid function.
      if (args != gNil) {
        gLastSymbol = named;
        result = indexValue(fn, args);
        break;
      }
      invalidFunction(head, named);
    default:
      invalidFunction(head, named);
  }

done:
  return finishCall(result, mark);
}
// A call whose head is a dynamic name: a lambda named by a plain name
// directly, everything else through the general path.
[[gnu::noinline]] Cell* evalNamedCall(Cell* expr, Cell* head, size_t mark) {
  // A plain name bound to a lambda is called straight away with no this override; every other case
  // takes the general path.
  Symbol* s = resolvePlainName(head);
  if (!s || s->value->type != T_LAMBDA) return evalCallGeneral(expr, head, mark);
  return finishCall(callLambda(s->value, head, nullptr), mark);
}
}  // namespace

const Cell* gOutermostItem = nullptr;

// The empty list evaluates to itself without counting depth. Every other call raises gDepth
// (capped at MAX_EVAL_DEPTH), checks the native stack, and passes a safe point. The mark is taken
// before the call so finishCall can free everything the call pushes.
Cell* evalCall(Cell* expr) {
  Cell* head = expr->contents.first;
  if (head == gNil) return expr;  // the empty list is itself
  if (++gDepth > MAX_EVAL_DEPTH) raiseError(E_STACK_OVERFLOW);
  checkStack();
  safePoint();
  size_t mark = gResultTop;
  // A built-in named by a symbol: the common case, kept lean.
  if (head->type == T_DYNSYM) return evalNamedCall(expr, head, mark);
  if (head->type != T_SYMBOL) return evalCallGeneral(expr, head, mark);
  Cell* fn = cellSymbol(head)->value;
  if (fn->type != T_PRIMITIVE) return evalCallGeneral(expr, head, mark);
  return finishCall(callPrimitive(fn, head->next, nullptr), mark);
}

// Each expression's temporaries are freed before the next one runs, so only the last value's
// remain; an empty sequence gives gNil.
Cell* evalSequence(Cell* first) {
  size_t mark = gResultTop;
  Cell* v = gNil;
  for (Cell* e = first; e != gNil; e = e->next) {
    cleanupResults(mark);
    v = evaluate(e);
  }
  return v;
}

// ---- lambdas

namespace {
// Owned argument values collected before binding; freed if binding fails.
struct ArgValues {
  // Up to eight values fit inline, beyond that a heap array that doubles. taken counts values
  // already handed to bindings, and the destructor deletes only those from taken to count, which
  // nothing else owns yet.
  Cell* inlineStore[8];
  Cell** items = inlineStore;
  size_t count = 0, cap = 8, taken = 0;
  bool object = false;  // an object literal among the values
  ~ArgValues() {
    for (size_t i = taken; i < count; ++i) deleteCell(items[i]);
    if (items != inlineStore) free(items);
  }
  void push(Cell* c) {
    if (count == cap) {
      Cell** n = static_cast<Cell**>(malloc(sizeof(Cell*) * cap * 2));
      if (!n) {
        // c is not stored yet, so it is deleted here before the error.
        deleteCell(c);
        memoryExhausted();
      }
      memcpy(n, items, sizeof(Cell*) * count);
      if (items != inlineStore) free(items);
      items = n;
      cap *= 2;
    }
    object |= c->type == T_OBJECT;
    items[count++] = c;
  }
  // nullptr once every value has been taken.
  Cell* take() { return taken < count ? items[taken++] : nullptr; }
};

// For a dynamic name the text is its string without the terminating byte.
std::string_view paramName(const Cell* p) {
  if (p->type == T_SYMBOL) return symbolName(p->contents.sym);
  return std::string_view(p->contents.str, p->aux.size - 1);
}

// An object value fills the symbol's members and is freed afterwards by hold; any other value
// becomes owned by the symbol.
void bindValue(Symbol* s, Cell* v) {
  if (v->type == T_OBJECT) {
    OwnedCell hold(v);
    fillObject(s, v);
    return;
  }
  setSymbolValue(s, v);
}

// A leading string before the parameter list is skipped; anything other than a list or vector
// there is an invalid lambda or macro.
Cell* paramList(Cell* fn) {
  Cell* params = fn->contents.first;
  if (params->type == T_STRING) params = params->next;
  if (params->type != T_LIST && params->type != T_VECTOR)
    raiseError(fn->type == T_MACRO ? E_INVALID_MACRO : E_INVALID_LAMBDA);
  return params;
}

// Lambda arguments are evaluated and copied. Macro arguments are copied unevaluated, except comma
// forms, whose expressions are evaluated now.
[[gnu::always_inline]] inline void collectArguments(Cell* fn, Cell* args, ArgValues& vals) {
  bool macro = fn->type == T_MACRO;
  for (Cell* a = args; a != gNil; a = a->next) {
    if (!macro) vals.push(copyCell(evaluateArg(a)));
    else if (a->type == T_COMMA) vals.push(copyCell(evaluate(a->contents.first)));
    else vals.push(copyCell(a));
  }
}

// "/" or "," makes the following names locals that take no argument. "&" or "." makes the next
// name the rest parameter, as does a name like ".more". (name expr) takes a value or else the
// evaluated default, and (address name) names the rest parameter. With (a & more) and values 1 2
// 3, a = 1 and more = (2 3). Leftover values go to the rest parameter or else to `args`.
void bindParameters(Symbol* scope, Cell* params, ArgValues& vals) {
  bool locals = false;
  bool restNext = false;
  Symbol* rest = nullptr;
  for (Cell* p = params->contents.first; p != gNil; p = p->next) {
    if (p->type == T_SYMBOL || p->type == T_DYNSYM) {
      std::string_view name = paramName(p);
      if (name == "/" || name == ",") {
        locals = true;
        continue;
      }
      if (name == "&" || name == ".") {
        restNext = true;
        continue;
      }
      if (restNext) {
        rest = makeSymbol(name, scope);
        restNext = false;
        continue;
      }
      if (name.size() > 1 && name[0] == '.' && name != "..") {
        rest = makeSymbol(name.substr(1), scope);
        continue;
      }
      if (locals) {
        makeSymbol(name, scope);
        continue;
      }
      Cell* v = vals.take();
      if (!v) v = gNil;
      if (v->type == T_OBJECT) bindValue(makeSymbol(name, scope), v);
      else makeBoundSymbol(name, hashName(name), scope, v);
      continue;
    }
    if (p->type == T_LIST && p->contents.first != gNil) {
      Cell* h = p->contents.first;
      // A list whose head is not a name, or any other kind of parameter, ends the parameter list.
      if (h->type != T_SYMBOL && h->type != T_DYNSYM) break;
      std::string_view name = paramName(h);
      if (name == "address") {
        if (h->next != gNil && (h->next->type == T_SYMBOL || h->next->type == T_DYNSYM))
          rest = makeSymbol(paramName(h->next), scope);
        continue;
      }
      Symbol* s = makeSymbol(name, scope);
      Cell* v = locals ? nullptr : vals.take();
      if (!v) v = h->next == gNil ? gNil : copyCell(evaluate(h->next));
      bindValue(s, v);
      continue;
    }
    break;
  }
  // Hashed once, on first use.
  static const uint32_t argsHash = hashName("args");
  OwnedCell list(newList());
  while (Cell* v = vals.take()) appendCell(list.get(), v);
  if (rest) setSymbolValue(rest, list.release());
  else makeBoundSymbol("args", argsHash, scope, list.release());
}

// Parameters that are all plain, distinct names (the common case) bind
// straight into the scope, without the lookups bindParameters makes.
constexpr size_t FAST_PARAMS = 12;

// Names with their hashes precomputed, at most FAST_PARAMS of them.
struct PlainParams {
  NameRef names[FAST_PARAMS];
  size_t count;
};

// Fails for more than FAST_PARAMS names, any name plainParameterName rejects, a parameter named
// args (it would clash with the `args` member), or a repeated name.
bool plainParameters(Cell* params, PlainParams& pp) {
  static const uint32_t argsHash = hashName("args");
  size_t n = 0;
  for (Cell* p = params->contents.first; p != gNil; p = p->next) {
    if (n == FAST_PARAMS || !plainParameterName(p, &pp.names[n])) return false;
    if (pp.names[n].hash == argsHash && pp.names[n].view() == "args") return false;
    for (size_t k = 0; k < n; ++k)
      if (pp.names[k].hash == pp.names[n].hash && pp.names[k].view() == pp.names[n].view()) return false;
    ++n;
  }
  pp.count = n;
  return true;
}

// Fresh scope: a member per parameter, then `args` with the rest. Members
// are linked newest first, so `args` goes in first and the first parameter
// last: lookups meet the parameters in order.
void bindPlainParameters(Symbol* scope, const PlainParams& pp, ArgValues& vals) {
  static const uint32_t argsHash = hashName("args");
  OwnedCell list(newList());
  // Values beyond the parameters go to `args`: with three names and five values, the last two
  // become the list and bound is 3. With one value, the second and third names get gNil.
  for (size_t i = pp.count; i < vals.count; ++i) appendCell(list.get(), vals.items[i]);
  size_t bound = std::min(pp.count, vals.count);
  vals.count = bound;  // the rest belong to the list now
  addScopeMember(scope, "args", argsHash, list.release());
  // vals.count drops as each value is handed over, so if addScopeMember fails the destructor frees
  // only the values nothing owns yet.
  for (size_t i = pp.count; i-- > 0;) {
    Cell* v = gNil;
    if (i < bound) {
      v = vals.items[i];
      vals.count = i;  // addScopeMember owns it from here
    }
    addScopeMember(scope, pp.names[i].view(), pp.names[i].hash, v);
  }
  // Marks the scope as having this layout; endCallScope clears the mark when the scope outlives
  // its call.
  scope->flags |= SF_PLAIN_SCOPE;
}

// Recycled scope: its members are the parameters in order, then `args`,
// which may still hold its empty list from the last call.
void bindRecycledScope(Symbol* scope, size_t n, ArgValues& vals) {
  // Relies on the layout bindPlainParameters leaves: n parameter members in order, then `args`.
  // Parameters without a value get gNil, and vals.taken is moved past the bound values so the
  // destructor skips them.
  Symbol* m = scope->members;
  for (size_t i = 0; i < n; ++i, m = m->nextMember) {
    Cell* v = i < vals.count ? vals.items[i] : gNil;
    v->next = gNil;
    m->value = v;
  }
  vals.taken = std::min(n, vals.count);
  Symbol* argsSym = m;
  Cell* list = argsSym->value;
  if (list) {
    argsSym->value = nullptr;
    // The old list cell is reset to the state of a new empty list and reused, instead of being
    // freed and allocated again.
    list->flags = gSettings.lambdaShow ? 0u : static_cast<uint32_t>(CF_HIDE_BODY);
    list->aux.last = gNil;
    list->proto = gArray;
    list->scope = nullptr;
    list->serial = 0;
  } else {
    list = newList();
  }
  while (Cell* v = vals.take()) appendCell(list, v);
  list->next = gNil;
  argsSym->value = list;
}

// A pass of the body stops early only on return. recur sets SF_RECUR, so the body runs to its end
// and then repeats with the new bindings, unless a return was also requested. gThis is reset on
// each pass.
Cell* runBody(Symbol* scope, Cell* body, Symbol* callThis) {
  size_t mark = gResultTop;
  for (;;) {
    scope->flags &= ~(SF_RETURN | SF_RECUR);
    gThis = callThis;
    Cell* v = gNil;
    for (Cell* e = body; e != gNil; e = e->next) {
      cleanupResults(mark);
      v = evaluate(e);
      if (scope->flags & SF_RETURN) break;
    }
    if ((scope->flags & SF_RECUR) && !(scope->flags & SF_RETURN)) continue;
    // A binding of this call read last goes away with the call: its value
    // moves out instead of being copied, unless a closure keeps the scope.
    if (Symbol* s = gLastSymbol; s && s->context == scope && s->value == v && scope->refCount == 1 &&
                                 v != gNil && v != gTrue && !isTopTemporary(v)) {
      s->value = gNil;
      cleanupResults(mark);
      return v;
    }
    // In every other case the value is copied before the temporaries are freed.
    Cell* result = copyCell(v);
    cleanupResults(mark);
    return result;
  }
}
}  // namespace

namespace {
void finishActivation(Cell* fn) {
  // Running activations are counted in flags in units of CF_RUNNING_ONE. A function marked orphan
  // while running is deleted once its last activation ends.
  fn->flags -= CF_RUNNING_ONE;
  if ((fn->flags & CF_ORPHAN) && !(fn->flags & CF_RUNNING_MASK)) {
    fn->flags &= ~CF_ORPHAN;
    fn->next = gNil;
    deleteCell(fn);
  }
}
}  // namespace

namespace {
// A scope something still holds after its call (a closure) is freed later,
// when its function may be gone: only one freed by its own call is recycled.
void endCallScope(Symbol* scope) {
  // A reference count of 1 means only this call holds the scope, so it can be freed at once.
  if (scope->refCount == 1) {
    scope->refCount = 0;
    freeScope(scope);
    return;
  }
  scope->flags &= ~SF_PLAIN_SCOPE;
  releaseScope(scope);
}
}  // namespace

Cell* applyLambda(Cell* fn, Cell* args) {
  // The running count must not overflow CF_RUNNING_MASK, so a full count raises a stack overflow.
  // Macros and dynamically scoped lambdas take the caller's gScope as parent; other functions use
  // their captured scope. runFastBody may decline by returning null, and binding then uses a
  // recycled scope, plain binding into a fresh scope, or the general bindParameters.
  Cell* params = paramList(fn);
  if ((fn->flags & CF_RUNNING_MASK) == CF_RUNNING_MASK) raiseError(E_STACK_OVERFLOW);
  // Running from here on: evaluating the arguments may drop the function.
  fn->flags += CF_RUNNING_ONE;
  ArgValues vals;
  try {
    collectArguments(fn, args, vals);
  } catch (...) {
    finishActivation(fn);
    throw;
  }
  Symbol* parent = (fn->type == T_MACRO || fn->scope == DYNAMIC_SCOPE) ? gScope : fn->scope;
  if (fn->type == T_LAMBDA && !(fn->flags & CF_NO_FAST) && !vals.object) {
    if (Cell* r = runFastBody(fn, params, vals.items, vals.count, parent)) {
      finishActivation(fn);
      gLastSymbol = nullptr;
      return r;
    }
  }
  // Object arguments fill their parameter through the general binding.
  bool general = vals.object;
  size_t recycledCount = 0;
  // Calls with object arguments never recycle; plain binding applies only to a fresh scope.
  Symbol* scope = general ? nullptr : reuseScope(parent, fn, params, &recycledCount);
  bool bound = scope != nullptr;
  PlainParams pp;  // filled by plainParameters
  bool plain = !bound && !general && plainParameters(params, pp);
  if (!scope) {
    try {
      scope = newScopeContext(parent, fn);
    } catch (...) {
      finishActivation(fn);
      throw;
    }
  }
  Symbol* savedScope = gScope;
  // gThis at entry is this call's this, and runBody sets it on each pass, so it is restored
  // afterwards.
  Symbol* callThis = gThis;
  uint32_t savedSerial = gLambdaSerial;
  size_t envMark = gEnvTop;
  gScope = scope;
  Cell* result;
  try {
    if (bound) bindRecycledScope(scope, recycledCount, vals);
    else if (plain) bindPlainParameters(scope, pp, vals);
    else bindParameters(scope, params, vals);
    gLambdaSerial = fn->serial;
    result = runBody(scope, params->next, callThis);
  } catch (...) {
    // Bindings made inside this call refer to its scope: undo them first.
    restoreEnvironment(envMark);
    gScope = savedScope;
    gThis = callThis;
    gLambdaSerial = savedSerial;
    endCallScope(scope);
    finishActivation(fn);
    throw;
  }
  gScope = savedScope;
  gThis = callThis;
  gLambdaSerial = savedSerial;
  endCallScope(scope);
  finishActivation(fn);
  // The result is a value of its own: the last name read inside the call
  // (perhaps a local that is gone now) holds no place the caller can use.
  gLastSymbol = nullptr;
  return result;
}

// Calls fn with values that are already evaluated. nullptr means the caller must evaluate the call
// normally, and any series is ended by setting walk to 0. gDepth is raised for the length of the
// call as evalCall would raise it.
Cell* tryFastCall(Cell* fn, Cell* const* values, size_t count, FastSeries* series) {
  Cell* params = fn->type == T_LAMBDA ? fn->contents.first : gNil;
  if (params->type == T_STRING) params = params->next;
  if (params->type != T_LIST || (fn->flags & CF_NO_FAST) || (fn->flags & CF_RUNNING_MASK) == CF_RUNNING_MASK) {
    if (series) series->walk = 0;  // the evaluator runs this call: the series ends
    return nullptr;
  }
  Symbol* parent = fn->scope == DYNAMIC_SCOPE ? gScope : fn->scope;
  ++gDepth;  // as the call's own evaluation counts
  Cell* r = runFastBody(fn, params, values, count, parent, series);
  --gDepth;
  if (r) gLastSymbol = nullptr;
  return r;
}

namespace {
// (f 'v1 'v2 ...): self-evaluating values as they are, others quoted.
Cell* buildCall(Cell* fn, Cell* const* values, size_t count, bool copyValues) {
  // Values are quoted so evaluating the call does not evaluate them again; self-evaluating values
  // and gNil go in as they are.
  OwnedCell call(newList());
  appendCell(call.get(), duplicateCell(fn));
  for (size_t i = 0; i < count; ++i) {
    Cell* v = copyValues ? duplicateCell(values[i]) : values[i];
    if ((v->type & SELFEVAL) || v == gNil) {
      appendCell(call.get(), v);
    } else {
      Cell* q = newCell(T_QUOTE);
      q->contents.first = v;
      appendCell(call.get(), q);
    }
  }
  return call.release();
}
}  // namespace

// The call owns duplicates of fn and the values; it is pushed as a temporary so it is freed with
// the caller's temporaries.
Cell* callFunction(Cell* fn, Cell* const* values, size_t count) {
  Cell* call = buildCall(fn, values, count, true);
  pushResult(call);
  return evaluate(call);
}

// Builds (f 'nil ...) once for nargs arguments. Each call points the quotes at the caller's cells
// without copying and clears them afterwards. A symbol head is kept as a symbol cell, so each
// evaluation reads the symbol's current value.
BorrowedCall::BorrowedCall(Cell* fn, size_t nargs) : call_(newList()) {
  Cell* head = fn->type == T_SYMBOL ? newSymbolCell(cellSymbol(fn)) : duplicateCell(fn);
  appendCell(call_.get(), head);
  for (size_t i = 0; i < nargs; ++i) {
    Cell* q = newCell(T_QUOTE);
    appendCell(call_.get(), q);
    quotes_.push_back(q);
  }
}

BorrowedCall::~BorrowedCall() {
  // Clears the quotes so the call list holds none of the caller's cells when it is freed.
  for (Cell* q : quotes_) q->contents.first = gNil;
}

Cell* BorrowedCall::operator()(Cell* const* args) {
  for (size_t i = 0; i < quotes_.size(); ++i) quotes_[i]->contents.first = args[i];
  Cell* r = evaluate(call_.get());
  for (Cell* q : quotes_) q->contents.first = gNil;
  return r;
}

Cell* callHandler(Symbol* handler, Cell* arg) {
  // No handler, nil or true means no handler runs, and the result is nullptr. Otherwise the
  // argument is copied and quoted, and the result is copied so the caller owns it after the
  // temporaries are freed.
  if (!handler || handler == gSymNil || handler == gSymTrue) return nullptr;
  size_t mark = gResultTop;
  OwnedCell call(newList());
  appendCell(call.get(), newSymbolCell(handler));
  Cell* q = newCell(T_QUOTE);
  q->contents.first = copyCell(arg);
  appendCell(call.get(), q);
  Cell* r = copyCell(evaluate(call.get()));
  cleanupResults(mark);
  return r;
}

void captureScope(Cell* lambda) {
  // At global level a lambda captures nothing. With the staticScope setting a lambda retains the
  // current scope; macros and all other cases use dynamic scope.
  if (gScope == gGlobal || !gScope) {
    lambda->scope = nullptr;
  } else if (gSettings.staticScope && lambda->type == T_LAMBDA) {
    lambda->scope = gScope;
    retainScope(gScope);
  } else {
    lambda->scope = DYNAMIC_SCOPE;
  }
}

// aux.last records the last element for appending; each function gets a new serial.
Cell* makeLambda(uint32_t type, Cell* paramsAndBody) {
  Cell* c = newCell(type);
  c->contents.first = paramsAndBody;
  Cell* last = paramsAndBody;
  while (last != gNil && last->next != gNil) last = last->next;
  c->aux.last = last;
  c->serial = gNextSerial++;
  captureScope(c);
  return c;
}

// ---- built-ins

namespace {
// Returns a copy of the argument cell, unevaluated.
Cell* p_quote(Cell* args) { return copyCell(args); }

Cell* p_backquote(Cell* args) {
  Cell* c = newCell(T_BACKQUOTE);
  c->contents.first = copyCell(args);
  return c;
}

// Evaluates the argument, then evaluates the resulting value, and returns it as a reference (see
// finishCall).
Cell* p_eval(Cell* args) {
  Cell* v = evaluate(args);
  return returnReference(evaluate(v));
}

// With a count above 1, apply folds: f takes the first count elements, then the result so far with
// the next count - 1. (apply + '(1 2 3 4 5) 2) runs (+ 1 2) = 3, (+ 3 3) = 6, (+ 6 4) = 10, (+ 10
// 5) = 15. With count 3 it runs (f 1 2 3), then (f r 4 5).
Cell* p_apply(Cell* args) {
  OwnedCell fn(copyCell(evaluate(args)));
  Cell* listArg = args->next;
  Cell* lst = evaluate(listArg);
  // A count that is no literal may run code that changes the list's
  // variable: the list is taken before it is read.
  OwnedCell items;
  // A temporary list is copied so cleanup between calls cannot free it.
  if (isTopTemporary(lst) || (listArg->next != gNil && !(listArg->next->type & SELFEVAL))) {
    items.c = copyCell(lst);
    lst = items.c;
  }
  int32_t count = 0;
  if (listArg->next != gNil) argInteger(listArg->next, &count);
  // A nil or undefined list calls f with no arguments.
  if (lst->type == T_NIL || lst->type == T_UNDEFINED) return copyCell(callFunction(fn.get(), nullptr, 0));
  if (!isList(lst)) argError(E_LIST_EXPECTED, listArg);
  std::vector<Cell*> vals;
  for (Cell* e = lst->contents.first; e != gNil; e = e->next) vals.push_back(e);
  // A list read where it is is copied (from element `from` on) before a call
  // that may change it; calls that run without the evaluator change nothing.
  auto detach = [&](size_t from) {
    if (items.get()) return;
    OwnedCell rest(newList());
    for (size_t k = from; k < vals.size(); ++k) {
      vals[k] = duplicateCell(vals[k]);
      appendCell(rest.get(), vals[k]);
    }
    items.c = rest.release();
  };
  // Without a count above 1, or with at most one element, f is called once with all elements.
  if (count <= 1 || vals.size() <= 1) {
    detach(0);
    return copyCell(callFunction(fn.get(), vals.data(), vals.size()));
  }
  size_t mark = gResultTop;
  size_t take = std::min<size_t>(static_cast<size_t>(count), vals.size());
  FastSeries series;
  OwnedCell acc(tryFastCall(fn.get(), vals.data(), take, &series));
  if (!acc.get()) {
    detach(0);
    acc.c = copyCell(callFunction(fn.get(), vals.data(), take));
    cleanupResults(mark);
  }
  // Each later call takes the result so far and up to count - 1 elements;
  // the call is built once per argument count.
  std::vector<std::unique_ptr<BorrowedCall>> calls(take + 1);
  std::vector<Cell*> next(take);
  size_t i = take;
  while (i < vals.size()) {
    size_t n = std::min<size_t>(take - 1, vals.size() - i);
    next[0] = acc.get();
    for (size_t k = 0; k < n; ++k) next[k + 1] = vals[i + k];
    Cell* r = tryFastCall(fn.get(), next.data(), n + 1, &series);
    if (!r) {
      detach(i);
      // detach may have replaced the elements with duplicates, so the arguments are read again.
      for (size_t k = 0; k < n; ++k) next[k + 1] = vals[i + k];
      if (!calls[n + 1]) calls[n + 1] = std::make_unique<BorrowedCall>(fn.get(), n + 1);
      r = copyCell((*calls[n + 1])(next.data()));
      cleanupResults(mark);
    }
    i += n;
    // The previous result is freed only after the call that used it.
    deleteCell(acc.release());
    acc.c = r;
  }
  return acc.release();
}

// Rebinds the running function's parameters for another pass of its body.
Cell* p_recur(Cell* args) {
  // Outside a function body it does nothing and gives gNil. The arguments are evaluated in the
  // current scope and bound into that same scope; runBody sees SF_RECUR when the pass ends.
  Symbol* scope = gScope;
  if (!scope || scope == gGlobal || !scope->owner) return gNil;
  Cell* fn = scope->owner;
  Cell* params = paramList(fn);
  ArgValues vals;
  collectArguments(fn, args, vals);
  bindParameters(scope, params, vals);
  scope->flags |= SF_RECUR;
  return gNil;
}

Cell* p_return(Cell* args) {
  Cell* v = args == gNil ? gNil : copyCell(evaluate(args));
  // runBody stops the body after the expression that set this flag; the value is copied so it
  // outlives the temporaries.
  gScope->flags |= SF_RETURN;
  return v;
}

Cell* p_break(Cell* args) {
  Cell* v = args == gNil ? gNil : copyCell(evaluate(args));
  // Sets SF_BREAK on the current scope; the value is copied as for return.
  gScope->flags |= SF_BREAK;
  return v;
}

Cell* setScopes(Cell* args, bool dynamic) {
  for (Cell* a = args; a != gNil; a = a->next) {
    // Symbols and dynamic names give their values, and other arguments are evaluated; anything
    // that is not a lambda or macro is skipped.
    Cell* f = a->type == T_SYMBOL ? cellSymbol(a)->value : a->type == T_DYNSYM ? resolveDynamic(a).symbol->value : evaluate(a);
    if (f->type != T_LAMBDA && f->type != T_MACRO) continue;
    Symbol* old = f->scope;
    if (dynamic) {
      f->scope = DYNAMIC_SCOPE;
    } else if (gScope == gGlobal) {
      f->scope = nullptr;
    } else {
      // The new scope is retained before the old one is released, so giving a function the scope
      // it already has does not drop that scope's count to zero.
      retainScope(gScope);
      f->scope = gScope;
    }
    if (old && old != DYNAMIC_SCOPE && old != gGlobal) releaseScope(old);
  }
  return gTrue;
}

Cell* p_staticScope(Cell* args) { return setScopes(args, false); }
Cell* p_dynamicScope(Cell* args) { return setScopes(args, true); }

// Each row has the name, the function, a zero field, the usage form, and a description.
constexpr BuiltinRow rows[] = {
    {"quote", p_quote, 0, "(quote expr)", "expr unevaluated"},
    {"backquote", p_backquote, 0, "(backquote expr)", "a backquote template of expr"},
    {"eval", p_eval, 0, "(eval expr)", "evaluates the value of expr"},
    {"apply", p_apply, 0, "(apply function list [count])", "calls function with the elements of list"},
    {"recur", p_recur, 0, "(recur arg...)", "repeats the current function with new arguments"},
    {"return", p_return, 0, "(return [value])", "requests the end of the current function body and yields the value"},
    {"break", p_break, 0, "(break [value])", "requests the end of the innermost loop (or switch) and yields the value"},
    {"staticScope", p_staticScope, 0, "(staticScope function ...)",
     "gives functions the current scope as their static scope"},
    {"dynamicScope", p_dynamicScope, 0, "(dynamicScope function ...)", "gives functions dynamic scope"},
};
}  // namespace

void installEvalBuiltins() {
  // Registers p_return as FOP_RETURN for the fast call machinery before adding the table under
  // "Evaluator".
  registerFastOp(p_return, FOP_RETURN);
  ORV_ADD_BUILTINS(rows, "Evaluator");
}

}  // namespace orv
