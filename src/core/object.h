// The object model: object literals and their conversion to and from
// contexts, prototype links, accessors (_get_, _set_, _invoke_, _getObject_),
// `new`, `class` and the built-ins around them.
#pragma once

#include <string_view>

#include "core/cell.h"
#include "core/symbol.h"

namespace orv {

// Sets s's prototype link; raises E_INVALID_PARAMETER when the link would close a cycle, so
// every walk along prototype links ends.
void setPrototypeLink(Symbol* s, Symbol* proto);
bool prototypeLinkWouldCycle(Symbol* s, Symbol* proto);

// Fills target from an object literal (members, `_new_`, `_value_`,
// `_proto_`); the literal stays with the caller.
void fillObject(Symbol* target, Cell* literal);

// An object literal of ctx's listed members, nested contexts as nested
// literals; a non-null pattern filters the names of ctx's own members.
Cell* contextToLiteral(Symbol* ctx, const Cell* pattern = nullptr, int options = 0);

// Accessor lookup for operation op ("get", "set", "invoke", "getObject") on
// member (owner: the object holding it). Null when none applies.
struct Accessor {
  Cell* fn;        // the accessor function (lives in its symbol)
  Symbol* symbol;  // the symbol holding it
  bool generic;    // _op_ rather than op_member
};
bool findAccessor(Symbol* member, Symbol* owner, std::string_view op, Accessor* out);

// The `get`, `set` and `invoke` accessors of a dotted path (see Resolved):
// an owned result, or null when no accessor applies.
Cell* getAccessor(const Resolved& r);
Cell* setAccessor(const Resolved& r, Cell* valueExpr);
Cell* invokeAccessor(const Resolved& r, Cell* callExpr);

}  // namespace orv
