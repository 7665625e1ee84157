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
  if (v == gNil) *out = {0, T_NIL};
  else if (v == gTrue) *out = {0, T_TRUE};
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
    if (!linearScope(sc)) return nullptr;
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

enum Kind : uint8_t { K_INT, K_NIL, K_TRUE, K_PARAM, K_NAME, K_SYM, K_APPLY };

struct Plan;
struct Node;

// Runs a node. Names and calls start each walk at their resolver, which
// looks them up and puts the code for what it found in their place.
using Exec = FastVal (*)(Plan*, Node&, FastVal*);

struct Node {
  Exec exec;
  uint8_t kind;
  uint8_t op;       // K_APPLY, this walk: the built-in's FastOp, FOP_NONE for a lambda
  uint16_t count;   // K_APPLY: arguments
  uint32_t first;   // K_APPLY: its arguments' place in Plan::kids
  uint32_t type;    // K_INT: T_INT or T_INT64
  uint32_t shadow;  // K_NAME, K_SYM, this walk: the variable's entry in gShadows
  int64_t i;        // K_INT: the value; K_PARAM: the slot
  Cell* cell;       // K_NAME: the name; K_SYM: the symbol cell; K_APPLY: the head
  Node** kids;      // K_APPLY: its arguments
  Plan* callee;     // K_APPLY of a lambda, this walk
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

uint32_t addNode(Plan& p, Cell* e, uint32_t depth) {
  snap(p, e);
  Node n{};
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
      if (!c || !c->simple) stop();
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
      if (head->type == T_DYNSYM) {
        const DynCache* c = nameCache(head);
        if (!c || !c->simple || c->word == kArgsWord || paramSlot(p, head, c) >= 0) stop();
      } else if (head->type != T_SYMBOL) {
        stop();
      }
      std::vector<uint32_t> args;
      for (Cell* a = head->next; a != gNil; a = a->next) args.push_back(addNode(p, a, depth + 1));
      if (args.size() > 0xFFFF) stop();
      n.kind = K_APPLY;
      n.exec = resolveCall;
      n.cell = head;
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
    if (n.kind == K_APPLY) n.kids = p.kidNodes.data() + n.first;
    if (n.kind == K_APPLY || n.kind == K_NAME || n.kind == K_SYM) p.late.push_back(&n);
  }
  p.body.clear();
  for (uint32_t b : p.bodyIndex) p.body.push_back(&p.nodes[b]);
}

// Names and calls are looked up again in a new walk.
void unresolve(Plan& p) {
  for (Node* n : p.late) n->exec = n->kind == K_APPLY ? resolveCall : resolveName;
}

void clearPlan(Plan& p) {
  p.fn = nullptr;  // set once the plan is whole
  p.walk = 0;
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
  for (Cell* b = params->next; b != gNil; b = b->next) p.bodyIndex.push_back(addNode(p, b, 0));
  linkPlan(p);
  p.fn = fn;
}

// Plans by function cell; dropped all together (between walks) when many.
std::unordered_map<Cell*, std::unique_ptr<Plan>> gPlans;
constexpr size_t MAX_PLANS = 4096;

// fn's plan, checked for this walk; scope is where its other names are read.
Plan* gLastPlan = nullptr;  // the plan planFor gave last (often asked for again)

Plan* planFor(Cell* fn, Symbol* scope) {
  Plan* p = gLastPlan;
  if (!p || p->fn != fn) {
    std::unique_ptr<Plan>& slot = gPlans[fn];
    if (!slot) slot = std::make_unique<Plan>();
    p = slot.get();
  }
  if (p->walk == gWalk) return p;
  if (p->fn != fn || !unchanged(*p, fn)) makePlan(*p, fn);
  else unresolve(*p);
  gLastPlan = p;
  p->walk = gWalk;
  p->scope = scope;
  return p;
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

void resolveShadow(Plan* p, Node& n) {
  Symbol* s;
  if (n.kind == K_SYM) {
    s = cellSymbol(n.cell);
  } else {
    s = scopeSymbol(n.cell, nameCache(n.cell), p->scope);
    if (!s) stop();
  }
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

FastVal execCall(Plan* p, Node& n, FastVal* slots) {
  Plan* c = n.callee;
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
      sh.assigned = true;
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
  sh.assigned = true;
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
    if (!s->value || s->value->type == T_UNDEFINED || !(s->flags & SF_SET) || (ctx && !(ctx->flags & SF_SUB_SET)))
      stop();
    if (!sh.known) loadShadow(sh);
    sh.known = true;
  }
}

// Finds what a call's head names in this walk and puts its code in place.
void resolveApply(Plan* p, Node& n) {
  Cell* head = n.cell;
  Symbol* s = head->type == T_SYMBOL ? cellSymbol(head) : scopeSymbol(head, nameCache(head), p->scope);
  if (!s || !s->value) stop();
  // A variable the walk has assigned holds a number now.
  for (uint32_t i = 0; i < gShadowCount; ++i)
    if (gShadows[i].symbol == s && gShadows[i].assigned) stop();
  Cell* fn = s->value;
  if (fn->type == T_PRIMITIVE) {
    uint32_t op = fn->serial;
    if (op == FOP_NONE || op >= FOP_COUNT) stop();
    n.op = static_cast<uint8_t>(op);
    if (op == FOP_SETQ) {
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
    // A dynamic-scope function would read on into this call's frame.
    if ((fn->flags & CF_NO_FAST) || fn->scope == DYNAMIC_SCOPE) stop();
    n.op = FOP_NONE;
    n.callee = planFor(fn, fn->scope);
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
  // Goes on only from a call that ended well just before.
  const uint64_t last = series ? series->walk : 0;
  if (series) series->walk = 0;
  if (params->type != T_LIST || !walkMayStart()) return nullptr;
  // Arguments of other kinds: only this call goes to the evaluator.
  FastVal frame[FAST_PARAMS];
  for (size_t i = 0; i < count; ++i) {
    FastVal v;
    if (!plainValue(values[i], &v)) return nullptr;
    if (i < FAST_PARAMS) frame[i] = v;
  }
  const size_t depth = gDepth;
  FastVal r{0, T_NIL};
  if (last && last == gWalk && series->scope == parent) {
    // The last walk goes on: what it looked up still holds, and the
    // variables it read are read again.
    for (uint32_t i = 0; i < gShadowCount; ++i) gShadows[i].known = gShadows[i].assigned = false;
    gFastTop = 0;
  } else {
    beginWalk();
  }
  try {
    gFastFunctions[gFastTop++] = fn;
    Plan* p = planFor(fn, parent);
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
    loop.scope = gScope;
    loop.walk = gWalk;
    for (Cell* b = body; b != gNil; b = b->next) loop.bodyIndex.push_back(addNode(loop, b, 0));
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
      if (last.op == FOP_IF || (last.op >= FOP_LT && last.op <= FOP_NE)) return false;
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

}  // namespace orv
