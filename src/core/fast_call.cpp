#include "core/fast_call.h"

#include <cstring>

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

// One call's parameters. A dynamic-scope function reads on into its caller's
// frame (outer); names no frame holds are looked up from scope outward.
// Names shorter than 8 bytes compare as one zero-padded word (0 for longer
// ones, which compare by hash, length and text).
struct Frame {
  const Frame* outer;
  Symbol* scope;
  uint32_t count;
  uint64_t word[FAST_PARAMS];
  uint32_t hash[FAST_PARAMS];
  uint32_t length[FAST_PARAMS];
  const char* text[FAST_PARAMS];
  FastVal value[FAST_PARAMS];
};

// The functions being walked, innermost last: all are kept out of the walk
// when it stops for good.
Cell* gFastFunctions[FAST_DEPTH];
size_t gFastTop = 0;

constexpr uint64_t nameWord(const char* text, size_t n) {
  uint64_t w = 0;
  for (size_t i = 0; i < n; ++i) w |= uint64_t(static_cast<unsigned char>(text[i])) << (8 * i);
  return w;
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "names compare as little-endian words");
constexpr uint64_t kArgsWord = nameWord("args", 4);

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

// The parameter names of a plain parameter list (no defaults, locals, rest
// or `args`, all distinct).
inline void bindNames(Frame& f, Cell* params) {
  uint32_t n = 0;
  for (Cell* p = params->contents.first; p != gNil; p = p->next) {
    if (n == FAST_PARAMS || p->type != T_DYNSYM) stop();
    const DynCache* c = nameCache(p);
    if (!c || !c->simple) stop();
    const uint64_t w = c->word;
    if (w == '&' || w == '/' || w == ',' || w == kArgsWord) stop();
    const uint32_t len = c->parts[0].length;
    const char* text = p->contents.str;
    if (w) {
      for (uint32_t k = 0; k < n; ++k)
        if (f.word[k] == w) stop();
    } else {
      for (uint32_t k = 0; k < n; ++k)
        if (f.hash[k] == c->parts[0].hash && f.length[k] == len && sameText(f.text[k], text, len)) stop();
    }
    f.word[n] = w;
    f.hash[n] = c->parts[0].hash;
    f.length[n] = len;
    f.text[n] = text;
    ++n;
  }
  f.count = n;
}

inline FastVal valueOf(const Cell* v) {
  if (v == gNil) return {0, T_NIL};
  if (v == gTrue) return {0, T_TRUE};
  if ((v->type == T_INT || v->type == T_INT64) && !v->index && v->proto == gNumber) return {v->contents.i, v->type};
  stop();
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

// What a name cell stands for: a parameter's value or a symbol.
struct NameHit {
  const FastVal* local;
  Symbol* symbol;
};

[[gnu::noinline]] NameHit findNameOuter(Cell* e, const DynCache* c, const Frame* f) {
  if (!c || !c->simple) stop();
  const Frame* last = f;
  if (const uint64_t w = c->word) {
    for (; f; f = f->outer) {
      last = f;
      for (uint32_t i = 0; i < f->count; ++i)
        if (f->word[i] == w) return {&f->value[i], nullptr};
      // Every call scope holds `args` after its parameters.
      if (w == kArgsWord) stop();
    }
  } else {
    const uint32_t hash = c->parts[0].hash;
    const uint32_t len = c->parts[0].length;
    for (; f; f = f->outer) {
      last = f;
      for (uint32_t i = 0; i < f->count; ++i)
        if (f->hash[i] == hash && f->length[i] == len && sameText(f->text[i], e->contents.str, len))
          return {&f->value[i], nullptr};
    }
  }
  Symbol* s = scopeSymbol(e, c, last->scope);
  if (!s || !s->value) stop();
  return {nullptr, s};
}

// A parameter of the innermost frame is found in line.
inline NameHit findName(Cell* e, const Frame* f) {
  const DynCache* c = nameCache(e);
  if (c && c->word) {
    for (uint32_t i = 0; i < f->count; ++i)
      if (f->word[i] == c->word) return {&f->value[i], nullptr};
  }
  return findNameOuter(e, c, f);
}

FastVal walk(Cell* e, const Frame* f);

inline bool truth(const FastVal& v) { return v.type != T_NIL; }

// An operand: literals and parameters read in line.
inline FastVal operand(Cell* e, const Frame* f) {
  if (e->type == T_INT && !e->index && e->proto == gNumber) return {e->contents.i, T_INT};
  if (e->type == T_DYNSYM) {
    NameHit h = findName(e, f);
    return h.local ? *h.local : valueOf(h.symbol->value);
  }
  return walk(e, f);
}

// Two integer arguments, as the built-in reads them.
inline void twoIntegers(Cell* args, const Frame* f, int64_t* a, int64_t* b) {
  if (args == gNil || args->next == gNil || args->next->next != gNil) stop();
  FastVal x = operand(args, f);
  if (x.type != T_INT && x.type != T_INT64) stop();
  FastVal y = operand(args->next, f);
  if (y.type != T_INT && y.type != T_INT64) stop();
  *a = x.i;
  *b = y.i;
}

FastVal arithmetic(uint32_t op, Cell* args, const Frame* f) {
  int64_t a, b, r;
  twoIntegers(args, f, &a, &b);
  switch (op) {
    case FOP_ADD:
      if (__builtin_add_overflow(a, b, &r)) stop();
      break;
    case FOP_SUB:
      if (__builtin_sub_overflow(a, b, &r)) stop();
      break;
    case FOP_MUL:
      if (__builtin_mul_overflow(a, b, &r)) stop();
      break;
    case FOP_DIV:
      if (b == 0 || b == -1) stop();
      r = a / b;
      break;
    default:  // FOP_MOD
      if (b == 0) stop();
      r = b == -1 ? 0 : a % b;
      break;
  }
  return {r, T_INT64};
}

FastVal comparison(uint32_t op, Cell* args, const Frame* f) {
  int64_t a, b;
  twoIntegers(args, f, &a, &b);
  bool t;
  switch (op) {
    case FOP_LT: t = a < b; break;
    case FOP_GT: t = a > b; break;
    case FOP_LE: t = a <= b; break;
    case FOP_GE: t = a >= b; break;
    case FOP_EQ: t = a == b; break;
    default: t = a != b; break;
  }
  return {0, t ? T_TRUE : T_NIL};
}

FastVal conditional(Cell* args, const Frame* f) {
  FastVal last{0, T_NIL};
  for (Cell* c = args; c != gNil;) {
    FastVal v = operand(c, f);
    Cell* e = c->next;
    if (e == gNil) return v;
    if (truth(v)) return operand(e, f);
    last = v;
    c = e->next;
  }
  return last;
}

FastVal call(Cell* fn, Cell* head, const Frame* caller) {
  if (fn->flags & CF_NO_FAST) stop();
  if (gPendingEvents.load(std::memory_order_relaxed) & EV_SAFE_POINT) stop(true);
  if (gFastTop == FAST_DEPTH || gUserCallTop >= USER_CALL_STACK_SIZE) stop();
  // The evaluator counts activations per function and refuses a call past the last.
  if ((fn->flags & CF_RUNNING_MASK) >= CF_RUNNING_MASK - (static_cast<uint32_t>(FAST_DEPTH) << 16)) stop();
  char probe;
  if (reinterpret_cast<uintptr_t>(&probe) < reinterpret_cast<uintptr_t>(gStackLimit) + 65536) stop();
  Cell* params = fn->contents.first;
  if (params->type == T_STRING) params = params->next;
  if (params->type != T_LIST) stop();
  Frame frame;
  bindNames(frame, params);
  uint32_t i = 0;
  for (Cell* a = head->next; a != gNil; a = a->next, ++i) {
    FastVal v = operand(a, caller);
    if (i < frame.count) frame.value[i] = v;  // the rest would only be in `args`
  }
  for (; i < frame.count; ++i) frame.value[i] = {0, T_NIL};
  bool dynamic = fn->scope == DYNAMIC_SCOPE;
  frame.outer = dynamic ? caller : nullptr;
  frame.scope = dynamic ? caller->scope : fn->scope;
  gFastFunctions[gFastTop++] = fn;
  gUserCalls[gUserCallTop++] = head;
  FastVal r{0, T_NIL};
  for (Cell* b = params->next; b != gNil; b = b->next) r = walk(b, &frame);
  --gUserCallTop;
  --gFastTop;
  return r;
}

FastVal walk(Cell* e, const Frame* f) {
  switch (e->type) {
    case T_INT:
    case T_INT64:
      if (e->index || e->proto != gNumber) stop();
      return {e->contents.i, e->type};
    case T_NIL:
    case T_TRUE:
      return valueOf(e);
    case T_DYNSYM: {
      NameHit h = findName(e, f);
      return h.local ? *h.local : valueOf(h.symbol->value);
    }
    case T_SYMBOL:
      return valueOf(cellSymbol(e)->value);
    case T_LIST:
      break;
    default:
      stop();
  }
  Cell* head = e->contents.first;
  if (head == gNil || ++gDepth > MAX_EVAL_DEPTH) stop();
  Cell* fn;
  if (head->type == T_SYMBOL) {
    fn = cellSymbol(head)->value;
  } else if (head->type == T_DYNSYM) {
    NameHit h = findName(head, f);
    if (h.local) stop();
    fn = h.symbol->value;
  } else {
    stop();
  }
  FastVal r;
  if (fn->type == T_PRIMITIVE) {
    uint32_t op = fn->serial;
    if (op == FOP_IF) r = conditional(head->next, f);
    else if (op >= FOP_ADD && op <= FOP_MOD) r = arithmetic(op, head->next, f);
    else if (op >= FOP_LT && op <= FOP_NE) r = comparison(op, head->next, f);
    else stop();
  } else if (fn->type == T_LAMBDA) {
    r = call(fn, head, f);
  } else {
    stop();
  }
  --gDepth;
  return r;
}

}  // namespace

void registerFastOp(PrimFn fn, FastOp op) { gFastFns[op] = fn; }

uint32_t fastOpOf(PrimFn fn) {
  for (uint32_t op = FOP_IF; op < FOP_COUNT; ++op)
    if (gFastFns[op] == fn) return op;
  return FOP_NONE;
}

Cell* runFastBody(Cell* fn, Cell* params, Cell* const* values, size_t count, Symbol* parent) {
  if (params->type != T_LIST || (gPendingEvents.load(std::memory_order_relaxed) & EV_SAFE_POINT)) return nullptr;
  // Near a limit the evaluator would reach while the walk does not (it keeps
  // no temporaries and smaller machine frames): the evaluator runs the call.
  char probe;
  if (gResultTop > RESULT_STACK_SIZE / 2 || gDepth > MAX_EVAL_DEPTH / 2 ||
      reinterpret_cast<uintptr_t>(&probe) < reinterpret_cast<uintptr_t>(gStackLimit) + FAST_STACK_RESERVE)
    return nullptr;
  const size_t depth = gDepth, userCalls = gUserCallTop;
  FastVal r{0, T_NIL};
  try {
    Frame frame;
    gFastFunctions[0] = fn;
    gFastTop = 1;
    bindNames(frame, params);
    // Arguments of other kinds: this call only goes to the evaluator.
    for (uint32_t i = 0; i < frame.count; ++i) {
      if (i >= count) {
        frame.value[i] = {0, T_NIL};
        continue;
      }
      const Cell* v = values[i];
      if (v == gNil) frame.value[i] = {0, T_NIL};
      else if (v == gTrue) frame.value[i] = {0, T_TRUE};
      else if ((v->type == T_INT || v->type == T_INT64) && !v->index && v->proto == gNumber)
        frame.value[i] = {v->contents.i, v->type};
      else {
        gFastTop = 0;
        return nullptr;
      }
    }
    frame.outer = nullptr;
    frame.scope = parent;
    for (Cell* b = params->next; b != gNil; b = b->next) r = walk(b, &frame);
  } catch (const FastStop& s) {
    gDepth = depth;
    gUserCallTop = userCalls;
    if (!s.transient)
      for (size_t i = 0; i < gFastTop; ++i) gFastFunctions[i]->flags |= CF_NO_FAST;
    gFastTop = 0;
    return nullptr;
  }
  gFastTop = 0;
  switch (r.type) {
    case T_NIL: return gNil;
    case T_TRUE: return gTrue;
    case T_INT: return newInteger(r.i);
    default: return newInteger64(r.i);
  }
}

}  // namespace orv
