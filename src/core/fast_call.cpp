#include "core/fast_call.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/eval.h"

namespace orv {

namespace {

PrimFn gFastFns[FOP_COUNT];

// A value of the walk: an integer of either width, nil or true.
struct FastVal {
  int64_t i;
  uint32_t type;  // T_INT, T_INT64, T_NIL or T_TRUE
};

// Stops the walk; transient stops (a pending event) leave the functions
// free to be walked next time.
struct FastStop {
  bool transient;
};
[[noreturn, gnu::noinline, gnu::cold]] void stop(bool transient = false) { throw FastStop{transient}; }

constexpr size_t FAST_PARAMS = 8;
constexpr size_t FAST_DEPTH = 1024;
// Machine stack the evaluator may need for FAST_DEPTH nested calls.
constexpr uintptr_t FAST_STACK_RESERVE = uintptr_t(16) << 20;

// The functions being walked, innermost last: all are kept out of the walk
// when it stops for good.
Cell* gFastFunctions[FAST_DEPTH];
size_t gFastTop = 0;

// Numbers each walk. Nothing a walk does can change a value or a cell, so
// what a walk has looked up or checked holds until it ends.
uint64_t gWalk = 0;

constexpr uint64_t nameWord(const char* text, size_t n) {
  uint64_t w = 0;
  for (size_t i = 0; i < n; ++i) w |= uint64_t(static_cast<unsigned char>(text[i])) << (8 * i);
  return w;
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "names compare as little-endian words");
constexpr uint64_t kArgsWord = nameWord("args", 4);
constexpr uint64_t kItWord = nameWord("$it", 3);
constexpr uint64_t kIfWord = nameWord("if", 2);
constexpr uint64_t kCondWord = nameWord("cond", 4);

inline const DynCache* nameCache(Cell* e) {
  const DynCache* c = static_cast<const DynCache*>(e->index);
  if (c && c->magic == DYN_CACHE_MAGIC) [[likely]]
    return c;
  if (c) return nullptr;  // side memory of another kind
  NameRef made;  // makes the cache
  plainParameterName(e, &made);
  c = static_cast<const DynCache*>(e->index);
  return c && c->magic == DYN_CACHE_MAGIC ? c : nullptr;
}

inline bool sameText(const char* a, const char* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A value the walk can hold: a plain integer, nil or true.
inline bool plainValue(const Cell* v, FastVal* out) {
  // nil and true themselves or the copies variables hold
  if (v->type == T_NIL) *out = {0, T_NIL};
  else if (v->type == T_TRUE) *out = {0, T_TRUE};
  else if ((v->type == T_INT || v->type == T_INT64) && !v->index && v->proto == gNumber) *out = {v->contents.i, v->type};
  else return false;
  return true;
}

inline FastVal valueOf(const Cell* v) {
  FastVal r;
  if (!plainValue(v, &r)) stop();
  return r;
}

// The owned cell of a walk's value.
Cell* cellOf(const FastVal& v) {
  switch (v.type) {
    case T_NIL: return duplicateCell(gNil);
    case T_TRUE: return duplicateCell(gTrue);
    case T_INT: return newInteger(v.i);
    default: return newInteger64(v.i);
  }
}

// The symbol the evaluator reads for a plain name from scope outward; null
// when the name is not plain or only the evaluator can find it.
Symbol* scopeSymbol(Cell* e, const DynCache* c, Symbol* from) {
  const uint32_t hash = c->parts[0].hash;
  const uint32_t len = c->parts[0].length;
  const char* name = e->contents.str;
  for (Symbol* sc = from; sc && sc != gGlobal; sc = sc->parentScope) {
    if (!linearScope(sc)) {
      // A context on the chain (a class whose methods see its members).
      if (Symbol* m = findSymbol(std::string_view(name, len), hash, sc)) return m;
      continue;
    }
    if (!(sc->memberBits & memberBit(hash))) continue;
    for (Symbol* m = sc->members; m; m = m->nextMember)
      if (m->hash == hash && m->nameLen == len && sameText(m->name(), name, len)) return m;
  }
  if (c->global && c->global->generation == c->globalGen) return c->global;
  if (endsInBracket(e)) return nullptr;
  // Not remembered yet: the global symbol, remembered as a read through the
  // evaluator would; a name with no symbol would be made by that read.
  Symbol* g = findSymbol(std::string_view(name, len), hash, gGlobal);
  if (!g) return nullptr;
  DynCache* w = const_cast<DynCache*>(c);
  w->global = g;
  w->globalGen = g->generation;
  return g;
}

// ---- plans: a lambda's body as nodes, checked against its cells once per walk

// K_MEMBER reads a two-part name (`this.x`, `obj.x`); K_COND is a `cond`
// form, whose arguments are K_CLAUSE nodes (a test and a body).
enum Kind : uint8_t { K_INT, K_NIL, K_TRUE, K_PARAM, K_NAME, K_SYM, K_APPLY, K_MEMBER, K_COND, K_CLAUSE };

struct Plan;
struct Node;

// Runs a node. Names and calls start each walk at their resolver, which
// looks them up and puts the code for what it found in their place.
using Exec = FastVal (*)(Plan*, Node&, FastVal*);

// What a two-part name found through one owner in this walk.
struct Seen {
  Symbol* owner;
  uint32_t shadow;  // K_MEMBER: the member's entry in gShadows
  Plan* plan;       // method call: the method's plan
  Symbol* self;     // method call: `this` while it runs, null to keep the caller's
};

struct Node {
  Exec exec;
  uint8_t kind;
  uint8_t op;       // K_APPLY, this walk: the built-in's FastOp, FOP_NONE for a lambda
  uint8_t tail;     // its value is the function's: a `return` may stand here
  uint8_t branches; // its head is written `if` or `cond`: its branches were taken as tails
  uint8_t method;   // K_APPLY: the head is a two-part name
  uint8_t isThis;   // K_MEMBER, method call: the first part is `this`
  uint16_t count;   // K_APPLY, K_COND, K_CLAUSE: arguments
  uint32_t first;   // K_APPLY: its arguments' place in Plan::kids
  uint32_t type;    // K_INT: T_INT or T_INT64
  uint32_t shadow;  // K_NAME, K_SYM, this walk: the variable's entry in gShadows
  int64_t i;        // K_INT: the value; K_PARAM: the slot
  Cell* cell;       // K_NAME: the name; K_SYM: the symbol cell; K_APPLY: the head
  Node** kids;      // K_APPLY, K_COND, K_CLAUSE: its arguments
  Plan* callee;     // K_APPLY of a lambda, this walk
  Symbol* base;     // K_MEMBER, method call not through `this`, this walk: the owner
  Seen seen[2];     // K_MEMBER, method call, this walk: the last two owners
};

// What a cell of the function looked like when the plan was made.
struct Snapshot {
  Cell* cell;
  uint32_t type;
  int64_t contents;
  Cell* next;
  void* index;
  Symbol* proto;
  uint64_t word;    // names: the cached word (short) or hash and length (long)
  int32_t text;     // long names: their text in Plan::texts, else -1
};

// Nesting of calls within one body; deeper bodies go to the evaluator, so a
// walk of FAST_DEPTH calls stays far inside the evaluator's depth limit.
constexpr uint32_t MAX_NESTING = 64;

struct Plan {
  Cell* fn = nullptr;
  Cell* first = nullptr;   // fn's parameter list (or doc string) when made
  uint64_t walk = 0;       // checked in this walk
  Symbol* scope = nullptr; // this walk: where names no parameter holds are looked up
  uint32_t params = 0;
  // this walk: a dynamic-scope function reads on through its caller's frame
  bool dynamic = false;
  const Plan* caller = nullptr;
  std::vector<Snapshot> cells;
  std::vector<std::string> texts;
  std::vector<Node> nodes;
  std::vector<uint32_t> kids;
  std::vector<Node*> kidNodes;
  std::vector<uint32_t> bodyIndex;
  std::vector<Node*> body;
  std::vector<Node*> late;  // names and calls, resolved again in every walk
  // parameter names while the plan is made
  uint64_t pword[FAST_PARAMS];
  uint32_t phash[FAST_PARAMS];
  uint32_t plen[FAST_PARAMS];
  const char* ptext[FAST_PARAMS];
};

void snap(Plan& p, Cell* c) {
  Snapshot s{c, c->type, c->contents.i, c->next, c->index, c->proto, 0, -1};
  if (c->type == T_DYNSYM) {
    const DynCache* d = nameCache(c);
    if (!d) stop();
    s.index = c->index;
    s.word = d->word ? d->word : (uint64_t(d->parts[0].hash) << 32 | d->parts[0].length);
    if (!d->word) {
      s.text = static_cast<int32_t>(p.texts.size());
      p.texts.emplace_back(c->contents.str, c->aux.size - 1);
    }
  }
  p.cells.push_back(s);
}

bool unchanged(const Plan& p, const Cell* fn) {
  if (fn->type != T_LAMBDA || fn->contents.first != p.first) return false;
  for (const Snapshot& s : p.cells) {
    const Cell* c = s.cell;
    if (c->type != s.type || c->contents.i != s.contents || c->next != s.next) return false;
    // Lists and symbol cells hold nothing else the plan depends on.
    if (s.type == T_LIST || s.type == T_SYMBOL) continue;
    if (c->index != s.index || c->proto != s.proto) return false;
    if (s.type == T_DYNSYM) {
      const DynCache* d = static_cast<const DynCache*>(c->index);
      if (!d || d->magic != DYN_CACHE_MAGIC) return false;
      uint64_t w = d->word ? d->word : (uint64_t(d->parts[0].hash) << 32 | d->parts[0].length);
      if (w != s.word) return false;
      if (s.text >= 0 && std::string_view(c->contents.str, c->aux.size - 1) != p.texts[s.text]) return false;
    }
  }
  return true;
}

// The slot of a parameter name, -1 for another name.
int paramSlot(const Plan& p, Cell* e, const DynCache* c) {
  const uint64_t w = c->word;
  for (uint32_t i = 0; i < p.params; ++i) {
    if (w ? p.pword[i] == w
          : p.phash[i] == c->parts[0].hash && p.plen[i] == c->parts[0].length &&
                sameText(p.ptext[i], e->contents.str, p.plen[i]))
      return static_cast<int>(i);
  }
  return -1;
}

FastVal execInt(Plan*, Node& n, FastVal*) { return {n.i, n.type}; }
FastVal execNil(Plan*, Node&, FastVal*) { return {0, T_NIL}; }
FastVal execTrue(Plan*, Node&, FastVal*) { return {0, T_TRUE}; }
FastVal execParam(Plan*, Node& n, FastVal* slots) { return slots[n.i]; }
FastVal resolveName(Plan* p, Node& n, FastVal* slots);
FastVal resolveCall(Plan* p, Node& n, FastVal* slots);
FastVal resolveMember(Plan* p, Node& n, FastVal* slots);

// A two-part name the walk can read through: `this.x` or `name.x` where the
// name is no parameter (brackets, GLOBAL and MAIN go to the evaluator).
bool memberName(const Plan& p, Cell* e, const DynCache* c, Node& n) {
  if (c->count != 2 || c->parts[0].bracket || c->parts[1].bracket || c->parts[0].offset != 0 || c->isRoot)
    return false;
  if (!c->isThis && paramSlot(p, e, c) >= 0) stop();
  n.isThis = static_cast<uint8_t>(c->isThis != 0);
  return true;
}

uint32_t addNode(Plan& p, Cell* e, uint32_t depth, bool tail);

// A `cond` form: clauses of a test and a body, the body's last a tail.
void addClauses(Plan& p, Cell* head, uint32_t depth, bool tail, Node& n) {
  std::vector<uint32_t> clauses;
  for (Cell* cl = head->next; cl != gNil; cl = cl->next) {
    snap(p, cl);
    if (cl->type != T_LIST || cl->contents.first == gNil) stop();
    std::vector<uint32_t> parts;
    for (Cell* a = cl->contents.first; a != gNil; a = a->next)
      parts.push_back(addNode(p, a, depth + 1, tail && a->next == gNil && a != cl->contents.first));
    if (parts.size() > 0xFFFF) stop();
    Node c{};
    c.kind = K_CLAUSE;
    c.count = static_cast<uint16_t>(parts.size());
    c.first = static_cast<uint32_t>(p.kids.size());
    p.kids.insert(p.kids.end(), parts.begin(), parts.end());
    p.nodes.push_back(c);
    clauses.push_back(static_cast<uint32_t>(p.nodes.size() - 1));
  }
  if (clauses.size() > 0xFFFF) stop();
  n.kind = K_COND;
  n.count = static_cast<uint16_t>(clauses.size());
  n.first = static_cast<uint32_t>(p.kids.size());
  p.kids.insert(p.kids.end(), clauses.begin(), clauses.end());
}

uint32_t addNode(Plan& p, Cell* e, uint32_t depth, bool tail) {
  snap(p, e);
  Node n{};
  n.tail = tail;
  switch (e->type) {
    case T_INT:
    case T_INT64:
      if (e->index || e->proto != gNumber) stop();
      n.kind = K_INT;
      n.exec = execInt;
      n.i = e->contents.i;
      n.type = e->type;
      break;
    case T_NIL:
    case T_TRUE:
      if (e != gNil && e != gTrue) stop();
      n.kind = e == gNil ? K_NIL : K_TRUE;
      n.exec = e == gNil ? execNil : execTrue;
      break;
    case T_DYNSYM: {
      const DynCache* c = nameCache(e);
      if (!c) stop();
      if (!c->simple) {
        if (!memberName(p, e, c, n)) stop();
        n.kind = K_MEMBER;
        n.exec = resolveMember;
        n.cell = e;
        break;
      }
      int slot = paramSlot(p, e, c);
      if (slot >= 0) {
        n.kind = K_PARAM;
        n.exec = execParam;
        n.i = slot;
      } else {
        // Every call scope holds `args` after its parameters; `$it` means
        // the assigned variable's old value inside an assignment.
        if (c->word == kArgsWord || c->word == kItWord) stop();
        n.kind = K_NAME;
        n.exec = resolveName;
        n.cell = e;
      }
      break;
    }
    case T_SYMBOL:
      if (e->contents.sym == gSymIt) stop();
      n.kind = K_SYM;
      n.exec = resolveName;
      n.cell = e;
      break;
    case T_LIST: {
      if (depth == MAX_NESTING) stop();
      Cell* head = e->contents.first;
      if (head == gNil) stop();
      snap(p, head);
      uint64_t word = 0;
      if (head->type == T_DYNSYM) {
        const DynCache* c = nameCache(head);
        if (!c) stop();
        if (c->simple) {
          if (c->word == kArgsWord || paramSlot(p, head, c) >= 0) stop();
          word = c->word;
        } else {
          if (!memberName(p, head, c, n)) stop();
          n.method = 1;
        }
      } else if (head->type == T_SYMBOL) {
        std::string_view name = symbolName(cellSymbol(head));
        if (name.size() < 8) word = nameWord(name.data(), name.size());
      } else {
        stop();
      }
      n.exec = resolveCall;
      n.cell = head;
      if (word == kCondWord) {
        n.branches = 1;
        addClauses(p, head, depth, tail, n);
        break;
      }
      // An `if`'s branches are tails of a tail; the test of each pair is not.
      const bool isIf = word == kIfWord;
      n.branches = isIf;
      std::vector<uint32_t> args;
      uint32_t i = 0;
      for (Cell* a = head->next; a != gNil; a = a->next, ++i)
        args.push_back(addNode(p, a, depth + 1, isIf && tail && (i % 2 == 1 || a->next == gNil)));
      if (args.size() > 0xFFFF) stop();
      n.kind = K_APPLY;
      n.count = static_cast<uint16_t>(args.size());
      n.first = static_cast<uint32_t>(p.kids.size());
      p.kids.insert(p.kids.end(), args.begin(), args.end());
      break;
    }
    default:
      stop();
  }
  p.nodes.push_back(n);
  return static_cast<uint32_t>(p.nodes.size() - 1);
}

// Links the nodes by address once they are all made.
void linkPlan(Plan& p) {
  p.kidNodes.clear();
  for (uint32_t k : p.kids) p.kidNodes.push_back(&p.nodes[k]);
  p.late.clear();
  for (Node& n : p.nodes) {
    if (n.kind == K_APPLY || n.kind == K_COND || n.kind == K_CLAUSE) n.kids = p.kidNodes.data() + n.first;
    if (n.kind == K_APPLY || n.kind == K_COND || n.kind == K_NAME || n.kind == K_SYM || n.kind == K_MEMBER)
      p.late.push_back(&n);
  }
  p.body.clear();
  for (uint32_t b : p.bodyIndex) p.body.push_back(&p.nodes[b]);
}

// Names and calls are looked up again in a new walk.
void unresolve(Plan& p) {
  for (Node* n : p.late)
    n->exec = n->kind == K_APPLY || n->kind == K_COND ? resolveCall : n->kind == K_MEMBER ? resolveMember : resolveName;
}

void clearPlan(Plan& p) {
  p.fn = nullptr;  // set once the plan is whole
  p.walk = 0;
  p.dynamic = false;
  p.caller = nullptr;
  p.params = 0;
  p.cells.clear();
  p.texts.clear();
  p.nodes.clear();
  p.kids.clear();
  p.kidNodes.clear();
  p.bodyIndex.clear();
  p.body.clear();
  p.late.clear();
}

// Parameters must be plain, distinct names (no defaults, locals, rest or `args`).
void makePlan(Plan& p, Cell* fn) {
  clearPlan(p);
  p.first = fn->contents.first;
  Cell* params = fn->contents.first;
  if (params->type == T_STRING) {
    snap(p, params);
    params = params->next;
  }
  if (params->type != T_LIST) stop();
  snap(p, params);
  for (Cell* q = params->contents.first; q != gNil; q = q->next) {
    if (p.params == FAST_PARAMS || q->type != T_DYNSYM) stop();
    const DynCache* c = nameCache(q);
    if (!c || !c->simple) stop();
    const uint64_t w = c->word;
    if (w == '&' || w == '/' || w == ',' || w == kArgsWord || paramSlot(p, q, c) >= 0) stop();
    snap(p, q);
    p.pword[p.params] = w;
    p.phash[p.params] = c->parts[0].hash;
    p.plen[p.params] = c->parts[0].length;
    p.ptext[p.params] = q->contents.str;
    ++p.params;
  }
  for (Cell* b = params->next; b != gNil; b = b->next) p.bodyIndex.push_back(addNode(p, b, 0, b->next == gNil));
  linkPlan(p);
  p.fn = fn;
}

// Plans by function cell; dropped all together (between walks) when many.
std::unordered_map<Cell*, std::unique_ptr<Plan>> gPlans;
constexpr size_t MAX_PLANS = 4096;

// fn's plan, checked for this walk; scope is where its other names are read.
Plan* gLastPlan = nullptr;  // the plan planFor gave last (often asked for again)

// A dynamic-scope function reads on through its caller's frame: it is
// walked from one caller only in a walk, so each of its names means one thing.
Plan* planFor(Cell* fn, Symbol* scope, const Plan* caller) {
  Plan* p = gLastPlan;
  if (!p || p->fn != fn) {
    std::unique_ptr<Plan>& slot = gPlans[fn];
    if (!slot) slot = std::make_unique<Plan>();
    p = slot.get();
  }
  if (p->walk == gWalk) {
    if (p->dynamic && (p->caller != caller || p->scope != scope)) stop();
    return p;
  }
  if (p->fn != fn || !unchanged(*p, fn)) makePlan(*p, fn);
  else unresolve(*p);
  gLastPlan = p;
  p->walk = gWalk;
  p->scope = scope;
  p->dynamic = fn->scope == DYNAMIC_SCOPE;
  p->caller = caller;
  return p;
}

// A name a dynamic-scope function reads must not be a parameter of the
// frames it reads through: those live in slots.
void checkCallers(const Plan* p, Cell* e, const DynCache* c) {
  if (!p->dynamic) return;
  for (const Plan* q = p->caller; q; q = q->dynamic ? q->caller : nullptr)
    if (paramSlot(*q, e, c) >= 0) stop();
}

// ---- running a plan

// The variables a walk reads or assigns: read once, assigned here, and
// stored back into their symbols only when the walk ends well.
struct Shadow {
  Symbol* symbol;
  FastVal value;
  bool known;     // value holds the symbol's value or an assigned one
  bool assigned;
};
constexpr uint32_t MAX_SHADOWS = 64;
Shadow gShadows[MAX_SHADOWS];
uint32_t gShadowCount = 0;

uint32_t shadowOf(Symbol* s) {
  for (uint32_t i = 0; i < gShadowCount; ++i)
    if (gShadows[i].symbol == s) return i;
  if (gShadowCount == MAX_SHADOWS) stop();
  gShadows[gShadowCount] = {s, {0, T_NIL}, false, false};
  return gShadowCount++;
}

// The symbol a plain name (or a two-part name's first part) reads.
Symbol* nameSymbol(Plan* p, Cell* e) {
  const DynCache* c = nameCache(e);
  checkCallers(p, e, c);
  Symbol* s = scopeSymbol(e, c, p->scope);
  if (!s) stop();
  return s;
}

// A `while` walk counts no passes in `$idx`.
bool gPassesCounted = false;

void resolveShadow(Plan* p, Node& n) {
  Symbol* s = n.kind == K_SYM ? cellSymbol(n.cell) : nameSymbol(p, n.cell);
  if (gPassesCounted && s == gSymIdx) stop();
  n.shadow = shadowOf(s);
}

[[gnu::noinline]] FastVal loadShadow(Shadow& sh) {
  if (!sh.symbol->value) stop();
  sh.value = valueOf(sh.symbol->value);
  sh.known = true;
  return sh.value;
}

FastVal execName(Plan*, Node& n, FastVal*) {
  Shadow& sh = gShadows[n.shadow];
  return sh.known ? sh.value : loadShadow(sh);
}

[[gnu::noinline]] FastVal resolveName(Plan* p, Node& n, FastVal* slots) {
  resolveShadow(p, n);
  n.exec = execName;
  return execName(p, n, slots);
}

// The object whose method runs (`this`), as the evaluator would set it.
Symbol* gWalkThis = nullptr;

inline Symbol* ownerOf(const Node& n) { return n.isThis ? gWalkThis : n.base; }

inline const Seen* seenFor(const Node& n, const Symbol* owner) {
  if (n.seen[0].owner == owner) return &n.seen[0];
  if (n.seen[1].owner == owner) return &n.seen[1];
  return nullptr;
}

// The member a two-part name reads through owner, as the evaluator's read
// finds it; handles and members not made yet go to the evaluator.
Symbol* memberOf(Cell* name, Symbol* owner) {
  if (owner->value && owner->value->type == T_HANDLE) stop();
  Symbol* m = readMember(name, owner);
  if (!m) stop();
  return m;
}

Seen& remember(Node& n, Symbol* owner) {
  n.seen[1] = n.seen[0];
  n.seen[0] = {owner, 0, nullptr, nullptr};
  return n.seen[0];
}

[[gnu::noinline]] uint32_t memberShadow(Node& n, Symbol* owner) {
  Seen& e = remember(n, owner);
  e.shadow = shadowOf(memberOf(n.cell, owner));
  return e.shadow;
}

FastVal execMember(Plan*, Node& n, FastVal*) {
  Symbol* owner = ownerOf(n);
  const Seen* e = seenFor(n, owner);
  Shadow& sh = gShadows[e ? e->shadow : memberShadow(n, owner)];
  FastVal v = sh.known ? sh.value : loadShadow(sh);
  // An empty member is read through its getter, if it has one.
  if (v.type == T_NIL) stop();
  return v;
}

void resetMember(Plan* p, Node& n) {
  n.seen[0].owner = n.seen[1].owner = nullptr;
  if (!n.isThis) n.base = nameSymbol(p, n.cell);
}

[[gnu::noinline]] FastVal resolveMember(Plan* p, Node& n, FastVal* slots) {
  resetMember(p, n);
  n.exec = execMember;
  return execMember(p, n, slots);
}

// Stores what the walk assigned (it ended well).
void commitShadows() {
  for (uint32_t i = 0; i < gShadowCount; ++i) {
    const Shadow& sh = gShadows[i];
    if (sh.assigned) setSymbolValue(sh.symbol, cellOf(sh.value));
  }
}

[[gnu::always_inline]] inline FastVal run(Plan* p, Node* n, FastVal* slots) { return n->exec(p, *n, slots); }

// T_INT and T_INT64 differ in one bit.
static_assert((T_INT | 0x2000) == T_INT64 && !(T_INT & 0x2000));
inline bool isInt(const FastVal& v) { return (v.type & ~0x2000u) == T_INT; }

template <uint32_t OP>
inline FastVal binary(int64_t a, int64_t b) {
  int64_t r;
  if constexpr (OP == FOP_ADD) {
    if (__builtin_add_overflow(a, b, &r)) stop();
  } else if constexpr (OP == FOP_SUB) {
    if (__builtin_sub_overflow(a, b, &r)) stop();
  } else if constexpr (OP == FOP_MUL) {
    if (__builtin_mul_overflow(a, b, &r)) stop();
  } else if constexpr (OP == FOP_DIV) {
    if (b == 0 || b == -1) stop();
    r = a / b;
  } else if constexpr (OP == FOP_MOD) {
    if (b == 0) stop();
    r = b == -1 ? 0 : a % b;
  } else {
    bool t;
    if constexpr (OP == FOP_LT) t = a < b;
    else if constexpr (OP == FOP_GT) t = a > b;
    else if constexpr (OP == FOP_LE) t = a <= b;
    else if constexpr (OP == FOP_GE) t = a >= b;
    else if constexpr (OP == FOP_EQ) t = a == b;
    else t = a != b;
    return {0, t ? T_TRUE : T_NIL};
  }
  return {r, T_INT64};
}

// Operands of a built-in: any node, a parameter or an integer literal.
enum Operand { O_ANY, O_PARAM, O_INT };

template <int A>
[[gnu::always_inline]] inline int64_t operand(Plan* p, Node* k, FastVal* slots) {
  if constexpr (A == O_INT) {
    return k->i;
  } else {
    FastVal v = A == O_PARAM ? slots[k->i] : run(p, k, slots);
    if (!isInt(v)) stop();
    return v.i;
  }
}

template <uint32_t OP, int A, int B>
FastVal execBinary(Plan* p, Node& n, FastVal* slots) {
  int64_t a = operand<A>(p, n.kids[0], slots);
  int64_t b = operand<B>(p, n.kids[1], slots);
  return binary<OP>(a, b);
}

#define ORV_BINARY_ROW(OP)                                                                  \
  {                                                                                         \
    execBinary<OP, O_ANY, O_ANY>, execBinary<OP, O_ANY, O_PARAM>, execBinary<OP, O_ANY, O_INT>, \
        execBinary<OP, O_PARAM, O_ANY>, execBinary<OP, O_PARAM, O_PARAM>,                   \
        execBinary<OP, O_PARAM, O_INT>, execBinary<OP, O_INT, O_ANY>,                       \
        execBinary<OP, O_INT, O_PARAM>, execBinary<OP, O_INT, O_INT>                        \
  }
// By operation (FOP_ADD on) and the operands' kinds.
const Exec kBinary[FOP_NE - FOP_ADD + 1][9] = {
    ORV_BINARY_ROW(FOP_ADD), ORV_BINARY_ROW(FOP_SUB), ORV_BINARY_ROW(FOP_MUL), ORV_BINARY_ROW(FOP_DIV),
    ORV_BINARY_ROW(FOP_MOD), ORV_BINARY_ROW(FOP_LT),  ORV_BINARY_ROW(FOP_GT),  ORV_BINARY_ROW(FOP_LE),
    ORV_BINARY_ROW(FOP_GE),  ORV_BINARY_ROW(FOP_EQ),  ORV_BINARY_ROW(FOP_NE)};
#undef ORV_BINARY_ROW

int operandKind(const Node* k) {
  if (k->kind == K_PARAM) return O_PARAM;
  if (k->kind == K_INT) return O_INT;
  return O_ANY;
}

FastVal execIf(Plan* p, Node& n, FastVal* slots) {
  Node** k = n.kids;
  FastVal r{0, T_NIL};
  for (uint32_t i = 0;; i += 2) {
    if (i == n.count) return r;
    FastVal v = run(p, k[i], slots);
    if (i + 1 == n.count) return v;
    if (v.type != T_NIL) return run(p, k[i + 1], slots);
    r = v;
  }
}

FastVal execIfElse(Plan* p, Node& n, FastVal* slots) {
  Node** k = n.kids;
  return run(p, k[0], slots).type != T_NIL ? run(p, k[1], slots) : run(p, k[2], slots);
}

[[gnu::always_inline]] inline FastVal callPlan(Plan* p, Node& n, Plan* c, FastVal* slots) {
  Cell* fn = c->fn;
  if (gPendingEvents.load(std::memory_order_relaxed) & EV_SAFE_POINT) stop(true);
  // The walk starts far enough from the evaluator's limits on calls, user
  // calls and machine stack to nest FAST_DEPTH calls; deeper ones go to it.
  if (gFastTop == FAST_DEPTH) stop();
  // The evaluator counts activations per function and refuses a call past the last.
  if ((fn->flags & CF_RUNNING_MASK) >= CF_RUNNING_MASK - (static_cast<uint32_t>(FAST_DEPTH) << 16)) stop();
  FastVal frame[FAST_PARAMS];
  Node** k = n.kids;
  uint32_t i = 0;
  for (; i < n.count; ++i) {
    FastVal v = run(p, k[i], slots);
    if (i < c->params) frame[i] = v;  // the rest would only be in `args`
  }
  for (; i < c->params; ++i) frame[i] = {0, T_NIL};
  gFastFunctions[gFastTop++] = fn;
  FastVal r{0, T_NIL};
  for (Node* b : c->body) r = run(c, b, frame);
  --gFastTop;
  return r;
}

FastVal execCall(Plan* p, Node& n, FastVal* slots) { return callPlan(p, n, n.callee, slots); }

[[gnu::noinline]] const Seen* methodOf(Plan* p, Node& n, Symbol* owner);

FastVal execMethod(Plan* p, Node& n, FastVal* slots) {
  Symbol* owner = ownerOf(n);
  const Seen* e = seenFor(n, owner);
  if (!e) e = methodOf(p, n, owner);
  Symbol* saved = gWalkThis;
  if (e->self) gWalkThis = e->self;
  FastVal r = callPlan(p, n, e->plan, slots);
  gWalkThis = saved;
  return r;
}

FastVal execCond(Plan* p, Node& n, FastVal* slots) {
  FastVal last{0, T_NIL};
  for (uint32_t i = 0; i < n.count; ++i) {
    const Node& clause = *n.kids[i];
    Node** k = clause.kids;
    FastVal v = run(p, k[0], slots);
    if (v.type != T_NIL) {
      for (uint32_t j = 1; j < clause.count; ++j) v = run(p, k[j], slots);
      return v;
    }
    last = v;
  }
  return last;
}

// (return value) where its value is the function's anyway.
FastVal execReturn(Plan* p, Node& n, FastVal* slots) {
  return n.count ? run(p, n.kids[0], slots) : FastVal{0, T_NIL};
}

// (setq name value ...) on parameters and on variables that exist, may be
// set and hold a number, nil or true (a function the walk may have looked up
// keeps its meaning); checked when the assignment is resolved.
FastVal execAssign(Plan* p, Node& n, FastVal* slots) {
  Node** k = n.kids;
  FastVal v{0, T_NIL};
  for (uint32_t i = 0; i < n.count; i += 2) {
    Node* target = k[i];
    v = run(p, k[i + 1], slots);
    if (target->kind == K_PARAM) {
      slots[target->i] = v;
    } else {
      Shadow& sh = gShadows[target->shadow];
      sh.value = v;
      sh.known = sh.assigned = true;
    }
  }
  return v;
}

FastVal execAssignParam(Plan* p, Node& n, FastVal* slots) {
  return slots[n.kids[0]->i] = run(p, n.kids[1], slots);
}

FastVal execAssignVariable(Plan* p, Node& n, FastVal* slots) {
  FastVal v = run(p, n.kids[1], slots);
  Shadow& sh = gShadows[n.kids[0]->shadow];
  sh.value = v;
  sh.known = sh.assigned = true;
  return v;
}

void resolveTargets(Plan* p, Node& n) {
  if (n.count == 0 || n.count % 2) stop();
  for (uint32_t i = 0; i < n.count; i += 2) {
    Node& target = *n.kids[i];
    if (target.kind == K_PARAM) continue;
    if (target.kind != K_NAME && target.kind != K_SYM) stop();
    resolveShadow(p, target);
    Shadow& sh = gShadows[target.shadow];
    const Symbol* s = sh.symbol;
    const Symbol* ctx = s->context;
    if (!s->value || !(s->flags & SF_SET) || (ctx && !(ctx->flags & SF_SUB_SET))) stop();
    // A variable made but never set holds no value yet (and only a context
    // that may grow takes one); any other holds a number, nil or true.
    if (s->value->type == T_UNDEFINED) {
      if (ctx && !(ctx->flags & SF_SUB_EXT)) stop();
    } else if (!sh.known) {
      loadShadow(sh);
    }
  }
}

// A variable the walk has assigned holds a number now.
void notAssigned(const Symbol* s) {
  for (uint32_t i = 0; i < gShadowCount; ++i)
    if (gShadows[i].symbol == s && gShadows[i].assigned) stop();
}

// The plan of a lambda p calls.
Plan* calleePlan(const Plan* p, Cell* fn) {
  if (fn->flags & CF_NO_FAST) stop();
  if (fn->scope != DYNAMIC_SCOPE) return planFor(fn, fn->scope, p);
  Plan* c = planFor(fn, p->scope, p);
  if (c == p) stop();
  return c;
}

const Seen* methodOf(Plan* p, Node& n, Symbol* owner) {
  Symbol* m = memberOf(n.cell, owner);
  notAssigned(m);
  Cell* fn = m->value;
  if (!fn || fn->type != T_LAMBDA) stop();
  Seen& e = remember(n, owner);
  e.plan = calleePlan(p, fn);
  e.self = symbolName(owner) != "prototype" ? owner : nullptr;
  return &e;
}

// Finds what a call's head names in this walk and puts its code in place.
void resolveApply(Plan* p, Node& n) {
  if (n.method) {
    resetMember(p, n);
    n.op = FOP_NONE;
    n.exec = execMethod;
    return;
  }
  Cell* head = n.cell;
  Symbol* s = head->type == T_SYMBOL ? cellSymbol(head) : nameSymbol(p, head);
  if (!s->value) stop();
  notAssigned(s);
  Cell* fn = s->value;
  // Branches and clauses were planned for the form the head is written as.
  const uint32_t op = fn->type == T_PRIMITIVE ? fn->serial : FOP_NONE;
  if ((n.kind == K_COND) != (op == FOP_COND) || (n.branches && op != FOP_IF && op != FOP_COND)) stop();
  if (fn->type == T_PRIMITIVE) {
    if (op == FOP_NONE || op >= FOP_COUNT) stop();
    n.op = static_cast<uint8_t>(op);
    if (op == FOP_COND) {
      n.exec = execCond;
    } else if (op == FOP_RETURN) {
      if (!n.tail || n.count > 1) stop();
      n.exec = execReturn;
    } else if (op == FOP_SETQ) {
      resolveTargets(p, n);
      if (n.count > 2) n.exec = execAssign;
      else n.exec = n.kids[0]->kind == K_PARAM ? execAssignParam : execAssignVariable;
    } else if (op == FOP_IF) {
      n.exec = n.count == 3 ? execIfElse : execIf;
    } else {
      if (n.count != 2) stop();
      n.exec = kBinary[op - FOP_ADD][operandKind(n.kids[0]) * 3 + operandKind(n.kids[1])];
    }
  } else if (fn->type == T_LAMBDA) {
    n.op = FOP_NONE;
    n.callee = calleePlan(p, fn);
    n.exec = execCall;
  } else {
    stop();
  }
}

[[gnu::noinline]] FastVal resolveCall(Plan* p, Node& n, FastVal* slots) {
  resolveApply(p, n);
  return n.exec(p, n, slots);
}

// Near a limit the evaluator would reach while a walk does not (it keeps no
// temporaries and smaller machine frames) the evaluator runs the code; and a
// pending event is served by it first.
bool walkMayStart() {
  char probe;
  return gWalksEnabled && !(gPendingEvents.load(std::memory_order_relaxed) & EV_SAFE_POINT) && gResultTop <= RESULT_STACK_SIZE / 2 &&
         gDepth <= MAX_EVAL_DEPTH / 2 && gUserCallTop + FAST_DEPTH < USER_CALL_STACK_SIZE &&
         reinterpret_cast<uintptr_t>(&probe) >= reinterpret_cast<uintptr_t>(gStackLimit) + FAST_STACK_RESERVE;
}

void beginWalk() {
  if (gPlans.size() > MAX_PLANS) {
    gPlans.clear();
    gLastPlan = nullptr;
  }
  ++gWalk;
  gPassesCounted = false;
  gShadowCount = 0;
  gFastTop = 0;
}

// A walk that stopped: the functions it was in leave the walk for good unless
// the stop was for a pending event.
void endStoppedWalk(const FastStop& s, size_t depth) {
  gDepth = depth;
  if (!s.transient)
    for (size_t i = 0; i < gFastTop; ++i) gFastFunctions[i]->flags |= CF_NO_FAST;
  gFastTop = 0;
}

}  // namespace

bool gWalksEnabled = true;

void registerFastOp(PrimFn fn, FastOp op) { gFastFns[op] = fn; }

uint32_t fastOpOf(PrimFn fn) {
  for (uint32_t op = FOP_IF; op < FOP_COUNT; ++op)
    if (gFastFns[op] == fn) return op;
  return FOP_NONE;
}

Cell* runFastBody(Cell* fn, Cell* params, Cell* const* values, size_t count, Symbol* parent, FastSeries* series) {
  // Goes on only from a call of the same function that ended well just
  // before: what made the walk possible then still holds.
  const bool goesOn = series && series->walk && series->walk == gWalk && series->scope == parent && series->fn == fn;
  if (series) series->walk = 0;
  if (params->type != T_LIST) return nullptr;
  if (goesOn ? (gPendingEvents.load(std::memory_order_relaxed) & EV_SAFE_POINT) != 0 : !walkMayStart()) return nullptr;
  // Arguments of other kinds: only this call goes to the evaluator.
  FastVal frame[FAST_PARAMS];
  for (size_t i = 0; i < count; ++i) {
    FastVal v;
    if (!plainValue(values[i], &v)) return nullptr;
    if (i < FAST_PARAMS) frame[i] = v;
  }
  const size_t depth = gDepth;
  FastVal r{0, T_NIL};
  if (goesOn) {
    // What the last walk looked up still holds; the variables it read are
    // read again.
    for (uint32_t i = 0; i < gShadowCount; ++i) gShadows[i].known = gShadows[i].assigned = false;
    gFastTop = 0;
  } else {
    beginWalk();
  }
  Plan* p;
  try {
    gFastFunctions[gFastTop++] = fn;
    gWalkThis = gThis;
    p = goesOn ? static_cast<Plan*>(series->plan) : planFor(fn, parent, nullptr);
    for (uint32_t i = static_cast<uint32_t>(count); i < p->params; ++i) frame[i] = {0, T_NIL};
    for (Node* b : p->body) r = run(p, b, frame);
    commitShadows();
  } catch (const FastStop& s) {
    endStoppedWalk(s, depth);
    return nullptr;
  }
  gFastTop = 0;
  if (series) {
    series->walk = gWalk;
    series->scope = parent;
    series->fn = fn;
    series->plan = p;
    if (series->truthOnly) return r.type == T_NIL ? gNil : gTrue;
  }
  return cellOf(r);
}

bool runFastLoop(Cell* body, Symbol* var, int64_t from, int64_t to, Cell** result) {
  if (!walkMayStart()) return false;
  static Plan loop;  // made again for every loop: its cells may be new
  const size_t depth = gDepth;
  beginWalk();
  try {
    clearPlan(loop);
    gWalkThis = gThis;
    loop.scope = gScope;
    loop.walk = gWalk;
    for (Cell* b = body; b != gNil; b = b->next) loop.bodyIndex.push_back(addNode(loop, b, 0, false));
    if (loop.bodyIndex.empty()) return false;
    linkPlan(loop);
    // The counter is assigned before anything is looked up.
    Shadow& counter = gShadows[shadowOf(var)];
    counter.value = {from, T_INT64};
    counter.known = counter.assigned = true;
    // The loop's value is the last expression's: a variable's value or a new
    // number, as the evaluator gives it; other forms go to the evaluator.
    Node& last = *loop.body.back();
    if (last.kind == K_INT || last.kind == K_NIL || last.kind == K_TRUE) return false;
    if (last.kind == K_APPLY) {
      resolveApply(&loop, last);
      if (last.op == FOP_IF || last.op == FOP_COND || last.op == FOP_RETURN || (last.op >= FOP_LT && last.op <= FOP_NE))
        return false;
    }
    const int64_t step = to >= from ? 1 : -1;
    FastVal v{0, T_NIL};
    for (int64_t i = from;; i += step) {
      if (gPendingEvents.load(std::memory_order_relaxed) & EV_SAFE_POINT) stop(true);
      counter.value = {i, T_INT64};
      counter.known = counter.assigned = true;
      for (Node* b : loop.body) v = run(&loop, b, nullptr);
      if (i == to) break;
    }
    commitShadows();
    if (last.kind == K_APPLY && last.op != FOP_SETQ) {
      gLastSymbol = nullptr;
      *result = cellOf(v);  // a number computed or a function's result
      return true;
    }
    Symbol* s;
    if (last.kind == K_APPLY) {
      const Node& target = *last.kids[last.count - 2];
      s = gShadows[target.shadow].symbol;
    } else {
      s = gShadows[last.shadow].symbol;
    }
    *result = returnReference(s->value);
    gLastSymbol = s;  // as an assignment leaves it
    return true;
  } catch (const FastStop& s) {
    endStoppedWalk(s, depth);
    return false;
  }
}

namespace {
// The variable a loop's first assignment makes when it has no symbol yet, made
// now as that assignment would make it before anything else.
void makeLoopVariable(Cell* init) {
  if (init->type != T_LIST) return;
  Cell* head = init->contents.first;
  Cell* name = head->next;
  if (head == gNil || name == gNil || name->type != T_DYNSYM) return;
  Symbol* hs = head->type == T_SYMBOL ? cellSymbol(head) : head->type == T_DYNSYM ? resolvePlainName(head) : nullptr;
  if (!hs || !hs->value || hs->value->type != T_PRIMITIVE || hs->value->serial != FOP_SETQ) return;
  const DynCache* c = nameCache(name);
  if (!c || !c->simple || scopeSymbol(name, c, gScope)) return;
  resolveDynamic(name, RESOLVE_ASSIGN_GLOBAL);
}

// A loop of an optional first expression, a condition, an optional step
// and a body; *result gets the last pass's value. While `$idx` counts the
// passes of a `while` the walk reads no `$idx`.
bool runConditionLoop(Cell* init, Cell* condition, Cell* step, Cell* body, bool counted, Cell** result) {
  if (!walkMayStart()) return false;
  if (init) makeLoopVariable(init);
  static Plan loop;  // made again for every loop, as for counted loops
  const size_t depth = gDepth;
  beginWalk();
  try {
    clearPlan(loop);
    gWalkThis = gThis;
    gPassesCounted = counted;
    loop.scope = gScope;
    loop.walk = gWalk;
    const bool stepped = step != gNil;
    if (init) loop.bodyIndex.push_back(addNode(loop, init, 0, false));
    loop.bodyIndex.push_back(addNode(loop, condition, 0, false));
    if (stepped) loop.bodyIndex.push_back(addNode(loop, step, 0, false));
    for (Cell* b = body; b != gNil; b = b->next) loop.bodyIndex.push_back(addNode(loop, b, 0, false));
    linkPlan(loop);
    Node* const* parts = loop.body.data();
    if (init) run(&loop, *parts++, nullptr);
    Node* const* first = parts + (stepped ? 2 : 1);
    Node* const* end = loop.body.data() + loop.body.size();
    FastVal v{0, T_NIL};
    for (;;) {
      if (gPendingEvents.load(std::memory_order_relaxed) & EV_SAFE_POINT) stop(true);
      if (run(&loop, parts[0], nullptr).type == T_NIL) break;
      for (Node* const* b = first; b != end; ++b) v = run(&loop, *b, nullptr);
      if (stepped) run(&loop, parts[1], nullptr);
    }
    commitShadows();
    gLastSymbol = nullptr;
    *result = cellOf(v);  // the last pass's value, a copy as the loop keeps it
    return true;
  } catch (const FastStop& s) {
    endStoppedWalk(s, depth);
    return false;
  }
}

}  // namespace

bool runFastCFor(Cell* init, Cell* condition, Cell* step, Cell* body, Cell** result) {
  return runConditionLoop(init, condition, step, body, false, result);
}

bool runFastWhile(Cell* condition, Cell* body, Cell** result) {
  return runConditionLoop(nullptr, condition, gNil, body, true, result);
}

}  // namespace orv
