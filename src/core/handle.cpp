// Handle cells: one shared HandleBox per native value, released exactly once.
#include "core/handle.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/eval.h"
#include "core/symbol.h"

namespace orv {

namespace {

// A type with no generation counter is always current; otherwise the box is current only while the
// generation stamped at creation still equals the type's counter, so any box made before the
// counter moved reports stale.
bool isCurrent(const HandleBox* b) { return !b->type->generation || *b->type->generation == b->generation; }

// Each new box starts with one reference. If the allocation fails, the native value is released
// before the error is raised, so the caller never ends up holding an unowned native value.
HandleBox* newBox(const HandleType& type, void* native) {
  auto* b = static_cast<HandleBox*>(malloc(sizeof(HandleBox)));
  if (!b) {
    if (type.release) type.release(native);
    memoryExhausted();
  }
  b->type = &type;
  b->native = native;
  b->refs = 1;
  b->generation = type.generation ? *type.generation : 0;
  return b;
}

void dropBox(HandleBox* b) {
  // Only the drop of the last reference goes on to free the box; a stale box frees its memory but
  // never calls release.
  if (--b->refs) return;
  // Take the box out of reach first: a release that raises leaves nothing behind.
  const HandleType* t = b->type;
  void* native = b->native;
  bool current = isCurrent(b);
  free(b);
  if (current && t->release) t->release(native);
}

// Keeps a box alive while its type runs: the callee may delete the cell
// that holds the handle.
struct BoxHold {
  HandleBox* b;
  explicit BoxHold(HandleBox* box) : b(box) { ++b->refs; }
  ~BoxHold() { dropBox(b); }
  BoxHold(const BoxHold&) = delete;
  BoxHold& operator=(const BoxHold&) = delete;
};

// The handle held by the object a dotted path goes through.
HandleBox* ownerHandle(const Resolved& r) {
  // A null result lets the dotted-path callers fall back to other lookup when the owner has no
  // value or holds no handle; a stale handle raises instead.
  Cell* v = r.owner ? r.owner->value : nullptr;
  if (!v || !isHandle(v)) return nullptr;
  HandleBox* b = handleBox(v);
  if (!isCurrent(b)) raiseError(E_ILLEGAL_PARAMETER_TYPE, duplicateCell(v), true);
  return b;
}

}  // namespace

Cell* newHandle(const HandleType& type, void* native) {
  HandleBox* b = newBox(type, native);
  Cell* c;
  try {
    c = newCell(T_HANDLE);
  } catch (...) {
    dropBox(b);
    throw;
  }
  c->contents.ptr = b;
  return c;
}

void* handleNative(const Cell* c) {
  HandleBox* b = handleBox(c);
  if (!isCurrent(b)) raiseError(E_ILLEGAL_PARAMETER_TYPE, duplicateCell(const_cast<Cell*>(c)), true);
  return b->native;
}

Cell* argHandle(Cell* arg, const HandleType& type, void** out) {
  if (arg == gNil) raiseError(E_MISSING_ARGUMENT);
  Cell* v = evaluate(arg);
  if (!isHandleOf(v, type)) argError(E_ILLEGAL_PARAMETER_TYPE, arg);
  *out = handleNative(v);
  return arg->next;
}

void handleCopyInto(Cell* to, const Cell* from) {
  HandleBox* b = handleBox(from);
  // Only a current Duplicate box with a duplicate function gets a fresh box with one reference.
  // Every other case, including a stale Duplicate box, counts one more reference on the shared
  // box.
  if (b->type->copy == HandleCopy::Duplicate && b->type->duplicate && isCurrent(b)) {
    to->contents.ptr = newBox(*b->type, b->type->duplicate(b->native));
    return;
  }
  ++b->refs;
}

void handleRelease(Cell* c) {
  HandleBox* b = handleBox(c);
  // The pointer is cleared before the drop, so a release that raises leaves the cell without a
  // pointer to freed memory.
  c->contents.ptr = nullptr;
  if (b) dropBox(b);
}

void handlePrint(const Cell* c, std::string& out) {
  HandleBox* b = handleBox(c);
  if (b->type->print && isCurrent(b)) {
    b->type->print(b->native, out);
    return;
  }
  char buf[32];
  // The buffer fits " 0x", up to 16 hex digits and ">" (21 bytes with the terminator).
  snprintf(buf, sizeof buf, " 0x%" PRIxPTR ">", reinterpret_cast<uintptr_t>(b->native));
  out += "#<";
  out += b->type->name;
  out += buf;
}

int handleCompare(const Cell* a, const Cell* b) {
  HandleBox* x = handleBox(a);
  HandleBox* y = handleBox(b);
  // Different kinds order by name, then by descriptor address when two kinds share a name, so the
  // order stays total.
  if (x->type != y->type) {
    int r = strcmp(x->type->name, y->type->name);
    if (r) return r < 0 ? -1 : 1;
    return x->type < y->type ? -1 : 1;
  }
  if (x == y) return 0;
  if (x->type->compare && isCurrent(x) && isCurrent(y)) {
    int r = x->type->compare(x->native, y->native);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  // Without a usable compare, or when either side is stale, native addresses decide.
  uintptr_t p = reinterpret_cast<uintptr_t>(x->native), q = reinterpret_cast<uintptr_t>(y->native);
  return p < q ? -1 : (p > q ? 1 : 0);
}

bool handleSaveText(const Cell* c, std::string* out) {
  HandleBox* b = handleBox(c);
  if (!b->type->saveText || !isCurrent(b)) return false;
  // A null out only asks whether the value can be saved.
  if (out) b->type->saveText(b->native, *out);
  return true;
}

Cell* handleCall(Cell* fn, Cell* args) {
  HandleBox* b = handleBox(fn);
  if (!b->type->call) raiseError(E_INVALID_FUNCTION, duplicateCell(fn), true);
  // This runs before the hold is taken, so a stale handle raises without touching the count.
  void* native = handleNative(fn);
  BoxHold hold(b);
  return b->type->call(native, args);
}

Cell* handleGetMember(const Resolved& r) {
  HandleBox* b = ownerHandle(r);
  if (!b || !b->type->getMember) return nullptr;
  return b->type->getMember(b->native, symbolName(r.symbol));
}

Cell* handleCallMember(const Resolved& r, Cell* args) {
  HandleBox* b = ownerHandle(r);
  if (!b || !b->type->callMember) return nullptr;
  BoxHold hold(b);
  return b->type->callMember(b->native, symbolName(r.symbol), args);
}

Cell* handleSetMember(const Resolved& r, Cell* valueExpr) {
  HandleBox* b = ownerHandle(r);
  if (!b || !b->type->setMember) return nullptr;
  BoxHold hold(b);
  // The evaluated value is only borrowed by setMember, so its temporaries are freed after the
  // call, not before.
  size_t mark = gResultTop;
  Cell* v = evaluate(valueExpr);
  Cell* result = b->type->setMember(b->native, symbolName(r.symbol), v);
  cleanupResults(mark);
  return result;
}

}  // namespace orv
