// The object model: object literals, contexts as objects, prototype links,
// accessors, `new`, `class` and the object built-ins.
#include "core/handle.h"
#include "core/object.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/forms.h"
#include "core/seams.h"

namespace orv {

namespace {

// Prototype chains are kept acyclic; the bound is a second guard against
// links left pointing at reused symbol records.
constexpr int MAX_CHAIN = 65536;

inline bool isNameCell(const Cell* c) { return c->type == T_SYMBOL || c->type == T_DYNSYM; }
inline bool isCallable(const Cell* v) {
  return v->type == T_LAMBDA || v->type == T_MACRO || v->type == T_PRIMITIVE;
}

// Empty in the sense of `_new_`: also an empty list, vector or literal.
bool isEmptyOrHollow(const Cell* v) {
  if (isEmptyValue(v)) return true;
  return (v->type == T_LIST || v->type == T_VECTOR || v->type == T_OBJECT) && v->contents.first == gNil;
}

// Restores `this` however the enclosing block is left.
struct ThisGuard {
  Symbol* saved = gThis;
  ~ThisGuard() { gThis = saved; }
};

struct ContextGuard {
  Symbol* context = gContext;
  Symbol* scope = gScope;
  ~ContextGuard() {
    gContext = context;
    gScope = scope;
  }
};

// The symbol a text names, found as a read of that name would find it but
// without running code: a text holding brackets names members literally.
Symbol* symbolForText(std::string_view text) {
  if (text.find('[') != std::string_view::npos) return lookupOrCreate(text, gGlobal);
  OwnedCell name(newDynamicSymbol(text));
  return resolveDynamic(name.get()).symbol;
}

// The symbol a name cell or a string names, found as a read of that name
// would find it (created in GLOBAL when unknown); `this` alone is the current
// object. A string, or any name when fromData, never runs code. Null for
// other values.
Symbol* resolveName(const Cell* c, bool fromData = false) {
  if (c->type == T_SYMBOL) return cellSymbol(c);
  if (c->type == T_DYNSYM) {
    std::string_view t = stringView(c);
    if (t == "this" || t == "this.") return gThis;
    if (fromData) return symbolForText(t);
    return resolveDynamic(const_cast<Cell*>(c)).symbol;
  }
  if (c->type == T_STRING && stringLength(c) > 0) return symbolForText(stringView(c));
  return nullptr;
}

// Text of an object key: symbol name (quoted or not), string, nil, true or
// a number.
std::string keyText(const Cell* k) {
  if (k->type == T_QUOTE) k = k->contents.first;
  std::string text;
  if (!symbolTextOf(k, text)) raiseError(E_NUMBER_OR_STRING_EXPECTED, duplicateCell(const_cast<Cell*>(k)), true);
  return text;
}

// A copy of v as a call argument: self-evaluating values as they are,
// anything else quoted.
Cell* quotedArgument(Cell* v) {
  Cell* c = duplicateCell(v);
  if ((c->type & SELFEVAL) != 0) return c;
  Cell* q = newCell(T_QUOTE);
  q->contents.first = c;
  return q;
}

Cell* quotedSymbol(Symbol* s) {
  Cell* q = newCell(T_QUOTE);
  q->contents.first = newSymbolCell(s);
  return q;
}

// Evaluates call with `this` set to thisObj; an owned copy of the result.
Cell* runCall(Cell* call, Symbol* thisObj) {
  size_t mark = gResultTop;
  ThisGuard keep;
  gThis = thisObj;
  Cell* v = evaluate(call);
  Cell* r = copyCell(v);
  cleanupResults(mark);
  return r;
}

// Appends the argument expressions (at most limit of them): a macro receives
// them as written, other functions their values, evaluated here with the
// caller's `this`.
void appendArguments(Cell* call, Cell* fn, Cell* first, size_t limit = SIZE_MAX) {
  bool macro = fn->type == T_MACRO;
  size_t mark = gResultTop;
  for (Cell* a = first; a != gNil && limit > 0; a = a->next, --limit) {
    if (macro) {
      appendCell(call, duplicateCell(a));
    } else {
      appendCell(call, quotedArgument(evaluate(a)));
      cleanupResults(mark);
    }
  }
}

// ---- member creation while filling an object

Symbol* memberOf(Symbol* ctx, std::string_view name) {
  Symbol* home = memberHome(ctx);
  uint32_t h = hashName(name);
  if (Symbol* m = findSymbol(name, h, home)) return m;
  if (!(home->flags & SF_SUB_EXT)) raiseError(E_NOT_EXTENSIBLE, newString(name), true);
  return makeSymbol(name, h, home);
}

// Dotted keys make nested contexts inside target; GLOBAL and MAIN are plain
// names here, so a key never reaches outside the object being filled.
Symbol* memberForKey(Symbol* target, std::string_view key) {
  if (key.empty() || key[0] == '.' || key[0] == ':') return memberOf(target, key);
  Symbol* cur = target;
  size_t i = 0;
  while (i < key.size()) {
    size_t j = key.find_first_of(".:", i);
    if (j == std::string_view::npos) j = key.size();
    if (j > i) cur = memberOf(cur, key.substr(i, j - i));
    i = j + 1;
  }
  return cur;
}

void emptyMembers(Symbol* s) {
  if (memberHome(s) != gGlobal) clearContext(s);
}

bool nameAllowed(std::string_view name, const Cell* pattern, int options) {
  return !pattern || nameMatchesPattern(name, pattern, options);
}

Cell* literalOf(Symbol* ctx, const Cell* pattern, int options) {
  checkStack();
  Symbol* home = memberHome(ctx);
  OwnedCell lit(newList(T_OBJECT));
  // The literal keeps the object's prototype, so assigning it back restores the link.
  if (home->prototype && home->prototype != gObject) lit.get()->proto = home->prototype;
  if (!(home->flags & SF_SUB_ENUM)) return lit.release();
  for (Symbol* m : sortedMembers(home)) {
    if (!(m->flags & SF_ENUM) || !nameAllowed(symbolName(m), pattern, options)) continue;
    if (m->value && m->value->type != T_UNDEFINED) appendPair(lit.get(), m->name(), duplicateCell(m->value));
    // GLOBAL is a member of itself and MAIN shares its members: not nested.
    if (m->members && memberHome(m) != gGlobal) appendPair(lit.get(), m->name(), literalOf(m, nullptr, 0));
  }
  return lit.release();
}

}  // namespace

bool prototypeLinkWouldCycle(Symbol* s, Symbol* proto) {
  Symbol* self = memberHome(s);
  int steps = 0;
  for (Symbol* o = proto; o; o = o->prototype) {
    if (memberHome(o) == self || ++steps > MAX_CHAIN || (o->flags & SF_FREE)) return true;
  }
  return false;
}

void setPrototypeLink(Symbol* s, Symbol* proto) {
  if (proto && prototypeLinkWouldCycle(s, proto)) raiseError(E_INVALID_PARAMETER, newSymbolCell(proto), true);
  s->prototype = proto;
  lookupsChanged();
}

void fillObject(Symbol* target, Cell* literal) {
  checkStack();
  if (literal->flags & CF_NEW_OBJECT) {
    emptyMembers(target);
    if (literal->proto) setPrototypeLink(target, literal->proto);
  } else if (literal->proto && literal->proto != gObject) {
    setPrototypeLink(target, literal->proto);
  }
  if (literal->contents.first == gNil) {
    emptyMembers(target);
    return;
  }
  Symbol* protoAfter = nullptr;
  for (Cell* e = literal->contents.first; e != gNil; e = e->next) {
    if (e->type != T_LIST && e->type != T_VECTOR) continue;
    Cell* k = e->contents.first;
    if (k == gNil) continue;
    std::string name = keyText(k);
    Cell* v = k->next;
    if (name == "_new_" && !isEmptyOrHollow(v)) {
      emptyMembers(target);
      continue;
    }
    if (name == "_value_") {
      setSymbolValue(target, duplicateCell(v));
      continue;
    }
    if (name == "_proto_") {
      protoAfter = resolveName(v, true);
      continue;
    }
    Symbol* m = memberForKey(target, name);
    checkWritable(m);
    if (v->type == T_OBJECT) fillObject(m, v);
    else setSymbolValue(m, duplicateCell(v));
  }
  if (protoAfter) {
    if (isEmptyValue(target->value)) setPrototypeLink(target, protoAfter);
    else target->value->proto = protoAfter;
  }
}

Cell* contextToLiteral(Symbol* ctx, const Cell* pattern, int options) {
  return literalOf(ctx, pattern, options);
}

bool findAccessor(Symbol* member, Symbol* owner, std::string_view op, Accessor* out) {
  static const uint32_t protoHash = hashName("prototype");
  Cell* value = member->value;
  bool hollow = !value || isEmptyValue(value);
  Symbol* start = hollow ? owner : value->proto;
  // Every member path below an Activex object is served by Activex's accessors.
  int steps = 0;
  for (Symbol* o = start; o && o != gGlobal && ++steps < MAX_CHAIN; o = o->context) {
    if (o->value && o->value->proto == gActivex) {
      start = gActivex;
      break;
    }
  }
  if (!start || memberHome(start) == gGlobal) return false;
  // Names are built only once a chain object has a `prototype` member; an
  // assignment through a path with no accessors allocates nothing.
  char genericBuf[32];
  char specificBuf[128];
  std::string specificLong;
  std::string_view generic, specific;
  steps = 0;
  for (Symbol* o = start; o && !(o->flags & SF_FREE) && ++steps < MAX_CHAIN; o = o->prototype) {
    Symbol* home = findSymbol("prototype", protoHash, o);
    if (!home) continue;
    if (generic.empty()) {
      std::string_view name = symbolName(member);
      size_t n = op.size();
      if (n + 2 > sizeof genericBuf) return false;
      genericBuf[0] = '_';
      memcpy(genericBuf + 1, op.data(), n);
      genericBuf[n + 1] = '_';
      generic = std::string_view(genericBuf, n + 2);
      if (n + 1 + name.size() <= sizeof specificBuf) {
        memcpy(specificBuf, op.data(), n);
        specificBuf[n] = '_';
        memcpy(specificBuf + n + 1, name.data(), name.size());
        specific = std::string_view(specificBuf, n + 1 + name.size());
      } else {
        specificLong.assign(op).append("_").append(name);
        specific = specificLong;
      }
    }
    bool isGeneric = true;
    Symbol* a = findSymbol(generic, home);
    if (!a || isEmptyValue(a->value)) {
      a = findSymbol(specific, home);
      isGeneric = false;
    }
    if (!a || isEmptyValue(a->value)) continue;
    if (!isCallable(a->value)) return false;
    out->fn = a->value;
    out->symbol = a;
    out->generic = isGeneric;
    return true;
  }
  return false;
}

namespace {

}  // namespace

// ---- accessors called by the evaluator and the assignment forms

Cell* getAccessor(const Resolved& r) {
  Accessor a;
  if (!r.owner || !findAccessor(r.symbol, r.owner, "get", &a)) return nullptr;
  OwnedCell call(newList());
  appendCell(call.get(), newSymbolCell(a.symbol));
  if (a.generic) {
    appendCell(call.get(), quotedSymbol(r.symbol));
    appendCell(call.get(), quotedArgument(r.symbol->value));
  }
  return runCall(call.get(), r.owner);
}

Cell* setAccessor(const Resolved& r, Cell* valueExpr) {
  Accessor a;
  if (!r.owner || !findAccessor(r.symbol, r.owner, "set", &a)) return nullptr;
  OwnedCell call(newList());
  appendCell(call.get(), newSymbolCell(a.symbol));
  if (a.generic) appendCell(call.get(), quotedSymbol(r.symbol));
  appendArguments(call.get(), a.fn, valueExpr, 1);  // only the value of the pair being assigned
  return runCall(call.get(), r.owner);
}

Cell* invokeAccessor(const Resolved& r, Cell* callExpr) {
  Accessor a;
  if (!r.owner || !findAccessor(r.symbol, r.owner, "invoke", &a)) return nullptr;
  OwnedCell call(newList());
  appendCell(call.get(), newSymbolCell(a.symbol));
  appendCell(call.get(), quotedSymbol(r.symbol));
  appendArguments(call.get(), a.fn, callExpr->contents.first->next);
  return runCall(call.get(), r.owner);
}

namespace {

// ---- built-ins

// (object key value ...) or (object (key value) ...)
Cell* p_object(Cell* args) {
  OwnedCell lit(newList(T_OBJECT));
  size_t mark = gResultTop;
  for (Cell* a = args; a != gNil;) {
    Cell* keyCell;
    Cell* valueExpr;
    if (a->type == T_LIST) {
      keyCell = a->contents.first;
      valueExpr = keyCell == gNil ? gNil : keyCell->next;
      a = a->next;
      if (valueExpr == gNil) continue;
    } else {
      if (a->next == gNil) break;
      keyCell = a;
      valueExpr = a->next;
      a = a->next->next;
    }
    std::string key = keyText(keyCell);
    OwnedCell v(copyCell(evaluate(valueExpr)));
    appendPair(lit.get(), key.c_str(), v.release());
    cleanupResults(mark);
  }
  return lit.release();
}

// (getObject [object [pattern [options]]])
Cell* p_getObject(Cell* args) {
  Symbol* obj = gContext;
  Cell* rest = gNil;
  if (args != gNil) rest = argSymbol(args, &obj);
  Accessor a;
  if (obj != gGlobal && obj != gMain && findAccessor(obj, obj->context, "getObject", &a)) {
    OwnedCell call(newList());
    appendCell(call.get(), newSymbolCell(a.symbol));
    // The object argument was evaluated once already: it goes on as its symbol.
    appendCell(call.get(), quotedSymbol(obj));
    appendArguments(call.get(), a.fn, rest);
    return runCall(call.get(), obj->context ? obj->context : gGlobal);
  }
  Cell* pattern = nullptr;
  int32_t options = 0;
  if (rest != gNil) {
    pattern = evaluate(rest);
    if (pattern->type != T_STRING) argError(E_STRING_EXPECTED, rest);
    if (rest->next != gNil) argInteger(rest->next, &options);
  }
  return contextToLiteral(obj, pattern, options);
}

// (dot object part...): a path built at run time.
Cell* p_dot(Cell* args) {
  if (args == gNil) raiseError(E_MISSING_ARGUMENT);
  size_t mark = gResultTop;
  Cell* objValue = evaluate(args);
  std::string path;
  Symbol* temporary = nullptr;
  uint64_t temporaryGeneration = 0;
  struct TemporaryGuard {
    Symbol*& s;
    uint64_t& generation;
    ~TemporaryGuard() {
      if (s && isSymbolAlive(s, generation)) forceDeleteSymbol(s);
    }
  } guard{temporary, temporaryGeneration};
  if (isHandle(objValue) || objValue->proto == gActivex) {
    static uint64_t counter = 0;
    std::string name = "DOT-" + std::to_string(++counter);
    temporary = makeSymbol(name, gGlobal);
    temporaryGeneration = temporary->generation;
    temporary->flags &= ~SF_ENUM;
    setSymbolValue(temporary, duplicateCell(objValue));
    path = name;
  } else if (!symbolTextOf(objValue, path)) {
    if (!isNameCell(args)) raiseError(E_NUMBER_OR_STRING_EXPECTED, duplicateCell(objValue), true);
    path = args->type == T_SYMBOL ? qualifiedName(cellSymbol(args)) : std::string(stringView(args));
  }
  cleanupResults(mark);
  for (Cell* a = args->next; a != gNil; a = a->next) {
    Cell* v = evaluate(a);
    if (a->next == gNil && v->type == T_LIST) {
      OwnedCell call(newList());
      appendCell(call.get(), newDynamicSymbol(path));
      for (Cell* e = v->contents.first; e != gNil; e = e->next) appendCell(call.get(), quotedArgument(e));
      cleanupResults(mark);
      Cell* r = copyCell(evaluate(call.get()));
      return r;
    }
    std::string part;
    if (!symbolTextOf(v, part)) raiseError(E_NUMBER_OR_STRING_EXPECTED, duplicateCell(v), true);
    path += '.';
    path += part;
    cleanupResults(mark);
  }
  OwnedCell name(newDynamicSymbol(path));
  return copyCell(evaluate(name.get()));
}

// Qualified names of the chain from start outwards.
Cell* chainNames(Symbol* start) {
  OwnedCell list(newList());
  int steps = 0;
  for (Symbol* o = start; o && !(o->flags & SF_FREE) && ++steps < MAX_CHAIN; o = o->prototype)
    appendCell(list.get(), newString(qualifiedName(memberHome(o))));
  return list.release();
}

Cell* p_proto(Cell* args) {
  Symbol* s;
  argSymbol(args, &s);
  s = memberHome(s);
  Symbol* start = isEmptyValue(s->value) ? s->prototype : s->value->proto;
  return chainNames(start);
}

bool isScopeContext(const Symbol* s) { return symbolName(s).find("...") != std::string_view::npos; }

// (scope) or (scope symbol)
Cell* p_scope(Cell* args) {
  int steps = 0;
  if (args == gNil) {
    OwnedCell lit(newList(T_OBJECT));
    for (Symbol* s = gScope; s && s != gGlobal && ++steps < MAX_CHAIN; s = s->parentScope)
      if (isScopeContext(s)) appendPair(lit.get(), s->name(), contextToLiteral(s));
    return lit.release();
  }
  std::string name;
  if (args->type == T_SYMBOL) {
    name = symbolName(cellSymbol(args));
  } else if (args->type == T_DYNSYM) {
    name = stringView(args);
  } else {
    Cell* v = evaluate(args);
    if (v->type == T_SYMBOL) name = symbolName(cellSymbol(v));
    else if (v->type == T_DYNSYM || v->type == T_STRING) name = stringView(v);
    else argError(E_SYMBOL_EXPECTED, args);
  }
  if (size_t dot = name.find_last_of(".:"); dot != std::string::npos) name.erase(0, dot + 1);
  OwnedCell list(newList());
  bool found = false;
  for (Symbol* s = gScope; s && s != gGlobal && ++steps < MAX_CHAIN; s = s->parentScope) {
    if (!isScopeContext(s)) continue;
    if (!found && findSymbol(name, s)) found = true;
    if (found) appendCell(list.get(), newString(qualifiedName(s)));
  }
  return list.release();
}

// (instanceof x class)
Cell* p_instanceof(Cell* args) {
  if (args == gNil) raiseError(E_MISSING_ARGUMENT);
  Symbol* start;
  if (isNameCell(args)) {
    start = memberHome(resolveName(args));
  } else {
    Cell* v = evaluate(args);
    start = v->proto;
  }
  Symbol* cls;
  argSymbol(args->next, &cls);
  cls = memberHome(cls);
  std::string want = qualifiedName(cls);
  int steps = 0;
  for (Symbol* o = start; o && !(o->flags & SF_FREE) && ++steps < MAX_CHAIN; o = o->prototype) {
    Symbol* h = memberHome(o);
    if (h == cls || qualifiedName(h) == want) return gTrue;
  }
  return gNil;
}

// (base d1 d2 (d3 e1 e2) ...): d1 d2 d3 inherit from base, e1 e2 from d3.
void linkTree(Cell* tree) {
  checkStack();
  Cell* baseCell = tree->contents.first;
  if (!isNameCell(baseCell)) return;
  Symbol* base = resolveName(baseCell);
  for (Cell* e = baseCell->next; e != gNil; e = e->next) {
    if (isNameCell(e)) {
      setPrototypeLink(resolveName(e), base);
    } else if (e->type == T_LIST && isNameCell(e->contents.first)) {
      setPrototypeLink(resolveName(e->contents.first), base);
      linkTree(e);
    }
  }
}

Cell* p_super(Cell* args) {
  if (args == gNil) raiseError(E_MISSING_ARGUMENT);
  if (args->next != gNil) {
    Symbol* a;
    Symbol* b;
    argSymbol(args, &a);
    argSymbol(args->next, &b);
    setPrototypeLink(a, b);
    return gTrue;
  }
  Cell* tree;
  if (isNameCell(args)) {
    tree = resolveName(args)->value;
  } else {
    tree = evaluate(args);
    if (tree->type == T_SYMBOL || tree->type == T_DYNSYM) tree = resolveName(tree)->value;
  }
  if (tree->type != T_LIST) argError(E_LIST_EXPECTED, args);
  OwnedCell copy(duplicateCell(tree));  // the walk may run code that changes the original
  linkTree(copy.get());
  return gTrue;
}

// (inherit x class)
Cell* p_inherit(Cell* args) {
  if (args == gNil) raiseError(E_MISSING_ARGUMENT);
  Cell* v = evaluate(args);
  Symbol* owner = gLastSymbol;
  uint64_t generation = owner ? owner->generation : 0;
  // A value living in a symbol is changed in place; any other is a copy.
  Cell* keep = (owner && !isTopTemporary(v)) ? v : nullptr;
  OwnedCell held(keep ? nullptr : copyCell(v));
  Symbol* cls;
  argSymbol(args->next, &cls);
  Cell* target = held.get();
  if (!target) {
    // It must still be there after the class argument ran.
    if (owner && isSymbolAlive(owner, generation) && cellReachable(owner->value, keep)) target = keep;
    else raiseError(E_LIST_REFERENCE_CHANGED, args);
  }
  if (isEmptyValue(target)) return gNil;
  target->proto = memberHome(cls);
  return duplicateCell(target);
}

// ---- new

int gNewDepth = 0;

// The temporary object `this` stands for while a constructor runs; each
// `new` has its own, so constructors may themselves use `new`.
class NewFrame {
 public:
  explicit NewFrame(Symbol* cls) {
    std::string name = gNewDepth == 0 ? ".this" : ".this" + std::to_string(gNewDepth);
    obj_ = makeSymbol(name, gGlobal);
    while (Symbol* m = obj_->members) forceDeleteSymbol(m);
    obj_->flags = SF_ATTRS & ~(SF_ENUM | SF_DEL);
    obj_->prototype = prototypeLinkWouldCycle(obj_, cls) ? gObject : cls;
    lookupsChanged();
    generation_ = obj_->generation;
    ++gNewDepth;
    savedThis_ = gThis;
    gThis = obj_;
  }
  ~NewFrame() {
    gThis = savedThis_;
    --gNewDepth;
    if (isSymbolAlive(obj_, generation_)) forceDeleteSymbol(obj_);
  }
  NewFrame(const NewFrame&) = delete;
  NewFrame& operator=(const NewFrame&) = delete;
  Symbol* object() const { return obj_; }

 private:
  Symbol* obj_;
  Symbol* savedThis_;
  uint64_t generation_;
};

Symbol* classArgument(Cell* arg) {
  if (arg == gNil) raiseError(E_LIST_OR_SYMBOL_EXPECTED);
  Symbol* s;
  if (isNameCell(arg)) {
    s = resolveName(arg);
  } else {
    Cell* v = evaluate(arg);
    if (isEmptyValue(v)) raiseError(E_LIST_OR_SYMBOL_EXPECTED, duplicateCell(arg), true);
    s = (v->type == T_SYMBOL || v->type == T_DYNSYM || v->type == T_STRING) ? resolveName(v) : nullptr;
    if (!s) raiseError(E_SYMBOL_EXPECTED, duplicateCell(v), true);
  }
  if (s == gSymNil) raiseError(E_LIST_OR_SYMBOL_EXPECTED, duplicateCell(arg), true);
  // A symbol holding a symbol stands for the symbol it holds.
  if (s->value->type == T_SYMBOL || s->value->type == T_DYNSYM) {
    if (Symbol* held = resolveName(s->value)) s = held;
  }
  return memberHome(s);
}

Cell* p_new(Cell* args) {
  Symbol* cls = classArgument(args);
  uint64_t classGeneration = cls->generation;
  // Arguments are evaluated with the caller's `this`.
  OwnedCell values(newList());
  size_t mark = gResultTop;
  for (Cell* a = args->next; a != gNil; a = a->next) {
    appendCell(values.get(), copyCell(evaluate(a)));
    cleanupResults(mark);
  }
  if (!isSymbolAlive(cls, classGeneration)) raiseError(E_SYMBOL_EXPECTED, duplicateCell(args), true);
  std::vector<Cell*> argv;
  for (Cell* e = values.get()->contents.first; e != gNil; e = e->next) argv.push_back(e);

  NewFrame frame(cls);
  Cell* ctor = cls->value;
  Symbol* m = findSymbol("initialize", cls);
  if (m && isCallable(m->value)) {
    ctor = m->value;
  } else if ((m = findSymbol("constructor", cls)) && !isEmptyValue(m->value)) {
    ctor = m->value;
  }
  OwnedCell result;
  if (isCallable(ctor)) result.c = copyCell(callFunction(ctor, argv.data(), argv.size()));
  else result.c = isEmptyValue(ctor) ? newCell(T_NIL) : duplicateCell(ctor);
  cleanupResults(mark);

  Cell* instance;
  if (result.get()->type == T_OBJECT) {
    instance = result.release();
  } else {
    OwnedCell lit(contextToLiteral(frame.object()));
    if (lit.get()->contents.first == gNil && !isEmptyValue(result.get())) instance = result.release();
    else instance = lit.release();
  }
  if (!isHandle(instance) && !(instance->flags & 64)) {
    instance->proto = isSymbolAlive(cls, classGeneration) ? cls : gObject;
    instance->flags |= CF_NEW_OBJECT;
  }
  return instance;
}

// ---- class

Symbol* classSymbol(Cell* name) {
  if (name->type == T_SYMBOL) return cellSymbol(name);
  std::string_view text = stringView(name);
  if (text.find_first_of(".:") == std::string_view::npos) return makeSymbol(text, gContext);
  return lookupOrCreate(text, gGlobal);
}

// (class name (parent) body...)
Cell* p_class(Cell* args) {
  if (!isNameCell(args)) argError(E_SYMBOL_EXPECTED, args);
  Symbol* cls = memberHome(classSymbol(args));
  Cell* parents = args->next;
  if (parents->type != T_LIST && parents->type != T_VECTOR) argError(E_LIST_EXPECTED, parents);
  Cell* parent = parents->contents.first;
  if (isNameCell(parent)) setPrototypeLink(cls, memberHome(resolveName(parent)));
  ContextGuard keep;
  gContext = cls;
  gScope = cls;
  size_t mark = gResultTop;
  for (Cell* e = parents->next; e != gNil; e = e->next) {
    cleanupResults(mark);
    evaluate(e);
  }
  cleanupResults(mark);
  return gTrue;
}

// ---- Function.prototype.apply and .call

// `this` for the call: a name written as thisArg names it; `this` itself is
// the caller's object; any other value leaves GLOBAL.
Symbol* thisArgument(Cell* arg, Symbol* callerThis) {
  if (arg == gNil) return gGlobal;
  if (isNameCell(arg)) {
    if (arg->type == T_DYNSYM) {
      std::string_view t = stringView(arg);
      if (t == "this" || t == "this.") return callerThis;
    }
    Symbol* s = resolveName(arg);
    return s == gSymNil ? gGlobal : s;
  }
  Cell* v = evaluate(arg);
  if (v->type == T_SYMBOL || v->type == T_DYNSYM) {
    Symbol* s = resolveName(v);
    return s == gSymNil ? gGlobal : s;
  }
  return gGlobal;
}

Cell* callWithThis(Cell* fn, Symbol* thisObj, Cell* const* values, size_t count) {
  ThisGuard keep;
  gThis = thisObj;
  return copyCell(callFunction(fn, values, count));
}

Cell* p_functionApply(Cell* args) {
  OwnedCell fn(duplicateCell(gThis->value));
  Symbol* callerThis = gCallerThis;
  Symbol* thisObj = thisArgument(args, callerThis);
  Cell* listArg = args == gNil ? gNil : args->next;
  OwnedCell items;
  if (listArg != gNil) {
    Cell* lst = evaluate(listArg);
    if (!isEmptyValue(lst)) {
      if (!isList(lst)) argError(E_LIST_EXPECTED, listArg);
      items.c = copyCell(lst);
    }
  }
  std::vector<Cell*> argv;
  if (items.get())
    for (Cell* e = items.get()->contents.first; e != gNil; e = e->next) argv.push_back(e);
  return callWithThis(fn.get(), thisObj, argv.data(), argv.size());
}

Cell* p_functionCall(Cell* args) {
  OwnedCell fn(duplicateCell(gThis->value));
  Symbol* callerThis = gCallerThis;
  Symbol* thisObj = thisArgument(args, callerThis);
  OwnedCell values(newList());
  size_t mark = gResultTop;
  if (args != gNil) {
    for (Cell* a = args->next; a != gNil; a = a->next) {
      appendCell(values.get(), copyCell(evaluate(a)));
      cleanupResults(mark);
    }
  }
  std::vector<Cell*> argv;
  for (Cell* e = values.get()->contents.first; e != gNil; e = e->next) argv.push_back(e);
  return callWithThis(fn.get(), thisObj, argv.data(), argv.size());
}

constexpr BuiltinRow kObjectRows[] = {
    {"object", p_object, 0, "(object key value key value ...) | (object (key value) (key value) ...)",
     "a new object literal"},
    {"@", p_object, 0, "(@ key value key value ...) | (@ (key value) (key value) ...)", "a new object literal"},
    {"getObject", p_getObject, 0, "(getObject [object [pattern [options]]])",
     "an object literal of an object's members"},
    {"dot", p_dot, 0, "(dot object part...)", "walks a dotted path built at run time"},
    {".", p_dot, 0, "(. object part...)", "walks a dotted path built at run time"},
    {"proto", p_proto, 0, "(proto symbol)",
     "list of the qualified names (strings) of the prototype chain, nearest first"},
    {"scope", p_scope, 0, "(scope) | (scope symbol)", "the call scopes, or the scope chain of a symbol"},
    {"instanceof", p_instanceof, 0, "(instanceof x class)", "true when class is on the prototype chain of x"},
    {"super", p_super, 0, "(super tree) | (super symbol) | (super a b)", "sets prototype links"},
    {"inherit", p_inherit, 0, "(inherit x class)",
     "sets the prototype of x's value to class and returns a copy of the value"},
    {"new", p_new, 0, "(new class arg...)", "a new instance"},
    {"class", p_class, 3, "(class name (parent) body...)", "defines a class context"},
    {"Function.prototype.apply", p_functionApply, 0, "(Function.prototype.apply thisArg argList)",
     "calls a function with this and an argument list"},
    {"Function.prototype.call", p_functionCall, 0, "(Function.prototype.call thisArg arg...)",
     "calls a function with this and arguments"},
};

}  // namespace

void installObjectBuiltins() { ORV_ADD_BUILTINS(kObjectRows, "Object model"); }

}  // namespace orv
