/*
 * Hands out cells from blocks of slots, taking a free list first and then a bump pointer over the
 * newest block; with ORV_CELL_MALLOC each cell is its own malloc instead. Nil and true are static
 * cells that are never freed. Deleting a cell releases what it owns (child chains, string and
 * bigint buffers, handles, side arrays, closure scopes); a cell still running is only marked
 * orphan. The same file holds the temporary-result stack, clamping number conversions, checked
 * allocation, the skip list behind sorted lists (a node's index holds its links), and raw-memory
 * built-ins that accept only addresses recorded in gRawBlocks.
 */
#include "core/cell.h"
#include "core/handle.h"

#include "core/args.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <unordered_map>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/seams.h"
#include "core/eval.h"
#include "core/fast_call.h"
#include "core/settings.h"
#include "core/symbol.h"
#include "platform/heap.h"

namespace orv {

namespace {
Cell nilCell;
Cell trueCell;

#ifndef ORV_CELL_MALLOC
// Blocks of CELLS_PER_BLOCK slots; the first slot's `next` links the blocks.
Cell* gFreeList = nullptr;
Cell* gFirstBlock = nullptr;
Cell* gLastBlock = nullptr;
#endif

// Prototype chosen by type: numbers, strings, callables and list-like values get their own, and
// every other type, such as symbols or nil, gets gObject.
Symbol* protoFor(uint32_t type) {
  switch (type) {
    case T_INT: case T_FLOAT: case T_INT64: case T_BIGINT: return gNumber;
    case T_STRING: return gString;
    case T_PRIMITIVE: case T_LAMBDA: case T_MACRO: case T_IMPORT_CDECL:
    case T_IMPORT_DLL: case T_IMPORT_FFI: return gFunction;
    case T_LIST: case T_SORTEDLIST: case T_VECTOR: return gArray;
    default: return gObject;
  }
}

#ifndef ORV_CELL_MALLOC
// Slots of the newest block not yet handed out: taken in order, so a new
// block is touched only as it is used.
Cell* gBumpNext = nullptr;
Cell* gBumpEnd = nullptr;

// The first blocks come from malloc; later ones are carved from regions the
// system may back with large pages (a program that needs many cells then
// takes one page fault per 2 MiB instead of one per 4 KiB). Blocks of a
// region are never freed: emptied ones give their pages back and wait on
// gSpareBlocks.
constexpr size_t BLOCK_BYTES = sizeof(Cell) * CELLS_PER_BLOCK;
constexpr size_t REGION_BYTES = size_t(2) << 20;
constexpr size_t MALLOC_BLOCKS = 8;
constexpr uint32_t REGION_BLOCK = 1;  // block[0].serial of a block from a region
static_assert(REGION_BYTES % BLOCK_BYTES == 0);
char* gRegionNext = nullptr;
char* gRegionEnd = nullptr;
Cell* gSpareBlocks = nullptr;

// A spare block is reused first, newest spare first. Otherwise the next block is cut from the
// current 2 MiB region; since the region divides evenly into blocks, gRegionNext lands exactly on
// gRegionEnd. Null when the platform gives no region, and addBlock then falls back to malloc.
Cell* regionBlock() {
  if (Cell* b = gSpareBlocks) {
    gSpareBlocks = b[0].next;
    return b;
  }
  if (gRegionNext == gRegionEnd) {
    char* r = static_cast<char*>(platformLargePageRegion(REGION_BYTES));
    if (!r) return nullptr;
    gRegionNext = r;
    gRegionEnd = r + REGION_BYTES;
  }
  Cell* b = reinterpret_cast<Cell*>(gRegionNext);
  gRegionNext += BLOCK_BYTES;
  return b;
}

void addBlock() {
  // The cell limit is checked only here, when a new block is needed, so cells from the free list
  // or the current block's remaining slots are handed out without this check.
  if (gCellsInUse > gCellLimit) raiseError(E_NOT_ENOUGH_MEMORY);
  // The first MALLOC_BLOCKS (8) blocks come from malloc; from the ninth on a region block is tried
  // first.
  Cell* block = gBlocksInUse >= MALLOC_BLOCKS ? regionBlock() : nullptr;
  const bool fromRegion = block != nullptr;
  if (!block) block = static_cast<Cell*>(malloc(BLOCK_BYTES));
  if (!block) memoryExhausted();
  // The origin is recorded in slot 0 so compactMemory can choose between freeing the block and
  // discarding its pages.
  block[0].serial = fromRegion ? REGION_BLOCK : 0;
  // The first cell links the blocks; the rest are handed out in order, so a
  // new block's memory is touched only as far as it is used.
  block[0].type = T_FREE;
  block[0].next = nullptr;
  // Blocks are chained in the order they are added; compactMemory never removes the first block of
  // the chain.
  if (gLastBlock) gLastBlock[0].next = block;
  else gFirstBlock = block;
  gLastBlock = block;
  gBumpNext = block + 1;
  gBumpEnd = block + CELLS_PER_BLOCK;
  ++gBlocksInUse;
}

// The free list is taken first, and it is last-in first-out, so a just-freed slot is the next one
// handed out. Bump slots are used only when the list is empty.
inline Cell* takeSlot() {
  if (gFreeList) {
    Cell* c = gFreeList;
    gFreeList = c->next;
    return c;
  }
  if (gBumpNext == gBumpEnd) addBlock();
  return gBumpNext++;
}
#endif
}  // namespace

Cell* gNil = &nilCell;
Cell* gTrue = &trueCell;
size_t gCellLimit = DEFAULT_CELL_LIMIT;
size_t gCellsInUse = 0;
size_t gBlocksInUse = 0;

namespace {
// 4 MiB is held back from start-up. memoryExhausted gives it up before raising;
// restoreMemoryReserve takes it again, but only after it was given up.
constexpr size_t MEMORY_RESERVE = size_t(4) << 20;
void* gMemoryReserve = nullptr;
}  // namespace

void memoryExhausted() {
  platformReleaseSpace(gMemoryReserve, MEMORY_RESERVE);
  gMemoryReserve = nullptr;
  raiseError(E_NOT_ENOUGH_MEMORY);
}

void restoreMemoryReserve() {
  if (!gMemoryReserve) gMemoryReserve = platformReserveSpace(MEMORY_RESERVE);
}

// Nil's and true's first, last and next all point at gNil, so any walk over their contents or
// chain ends at once. True's contents.first is true itself.
void initCells() {
  restoreMemoryReserve();
  nilCell.type = T_NIL;
  nilCell.aux.last = gNil;
  nilCell.contents.first = gNil;
  nilCell.next = gNil;
  trueCell.type = T_TRUE;
  trueCell.aux.last = gNil;
  trueCell.contents.first = gTrue;
  trueCell.next = gNil;
}

// Every field is set because a free-list slot still carries old data (freeCellRecord rewrites only
// type, flags and next). Under ORV_CELL_MALLOC the limit is checked on each cell.
Cell* newCell(uint32_t type) {
  Cell* c;
#ifdef ORV_CELL_MALLOC
  if (gCellsInUse >= gCellLimit) raiseError(E_NOT_ENOUGH_MEMORY);
  c = static_cast<Cell*>(malloc(sizeof(Cell)));
  if (!c) memoryExhausted();
#else
  c = takeSlot();
#endif
  ++gCellsInUse;
  c->type = type;
  c->flags = gSettings.lambdaShow ? 0u : static_cast<uint32_t>(CF_HIDE_BODY);
  c->aux.last = gNil;
  c->contents.first = gNil;
  c->next = gNil;
  c->index = nullptr;
  c->scope = nullptr;
  c->proto = protoFor(type);
  c->serial = 0;
  return c;
}

Cell* newCellWith(uint32_t type, Cell* first) {
  Cell* c = newCell(type);
  c->contents.first = first;
  return c;
}

Cell* newInteger(int64_t v) {
  Cell* c = newCell(T_INT);
  // Only the low 32 bits are kept, sign-extended into contents.i: 3000000000 becomes -1294967296
  // and 4294967296 becomes 0. integerCell in args.h picks newInteger64 for such values.
  c->contents.i = static_cast<int32_t>(static_cast<uint32_t>(v));
  return c;
}

// Repeats newCell's setup, minus contents.first, which the 64-bit value overwrites; the prototype
// is set to gNumber directly, matching protoFor(T_INT64).
Cell* newInteger64(int64_t v) {
#ifdef ORV_CELL_MALLOC
  Cell* c = newCell(T_INT64);
#else
  Cell* c = takeSlot();
  ++gCellsInUse;
  c->type = T_INT64;
  c->flags = gSettings.lambdaShow ? 0u : static_cast<uint32_t>(CF_HIDE_BODY);
  c->aux.last = gNil;
  c->next = gNil;
  c->index = nullptr;
  c->scope = nullptr;
  c->proto = gNumber;
  c->serial = 0;
#endif
  c->contents.i = v;
  return c;
}

Cell* newFloat(double v) {
  Cell* c = newCell(T_FLOAT);
  c->contents.f = v;
  return c;
}

Cell* newStringN(const char* bytes, size_t length) {
  // One extra byte for the terminating zero. The length is copied as given, so embedded zero bytes
  // survive, and an empty input never reaches memcpy.
  char* buf = static_cast<char*>(xmalloc(length + 1));
  if (length) memcpy(buf, bytes, length);
  buf[length] = 0;
  return newStringAdopt(buf, length);
}

Cell* newString(const char* text) { return newStringN(text, strlen(text)); }
Cell* newString(std::string_view s) { return newStringN(s.data(), s.size()); }

// Takes ownership of buffer: if the cell cannot be made, the buffer is freed before rethrowing.
// aux.size counts the terminator, so "abc" gives 4.
Cell* newStringAdopt(char* buffer, size_t length) {
  Cell* c;
  try {
    c = newCell(T_STRING);
  } catch (...) {
    free(buffer);
    throw;
  }
  c->contents.str = buffer;
  c->aux.size = length + 1;
  return c;
}

// Set once any cell naming gSymIt, or any name containing "$it", is made; nothing here clears it.
bool gItNamed = false;

Cell* newSymbolCell(Symbol* s) {
  if (s == gSymIt) gItNamed = true;
  Cell* c = newCell(T_SYMBOL);
  c->contents.sym = s;
  // The symbol's generation at the moment this cell was made.
  c->serial = static_cast<uint32_t>(s->generation);
  return c;
}

Cell* newDynamicSymbol(std::string_view name) {
  if (name.find("$it") != std::string_view::npos) gItNamed = true;
  // The name gets its own zero-terminated buffer, sized like a string's and freed by
  // releaseCellContents like one.
  char* buf = static_cast<char*>(xmalloc(name.size() + 1));
  memcpy(buf, name.data(), name.size());
  buf[name.size()] = 0;
  Cell* c;
  try {
    c = newCell(T_DYNSYM);
  } catch (...) {
    free(buf);
    throw;
  }
  c->contents.str = buf;
  c->aux.size = name.size() + 1;
  return c;
}

// A bound symbol cell only for a name already global with SF_GLOBAL; findSymbol in GLOBAL also
// makes a pending built-in's symbol, so built-in names qualify. Anything else becomes a by-name
// cell.
Cell* symbolOrName(std::string_view name) {
  Symbol* s = findSymbol(name, gGlobal);
  if (s && (s->flags & SF_GLOBAL)) return newSymbolCell(s);
  return newDynamicSymbol(name);
}

Cell* newList(uint32_t type) { return newCell(type); }

Cell* newIntegerList(size_t count, const int64_t* values) {
  Cell* list = newList();
  for (size_t i = 0; i < count; ++i) appendCell(list, newInteger(values[i]));
  return list;
}

Cell* newSortedList() {
  // The header's side array has SKIP_MAX_LEVEL+1 words: word 0 is the level count, which starts at
  // the maximum, and the rest are links to gNil.
  Cell* c = newCell(T_SORTEDLIST);
  Cell** links = static_cast<Cell**>(xmalloc(sizeof(Cell*) * (SKIP_MAX_LEVEL + 1)));
  links[0] = reinterpret_cast<Cell*>(uintptr_t(SKIP_MAX_LEVEL));
  for (int i = 1; i <= SKIP_MAX_LEVEL; ++i) links[i] = gNil;
  c->index = links;
  return c;
}

Cell* newPrimitive(PrimFn fn, const char* name) {
  Cell* c = newCell(T_PRIMITIVE);
  c->contents.fn = fn;
  c->aux.name = name;
  // For primitives, serial holds the fast-call operation of fn.
  c->serial = fastOpOf(fn);
  return c;
}

// Only nil, undefined and the symbol nil are false here; 0 and an empty string are true.
// isTrueControlSlow also treats an empty list, vector or object as false.
bool isTrue(const Cell* c) {
  if (c->type == T_NIL || c->type == T_UNDEFINED) return false;
  if (c->type == T_SYMBOL && cellSymbol(c) == gSymNil) return false;
  return true;
}

bool isTrueControlSlow(const Cell* c) {
  if (!isTrue(c)) return false;
  if ((c->type == T_LIST || c->type == T_VECTOR || c->type == T_OBJECT) && c->contents.first == gNil)
    return false;
  return true;
}

// ---- list building

void appendCell(Cell* list, Cell* c) {
  // aux.last caches the tail so appends do not walk the list. If the cache is gNil but elements
  // exist, the list is walked once and the cache then set. c becomes the tail as it is, without
  // following its next.
  Cell* last = list->aux.last;
  if (last == gNil) {
    if (list->contents.first == gNil) {
      list->contents.first = c;
    } else {
      last = list->contents.first;
      while (last->next != gNil) last = last->next;
      last->next = c;
    }
  } else {
    last->next = c;
  }
  list->aux.last = c;
}

// Builds ("name" value) by linking key to value directly and caching value as the pair's tail;
// value's own next is left untouched.
void appendPair(Cell* list, const char* name, Cell* value) {
  Cell* pair = newList();
  appendCell(list, pair);
  Cell* key = newString(name);
  pair->contents.first = key;
  key->next = value;
  pair->aux.last = value;
}

size_t listLength(const Cell* first) {
  size_t n = 0;
  while (first != gNil) {
    ++n;
    first = first->next;
  }
  return n;
}

// A negative index counts from the end: with 3 elements, -1 gives 2 and -4 raises. An index past
// the end is returned unchanged for the caller to judge.
int64_t normalizeIndex(int64_t i, const Cell* first) {
  if (i < 0) {
    i += static_cast<int64_t>(listLength(first));
    if (i < 0) raiseError(E_INVALID_LIST_INDEX);
  }
  return i;
}

// ---- copy and delete

void releaseCellContents(Cell* c) {
  // ENVELOPE types own their child chain. The side array is freed for any type that has one, such
  // as a sorted-list header, a skip node or a name cache. A closure scope is released unless it is
  // dynamic or GLOBAL, and the field is cleared before release.
  uint32_t t = c->type;
  if (t & ENVELOPE) {
    if (c->contents.first != gNil) deleteChain(c->contents.first);
  } else if (t == T_STRING || t == T_DYNSYM) {
    free(c->contents.str);
  } else if (t == T_BIGINT) {
    free(c->contents.big);
  } else if (t == T_HANDLE) {
    handleRelease(c);
  }
  if (c->index) {
    free(c->index);
    c->index = nullptr;
  }
  if ((t == T_LAMBDA || t == T_MACRO) && c->scope && c->scope != DYNAMIC_SCOPE && c->scope != gGlobal) {
    Symbol* s = c->scope;
    c->scope = nullptr;
    releaseScope(s);
  }
}

// T_FREE is what compactMemory counts when it rebuilds the free list.
static inline void freeCellRecord(Cell* c) {
  c->type = T_FREE;
  c->flags = 0;
  --gCellsInUse;
#ifdef ORV_CELL_MALLOC
  free(c);
#else
  c->next = gFreeList;
  gFreeList = c;
#endif
}

void deleteCell(Cell* c) {
  uint32_t t = c->type;
  // Plain numbers without a side array are freed at once; nil and true are not number types, so
  // the test below still protects them. A running cell only gets CF_ORPHAN and stays allocated.
  if ((t == T_INT64 || t == T_INT || t == T_FLOAT) && !c->index) {
    freeCellRecord(c);
    return;
  }
  if (c == gNil || c == gTrue) return;
  if (c->flags & CF_RUNNING_MASK) {
    c->flags |= CF_ORPHAN;
    return;
  }
  releaseCellContents(c);
  freeCellRecord(c);
}

void deleteChain(Cell* c) {
  while (c != gNil) {
    // next is read before the cell is freed, because freeing overwrites it. gTrue is skipped but
    // gNil ends the walk.
    Cell* next = c->next;
    if (c->flags & CF_RUNNING_MASK) {
      c->flags |= CF_ORPHAN;
    } else if (c != gTrue) {
      releaseCellContents(c);
      freeCellRecord(c);
    }
    c = next;
  }
}

Cell* copyChain(Cell* first, Cell** lastOut) {
  // Copies are appended to a holder list. Detaching the head below makes the holder's destruction
  // free only the empty list. For an empty chain both the head and *lastOut are gNil.
  OwnedCell holder(newList());  // frees the partial copy if allocation fails
  for (Cell* e = first; e != gNil; e = e->next) appendCell(holder.get(), copyCell(e));
  Cell* head = holder.get()->contents.first;
  if (lastOut) *lastOut = holder.get()->aux.last;
  holder.get()->contents.first = gNil;
  return head;
}

Cell* duplicateCell(Cell* c) {
  const uint32_t nt = c->type;
  // Numbers get a fresh slot and a copy of every word. next and the side array are cleared, as
  // with every copy; the running and orphan flags are dropped.
  if (nt == T_INT64 || nt == T_INT || nt == T_FLOAT) {
    // Numbers own nothing: every word but the links is copied.
#ifdef ORV_CELL_MALLOC
    Cell* n = newCell(nt);
#else
    Cell* n = takeSlot();
    ++gCellsInUse;
#endif
    n->type = nt;
    n->flags = c->flags & ~(CF_RUNNING_MASK | CF_ORPHAN);
    n->aux = c->aux;
    n->contents = c->contents;
    n->next = gNil;
    n->index = nullptr;
    n->scope = c->scope;
    n->proto = c->proto;
    n->serial = c->serial;
    return n;
  }
  Cell* n = newCell(c->type);
  n->aux = c->aux;
  n->contents = c->contents;
  n->scope = c->scope;
  n->proto = c->proto;
  n->flags = c->flags & ~(CF_RUNNING_MASK | CF_ORPHAN);
  n->serial = c->serial;
  uint32_t t = c->type;
  if (t == T_NIL || t == T_TRUE) {
    n->contents.first = gNil;
    n->aux.last = gNil;
    return n;
  }
  // The copy shares the closure's scope, so it takes its own reference, which releaseCellContents
  // later gives back.
  if ((t == T_LAMBDA || t == T_MACRO) && c->scope && c->scope != DYNAMIC_SCOPE && c->scope != gGlobal)
    retainScope(c->scope);
  // A sorted list is rebuilt by inserting copies, so each node draws new levels rather than
  // copying the source's links.
  if (t == T_SORTEDLIST) {
    n->contents.first = gNil;
    n->aux.last = gNil;
    Cell** links = static_cast<Cell**>(malloc(sizeof(Cell*) * (SKIP_MAX_LEVEL + 1)));
    if (!links) {
      deleteCell(n);
      memoryExhausted();
    }
    links[0] = reinterpret_cast<Cell*>(uintptr_t(SKIP_MAX_LEVEL));
    for (int i = 1; i <= SKIP_MAX_LEVEL; ++i) links[i] = gNil;
    n->index = links;
    OwnedCell guard(n);
    for (Cell* e = c->contents.first; e != gNil; e = e->next) {
      skipInsert(n, duplicateCell(e));
    }
    return guard.release();
  }
  if (t & ENVELOPE) {
    n->contents.first = gNil;
    n->aux.last = gNil;
    OwnedCell guard(n);
    // Each nested level recurses through duplicateCell, so the stack is checked before descending.
    checkStack();
    for (Cell* e = c->contents.first; e != gNil; e = e->next) appendCell(n, duplicateCell(e));
    return guard.release();
  }
  if (t == T_STRING || t == T_DYNSYM) {
    n->contents.str = nullptr;
    n->type = T_NIL;  // safe to delete if the buffer allocation fails
    char* buf = static_cast<char*>(malloc(c->aux.size));
    if (!buf) {
      deleteCell(n);
      memoryExhausted();
    }
    memcpy(buf, c->contents.str, c->aux.size);
    n->contents.str = buf;
    n->type = t;
    return n;
  }
  if (t == T_BIGINT) {
    // Same guard as strings: while the type is nil, deleting the copy cannot free the source's
    // words. aux.size counts 32-bit words.
    n->type = T_NIL;
    int32_t* words = static_cast<int32_t*>(malloc(c->aux.size * sizeof(int32_t)));
    if (!words) {
      deleteCell(n);
      memoryExhausted();
    }
    memcpy(words, c->contents.big, c->aux.size * sizeof(int32_t));
    n->contents.big = words;
    n->type = t;
    return n;
  }
  if (t == T_HANDLE) {
    n->type = T_NIL;
    try {
      handleCopyInto(n, c);
    } catch (...) {
      deleteCell(n);
      throw;
    }
    n->type = t;
  }
  return n;
}

// Moves nv's contents into place, so pointers to place stay valid. place keeps its own side array
// when it has one, and raises when both have one. Clearing place->index first keeps
// releaseCellContents from freeing it.
void overwriteCell(Cell* place, Cell* nv, const Cell* culprit) {
  void* links = place->index;
  if (links != nullptr && nv->index != nullptr) {
    deleteCell(nv);
    raiseError(E_ILLEGAL_PARAMETER_TYPE, const_cast<Cell*>(culprit));
  }
  place->index = nullptr;
  releaseCellContents(place);
  place->type = nv->type;
  place->flags = nv->flags;
  place->aux = nv->aux;
  place->contents = nv->contents;
  place->scope = nv->scope;
  place->proto = nv->proto;
  place->serial = nv->serial;
  place->index = links != nullptr ? links : nv->index;
  // The shell of nv owns nothing any more.
  nv->index = nullptr;
  // The emptied shell is made a number without a side array, so deleteCell frees only the record
  // and none of what it passed on.
  nv->type = T_INT;
  nv->scope = nullptr;
  deleteCell(nv);
}

void compactMemory() {
#ifndef ORV_CELL_MALLOC
  // Rebuild the free list block by block; return wholly free blocks (not the first).
  for (Cell* c = gBumpNext; c && c < gBumpEnd; ++c) c->type = T_FREE;
  gBumpNext = gBumpEnd = nullptr;
  gFreeList = nullptr;
  Cell** freeTail = &gFreeList;
  Cell* prev = nullptr;
  Cell* block = gFirstBlock;
  while (block) {
    Cell* nextBlock = block[0].next;
    size_t freeCount = 0;
    for (size_t i = 1; i < CELLS_PER_BLOCK; ++i)
      if (block[i].type == T_FREE) ++freeCount;
    // A block is wholly free when all CELLS_PER_BLOCK-1 usable slots are free (slot 0 is the
    // link). prev is null for the first block, so that block is always kept.
    if (prev && freeCount == CELLS_PER_BLOCK - 1) {
      prev[0].next = nextBlock;
      if (gLastBlock == block) gLastBlock = prev;
      if (block[0].serial == REGION_BLOCK) {
        platformDiscardPages(block, BLOCK_BYTES);
        block[0].serial = REGION_BLOCK;
        block[0].next = gSpareBlocks;
        gSpareBlocks = block;
      } else {
        free(block);
      }
      --gBlocksInUse;
    } else {
      // The kept blocks' free slots are relinked in address order.
      for (size_t i = 1; i < CELLS_PER_BLOCK; ++i) {
        if (block[i].type == T_FREE) {
          *freeTail = &block[i];
          freeTail = &block[i].next;
        }
      }
      prev = block;
    }
    block = nextBlock;
  }
  *freeTail = nullptr;
#endif
}

// ---- result stack

void initResultStack() {
  // The stack is allocated once and reused. Resetting the top forgets any entries without deleting
  // them.
  if (!gResults) {
    gResults = static_cast<Cell**>(malloc(sizeof(Cell*) * RESULT_STACK_SIZE));
    if (!gResults) raiseError(E_NOT_ENOUGH_MEMORY);
  }
  gResultTop = 0;
}

void pushResultSlow(Cell* c) {
  // The cell that found the stack full is freed before the overflow is raised, so it is not lost.
  deleteCell(c);
  raiseError(E_STACK_OVERFLOW);
}

void cleanupResultsTo(size_t mark) {
  // Deletes temporaries newest first down to mark; a mark at or above the top does nothing.
  while (gResultTop > mark) {
    deleteCell(gResults[--gResultTop]);
  }
}

// ---- number conversions

int32_t clampInt64To32(int64_t v) {
  // Values up to 4294967295 keep their low 32 bits, so 3000000000 gives -1294967296 and 4294967295
  // gives -1. Larger values give all ones (-1), and values below INT32_MIN give INT32_MIN.
  if (v > 4294967295LL) return static_cast<int32_t>(0xFFFFFFFFu);
  if (v < -2147483648LL) return INT32_MIN;
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Same ranges as the 64-bit clamp; NaN gives 0 and fractions truncate toward zero, so -2.9 gives
// -2.
int32_t clampDoubleTo32(double d) {
  if (std::isnan(d)) return 0;
  if (d > 4294967295.0) return static_cast<int32_t>(0xFFFFFFFFu);
  if (d < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(d)));
}

int64_t clampDoubleTo64(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 and above give INT64_MAX; NaN gives 0.
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

int64_t toInt64(const Cell* c) {
  switch (c->type) {
    case T_INT: case T_INT64: return c->contents.i;
    case T_FLOAT: return clampDoubleTo64(c->contents.f);
    case T_BIGINT: {
      int64_t v;
      // A bigint outside 64 bits saturates by the sign of its first word. Non-numbers give 0.
      if (!bigintCellToInt64(c, &v)) v = c->contents.big[0] < 0 ? INT64_MIN : INT64_MAX;
      return v;
    }
    default: return 0;
  }
}

int32_t toInt32(const Cell* c) {
  switch (c->type) {
    case T_INT: return static_cast<int32_t>(c->contents.i);
    case T_INT64: return clampInt64To32(c->contents.i);
    case T_FLOAT: return clampDoubleTo32(c->contents.f);
    case T_BIGINT: {
      int64_t v;
      // Unlike the other types, which clamp, a bigint outside int32 raises with a copy of itself.
      if (!bigintCellToInt64(c, &v) || v < INT32_MIN || v > INT32_MAX)
        raiseError(E_NUMBER_OUT_OF_RANGE, copyCell(const_cast<Cell*>(c)), true);
      return static_cast<int32_t>(v);
    }
    default: return 0;
  }
}

double toDouble(const Cell* c) {
  switch (c->type) {
    case T_INT: case T_INT64: return static_cast<double>(c->contents.i);
    case T_FLOAT: return c->contents.f;
    case T_BIGINT: return bigintCellToDouble(c);
    default: return 0;
  }
}

// ---- argument readers

namespace {
// The symbol a dynamic-symbol cell names, through the cached read of a plain name when it hits.
Symbol* resolveName(Cell* dyn) {
  // On a hit the cached read sets gLastSymbol here, the value argSymbol falls back on when an
  // argument's value is not a symbol.
  if (Symbol* s = resolvePlainName(dyn)) {
    gLastSymbol = s;
    return s;
  }
  return resolveDynamic(dyn).symbol;
}
}  // namespace

Cell* argSymbol(Cell* arg, Symbol** out) {
  if (arg == gNil) raiseError(E_MISSING_ARGUMENT);
  // A symbol or by-name cell written directly is taken without being evaluated. Only other
  // arguments are evaluated.
  if (arg->type == T_SYMBOL) {
    *out = cellSymbol(arg);
    return arg->next;
  }
  if (arg->type == T_DYNSYM) {
    *out = resolveName(arg);
    return arg->next;
  }
  Cell* v = evaluate(arg);
  if (v->type == T_SYMBOL) {
    *out = cellSymbol(v);
  } else if (v->type == T_DYNSYM) {
    *out = resolveName(v);
  } else if (gLastSymbol) {
    *out = gLastSymbol;
  } else {
    argError(E_SYMBOL_EXPECTED, arg);
  }
  return arg->next;
}

// ---- checked allocation

void* xmalloc(size_t n) {
  // A zero-size request asks for 1 byte, so a null result always means failure. memoryExhausted
  // raises, so callers never receive null.
  void* p = malloc(n ? n : 1);
  if (!p) memoryExhausted();
  return p;
}

void* xcalloc(size_t n, size_t size) {
  void* p = calloc(n ? n : 1, size ? size : 1);
  if (!p) memoryExhausted();
  return p;
}

void* xrealloc(void* p, size_t n) {
  // When realloc fails, p stays allocated as it was and the error is raised.
  void* q = realloc(p, n ? n : 1);
  if (!q) memoryExhausted();
  return q;
}

// ---- skip list

namespace {
// Side array of a node: word 0 the level count, words 1..n the forward links.
inline Cell** skipLinks(Cell* c) { return static_cast<Cell**>(c->index); }
inline int skipLevels(Cell* c) { return static_cast<int>(reinterpret_cast<uintptr_t>(skipLinks(c)[0])); }

// Each extra level needs another draw below 16384, so each level is reached less often than the
// one below, up to SKIP_MAX_LEVEL.
int randomSkipLevel() {
  int level = 1;
  while (level < SKIP_MAX_LEVEL && nextRandom() < 16384) ++level;
  return level;
}

// Finds, per level, the last node before the position of value; `orEqual`
// advances past equal nodes (insert after equals).
int skipFind(Cell* header, const Cell* value, bool orEqual, Cell** update) {
  // Descends from the header's current level count, recording the last node before value at each
  // level. With orEqual, equal elements are passed, so inserts keep equal values in insertion
  // order.
  Cell** hl = skipLinks(header);
  int top = skipLevels(header);
  Cell* node = header;
  for (int lvl = top; lvl >= 1; --lvl) {
    for (;;) {
      Cell* nxt = skipLinks(node)[lvl];
      if (nxt == gNil) break;
      int cmp = compareValues(nxt, value);
      if (cmp < 0 || (orEqual && cmp == 0)) node = nxt;
      else break;
    }
    update[lvl] = node;
  }
  (void)hl;
  return top;
}
}  // namespace

void skipInsert(Cell* header, Cell* element) {
  // An element's side memory holds its links: a sorted list (whose side
  // memory is its own header) cannot be one, and a name cache is dropped.
  if (element->type == T_SORTEDLIST) {
    // The element is freed before raising, so the caller loses ownership either way.
    deleteCell(element);
    raiseError(E_ILLEGAL_PARAMETER_TYPE);
  }
  if (element->type == T_DYNSYM && element->index) {
    free(element->index);
    element->index = nullptr;
  }
  int level;
  // An element still carrying links, such as one taken out by skipDelete, keeps its old level.
  if (element->index) {
    level = skipLevels(element);
  } else {
    level = randomSkipLevel();
    Cell** links = static_cast<Cell**>(malloc(sizeof(Cell*) * (level + 1)));
    if (!links) {
      deleteCell(element);
      memoryExhausted();
    }
    links[0] = reinterpret_cast<Cell*>(uintptr_t(level));
    for (int i = 1; i <= level; ++i) links[i] = gNil;
    element->index = links;
  }
  Cell* update[SKIP_MAX_LEVEL + 1];
  int top = skipFind(header, element, true, update);
  Cell** hl = skipLinks(header);
  // The header starts at the maximum level, so this raise happens only after skipDelete has
  // lowered it.
  if (level > top) {
    for (int i = top + 1; i <= level; ++i) update[i] = header;
    hl[0] = reinterpret_cast<Cell*>(uintptr_t(level));
  }
  Cell** el = skipLinks(element);
  for (int i = 1; i <= level; ++i) {
    Cell** ul = skipLinks(update[i]);
    el[i] = ul[i];
    ul[i] = element;
  }
  // Level 1 doubles as the ordinary list chain.
  element->next = el[1];
  // contents.first and aux.last are kept in step so the sorted list also walks as an ordinary
  // list.
  if (update[1] == header) header->contents.first = element;
  else update[1]->next = element;
  if (element->next == gNil) header->aux.last = element;
}

// Returns the first element equal to value, or nullptr (not gNil) when there is none.
Cell* skipSearch(Cell* header, const Cell* value) {
  Cell* update[SKIP_MAX_LEVEL + 1];
  skipFind(header, value, false, update);
  Cell* cand = skipLinks(update[1])[1];
  if (cand != gNil && compareValues(cand, value) == 0) return cand;
  return nullptr;
}

// Unlinks the first equal element and fixes the first and last cells. The header's level drops
// while its top link is empty, down to 1. The removed cell keeps its links array, which deleteCell
// frees through index.
Cell* skipDelete(Cell* header, const Cell* value) {
  Cell* update[SKIP_MAX_LEVEL + 1];
  int top = skipFind(header, value, false, update);
  Cell* cand = skipLinks(update[1])[1];
  if (cand == gNil || compareValues(cand, value) != 0) return nullptr;
  Cell** cl = skipLinks(cand);
  int clevel = skipLevels(cand);
  for (int i = 1; i <= top && i <= clevel; ++i) {
    Cell** ul = skipLinks(update[i]);
    if (ul[i] == cand) ul[i] = cl[i];
  }
  if (update[1] == header) header->contents.first = cand->next;
  else update[1]->next = cand->next;
  if (header->aux.last == cand) header->aux.last = (update[1] == header) ? gNil : update[1];
  Cell** hl = skipLinks(header);
  int hlevel = skipLevels(header);
  while (hlevel > 1 && hl[hlevel] == gNil) --hlevel;
  hl[0] = reinterpret_cast<Cell*>(uintptr_t(hlevel));
  cand->next = gNil;
  return cand;
}

// Whether the range [a, a+n) overlaps any chained block, tested block by block; always false under
// ORV_CELL_MALLOC.
bool touchesCellBlocks(uintptr_t a, size_t n) {
#ifndef ORV_CELL_MALLOC
  uintptr_t end = a + n;
  for (Cell* block = gFirstBlock; block; block = block[0].next) {
    uintptr_t lo = reinterpret_cast<uintptr_t>(block), hi = lo + sizeof(Cell) * CELLS_PER_BLOCK;
    if (a < hi && end > lo) return true;
  }
#else
  (void)a;
  (void)n;
#endif
  return false;
}

// ---- raw memory built-ins

namespace {
// The blocks malloc, calloc and realloc handed out and free has not taken
// back: free and realloc accept nothing else.
std::unordered_map<uintptr_t, size_t> gRawBlocks;
}  // namespace

// A failed allocation gives the integer 0 instead of raising. If the block cannot be recorded, it
// is freed before rethrowing.
Cell* rawBlockCell(void* p, size_t size) {
  if (!p) return newInteger64(0);
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  try {
    gRawBlocks[a] = size;
  } catch (...) {
    free(p);
    throw;
  }
  return newInteger64(static_cast<int64_t>(a));
}

// Only ranges starting at a block's exact start pass: for 16 bytes at A, (A,16) passes but (A,17)
// and (A+4,4) do not.
bool withinRawBlock(uintptr_t start, size_t n) {
  auto it = gRawBlocks.find(start);
  return it != gRawBlocks.end() && n <= it->second;
}

namespace {

size_t rawSize(Cell* args) {
  int64_t size;
  argInteger64(args, &size);
  if (size < 0) raiseError(E_INVALID_PARAMETER, copyCell(evaluate(args)), true);
  // Negative sizes raise with the value; 0 becomes 1, so each call yields a distinct recorded
  // block.
  return static_cast<size_t>(size ? size : 1);
}

// A live block of ours at addr, else E_INVALID_PARAMETER.
void checkRawBlock(uintptr_t addr) {
  if (!gRawBlocks.count(addr)) raiseError(E_INVALID_PARAMETER, newInteger64(static_cast<int64_t>(addr)), true);
}

Cell* p_malloc(Cell* args) {
  size_t size = rawSize(args);
  return rawBlockCell(malloc(size), size);
}

Cell* p_calloc(Cell* args) {
  size_t size = rawSize(args);
  return rawBlockCell(calloc(size, 1), size);
}

Cell* p_realloc(Cell* args) {
  uintptr_t addr;
  Cell* next = argAddress(args, &addr);
  size_t size = rawSize(next);
  // Address 0 behaves like malloc. Any other address must be recorded, and on success the old
  // entry is replaced by the new one.
  if (addr == 0) return rawBlockCell(malloc(size), size);
  checkRawBlock(addr);
  void* p = realloc(reinterpret_cast<void*>(addr), size);
  if (!p) return newInteger64(0);  // the old block stays valid
  gRawBlocks.erase(addr);
  return rawBlockCell(p, size);
}

Cell* p_free(Cell* args) {
  uintptr_t addr;
  argAddress(args, &addr);
  // Address 0 does nothing and gives nil; a recorded block gives true.
  if (addr == 0) return returnReference(gNil);
  checkRawBlock(addr);
  gRawBlocks.erase(addr);
  free(reinterpret_cast<void*>(addr));
  return returnReference(gTrue);
}

// Packed by ORV_ADD_BUILTINS at install time; help and builtinsMarkdown read the usage and summary
// strings.
constexpr BuiltinRow rows[] = {
    {"malloc", p_malloc, 0, "(malloc size)", "allocates memory: its address"},
    {"calloc", p_calloc, 0, "(calloc size)", "allocates zero-filled memory: its address"},
    {"realloc", p_realloc, 0, "(realloc address size)", "resizes allocated memory: the new address"},
    {"free", p_free, 0, "(free address)", "frees allocated memory: true, or nil"},
};
}  // namespace

// The area string groups these four rows under one heading in the Markdown listing.
void installCellBuiltins() { ORV_ADD_BUILTINS(rows, "Cells and memory"); }

}  // namespace orv
