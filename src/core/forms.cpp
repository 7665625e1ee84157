// Assignment forms (setq, set, var, constant), assignment to every kind of
// place, and the definers of the fn and fm families.
#include "core/forms.h"

#include "core/args.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "core/builtin.h"
#include "core/error.h"
#include "core/seams.h"
#include "core/handle.h"
#include "core/object.h"
#include "core/eval.h"
#include "core/fast_call.h"
#include "core/text.h"

namespace orv {


namespace {

inline bool isNameCell(const Cell* c) { return c->type == T_SYMBOL || c->type == T_DYNSYM; }

// A dynamic-symbol text that names one member (no path, no brackets, not `this`).
bool isPlainName(std::string_view t) {
  return t.find_first_of(".:[") == std::string_view::npos && t != "this";
}

// Whether an expression names `$it` outside quoted data.
bool mentionsIt(const Cell* c) {
  if (c->type == T_SYMBOL) return cellSymbol(c) == gSymIt;
  if (c->type == T_DYNSYM) return stringView(c).find("$it") != std::string_view::npos;
  if (c->type == T_QUOTE || !isEnvelope(c)) return false;
  checkStack();
  for (const Cell* e = c->contents.first; e != gNil; e = e->next)
    if (mentionsIt(e)) return true;
  return false;
}

// Expressions whose evaluation runs no code and so cannot free anything.
bool runsNoCode(const Cell* c) {
  if ((c->type & SELFEVAL) != 0 || c->type == T_QUOTE || c->type == T_SYMBOL) return true;
  return c->type == T_DYNSYM && stringView(c).find_first_of(".:[") == std::string_view::npos;
}

// `$it` holds a copy of the old value of the place while the new value is
// evaluated; the previous binding comes back afterwards, also on errors.
// Only bound when the value expression names `$it`: a copy of a large old
// value on every assignment would cost more than the assignment itself.
class ItBinding {
 public:
  ItBinding(const Cell* valueExpr, Cell* old) {
    if (!gItNamed || !mentionsIt(valueExpr)) return;
    Cell* c = duplicateCell(old);
    saved_ = gSymIt->value;
    gSymIt->value = c;
    active_ = true;
  }
  ~ItBinding() {
    if (!active_) return;
    Cell* cur = gSymIt->value;
    gSymIt->value = saved_;
    deleteCell(cur);
  }
  ItBinding(const ItBinding&) = delete;
  ItBinding& operator=(const ItBinding&) = delete;

 private:
  Cell* saved_ = nullptr;
  bool active_ = false;
};

Resolved plainResolution(Symbol* s) { return Resolved{s, 1, 0, nullptr}; }

// A function that is running cannot be overwritten in place: a new cell
// takes its position in the owner's structure and the old one is freed when
// its last activation ends.
bool relinkIn(Cell* list, Cell* place, Cell* nv) {
  checkStack();
  Cell* prev = nullptr;
  for (Cell* e = list->contents.first; e != gNil; prev = e, e = e->next) {
    if (e == place) {
      nv->next = place->next;
      if (prev != nullptr)
        prev->next = nv;
      else
        list->contents.first = nv;
      if (list->aux.last == place) list->aux.last = nv;
      place->next = gNil;
      listChanged(list);
      return true;
    }
    if (isEnvelope(e) && relinkIn(e, place, nv)) return true;
  }
  return false;
}

Cell* replaceRunningCell(Symbol* owner, Cell* place, Cell* nv) {
  OwnedCell value(nv);
  if (owner->value == place) {
    setSymbolValue(owner, value.release());
    return owner->value;
  }
  if (place->index != nullptr || !isEnvelope(owner->value) || !relinkIn(owner->value, place, nv))
    raiseError(E_LIST_REFERENCE_CHANGED, place);
  value.release();
  deleteCell(place);
  return nv;
}

// Byte range [start, end) of character i of s; false when out of range.
bool characterRange(const Cell* s, int64_t i, size_t* start, size_t* end) {
  std::string_view t = stringView(s);
  int64_t count = 0;
  for (size_t p = 0; p < t.size(); p += utf8CharSize(t.data() + p, t.size() - p)) ++count;
  if (i < 0) i += count;
  if (i < 0 || i >= count) return false;
  size_t p = 0;
  for (int64_t k = 0; k < i; ++k) p += utf8CharSize(t.data() + p, t.size() - p);
  *start = p;
  *end = p + utf8CharSize(t.data() + p, t.size() - p);
  return true;
}

// (place-string index) = value: one character replaced by a string.
Cell* assignStringCharacter(Cell* str, Symbol* owner, Cell* indexArgs, Cell* valueExpr, Cell* placeExpr) {
  if (owner == nullptr) raiseError(E_NO_REFERENCE, placeExpr);
  checkWritable(owner);
  uint64_t generation = owner->generation;
  int32_t index = 0;
  argInteger(indexArgs, &index);
  Cell* v;
  {
    size_t start = 0, end = 0;
    OwnedCell old(stringLength(str) > 0 && characterRange(str, index, &start, &end)
                      ? newStringN(str->contents.str + start, end - start)
                      : newString(""));
    ItBinding it(valueExpr, old.get());
    v = evaluate(valueExpr);
    if (v == gSymIt->value) {  // the binding's copy goes away with it
      v = duplicateCell(v);
      pushResult(v);
    }
  }
  if (v->type != T_STRING) raiseError(E_STRING_EXPECTED, valueExpr);
  // The index and the value may have run code that released the string.
  if (!isSymbolAlive(owner, generation) || !cellReachable(owner->value, str))
    raiseError(E_LIST_REFERENCE_CHANGED, placeExpr);
  if (stringLength(str) == 0) return v;
  size_t start = 0, end = 0;
  if (!characterRange(str, index, &start, &end)) raiseError(E_INVALID_STRING_INDEX, placeExpr);
  std::string_view t = stringView(str);
  std::string_view add = stringView(v);
  size_t length = t.size() - (end - start) + add.size();
  char* buffer = static_cast<char*>(xmalloc(length + 1));
  std::memcpy(buffer, t.data(), start);
  std::memcpy(buffer + start, add.data(), add.size());
  std::memcpy(buffer + start + add.size(), t.data() + end, t.size() - end);
  buffer[length] = 0;
  // Swap the new text into the place; the spare cell takes the old buffer.
  Cell* spare = newStringAdopt(buffer, length);
  std::swap(str->contents, spare->contents);
  std::swap(str->aux, spare->aux);
  deleteCell(spare);
  return v;
}

// A place that is a list or any other expression.
Cell* assignExpressionPlace(Cell* place, Cell* valueExpr, AssignMode mode) {
  size_t mark = gResultTop;
  if (place->type == T_LIST && isNameCell(place->contents.first) && place->contents.first->next != gNil) {
    gLastSymbol = nullptr;
    Cell* head = evaluate(place->contents.first);
    if (head->type == T_STRING)
      return assignStringCharacter(head, gLastSymbol, place->contents.first->next, valueExpr, place);
    cleanupResults(mark);
  }
  gLastSymbol = nullptr;
  Cell* pv = evaluate(place);
  Symbol* owner = gLastSymbol;
  if (mode == ASSIGN_SET && isNameCell(pv)) {
    Resolved r;
    Symbol* s = targetSymbol(pv, RESOLVE_ASSIGN_LOCAL, &r);
    return assignSymbol(s, &r, valueExpr, mode);
  }
  if (mode == ASSIGN_CONSTANT) raiseError(E_SYMBOL_EXPECTED, place);
  return assignElement(pv, owner, valueExpr);
}

// [a b c] = value: each symbol gets the element at its position.
Cell* assignPattern(Cell* pattern, Cell* valueExpr, AssignMode mode) {
  Cell* v = evaluate(valueExpr);
  if (v->type != T_LIST && v->type != T_VECTOR) return gNil;
  OwnedCell source(takeValue(v));
  ResolveMode resolve = mode == ASSIGN_SET ? RESOLVE_ASSIGN_LOCAL : RESOLVE_ASSIGN_GLOBAL;
  size_t mark = gResultTop;
  Cell* result = gNil;
  Cell* e = source.get()->contents.first;
  for (Cell* p = pattern->contents.first; p != gNil && e != gNil; p = p->next, e = e->next) {
    if (!isNameCell(p)) continue;
    cleanupResults(mark);
    Resolved r;
    Symbol* s = targetSymbol(p, resolve, &r);
    result = assignSymbol(s, &r, e, mode);
  }
  return result;
}

// setq, set and constant: pairs of place and value.
Cell* assignPairs(Cell* args, AssignMode mode) {
  size_t mark = gResultTop;
  Cell* result = gNil;
  for (Cell* a = args; a != gNil; a = a->next->next) {
    if (a->next == gNil) raiseError(E_MISSING_ARGUMENT, a);
    cleanupResults(mark);
    result = assignPlace(a, a->next, mode);
  }
  return returnReference(result);
}

Cell* p_setq(Cell* args) {
  // One pair with a plain name (which is never an indexed place): straight to the symbol.
  if (args->type == T_DYNSYM && args->next != gNil && args->next->next == gNil) {
    if (Symbol* s = resolvePlainName(args)) {
      gLastSymbol = s;
      return returnReference(assignSymbol(s, nullptr, args->next, ASSIGN_SETQ));
    }
  }
  return assignPairs(args, ASSIGN_SETQ);
}
Cell* p_set(Cell* args) { return assignPairs(args, ASSIGN_SET); }

Cell* p_var(Cell* args) {
  size_t mark = gResultTop;
  Cell* result = gNil;
  for (Cell* a = args; a != gNil; a = a->next->next) {
    if (a->next == gNil) raiseError(E_MISSING_ARGUMENT, a);
    cleanupResults(mark);
    Resolved r;
    Symbol* s;
    if (isNameCell(a)) {
      s = declareLocal(a, &r);
    } else {
      Cell* name = evaluate(a);
      if (!isNameCell(name)) raiseError(E_SYMBOL_EXPECTED, a);
      s = name->type == T_SYMBOL ? cellSymbol(name) : declareLocal(name, &r);
      if (name->type == T_SYMBOL) r = plainResolution(s);
    }
    result = assignSymbol(s, &r, a->next, ASSIGN_SET);
  }
  return returnReference(result);
}

// Protects a symbol without assigning it.
Cell* protectOnly(Cell* arg) {
  Symbol* s = targetSymbol(arg, RESOLVE_ASSIGN_GLOBAL);
  // A symbol holding a symbol stands for the symbol it refers to.
  if (s->value->type == T_SYMBOL)
    s = cellSymbol(s->value);
  else if (s->value->type == T_DYNSYM)
    s = resolveDynamic(s->value, RESOLVE_READ).symbol;
  if (s == gSymCount) raiseError(E_SYMBOL_PROTECTED, arg);
  checkWritable(s, (s->flags & SF_CONFIG) != 0);
  s->flags &= ~(SF_SET | SF_DEL);
  return duplicateCell(s->value);
}

Cell* p_constant(Cell* args) {
  if (args != gNil && args->next == gNil) {
    if (!isNameCell(args)) raiseError(E_SYMBOL_EXPECTED, args);
    return protectOnly(args);
  }
  return assignPairs(args, ASSIGN_CONSTANT);
}

// [name] [doc string] (parameters) body...
Cell* defineFunction(Cell* args, uint32_t type) {
  Cell* a = args;
  Symbol* name = nullptr;
  if (isNameCell(a)) {
    name = targetSymbol(a, RESOLVE_ASSIGN_LOCAL);
    checkWritable(name);
    a = a->next;
  } else if (a->type != T_LIST && a->type != T_VECTOR && a->type != T_STRING) {
    raiseError(E_LIST_OR_SYMBOL_EXPECTED, a);
  }
  Cell* start = a;
  if (a->type == T_STRING) a = a->next;
  if (a->type != T_LIST && a->type != T_VECTOR) raiseError(E_LIST_EXPECTED, a);
  Cell* last = nullptr;
  Cell* fn = makeLambda(type, copyChain(start, &last));
  if (name == nullptr) return fn;
  setSymbolValue(name, fn);
  gLastSymbol = name;
  return returnReference(fn);
}

Cell* p_fn(Cell* args) { return defineFunction(args, T_LAMBDA); }
Cell* p_fm(Cell* args) { return defineFunction(args, T_MACRO); }

// (define (name parameters...) body...) defines a function; with a name
// first, (define name value ...) assigns like `set`.
Cell* defineFromSignature(Cell* args, uint32_t type) {
  if (args->type != T_LIST) {
    if (type == T_LAMBDA) return assignPairs(args, ASSIGN_SET);
    return defineFunction(args, type);
  }
  Cell* nameCell = args->contents.first;
  if (!isNameCell(nameCell)) raiseError(E_SYMBOL_EXPECTED, args);
  Symbol* name = targetSymbol(nameCell, RESOLVE_ASSIGN_LOCAL);
  checkWritable(name);
  OwnedCell params(newList());
  for (Cell* e = nameCell->next; e != gNil; e = e->next) appendCell(params.get(), copyCell(e));
  Cell* last = nullptr;
  Cell* body = copyChain(args->next, &last);
  params.get()->next = body;
  Cell* fn = makeLambda(type, params.release());
  setSymbolValue(name, fn);
  gLastSymbol = name;
  return returnReference(fn);
}

Cell* p_define(Cell* args) { return defineFromSignature(args, T_LAMBDA); }
Cell* p_defineMacro(Cell* args) { return defineFromSignature(args, T_MACRO); }

constexpr BuiltinRow kFormRows[] = {
    {"setq", p_setq, 0, "(setq place value [place value ...])", "assigns values to places"},
    {"set", p_set, 0, "(set place value [...])", "assigns values to places, evaluating list places"},
    {"var", p_var, 0, "(var name value [...])", "declares and assigns names in the current scope"},
    {"constant", p_constant, 0, "(constant symbol value [...])", "assigns and protects symbols"},
    {"fn", p_fn, 3, "(fn [name] [doc] (parameters) body...)", "a lambda, also stored under name"},
    {"lambda", p_fn, 3, "(lambda [name] [doc] (parameters) body...)", "a lambda, also stored under name"},
    {"defn", p_fn, 3, "(defn [name] [doc] (parameters) body...)", "a lambda, also stored under name"},
    {"defun", p_fn, 3, "(defun [name] [doc] (parameters) body...)", "a lambda, also stored under name"},
    {"fm", p_fm, 3, "(fm [name] [doc] (parameters) body...)", "a macro, also stored under name"},
    {"defm", p_fm, 3, "(defm [name] [doc] (parameters) body...)", "a macro, also stored under name"},
    {"defmacro", p_fm, 3, "(defmacro [name] [doc] (parameters) body...)", "a macro, also stored under name"},
    {"define", p_define, 0, "(define (name parameters...) body...) | (define name value)",
     "defines a function or assigns a value"},
    {"define-macro", p_defineMacro, 0, "(define-macro (name parameters...) body...)", "defines a macro"},
    {"defineMacro", p_defineMacro, 0, "(defineMacro (name parameters...) body...)", "defines a macro"},
};

}  // namespace

void installFormBuiltins() {
  registerFastOp(p_setq, FOP_SETQ);
  ORV_ADD_BUILTINS(kFormRows, "Core special forms");
}

Symbol* targetSymbol(Cell* name, ResolveMode mode, Resolved* r) {
  if (name->type == T_SYMBOL) {
    Symbol* s = cellSymbol(name);
    if (r != nullptr) *r = plainResolution(s);
    return s;
  }
  if (name->type != T_DYNSYM) raiseError(E_SYMBOL_EXPECTED, name);
  if (Symbol* s = resolvePlainName(name)) {
    if (r != nullptr) *r = plainResolution(s);
    gLastSymbol = s;
    return s;
  }
  Resolved res = resolveDynamic(name, mode);
  if (r != nullptr) *r = res;
  return res.symbol;
}

Symbol* declareLocal(Cell* name, Resolved* r) {
  if (name->type == T_DYNSYM) {
    std::string_view text = stringView(name);
    if (isPlainName(text)) {
      Symbol* s = makeSymbol(text, hashName(text), memberHome(gScope));
      if (r != nullptr) *r = plainResolution(s);
      return s;
    }
    return targetSymbol(name, RESOLVE_ASSIGN_LOCAL, r);
  }
  return targetSymbol(name, RESOLVE_ASSIGN_LOCAL, r);
}

bool cellReachable(const Cell* root, const Cell* target) {
  if (root == target) return true;
  if (!isEnvelope(root)) return false;
  checkStack();
  for (const Cell* e = root->contents.first; e != gNil; e = e->next)
    if (cellReachable(e, target)) return true;
  return false;
}

void storeValue(Symbol* s, Cell* value) {
  if (value->type == T_OBJECT) {
    OwnedCell literal(value);
    fillObject(s, value);
    return;
  }
  setSymbolValue(s, value);
}

Cell* assignSymbol(Symbol* s, const Resolved* r, Cell* valueExpr, AssignMode mode) {
  if (mode == ASSIGN_CONSTANT) {
    if (s == gSymCount) raiseError(E_SYMBOL_PROTECTED, newSymbolCell(s), true);
    checkWritable(s, (s->flags & SF_CONFIG) != 0);
  } else {
    checkWritable(s);
  }
  if (r != nullptr && r->parts >= 2) {
    if (r->handle) {
      if (Cell* res = handleSetMember(*r, valueExpr)) {
        pushResult(res);
        return res;
      }
    }
    if (r->owner != nullptr && r->owner != gGlobal) {
      if (Cell* res = setAccessor(*r, valueExpr)) {
        pushResult(res);
        return res;
      }
    }
  }
  uint64_t generation = s->generation;
  Cell* owned;
  {
    ItBinding it(valueExpr, s->value);
    Cell* v = evaluate(valueExpr);
    // The value's evaluation may have deleted the symbol itself.
    if (!isSymbolAlive(s, generation)) raiseError(E_LIST_REFERENCE_CHANGED, valueExpr);
    owned = takeValue(v);
  }
  storeValue(s, owned);
  if (mode == ASSIGN_CONSTANT) s->flags &= ~(SF_SET | SF_DEL);
  gLastSymbol = s;
  return s->value;
}

Cell* assignElement(Cell* place, Symbol* owner, Cell* valueExpr) {
  if (place == gNil || place == gTrue || owner == nullptr) raiseError(E_NO_REFERENCE, place);
  checkWritable(owner);
  uint64_t generation = owner->generation;
  OwnedCell value;
  {
    ItBinding it(valueExpr, place);
    value.c = takeValue(evaluate(valueExpr));
  }
  // The place must still exist: the value's evaluation may have released it.
  if (!runsNoCode(valueExpr) && (!isSymbolAlive(owner, generation) || !cellReachable(owner->value, place)))
    raiseError(E_LIST_REFERENCE_CHANGED, valueExpr);
  if (value.get()->type == T_OBJECT) {
    fillObject(owner, value.get());
    gLastSymbol = owner;
    return owner->value;
  }
  gLastSymbol = owner;
  if (place->flags & CF_RUNNING_MASK) return replaceRunningCell(owner, place, value.release());
  overwriteCell(place, value.release(), place);
  return place;
}

// In eval.cpp: `name[i] = value` on a list, vector or string.
bool assignIndexed(Cell* place, Cell* valueExpr, Cell** result);

Cell* assignPlace(Cell* place, Cell* valueExpr, AssignMode mode) {
  Cell* element;
  // Only a name ending in a bracket pair can be an indexed place.
  if (place->type == T_DYNSYM && mode != ASSIGN_CONSTANT && endsInBracket(place) &&
      assignIndexed(place, valueExpr, &element))
    return element;
  if (isNameCell(place)) {
    Resolved r;
    Symbol* s = targetSymbol(place, mode == ASSIGN_SET ? RESOLVE_ASSIGN_LOCAL : RESOLVE_ASSIGN_GLOBAL, &r);
    return assignSymbol(s, &r, valueExpr, mode);
  }
  if (place->type == T_VECTOR) return assignPattern(place, valueExpr, mode);
  return assignExpressionPlace(place, valueExpr, mode);
}

}  // namespace orv
