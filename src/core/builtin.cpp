#include "core/builtin.h"

#include <unordered_map>

#include "core/symbol.h"

namespace orv {

namespace {
std::vector<BuiltinRow>& rowStore() {
  static std::vector<BuiltinRow> rows;
  return rows;
}
std::vector<const char*>& areaStore() {
  static std::vector<const char*> areas;
  return areas;
}
std::unordered_map<PrimFn, const char*>& firstNames() {
  static std::unordered_map<PrimFn, const char*> names;
  return names;
}
}  // namespace

void addBuiltins(const BuiltinRow* rows, size_t count, const char* area) {
  for (size_t i = 0; i < count; ++i) {
    rowStore().push_back(rows[i]);
    areaStore().push_back(area);
    firstNames().emplace(rows[i].fn, rows[i].name);
  }
}

const std::vector<BuiltinRow>& builtinRows() { return rowStore(); }

const char* builtinArea(size_t index) { return index < areaStore().size() ? areaStore()[index] : nullptr; }

const char* primitiveName(PrimFn fn) {
  auto it = firstNames().find(fn);
  return it == firstNames().end() ? nullptr : it->second;
}

void installBuiltins() {
  for (const BuiltinRow& row : rowStore()) {
    Symbol* s = lookupOrCreate(row.name, gGlobal);
    setSymbolValue(s, newPrimitive(row.fn, s->name()));
    s->value->proto = gFunction;
    s->flags = ((s->flags | SF_GLOBAL) & ~(SF_SET | SF_DEL | SF_KIND_MASK)) | (row.kind & SF_KIND_MASK);
  }
}

}  // namespace orv
