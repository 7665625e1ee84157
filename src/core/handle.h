// Handle types: foreign values (native libraries and functions, bridge
// objects, containers) living in cells. Each kind declares one HandleType in
// the folder that owns it; the core asks the descriptor to release, print,
// compare, copy, call and reach members, so the core carries no branch for
// any particular kind.
//
//   static void closeThing(void* p) { thingClose(static_cast<Thing*>(p)); }
//   const HandleType kThingType = {.name = "thing", .release = closeThing};
//   Cell* v = newHandle(kThingType, thingOpen());      // the cell owns it
//   Thing* t; argHandle(args, kThingType, reinterpret_cast<void**>(&t));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/cell.h"

namespace orv {

// How a copy of a handle cell behaves.
enum class HandleCopy : uint8_t {
  Share,      // copies share the native value; released when the last cell goes
  Duplicate,  // each copy gets its own native value from `duplicate`
};

struct HandleType {
  const char* name;                 // typeof text and the default print name
  void (*release)(void* native);    // exactly once per native value; may be null
  HandleCopy copy = HandleCopy::Share;
  void* (*duplicate)(void* native) = nullptr;  // Duplicate: a fresh native value
  // Appends the printed form; null prints "#<name 0x...>".
  void (*print)(void* native, std::string& out) = nullptr;
  // Order between two values of this type (negative, zero, positive); null
  // orders by native address. Zero means equal.
  int (*compare)(void* a, void* b) = nullptr;
  // Calling the handle itself; args unevaluated as a built-in gets them.
  // Returns an owned result. Null: the handle is not callable.
  Cell* (*call)(void* native, Cell* args) = nullptr;
  // `h.name`: owned value, or null when the member is not handled here.
  Cell* (*getMember)(void* native, std::string_view name) = nullptr;
  // `(h.name args...)`: owned result, or null when not handled here.
  Cell* (*callMember)(void* native, std::string_view name, Cell* args) = nullptr;
  // `h.name = value` (value evaluated, borrowed): owned result, or null.
  Cell* (*setMember)(void* native, std::string_view name, Cell* value) = nullptr;
  // Appends source text that recreates the value when saved; null: not saved.
  void (*saveText)(void* native, std::string& out) = nullptr;
  // The kind's runtime generation: handles made under an earlier generation
  // (the runtime since unloaded) release nothing and raise on use. Null: none.
  const uint32_t* generation = nullptr;
};

// The shared record behind handle cells.
struct HandleBox {
  const HandleType* type;
  void* native;
  uint32_t refs;
  uint32_t generation;
};

inline bool isHandle(const Cell* c) { return c->type == T_HANDLE; }
inline HandleBox* handleBox(const Cell* c) { return static_cast<HandleBox*>(c->contents.ptr); }
inline const HandleType* handleType(const Cell* c) { return handleBox(c)->type; }
inline bool isHandleOf(const Cell* c, const HandleType& t) { return isHandle(c) && handleType(c) == &t; }

// A new cell owning native; when the cell cannot be made, native is released
// and the error raised.
Cell* newHandle(const HandleType& type, void* native);
// The native value; raises 69 when the handle's runtime is gone.
void* handleNative(const Cell* c);

// Argument reader: one evaluated argument that must be a handle of the given
// type (69 otherwise); returns the next argument.
Cell* argHandle(Cell* arg, const HandleType& type, void** out);

// Used by the cell code, printer and comparison.
void handleCopyInto(Cell* to, const Cell* from);
void handleRelease(Cell* c);
void handlePrint(const Cell* c, std::string& out);
int handleCompare(const Cell* a, const Cell* b);
bool handleSaveText(const Cell* c, std::string* out);
Cell* handleCall(Cell* fn, Cell* args);

// Dotted-name dispatch through the handle held by r.owner (see Resolved).
struct Resolved;
Cell* handleGetMember(const Resolved& r);
Cell* handleCallMember(const Resolved& r, Cell* args);
Cell* handleSetMember(const Resolved& r, Cell* valueExpr);

}  // namespace orv
