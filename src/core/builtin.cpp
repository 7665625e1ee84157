#include "core/builtin.h"

#include <unordered_map>

#include "core/symbol.h"

namespace orv {

namespace {
std::vector<BuiltinRow>& rowStore() {
  static std::vector<BuiltinRow> rows;
  return rows;
}
// Built on first use: start-up needs no name of a function.
std::unordered_map<PrimFn, const char*>& firstNames() {
  static std::unordered_map<PrimFn, const char*> names;
  static size_t rowsSeen = 0;
  const std::vector<BuiltinRow>& rows = rowStore();
  for (; rowsSeen < rows.size(); ++rowsSeen) names.emplace(rows[rowsSeen].fn, rows[rowsSeen].name);
  return names;
}
}  // namespace

BuiltinTable::BuiltinTable(const BuiltinRow* rows, size_t count) {
  std::vector<BuiltinRow>& store = rowStore();
  if (store.capacity() == 0) store.reserve(1024);
  store.insert(store.end(), rows, rows + count);
}

const std::vector<BuiltinRow>& builtinRows() { return rowStore(); }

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
