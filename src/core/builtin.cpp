#include "core/builtin.h"

#include <algorithm>
#include <cstring>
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
// Built on first use: start-up needs no name of a function.
std::unordered_map<PrimFn, const char*>& firstNames() {
  static std::unordered_map<PrimFn, const char*> names;
  static size_t rowsSeen = 0;
  const std::vector<BuiltinRow>& rows = rowStore();
  for (; rowsSeen < rows.size(); ++rowsSeen) names.emplace(rows[rowsSeen].fn, rows[rowsSeen].name);
  return names;
}
}  // namespace

void addBuiltins(const BuiltinRow* rows, size_t count, const char* area) {
  std::vector<BuiltinRow>& store = rowStore();
  if (store.capacity() == 0) {
    store.reserve(1024);
    areaStore().reserve(1024);
  }
  store.insert(store.end(), rows, rows + count);
  areaStore().insert(areaStore().end(), count, area);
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
    uint32_t keep = (row.kind & BUILTIN_UNPROTECTED) ? (SF_SET | SF_DEL) : 0;
    s->flags = ((s->flags | SF_GLOBAL) & ~((SF_SET | SF_DEL | SF_KIND_MASK) & ~keep)) | (row.kind & SF_KIND_MASK);
  }
}

const BuiltinRow* findBuiltinRow(std::string_view name, const char** area) {
  const std::vector<BuiltinRow>& rows = rowStore();
  for (size_t i = 0; i < rows.size(); ++i)
    if (name == rows[i].name) {
      if (area) *area = areaStore()[i];
      return &rows[i];
    }
  return nullptr;
}

std::string builtinsMarkdown() {
  // Areas in install order, each table sorted by name.
  std::vector<const char*> areas;
  for (const char* a : areaStore())
    if (std::find_if(areas.begin(), areas.end(), [a](const char* b) { return std::strcmp(a, b) == 0; }) == areas.end())
      areas.push_back(a);
  // Table cells: a pipe is always escaped; plain text also escapes emphasis marks.
  auto cell = [](std::string_view text, bool code) {
    std::string out = code ? "`" : "";
    for (char c : text) {
      if (c == '|' || (!code && (c == '\\' || c == '*' || c == '_' || c == '<' || c == '`'))) out += '\\';
      out += c;
    }
    if (code) out += '`';
    return out;
  };
  std::string md =
      "# Built-in functions\n\n"
      "Generated from the built-in table (usage and summary of every row); `(help 'name)` prints the same.\n"
      "A test fails when this file is out of date: regenerate it with\n"
      "`ORV_WRITE_DOCS=1 build/tests/orvalis_tests --gtest_filter='BuiltinDocs.*'`.\n";
  for (const char* area : areas) {
    std::vector<size_t> rows;
    for (size_t i = 0; i < rowStore().size(); ++i)
      if (std::strcmp(areaStore()[i], area) == 0) rows.push_back(i);
    std::stable_sort(rows.begin(), rows.end(),
                     [](size_t a, size_t b) { return std::strcmp(rowStore()[a].name, rowStore()[b].name) < 0; });
    md += "\n## ";
    md += area;
    md += "\n\n| Name | Usage | Summary |\n|---|---|---|\n";
    for (size_t i : rows) {
      const BuiltinRow& r = rowStore()[i];
      md += "| " + cell(r.name, true) + " | " + cell(r.usage ? r.usage : "", true) + " | " +
            cell(r.summary ? r.summary : "", false) + " |\n";
    }
  }
  return md;
}

}  // namespace orv
