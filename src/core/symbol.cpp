#include "core/symbol.h"

#include <algorithm>
#include <cstdlib>

#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"

namespace orv {

size_t gSymbolLimit = DEFAULT_SYMBOL_LIMIT;
size_t gSymbolsInUse = 0;

Symbol* gGlobal;
Symbol* gMain;
Symbol* gObject;
Symbol* gBoolean;
Symbol* gNumber;
Symbol* gString;
Symbol* gArray;
Symbol* gFunction;
Symbol* gStruct;
Symbol* gActivex;
Symbol* gDotnet;
Symbol* gSymNil;
Symbol* gSymTrue;
Symbol* gSymIdx;
Symbol* gSymIt;
Symbol* gSymCount;
Symbol* gSymMainArgs;
Symbol* gSymDollar[16];

namespace {

// ---- symbol records: blocks with a free list. Records are never returned to
// the system, so a stale reference can always be checked by generation.
constexpr size_t SYMBOLS_PER_BLOCK = 4096;
Symbol* gFreeSymbols = nullptr;
// Records of the newest block not handed out yet: taken in order, so pages
// of the block are touched only when used.
Symbol* gSymbolBump = nullptr;
Symbol* gSymbolBumpEnd = nullptr;
uint64_t gGenerationCounter = 1;

void addSymbolBlock() {
  if (gSymbolsInUse >= gSymbolLimit) raiseError(E_NOT_ENOUGH_MEMORY);
  Symbol* block = static_cast<Symbol*>(calloc(SYMBOLS_PER_BLOCK, sizeof(Symbol)));
  if (!block) memoryExhausted();
  gSymbolBump = block;
  gSymbolBumpEnd = block + SYMBOLS_PER_BLOCK;
}

Symbol* allocSymbol(std::string_view name, uint32_t hash) {
  if (gSymbolsInUse >= gSymbolLimit) raiseError(E_NOT_ENOUGH_MEMORY);
  if (!gFreeSymbols && gSymbolBump == gSymbolBumpEnd) addSymbolBlock();
  char* heapName = nullptr;
  if (name.size() >= SYMBOL_INLINE_NAME) {
    heapName = static_cast<char*>(xmalloc(name.size() + 1));
  }
  Symbol* s;
  if (gFreeSymbols) {
    s = gFreeSymbols;
    gFreeSymbols = s->nextMember;
  } else {
    s = gSymbolBump++;
  }
  ++gSymbolsInUse;
  s->flags = SF_ATTRS;
  s->nameLen = static_cast<uint32_t>(name.size());
  if (heapName) s->heapName = heapName;
  else memset(s->inlineName, 0, SYMBOL_INLINE_NAME);  // short names compare as words
  char* text = s->name();
  memcpy(text, name.data(), name.size());
  text[name.size()] = 0;
  s->hash = hash;
  s->refCount = 0;
  s->value = nullptr;
  s->context = nullptr;
  s->members = nullptr;
  s->memberBits = 0;
  s->prevMember = s->nextMember = nullptr;
  s->hashNext = nullptr;
  s->expiry = -1;
  s->prototype = gObject;
  s->parentScope = nullptr;
  s->owner = nullptr;
  s->generation = ++gGenerationCounter;
  return s;
}

void freeSymbolRecord(Symbol* s) {
  if (s->nameOnHeap()) free(s->heapName);
  s->inlineName[0] = 0;
  s->nameLen = 0;
  s->flags = SF_FREE;
  s->generation = ++gGenerationCounter;
  lookupsChanged();
  s->nextMember = gFreeSymbols;
  gFreeSymbols = s;
  --gSymbolsInUse;
}

// ---- the (context, name) hash index
Symbol** gBuckets = nullptr;
size_t gBucketMask = 0;
size_t gIndexed = 0;

inline size_t bucketOf(const Symbol* ctx, uint32_t hash) {
  uint64_t k = reinterpret_cast<uintptr_t>(ctx) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>((k >> 20) ^ hash) & gBucketMask;
}

void growIndex() {
  size_t newSize = gBuckets ? (gBucketMask + 1) * 2 : 256;
  Symbol** nb = static_cast<Symbol**>(calloc(newSize, sizeof(Symbol*)));
  if (!nb) memoryExhausted();
  Symbol** old = gBuckets;
  size_t oldSize = gBuckets ? gBucketMask + 1 : 0;
  gBuckets = nb;
  gBucketMask = newSize - 1;
  for (size_t i = 0; i < oldSize; ++i) {
    Symbol* s = old[i];
    while (s) {
      Symbol* n = s->hashNext;
      // GLOBAL is indexed under itself; every other symbol under its context.
      Symbol* home = s == gGlobal ? gGlobal : s->context;
      size_t b = bucketOf(home, s->hash);
      s->hashNext = gBuckets[b];
      gBuckets[b] = s;
      s = n;
    }
  }
  free(old);
}

void indexInsert(Symbol* home, Symbol* s) {
  if (!gBuckets || gIndexed >= gBucketMask + 1) growIndex();
  size_t b = bucketOf(home, s->hash);
  s->hashNext = gBuckets[b];
  gBuckets[b] = s;
  ++gIndexed;
}

void indexRemove(Symbol* home, Symbol* s) {
  Symbol** p = &gBuckets[bucketOf(home, s->hash)];
  while (*p) {
    if (*p == s) {
      *p = s->hashNext;
      --gIndexed;
      return;
    }
    p = &(*p)->hashNext;
  }
}

void linkMember(Symbol* home, Symbol* s) {
  lookupsChanged();
  home->memberBits |= memberBit(s->hash);
  s->prevMember = nullptr;
  s->nextMember = home->members;
  if (home->members) home->members->prevMember = s;
  home->members = s;
}

// Call scopes hold a few parameters and locals: their members stay out of the
// index and are found by walking the member list, so a call makes and drops
// its bindings without touching the index. A scope that grows past the limit
// has its members indexed from then on.
constexpr int LINEAR_SCOPE_LIMIT = 16;

// Adds a new member to home's member list and, unless home is a small call
// scope, to the index.
void addMember(Symbol* home, Symbol* s) {
  if (!linearScope(home)) {
    indexInsert(home, s);
    linkMember(home, s);
    return;
  }
  int n = 1;
  for (Symbol* m = home->members; m && n <= LINEAR_SCOPE_LIMIT; m = m->nextMember) ++n;
  if (n > LINEAR_SCOPE_LIMIT) {
    // Room first, so indexing the members cannot fail halfway.
    while (!gBuckets || gIndexed + static_cast<size_t>(n) >= gBucketMask + 1) growIndex();
    for (Symbol* m = home->members; m; m = m->nextMember) indexInsert(home, m);
    indexInsert(home, s);
    home->flags |= SF_INDEXED_SCOPE;
  }
  linkMember(home, s);
}

void unlinkMember(Symbol* home, Symbol* s) {
  lookupsChanged();
  if (s->prevMember) s->prevMember->nextMember = s->nextMember;
  else home->members = s->nextMember;
  if (s->nextMember) s->nextMember->prevMember = s->prevMember;
  s->prevMember = s->nextMember = nullptr;
}

uint64_t gScopeCounter = 0;

}  // namespace

uint64_t gLookupEpoch = 1;

uint32_t hashName(std::string_view name) {
  uint32_t h = 2166136261u;
  for (unsigned char ch : name) h = (h ^ ch) * 16777619u;
  return h;
}

namespace {
// Short names compare in line: a library call costs more than the bytes.
inline bool sameName(const Symbol* m, std::string_view name) {
  if (m->nameLen != name.size()) return false;
  if (m->nameOnHeap()) return memcmp(m->heapName, name.data(), name.size()) == 0;
  const char* text = m->inlineName;
  for (size_t i = 0; i < name.size(); ++i)
    if (text[i] != name[i]) return false;
  return true;
}
}  // namespace

Symbol* findSymbol(std::string_view name, uint32_t hash, Symbol* ctx) {
  Symbol* home = memberHome(ctx);
  if (linearScope(home)) {
    for (Symbol* s = home->members; s; s = s->nextMember)
      if (s->hash == hash && sameName(s, name)) return s;
    return nullptr;
  }
  if (!gBuckets) return nullptr;
  for (Symbol* s = gBuckets[bucketOf(home, hash)]; s; s = s->hashNext) {
    if (s->hash == hash && (s->context == home || (s == gGlobal && home == gGlobal)) && sameName(s, name)) return s;
  }
  return home == gGlobal ? takePendingBuiltin(name, hash) : nullptr;
}

Symbol* findSymbol(std::string_view name, Symbol* ctx) { return findSymbol(name, hashName(name), ctx); }

Symbol* makeSymbol(std::string_view name, uint32_t hash, Symbol* ctx) {
  Symbol* home = memberHome(ctx);
  if (Symbol* s = findSymbol(name, hash, home)) return s;
  Symbol* s = allocSymbol(name, hash);
  s->context = home;
  try {
    s->value = newUndefined();
  } catch (...) {
    freeSymbolRecord(s);
    throw;
  }
  addMember(home, s);
  return s;
}

Symbol* makeSymbol(std::string_view name, Symbol* ctx) { return makeSymbol(name, hashName(name), ctx); }

namespace {
// A new record of context home holding value (owned; deleted if the record
// cannot be made). Not yet linked into home.
Symbol* allocHolding(std::string_view name, uint32_t hash, Symbol* home, Cell* value) {
  Symbol* s;
  try {
    s = allocSymbol(name, hash);
  } catch (...) {
    deleteCell(value);
    throw;
  }
  s->context = home;
  value->next = gNil;
  s->value = value;
  return s;
}
}  // namespace

Symbol* makeBoundSymbol(std::string_view name, uint32_t hash, Symbol* ctx, Cell* value) {
  Symbol* home = memberHome(ctx);
  if (Symbol* s = findSymbol(name, hash, home)) {
    setSymbolValue(s, value);
    return s;
  }
  Symbol* s = allocHolding(name, hash, home, value);
  try {
    addMember(home, s);
  } catch (...) {
    s->value = nullptr;
    freeSymbolRecord(s);
    deleteCell(value);
    throw;
  }
  return s;
}

Symbol* addScopeMember(Symbol* scope, std::string_view name, uint32_t hash, Cell* value) {
  Symbol* s = allocHolding(name, hash, scope, value);
  linkMember(scope, s);
  return s;
}

Symbol* lookupOrCreate(std::string_view q, Symbol* ctx) {
  if (!q.empty() && (q[0] == '.' || q[0] == ':')) return makeSymbol(q, ctx);
  Symbol* cur = ctx;
  Symbol* result = nullptr;
  size_t i = 0;
  while (i < q.size()) {
    size_t j = i;
    while (j < q.size() && q[j] != '.' && q[j] != ':') ++j;
    std::string_view part = q.substr(i, j - i);
    i = j + 1;
    if (part.empty()) continue;
    if (part == "GLOBAL" || part == "MAIN") {
      cur = gGlobal;
      result = gGlobal;
      continue;
    }
    result = makeSymbol(part, cur);
    cur = result;
  }
  return result ? result : makeSymbol(q, ctx);
}

Symbol* lookupInScopes(std::string_view name, uint32_t hash, Symbol* scope) {
  for (Symbol* s = scope; s && s != gGlobal; s = s->parentScope) {
    if (Symbol* m = findSymbol(name, hash, s)) return m;
  }
  return findSymbol(name, hash, gGlobal);
}

Symbol* lookupInPrototypes(std::string_view name, uint32_t hash, Symbol* object) {
  static const uint32_t protoHash = hashName("prototype");
  // Prototype links never form a cycle; the step bound is a second guard.
  int steps = 0;
  for (Symbol* o = object; o && steps < 10000; o = o->prototype, ++steps) {
    if (Symbol* p = findSymbol("prototype", protoHash, o)) {
      if (Symbol* m = findSymbol(name, hash, p)) return m;
    }
  }
  return nullptr;
}

// ---- scopes

Symbol* newScopeContext(Symbol* parent, Cell* owner) {
  // "..." and the decimal counter, written from the right.
  char buf[24];
  char* p = buf + sizeof buf;
  uint64_t n = ++gScopeCounter;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  *--p = '.';
  *--p = '.';
  *--p = '.';
  Symbol* s = allocSymbol(std::string_view(p, static_cast<size_t>(buf + sizeof buf - p)), 0);
  s->context = gGlobal;
  activateScope(s, SF_ATTRS, parent, owner);
  return s;
}

void retainScope(Symbol* scope) {
  if (scope->owner) ++scope->refCount;
}

ScopeCacheSlot gScopeCache[SCOPE_CACHE_SLOTS];

namespace {
// Members whose value is a lambda/macro capturing this scope keep it alive only
// through themselves: such a scope is released with its last outside reference.
int selfReferences(Symbol* scope) {
  int n = 0;
  for (Symbol* m = scope->members; m; m = m->nextMember) {
    Cell* v = m->value;
    if (v && (v->type == T_LAMBDA || v->type == T_MACRO) && v->scope == scope) ++n;
  }
  return n;
}

constexpr uint32_t SCOPE_CACHE_DEPTH = 8;
constexpr size_t SCOPE_CACHE_MEMBERS = 16;

void freeScopeRecords(Symbol* scope) {
  while (Symbol* m = scope->members) {
    scope->members = m->nextMember;
    if (Cell* kept = m->value) {  // the empty `args` list
      m->value = nullptr;
      ++gCellsInUse;
      deleteCell(kept);
    }
    ++gSymbolsInUse;
    freeSymbolRecord(m);
  }
  ++gSymbolsInUse;
  freeSymbolRecord(scope);
}

void flushScopeSlot(ScopeCacheSlot& slot) {
  while (Symbol* s = slot.top) {
    slot.top = s->parentScope;
    freeScopeRecords(s);
  }
  slot.count = 0;
  slot.owner = nullptr;
}

// Drops the values of a releasing scope and caches its records; false when
// the scope does not qualify (values already dropped stay unset).
bool recycleScope(Symbol* scope) {
  Cell* owner = scope->owner;
  // The flag first: only a scope released by its own call, whose function is alive, keeps it.
  if (!(scope->flags & SF_PLAIN_SCOPE) || owner->type != T_LAMBDA || !linearScope(scope) || scope->value != gNil ||
      scope->members == nullptr)
    return false;
  // One pass: a member that does not qualify ends it, and freeScope deletes
  // whatever values are left.
  size_t n = 0;
  for (Symbol* m = scope->members; m; m = m->nextMember) {
    if (m->members || m->nameOnHeap() || m->flags != SF_ATTRS || m->expiry != -1 ||
        m->prototype != gObject || ++n > SCOPE_CACHE_MEMBERS)
      return false;
    Cell* v = m->value;
    m->value = nullptr;
    m->generation = ++gGenerationCounter;
    if (!v) continue;
    if (!m->nextMember && v->type == T_LIST && v->contents.first == gNil && !v->index) {
      // The empty `args` list stays for the next call; not counted while cached.
      m->value = v;
      --gCellsInUse;
      continue;
    }
    deleteCell(v);
  }
  scope->generation = ++gGenerationCounter;
  ScopeCacheSlot& slot = scopeSlot(owner);
  if (slot.owner != owner) {
    flushScopeSlot(slot);
    slot.owner = owner;
  }
  gSymbolsInUse -= n + 1;
  if (slot.count >= SCOPE_CACHE_DEPTH) {
    freeScopeRecords(scope);
    return true;
  }
  scope->parentScope = slot.top;
  slot.top = scope;
  ++slot.count;
  return true;
}

}  // namespace

void freeScope(Symbol* scope) {
  Symbol* parent = scope->parentScope;
  scope->refCount = 1 << 30;  // members being deleted must not re-enter
  if (recycleScope(scope)) {
    if (parent && parent != gGlobal) releaseScope(parent);
    return;
  }
  if (linearScope(scope)) {
    // Small call scope: nothing indexes its members, so they go without unlinking one by one.
    while (Symbol* m = scope->members) {
      if (m->members) {
        forceDeleteSymbol(m);
        continue;
      }
      scope->members = m->nextMember;
      if (scope->members) scope->members->prevMember = nullptr;
      Cell* v = m->value;
      m->value = nullptr;
      if (v) deleteCell(v);
      freeSymbolRecord(m);
    }
  }
  while (Symbol* m = scope->members) forceDeleteSymbol(m);
  freeSymbolRecord(scope);
  if (parent && parent != gGlobal) releaseScope(parent);
}

void releaseScope(Symbol* scope) {
  if (!scope || scope == gGlobal || scope == DYNAMIC_SCOPE || !scope->owner) return;
  if (scope->refCount >= (1 << 30)) return;  // being freed
  --scope->refCount;
  if (scope->refCount <= 0 || scope->refCount == selfReferences(scope)) freeScope(scope);
}

// ---- deletion

bool canDeleteSymbol(const Symbol* s) {
  if (s->members || !(s->flags & SF_DEL) || (s->flags & SF_GLOBAL)) return false;
  if (s == gGlobal || s == gMain) return false;
  if (s->context && !(s->context->flags & SF_SUB_DEL)) return false;
  return true;
}

void forceDeleteSymbol(Symbol* s) {
  while (Symbol* m = s->members) forceDeleteSymbol(m);
  Symbol* home = s->context;
  if (home && (s->prevMember || s->nextMember || home->members == s)) {
    if (!linearScope(home)) indexRemove(home, s);
    unlinkMember(home, s);
  }
  Cell* v = s->value;
  s->value = nullptr;
  if (v) deleteCell(v);
  freeSymbolRecord(s);
}

bool deleteSymbol(Symbol* s) {
  if (!canDeleteSymbol(s)) return false;
  forceDeleteSymbol(s);
  return true;
}

bool clearContext(Symbol* ctx) {
  Symbol* home = memberHome(ctx);
  if (home == gGlobal) return false;
  std::vector<Symbol*> all;
  for (Symbol* m = home->members; m; m = m->nextMember) all.push_back(m);
  bool ok = true;
  for (Symbol* m : all) {
    if (m->members) {
      if (!clearContext(m) || !deleteSymbol(m)) ok = false;
    } else if (!deleteSymbol(m)) {
      ok = false;
    }
  }
  return ok;
}

// ---- names and listing

std::string qualifiedName(const Symbol* s, const Symbol* relativeTo) {
  if (s == gGlobal) return std::string(s->name(), s->nameLen);
  const Symbol* chain[64];
  int n = 0;
  chain[n++] = s;
  for (const Symbol* c = s->context; c && c != gGlobal && c != relativeTo && n < 64; c = c->context) {
    if (isAnonymousContext(c)) break;
    chain[n++] = c;
  }
  std::string out;
  while (n-- > 0) {
    out.append(chain[n]->name(), chain[n]->nameLen);
    if (n) out.push_back('.');
  }
  return out;
}

std::vector<Symbol*> sortedMembers(Symbol* ctx) {
  if (memberHome(ctx) == gGlobal) takeAllPendingBuiltins();
  std::vector<Symbol*> v;
  for (Symbol* m = memberHome(ctx)->members; m; m = m->nextMember) v.push_back(m);
  std::sort(v.begin(), v.end(), [](const Symbol* a, const Symbol* b) {
    return symbolName(a) < symbolName(b);
  });
  return v;
}

bool isListed(const Symbol* s) {
  if (!(s->flags & SF_ENUM)) return false;
  if (s->context && !(s->context->flags & SF_SUB_ENUM)) return false;
  if (s->value && s->value->type == T_UNDEFINED && !s->members) return false;
  return true;
}

// ---- assignment guard

void checkWritableSlow(Symbol* s, bool constantMode) {
  Symbol* ctx = s->context;
  if (s->value && s->value->type == T_UNDEFINED && ctx && !(ctx->flags & SF_SUB_EXT))
    raiseError(E_NOT_EXTENSIBLE, newSymbolCell(s), true);
  if ((s->flags & SF_SET) && (!ctx || (ctx->flags & SF_SUB_SET))) return;
  if (constantMode) {
    if (s == gSymNil || s == gSymTrue) raiseError(E_SYMBOL_EXPECTED, newSymbolCell(s), true);
    return;
  }
  raiseError(E_SYMBOL_PROTECTED, newSymbolCell(s), true);
}

// ---- dynamic resolution

namespace {
// Splits the text at '.', ':' and bracket pairs; empty parts are skipped.
size_t splitDynamic(const char* text, size_t len, DynPart* out, size_t cap) {
  size_t n = 0;
  size_t i = 0;
  while (i < len) {
    if (text[i] == '.' || text[i] == ':') {
      ++i;
      continue;
    }
    if (text[i] == '[') {
      size_t depth = 1, j = i + 1;
      while (j < len && depth) {
        if (text[j] == '[') ++depth;
        else if (text[j] == ']') --depth;
        if (depth) ++j;
      }
      if (n < cap) out[n] = {uint32_t(i + 1), uint32_t(j - i - 1), 0, 1};
      ++n;
      i = j + 1;
      continue;
    }
    size_t j = i;
    while (j < len && text[j] != '.' && text[j] != ':' && text[j] != '[') ++j;
    if (n < cap) out[n] = {uint32_t(i), uint32_t(j - i), hashName(std::string_view(text + i, j - i)), 0};
    ++n;
    i = j;
  }
  return n;
}

DynCache* dynCache(Cell* dyn) {
  if (dyn->index) {
    DynCache* c = static_cast<DynCache*>(dyn->index);
    if (c->magic == DYN_CACHE_MAGIC) return c;
    return nullptr;  // the side memory belongs to a sorted list
  }
  const char* text = dyn->contents.str;
  size_t len = dyn->aux.size - 1;
  size_t n = splitDynamic(text, len, nullptr, 0);
  size_t partBytes = sizeof(DynCache) + sizeof(DynPart) * (n ? n - 1 : 0);
  size_t memberBytes = n > 1 ? sizeof(DynMember) * 2 * (n - 1) : 0;
  // Parts first, then the member caches, in one block (freed as one).
  size_t aligned = (partBytes + alignof(DynMember) - 1) / alignof(DynMember) * alignof(DynMember);
  DynCache* c = static_cast<DynCache*>(xmalloc(aligned + memberBytes));
  c->magic = DYN_CACHE_MAGIC;
  c->members = nullptr;
  if (n > 1) {
    c->members = reinterpret_cast<DynMember*>(reinterpret_cast<char*>(c) + aligned);
    memset(c->members, 0, memberBytes);
  }
  c->count = static_cast<uint32_t>(splitDynamic(text, len, c->parts, n));
  c->isThis = n > 0 && !c->parts[0].bracket && c->parts[0].length == 4 && memcmp(text + c->parts[0].offset, "this", 4) == 0;
  std::string_view first = n > 0 ? std::string_view(text + c->parts[0].offset, c->parts[0].length) : std::string_view();
  c->isRoot = n > 0 && !c->parts[0].bracket && (first == "GLOBAL" || first == "MAIN");
  c->simple = n == 1 && !c->parts[0].bracket && !c->isThis && !c->isRoot && c->parts[0].offset == 0;
  c->global = nullptr;
  c->globalGen = 0;
  c->word = 0;
  if (c->simple && c->parts[0].length < sizeof c->word) memcpy(&c->word, text, c->parts[0].length);
  dyn->index = c;
  return c;
}

// Value of a bracketed part, as the text `sym` would give it.
Symbol* bracketMember(std::string_view expr, Symbol* object);
}  // namespace

bool symbolTextOf(const Cell* v, std::string& out) {
  char buf[64];
  switch (v->type) {
    case T_SYMBOL: out.assign(symbolName(v->contents.sym)); return true;
    case T_DYNSYM: case T_STRING: out.assign(v->contents.str, v->aux.size - 1); return true;
    case T_NIL: out = "nil"; return true;
    case T_TRUE: out = "true"; return true;
    case T_INT: case T_INT64: snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v->contents.i)); out = buf; return true;
    case T_FLOAT: snprintf(buf, sizeof buf, "%1.10g", v->contents.f); out = buf; return true;
    default: return false;
  }
}

namespace {
Symbol* bracketMember(std::string_view expr, Symbol* object) {
  size_t mark = gResultTop;
  Cell* v = evalBracketText(expr);
  std::string name;
  if (!symbolTextOf(v, name)) raiseError(E_NUMBER_OR_STRING_EXPECTED, copyCell(v), true);
  cleanupResults(mark);
  if (!object) {
    // A bracketed first part: a temporary object holding the value.
    Symbol* tmp = makeSymbol(".I.", gGlobal);
    setSymbolValue(tmp, newString(name));
    return tmp;
  }
  return makeSymbol(name, object);
}

}  // namespace

bool plainParameterName(Cell* p, NameRef* out) {
  if (p->type != T_DYNSYM) return false;
  DynCache* c = dynCache(p);
  if (!c || !c->simple) return false;
  uint32_t len = c->parts[0].length;
  const char* text = p->contents.str;
  if (len == 1 && (text[0] == '&' || text[0] == '/' || text[0] == ',')) return false;
  out->text = text;
  out->length = len;
  out->hash = c->parts[0].hash;
  return true;
}

namespace {
// What a read of name finds through owner: its own member, else one of the
// prototype of its value or of its own prototype chain.
Symbol* memberForRead(std::string_view name, uint32_t hash, Symbol* owner, Symbol* protoKey) {
  Symbol* m = findSymbol(name, hash, owner);
  if (!m && protoKey) m = lookupInPrototypes(name, hash, protoKey);
  if (!m) m = lookupInPrototypes(name, hash, owner);
  return m;
}

void rememberMember(DynMember* known, Symbol* owner, Symbol* protoKey, Symbol* m) {
  known[1] = known[0];
  known[0] = {owner, owner->generation, protoKey, m, m->generation, gLookupEpoch};
}
}  // namespace

Symbol* readMember(Cell* dyn, Symbol* owner) {
  DynCache* c = dynCache(dyn);
  if (!c || c->count != 2 || c->parts[1].bracket || !c->members) return nullptr;
  Symbol* key = prototypeKey(owner);
  if (const DynMember* hit = rememberedMember(c->members, owner, key)) return hit->member;
  const DynPart& p = c->parts[1];
  Symbol* m = memberForRead(std::string_view(dyn->contents.str + p.offset, p.length), p.hash, owner, key);
  if (m) rememberMember(c->members, owner, key, m);
  return m;
}

Resolved resolveDynamicPath(Cell* dyn, ResolveMode mode) {
  Resolved r{nullptr, 1, false, nullptr};
  const char* text = dyn->contents.str;
  DynPart local[16];
  DynCache* cache = dynCache(dyn);
  const DynPart* parts;
  size_t count;
  if (cache) {
    parts = cache->parts;
    count = cache->count;
  } else {
    count = splitDynamic(text, dyn->aux.size - 1, local, 16);
    if (count > 16) count = 16;
    parts = local;
  }
  if (count == 0) {
    // A name made only of separators resolves as itself.
    std::string_view whole(text, dyn->aux.size - 1);
    Symbol* s = lookupInScopes(whole, hashName(whole), gScope);
    r.symbol = s ? s : makeSymbol(whole, mode == RESOLVE_ASSIGN_LOCAL ? gScope : gGlobal);
    return r;
  }
  Symbol* cur;
  Symbol* owner = nullptr;
  const DynPart& p0 = parts[0];
  std::string_view first(text + p0.offset, p0.length);
  if (p0.bracket) {
    cur = bracketMember(first, nullptr);
  } else if (cache ? cache->isThis : first == "this") {
    cur = gThis;  // the object whose method runs (GLOBAL at top level)
  } else if (cache ? cache->isRoot : (first == "GLOBAL" || first == "MAIN")) {
    cur = gGlobal;
  } else if (cache && cache->global && cache->global->generation == cache->globalGen) {
    // A name no scope on the chain holds means the one GLOBAL symbol of that
    // name, which stays the same record until it is deleted.
    cur = nullptr;
    for (Symbol* sc = gScope; sc && sc != gGlobal && !cur; sc = sc->parentScope) cur = findSymbol(first, p0.hash, sc);
    if (!cur) cur = cache->global;
  } else {
    cur = lookupInScopes(first, p0.hash, gScope);
    if (!cur) cur = makeSymbol(first, p0.hash, mode == RESOLVE_ASSIGN_LOCAL ? gScope : gGlobal);
    if (cache && cur->context == gGlobal) {
      cache->global = cur;
      cache->globalGen = cur->generation;
    }
  }
  for (size_t i = 1; i < count; ++i) {
    owner = cur;
    const DynPart& p = parts[i];
    std::string_view name(text + p.offset, p.length);
    if (p.bracket) {
      cur = bracketMember(name, owner);
      continue;
    }
    Symbol* protoKey = i + 1 == count ? prototypeKey(owner) : nullptr;
    // Two entries per part: a method read through `this` often alternates between two objects.
    DynMember* known = mode == RESOLVE_READ && cache && cache->members ? &cache->members[2 * (i - 1)] : nullptr;
    if (known) {
      if (const DynMember* hit = rememberedMember(known, owner, protoKey)) {
        cur = hit->member;
        continue;
      }
    }
    Symbol* m = mode == RESOLVE_READ ? memberForRead(name, p.hash, owner, protoKey) : findSymbol(name, p.hash, owner);
    if (!m) m = makeSymbol(name, p.hash, owner);
    if (known) rememberMember(known, owner, protoKey, m);
    cur = m;
  }
  r.symbol = cur;
  r.parts = static_cast<int>(count);
  r.owner = owner;
  // The caller makes the owner `this` for a call through the path; a read
  // leaves `this` alone.
  r.handle = owner && owner->value && owner->value->type == T_HANDLE;
  gLastSymbol = cur;
  return r;
}

// ---- start-up

namespace {
Symbol* makeProtectedGlobal(const char* name, Cell* value) {
  Symbol* s = makeSymbol(name, gGlobal);
  setSymbolValue(s, value);
  s->flags = (s->flags | SF_GLOBAL) & ~(SF_SET | SF_DEL);
  return s;
}
}  // namespace

void initSymbols() {
  gGlobal = allocSymbol("GLOBAL", hashName("GLOBAL"));
  gGlobal->context = nullptr;
  gGlobal->prototype = nullptr;
  gGlobal->value = newUndefined();
  gGlobal->flags = (SF_ATTRS | SF_GLOBAL) & ~(SF_SET | SF_DEL);
  indexInsert(gGlobal, gGlobal);
  linkMember(gGlobal, gGlobal);
  gContext = gScope = gThis = gGlobal;
  gMain = makeSymbol("MAIN", gGlobal);
  gMain->flags = (gMain->flags | SF_GLOBAL) & ~(SF_SET | SF_DEL);

  gObject = makeProtectedGlobal("Object", newUndefined());
  gObject->prototype = nullptr;
  gBoolean = makeProtectedGlobal("Boolean", newUndefined());
  gNumber = makeProtectedGlobal("Number", newUndefined());
  gString = makeProtectedGlobal("String", newUndefined());
  gArray = makeProtectedGlobal("Array", newUndefined());
  gFunction = makeProtectedGlobal("Function", newUndefined());
  gStruct = makeSymbol("Struct", gGlobal);
  gStruct->flags |= SF_GLOBAL;
  gActivex = makeProtectedGlobal("Activex", newUndefined());
  gDotnet = makeProtectedGlobal("Dotnet", newUndefined());
  for (Symbol* s : {gBoolean, gNumber, gString, gArray, gFunction, gStruct, gActivex, gDotnet}) s->prototype = gObject;
  // Prototypes made before Object existed point nowhere; fix MAIN.
  gMain->prototype = gObject;

  for (const char* reg : {"TRIF.RESOURCES", "DOTNET.NAMESPACE", "DOTNET.TYPE", "DOTNET.STATIC", "DOTNET.CALLBACK",
                          "ACTIVEXCALLBACK", "TIMERCALLBACK", "JVM", "JVM.PACKAGE", "JVM.CLASS", "JVM.GC",
                          "JVM.CALLBACK"}) {
    Symbol* s = lookupOrCreate(reg, gGlobal);
    setSymbolValue(s, newList());
    s->flags = (s->flags | SF_GLOBAL) & ~(SF_SET | SF_DEL);
    if (Symbol* c = s->context; c && c != gGlobal) c->flags |= SF_GLOBAL;
  }

  gSymNil = makeProtectedGlobal("nil", gNil);
  gSymTrue = makeProtectedGlobal("true", gTrue);
  for (const char* w : {"*", "+", "?", "@"}) makeProtectedGlobal(w, newUndefined());
  gSymMainArgs = makeProtectedGlobal("$main-args", newList());
  gSymIdx = makeProtectedGlobal("$idx", gNil);
  gSymIt = makeProtectedGlobal("$it", gNil);
  gSymCount = makeProtectedGlobal("$count", newInteger(0));
  for (int i = 0; i < 16; ++i) {
    char name[16];
    snprintf(name, sizeof name, "$%d", i);
    gSymDollar[i] = makeSymbol(name, gGlobal);
    setSymbolValue(gSymDollar[i], gNil);
    gSymDollar[i]->flags |= SF_GLOBAL;
  }
  Symbol* os = makeSymbol("ostype", gGlobal);
  setSymbolValue(os, newString("Linux"));
  os->flags = 8080;
  makeProtectedGlobal("version", newInteger(160101));
}

}  // namespace orv
