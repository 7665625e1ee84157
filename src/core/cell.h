// Cells: the one value record, its allocator, constructors, copy/delete,
// the result stack of temporaries (argument readers: core/args.h).
#pragma once
#include "platform/startup.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/interpreter.h"

namespace orv {

struct Cell;
struct Symbol;

// A built-in receives its argument list unevaluated (the first argument cell,
// or nil) and returns a cell.
using PrimFn = Cell* (*)(Cell* args);

// Type codes: low byte the kind, higher bits shared family flags.
enum : uint32_t {
  ENVELOPE = 0x100,   // contents is an owned chain of cells
  LISTBIT = 0x200,    // list-like
  SYMBOLBIT = 0x400,  // symbol reference
  NUMBERBIT = 0x800,
  SELFEVAL = 0x1000,
  INT64BIT = 0x2000,
  BIGINTBIT = 0x4000,
  CDECLBIT = 0x10000,
  STDCALLBIT = 0x20000,
};

enum CellType : uint32_t {
  T_FREE = 0xFF,
  T_NIL = 0x1000,
  T_TRUE = 0x1001,
  T_INT = 0x1802,
  T_FLOAT = 0x1803,
  T_INT64 = 0x3802,
  T_BIGINT = 0x5802,
  T_STRING = 0x1004,
  T_SYMBOL = 0x405,
  T_DYNSYM = 0x406,
  T_PRIMITIVE = 0x1007,
  T_IMPORT_CDECL = 0x11008,
  T_IMPORT_DLL = 0x21008,
  T_IMPORT_FFI = 0x1009,
  T_QUOTE = 0x10A,
  T_LIST = 0x30B,
  T_SORTEDLIST = 0x130C,
  T_VECTOR = 0x130D,
  T_OBJECT = 0x130E,
  T_LAMBDA = 0x130F,
  T_MACRO = 0x1310,
  T_BACKQUOTE = 0x114,
  T_COMMA = 0x115,
  T_COMMAAT = 0x116,
  T_VARIANT = 0x1017,
  T_SAFEARRAY = 0x1018,
  T_HANDLE = 0x1019,  // a foreign value described by its HandleType (core/handle.h)
  T_UNDEFINED = 0x101A,
};

// Value flags (Cell::flags).
enum : uint32_t {
  CF_NEW_OBJECT = 256,
  CF_HIDE_BODY = 4096,
  // Lambda: its body needs the evaluator (core/fast_call.h).
  CF_NO_FAST = 1u << 14,
  // Lambda/macro bookkeeping, never copied: a function deleted while it runs
  // is freed when its last activation ends.
  CF_ORPHAN = 1u << 15,
  CF_RUNNING_ONE = 1u << 16,
  CF_RUNNING_MASK = 0xFFFF0000u,
};

// The dynamic-scope marker stored in a lambda's scope word.
inline Symbol* const DYNAMIC_SCOPE = reinterpret_cast<Symbol*>(~uintptr_t(0));

// Pointer-wide words where a 32-bit layout would hold pointers or halves of a
// 64-bit value: integers of every width and doubles sit whole in `contents`.
struct Cell {
  uint32_t type;
  uint32_t flags;
  union {
    Cell* last;          // list-like: last element (nil when unknown or empty)
    size_t size;         // string, dynamic symbol: byte length + 1; bigint: word count
    const char* name;    // primitive: the built-in's name (not owned)
  } aux;
  union {
    int64_t i;           // 32-bit (sign-extended) and 64-bit integers
    double f;
    char* str;           // string / dynamic symbol text (owned, zero-terminated)
    int32_t* big;        // bigint words: sign then base-1e9 digits, most significant first
    Symbol* sym;         // symbol reference
    Cell* first;         // list-like and envelopes: first element (nil when empty)
    PrimFn fn;           // primitive
    void* ptr;           // import records, OLE structures, HandleBox
  } contents;
  Cell* next;            // next element of the owning list; nil ends every list
  void* index;           // owned side memory (skip-list links, name caches)
  Symbol* scope;         // lambda/macro: defining scope, DYNAMIC_SCOPE or null
  Symbol* proto;         // prototype context for method lookup
  uint32_t serial;       // lambda/macro definition number
};

extern Cell* gNil;
extern Cell* gTrue;

// ---- limits (build-time constants; tests may lower the cell limit at run time)
constexpr size_t CELLS_PER_BLOCK = 4096;
constexpr size_t DEFAULT_CELL_LIMIT = 268435456;
constexpr size_t RESULT_STACK_SIZE = 1048576;
extern size_t gCellLimit;
extern size_t gCellsInUse;
extern size_t gBlocksInUse;

// ---- type tests
inline bool isNil(const Cell* c) { return c->type == T_NIL; }
inline bool isList(const Cell* c) { return (c->type & LISTBIT) != 0; }
inline bool isEnvelope(const Cell* c) { return (c->type & ENVELOPE) != 0; }
inline bool isNumber(const Cell* c) { return (c->type & NUMBERBIT) != 0; }
inline bool isString(const Cell* c) { return c->type == T_STRING; }
inline bool isSymbolRef(const Cell* c) { return (c->type & SYMBOLBIT) != 0; }
inline bool isFunction(const Cell* c) {
  return c->type == T_LAMBDA || c->type == T_MACRO || c->type == T_PRIMITIVE ||
         c->type == T_IMPORT_FFI || (c->type & (CDECLBIT | STDCALLBIT)) != 0;
}
inline size_t stringLength(const Cell* c) { return c->aux.size - 1; }
inline std::string_view stringView(const Cell* c) { return {c->contents.str, c->aux.size - 1}; }
// A name written with an index at its end (`xs[i]`): only such a name can index.
inline bool endsInBracket(const Cell* name) { return name->aux.size > 1 && name->contents.str[name->aux.size - 2] == ']'; }

// Plain truth: false for nil, undefined and a reference to the symbol nil.
bool isTrue(const Cell* c);
// Control truth: also false for an empty list, vector or object literal.
bool isTrueControlSlow(const Cell* c);
inline bool isTrueControl(const Cell* c) {
  if (c == gTrue) return true;
  if (c == gNil) return false;
  return isTrueControlSlow(c);
}

// ---- allocation and constructors
ORV_STARTUP void initCells();                 // makes nil/true; once per process
Cell* newCell(uint32_t type);
Cell* newCellWith(uint32_t type, Cell* first);  // envelope/list with contents
Cell* newInteger(int64_t v);      // 32-bit integer; v is truncated to 32 bits
Cell* newInteger64(int64_t v);
Cell* newFloat(double v);
Cell* newString(const char* text);
Cell* newStringN(const char* bytes, size_t length);
Cell* newString(std::string_view s);
Cell* newStringAdopt(char* buffer, size_t length);  // buffer: malloc'd, length+1 bytes, zero-terminated
Cell* newSymbolCell(Symbol* s);
// Set once any cell naming `$it` has been made: until then no expression can read it.
extern bool gItNamed;
Cell* newDynamicSymbol(std::string_view name);
Cell* symbolOrName(std::string_view name);
Cell* newList(uint32_t type = T_LIST);
Cell* newIntegerList(size_t count, const int64_t* values);
Cell* newSortedList();
Cell* newPrimitive(PrimFn fn, const char* name);

// A default-constructed undefined cell.
inline Cell* newUndefined() { return newCell(T_UNDEFINED); }

// ---- list building
void appendCell(Cell* list, Cell* c);        // constant time through aux.last
void appendPair(Cell* list, const char* name, Cell* value);
size_t listLength(const Cell* first);
int64_t normalizeIndex(int64_t i, const Cell* first);  // raises E_INVALID_LIST_INDEX when still negative

// ---- copy and delete
Cell* duplicateCell(Cell* c);       // always a fresh deep copy
// Moves the newest temporary instead of copying.
inline Cell* copyCell(Cell* c) {
  if (gResultTop > 0 && gResults[gResultTop - 1] == c && c != gNil && c != gTrue) {
    --gResultTop;
    c->next = gNil;
    return c;
  }
  return duplicateCell(c);
}
Cell* copyChain(Cell* first, Cell** lastOut);
void deleteChain(Cell* first);
void deleteCell(Cell* c);           // one value: its own `next` is ignored
void releaseCellContents(Cell* c);  // frees what c owns, leaves c itself allocated
void compactMemory();
// Moves the owned value nv into `place`, which keeps its position in its list
// (and a sorted-list element its links); raises E_ILLEGAL_PARAMETER_TYPE with culprit when both
// carry side memory.
void overwriteCell(Cell* place, Cell* nv, const Cell* culprit = nullptr);

// Holds a cell until released; deletes it when an exception unwinds past.
struct OwnedCell {
  Cell* c;
  explicit OwnedCell(Cell* cell = nullptr) : c(cell) {}
  ~OwnedCell() { if (c) deleteCell(c); }
  OwnedCell(const OwnedCell&) = delete;
  OwnedCell& operator=(const OwnedCell&) = delete;
  Cell* release() { Cell* r = c; c = nullptr; return r; }
  Cell* get() const { return c; }
};

// ---- result stack of temporaries
ORV_STARTUP void initResultStack();
void pushResultSlow(Cell* c);
inline void pushResult(Cell* c) {
  if (gResultTop >= RESULT_STACK_SIZE) { pushResultSlow(c); return; }
  gResults[gResultTop++] = c;
}
void cleanupResultsTo(size_t mark);
inline void cleanupResults(size_t mark) {
  if (gResultTop > mark) {
    // A lone nil or true (a test's result) needs no deleting.
    Cell* top = gResults[gResultTop - 1];
    if (gResultTop == mark + 1 && (top == gTrue || top == gNil)) gResultTop = mark;
    else cleanupResultsTo(mark);
  }
}
inline bool isTopTemporary(const Cell* c) { return gResultTop > 0 && gResults[gResultTop - 1] == c; }

// ---- number conversions
int32_t toInt32(const Cell* c);     // caller ensures c is a number
int64_t toInt64(const Cell* c);
double toDouble(const Cell* c);
int32_t clampInt64To32(int64_t v);
int32_t clampDoubleTo32(double d);
int64_t clampDoubleTo64(double d);

// ---- checked system allocation (raises E_NOT_ENOUGH_MEMORY on failure)
// Raises E_NOT_ENOUGH_MEMORY after giving back the emergency reserve, so that the report
// and the unwinding have memory to work with; the reserve is taken again at
// top level. Every allocation failure (also std::bad_alloc) ends here.
[[noreturn]] void memoryExhausted();
void restoreMemoryReserve();
void* xmalloc(size_t n);
void* xcalloc(size_t n, size_t size);
void* xrealloc(void* p, size_t n);

// Whether [a, a + n) touches the blocks cells are carved from (false when
// cells come one by one from the system allocator).
bool touchesCellBlocks(uintptr_t a, size_t n);

// ---- skip list (sorted lists)
constexpr int SKIP_MAX_LEVEL = 32;
void skipInsert(Cell* header, Cell* element);
Cell* skipDelete(Cell* header, const Cell* value);  // unlinked element or null
Cell* skipSearch(Cell* header, const Cell* value);

// The general value ordering (negative, zero, positive). Numbers compare by
// value, then by kind; the full ordering is refined by the arithmetic library.
int compareValues(const Cell* a, const Cell* b);

// The address of a malloc'd block handed to a script, which owns it and
// gives it back with `free`; 0 for null. The block is freed if the address
// cannot be recorded.
Cell* rawBlockCell(void* p, size_t size);
// Whether n bytes from start lie in a live block a script got from malloc,
// calloc or realloc (start being the block's own address).
bool withinRawBlock(uintptr_t start, size_t n);

}  // namespace orv
