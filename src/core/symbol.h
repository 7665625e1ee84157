// Symbols and contexts: named slots, member sets of contexts, name
// resolution (plain, qualified and dynamic), attributes and expiry.
#pragma once
#include "platform/startup.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/cell.h"

namespace orv {

// Attribute bits of Symbol::flags.
enum : uint32_t {
  SF_KIND_MASK = 0xF,      // built-in form kind 0-3
  SF_CONFIG = 16,
  SF_SET = 32,
  SF_DEL = 64,
  SF_ENUM = 128,
  SF_SUB_SET = 256,
  SF_SUB_DEL = 512,
  SF_SUB_ENUM = 1024,
  SF_SUB_EXT = 2048,
  SF_ATTRS = 4080,         // all eight attribute bits
  SF_GLOBAL = 4096,
  SF_NATIVE = 16384,
  // Scope-context requests.
  SF_BREAK = 65536,
  SF_RETURN = 131072,
  SF_RECUR = 262144,
  SF_INDEXED_SCOPE = 0x100000,  // a call scope grown large enough to index its members
  SF_PLAIN_SCOPE = 0x200000,    // a call scope holding its parameters, then `args`, and nothing else
  SF_FREE = 0x80000000u,   // on the free list
};

constexpr size_t SYMBOL_INLINE_NAME = 16;  // at least 8: short names are compared as one word
constexpr size_t DEFAULT_SYMBOL_LIMIT = 268435456;
extern size_t gSymbolLimit;
extern size_t gSymbolsInUse;

struct Symbol {
  uint32_t flags;
  uint32_t nameLen;
  uint32_t hash;           // hash of the name
  int32_t refCount;        // scope contexts: lambdas defined in them, child scopes
  Cell* value;
  Symbol* context;         // owning context; null for GLOBAL
  Symbol* members;         // first member (contexts), null when none
  Symbol* prevMember;      // siblings in the owning context's member list
  Symbol* nextMember;
  Symbol* hashNext;        // chain of the global (context, name) index
  int64_t expiry;          // seconds since 1970, -1 never
  Symbol* prototype;
  Symbol* parentScope;     // scope contexts: enclosing scope
  Cell* owner;             // scope contexts: the function whose call made it
  uint64_t generation;     // changes whenever the record is freed or reused
  uint64_t memberBits;     // one bit per member name hash (mod 64) ever linked in
  union {
    char inlineName[SYMBOL_INLINE_NAME];  // names shorter than SYMBOL_INLINE_NAME bytes, zero-terminated
    char* heapName;                       // longer names: an owned zero-terminated copy
  };
  bool nameOnHeap() const { return nameLen >= SYMBOL_INLINE_NAME; }
  char* name() { return nameOnHeap() ? heapName : inlineName; }
  const char* name() const { return nameOnHeap() ? heapName : inlineName; }
};

extern Symbol* gGlobal;
extern Symbol* gMain;
extern Symbol* gObject;
extern Symbol* gBoolean;
extern Symbol* gNumber;
extern Symbol* gString;
extern Symbol* gArray;
extern Symbol* gFunction;
extern Symbol* gStruct;
extern Symbol* gActivex;
extern Symbol* gDotnet;

// System symbols.
extern Symbol* gSymNil;
extern Symbol* gSymTrue;
extern Symbol* gSymIdx;
extern Symbol* gSymIt;
extern Symbol* gSymCount;
extern Symbol* gSymMainArgs;
extern Symbol* gSymDollar[16];  // $0 .. $15

// Current context (set by `context`), scope and `this`: gContext, gScope and
// gThis (core/interpreter.h).

uint32_t hashName(std::string_view name);

// The symbol a symbol cell refers to; a reference to a deleted symbol reads as nil.
inline Symbol* cellSymbol(const Cell* c) {
  Symbol* s = c->contents.sym;
  return static_cast<uint32_t>(s->generation) == c->serial ? s : gSymNil;
}

// Nil, undefined or a reference to the symbol nil (a deleted symbol included).
inline bool isEmptyValue(const Cell* v) {
  return v->type == T_NIL || v->type == T_UNDEFINED || (v->type == T_SYMBOL && cellSymbol(v) == gSymNil);
}

// The root stands for MAIN too: MAIN's members are GLOBAL's.
inline Symbol* memberHome(Symbol* ctx) { return ctx == gMain ? gGlobal : ctx; }

Symbol* findSymbol(std::string_view name, Symbol* ctx);
Symbol* findSymbol(std::string_view name, uint32_t hash, Symbol* ctx);
Symbol* makeSymbol(std::string_view name, Symbol* ctx);
Symbol* makeSymbol(std::string_view name, uint32_t hash, Symbol* ctx);
// Finds or creates a member and gives it value (owned), skipping the
// placeholder `undefined` a fresh symbol would otherwise get.
Symbol* makeBoundSymbol(std::string_view name, uint32_t hash, Symbol* ctx, Cell* value);
Symbol* lookupOrCreate(std::string_view qualified, Symbol* ctx);
// Adds a member to a call scope that the caller knows lacks the name and has
// room below the indexing limit; takes ownership of value.
Symbol* addScopeMember(Symbol* scope, std::string_view name, uint32_t hash, Cell* value);
// A parameter written as one plain name (not a marker such as & / ,), with its hash.
struct NameRef {  // trivial, so arrays of it cost nothing to declare
  const char* text;
  uint32_t length;
  uint32_t hash;
  std::string_view view() const { return {text, length}; }
};
bool plainParameterName(Cell* p, NameRef* out);
Symbol* lookupInScopes(std::string_view name, uint32_t hash, Symbol* scope);
Symbol* lookupInPrototypes(std::string_view name, uint32_t hash, Symbol* object);

// A scope context for one call: anonymous, parented in GLOBAL, not listed.
Symbol* newScopeContext(Symbol* parent, Cell* owner);
// Drops one reference; frees the scope (and parents) when nothing uses it.
void releaseScope(Symbol* scope);
// Frees a scope nothing holds any more (recycling its records when it can).
void freeScope(Symbol* scope);
void retainScope(Symbol* scope);

// ---- recycled call scopes
// A released call scope whose members are plain bindings keeps its records
// for the next call of the same function: that call rebinds them in place
// instead of making and linking a scope and a symbol per parameter. Records
// get a new generation when released, so stale references still read nil;
// cached records are not counted as in use.
struct ScopeCacheSlot {
  Cell* owner;
  Symbol* top;  // chained through parentScope
  uint32_t count;
};
constexpr size_t SCOPE_CACHE_SLOTS = 64;
extern ScopeCacheSlot gScopeCache[SCOPE_CACHE_SLOTS];
inline ScopeCacheSlot& scopeSlot(const Cell* owner) {
  return gScopeCache[(reinterpret_cast<uintptr_t>(owner) >> 6) & (SCOPE_CACHE_SLOTS - 1)];
}

// Makes s the scope of a new call of owner under parent.
inline void activateScope(Symbol* s, uint32_t flags, Symbol* parent, Cell* owner) {
  s->flags = flags;
  s->value = gNil;
  s->parentScope = parent;
  s->owner = owner;
  s->refCount = 1;
  // Only call scopes (those with an owner) are counted; a class context
  // standing as a scope lives as long as its symbol.
  if (parent && parent != gGlobal && parent != DYNAMIC_SCOPE && parent->owner) ++parent->refCount;
}

// A cached scope of an earlier call of owner whose members are the given
// parameter names, then `args` (values unset), made current for a new call;
// null when none matches. *count receives the number of parameters.
inline Symbol* reuseScope(Symbol* parent, Cell* owner, Cell* params, size_t* count) {
  ScopeCacheSlot& slot = scopeSlot(owner);
  Symbol* s = slot.top;
  if (slot.owner != owner || !s) return nullptr;
  // The members were bound as plain, distinct names with their text in place:
  // equal names mean the parameter list is still plain.
  Symbol* m = s->members;
  size_t n = 0;
  for (Cell* p = params->contents.first; p != gNil; p = p->next, m = m->nextMember, ++n) {
    if (!m || p->type != T_DYNSYM || m->nameLen != p->aux.size - 1) return nullptr;
    const char* text = p->contents.str;
    for (uint32_t i = 0; i < m->nameLen; ++i)
      if (m->inlineName[i] != text[i]) return nullptr;
  }
  // The last member is `args` (compared as one 4-byte word).
  if (!m || m->nextMember || m->nameLen != 4 || memcmp(m->inlineName, "args", 4) != 0) return nullptr;
  if (m->value) ++gCellsInUse;
  slot.top = s->parentScope;
  --slot.count;
  gSymbolsInUse += n + 2;
  activateScope(s, SF_ATTRS | SF_PLAIN_SCOPE, parent, owner);
  *count = n;
  return s;
}

// Deletion: false when refused (members, no `del`, global, context lacks sub_del).
bool deleteSymbol(Symbol* s);
bool canDeleteSymbol(const Symbol* s);
bool clearContext(Symbol* ctx);
void forceDeleteSymbol(Symbol* s);   // scopes and temporaries: no checks

std::string qualifiedName(const Symbol* s, const Symbol* relativeTo = nullptr);
inline std::string_view symbolName(const Symbol* s) { return {s->name(), s->nameLen}; }
inline bool isAnonymousContext(const Symbol* s) {
  return s->nameLen > 0 && (s->name()[0] == '.' || s->name()[0] == ':');
}

// Members of ctx in ascending byte order of their names.
std::vector<Symbol*> sortedMembers(Symbol* ctx);
// Listed: enum set, the context has sub_enum, value defined (or has members).
bool isListed(const Symbol* s);

// Assignment guard; constantMode allows protected symbols except nil/true.
void checkWritableSlow(Symbol* s, bool constantMode);
inline void checkWritable(Symbol* s, bool constantMode = false) {
  // A defined, settable symbol in a context that allows setting: nothing to report.
  Symbol* ctx = s->context;
  if (s->value && s->value->type != T_UNDEFINED && (s->flags & SF_SET) && (!ctx || (ctx->flags & SF_SUB_SET))) return;
  checkWritableSlow(s, constantMode);
}
// Replaces a symbol's value (the old one deleted); takes ownership of v.
inline void setSymbolValue(Symbol* s, Cell* v) {
  Cell* old = s->value;
  v->next = gNil;
  s->value = v;
  if (old && old != v) deleteCell(old);
}

// Dynamic resolution of a dynamic-symbol cell's dotted path.
struct Resolved {
  Symbol* symbol;
  int parts;       // number of path components
  bool handle;     // the owner's value is a handle cell (core/handle.h)
  Symbol* owner;   // the object holding the last part (parts >= 2)
};
enum ResolveMode { RESOLVE_READ, RESOLVE_ASSIGN_GLOBAL, RESOLVE_ASSIGN_LOCAL };
// Every case of resolveDynamic (core/symbol.cpp).
Resolved resolveDynamicPath(Cell* dyn, ResolveMode mode);
// The member the last part of a two-part name reads through owner, as a read
// of the name finds and remembers it; null when the read would make it.
Symbol* readMember(Cell* dyn, Symbol* owner);
// The split of a dynamic symbol's text, kept in the cell's side memory.
constexpr uint64_t DYN_CACHE_MAGIC = 0x4F52564459434143ull;

struct DynPart {
  uint32_t offset;
  uint32_t length;
  uint32_t hash;
  uint32_t bracket;  // the part is an expression written in brackets
};

// What a later part of a dotted name resolved to for reading, kept while
// nothing it depends on changed: the owner record, the owner value's
// prototype, and member sets and prototype links anywhere (gLookupEpoch).
// Changes whenever a member is linked, unlinked or freed, or a prototype
// link is set: cached member lookups are then made again.
extern uint64_t gLookupEpoch;
inline void lookupsChanged() { ++gLookupEpoch; }

struct DynMember {
  Symbol* owner;
  uint64_t ownerGen;
  Symbol* protoKey;
  Symbol* member;
  uint64_t memberGen;
  uint64_t epoch;
  // Still what the part resolves to through owner with that prototype key.
  bool fits(const Symbol* o, const Symbol* key) const {
    return epoch == gLookupEpoch && owner == o && ownerGen == o->generation && protoKey == key &&
           member->generation == memberGen;
  }
};
// The entry of a part's pair that still fits, or null.
inline const DynMember* rememberedMember(const DynMember* pair, const Symbol* owner, const Symbol* key) {
  if (pair[0].fits(owner, key)) return &pair[0];
  if (pair[1].fits(owner, key)) return &pair[1];
  return nullptr;
}
// What a last part's lookup depends on besides the owner: its value's prototype.
inline Symbol* prototypeKey(const Symbol* owner) {
  const Cell* v = owner->value;
  return v && !isEmptyValue(v) ? v->proto : nullptr;
}

struct DynCache {
  uint64_t magic;
  uint32_t count;
  uint32_t isThis;
  uint32_t isRoot;      // the first part names GLOBAL or MAIN
  uint32_t simple;      // one plain part that is neither `this` nor GLOBAL/MAIN
  Symbol* global;       // the GLOBAL symbol a single plain name resolved to at top level
  uint64_t globalGen;   // its generation then: a deleted symbol no longer matches
  DynMember* members;   // two per part after the first (same block), null for one part
  uint64_t word;        // a simple name shorter than 8 bytes, zero-padded (as symbols keep it)
  DynPart parts[1];
};

inline uint64_t memberBit(uint32_t hash) { return uint64_t(1) << (hash & 63); }

inline Resolved resolveDynamic(Cell* dyn, ResolveMode mode = RESOLVE_READ) {
  // A two-part read (`this.x`, or `a.x` at top level) whose member is
  // remembered: the checks of the general path below, without its set-up.
  if (mode == RESOLVE_READ && dyn->index) {
    const DynCache* c = static_cast<const DynCache*>(dyn->index);
    if (c->magic == DYN_CACHE_MAGIC && c->count == 2 && !c->parts[0].bracket && !c->parts[1].bracket) {
      Symbol* owner = nullptr;
      if (c->isThis) owner = gThis;
      else if (gScope == gGlobal && c->global && c->global->generation == c->globalGen) owner = c->global;
      if (owner) {
        if (const DynMember* e = rememberedMember(c->members, owner, prototypeKey(owner))) {
          gLastSymbol = e->member;
          return {e->member, 2, owner->value && owner->value->type == T_HANDLE, owner};
        }
      }
    }
  }
  return resolveDynamicPath(dyn, mode);
}

// A small call scope keeps its members out of the index: lookups walk them.
inline bool linearScope(const Symbol* home) { return home->owner && !(home->flags & SF_INDEXED_SCOPE); }

// The read of a one-part plain name whose split is cached, when it needs none
// of resolveDynamic's other paths; null otherwise.
inline Symbol* resolvePlainName(Cell* dyn) {
  const DynCache* c = static_cast<const DynCache*>(dyn->index);
  if (!c || c->magic != DYN_CACHE_MAGIC || !c->simple) return nullptr;
  const uint32_t hash = c->parts[0].hash;
  const uint32_t len = c->parts[0].length;
  const char* name = dyn->contents.str;
  for (Symbol* sc = gScope; sc && sc != gGlobal; sc = sc->parentScope) {
    if (!linearScope(sc)) return nullptr;  // indexed or non-call scopes: the general path
    if (!(sc->memberBits & memberBit(hash))) continue;
    for (Symbol* m = sc->members; m; m = m->nextMember) {
      if (m->hash != hash || m->nameLen != len) continue;
      if (len < sizeof c->word) {
        uint64_t w;
        memcpy(&w, m->inlineName, sizeof w);
        if (w == c->word) return m;
        continue;
      }
      const char* text = m->nameOnHeap() ? m->heapName : m->inlineName;
      uint32_t i = 0;
      while (i < len && text[i] == name[i]) ++i;
      if (i == len) return m;
    }
  }
  if (c->global && c->global->generation == c->globalGen) return c->global;
  return nullptr;
}

// The text `sym` uses for a value; false when the value has no such text.
bool symbolTextOf(const Cell* v, std::string& out);

// Reads and evaluates an expression written in brackets inside a dotted name
// (core/runtime.cpp): the value, a reference or the top temporary.
Cell* evalBracketText(std::string_view text);

ORV_STARTUP void initSymbols();     // start-up contexts and system symbols
inline bool isSymbolAlive(const Symbol* s, uint64_t generation) { return s->generation == generation; }

}  // namespace orv
