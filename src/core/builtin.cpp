#include "core/builtin.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "core/settings.h"
#include "core/symbol.h"

namespace orv {

namespace {
// Each library's rows stay in its own packed table; start-up only records where.
struct RowSpan {
  const char* text;
  const uint32_t* offset;
  const int* kind;
  BuiltinFunctionAt fnAt;
  size_t count;
  const char* area;
  const char* name(size_t i) const { return text + offset[i]; }
};
std::vector<RowSpan>& spanStore() {
  static std::vector<RowSpan> spans;
  return spans;
}
// The rows in install order, gathered on first use (listings, help, tests).
std::vector<BuiltinRow>& rowStore() {
  static std::vector<BuiltinRow> rows;
  static size_t spansSeen = 0;
  const std::vector<RowSpan>& spans = spanStore();
  for (; spansSeen < spans.size(); ++spansSeen) {
    const RowSpan& span = spans[spansSeen];
    for (size_t i = 0; i < span.count; ++i) {
      const char* name = span.name(i);
      const char* usage = name + std::strlen(name) + 1;
      const char* summary = usage + std::strlen(usage) + 1;
      rows.push_back({name, span.fnAt(i), span.kind[i], usage, summary});
    }
  }
  return rows;
}
std::vector<const char*>& areaStore() {
  static std::vector<const char*> areas;
  static size_t spansSeen = 0;
  const std::vector<RowSpan>& spans = spanStore();
  for (; spansSeen < spans.size(); ++spansSeen) areas.insert(areas.end(), spans[spansSeen].count, spans[spansSeen].area);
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

void addPackedBuiltins(const char* text, const uint32_t* offset, const int* kind, BuiltinFunctionAt fnAt,
                       size_t count, const char* area) {
  if (spanStore().capacity() == 0) spanStore().reserve(64);
  spanStore().push_back({text, offset, kind, fnAt, count, area});
}

const std::vector<BuiltinRow>& builtinRows() { return rowStore(); }

const char* builtinArea(size_t index) { return index < areaStore().size() ? areaStore()[index] : nullptr; }

const char* primitiveName(PrimFn fn) {
  auto it = firstNames().find(fn);
  return it == firstNames().end() ? nullptr : it->second;
}

namespace {
// Rows not yet made into global symbols, by name: open addressing on the
// name hash, a slot holding its row as (span << 16 | row) + 1 (0 when empty,
// kTaken once made). A name becomes its symbol the first time GLOBAL is
// searched for it, or with all the others when GLOBAL's members are walked;
// the counts of symbols and cells in use include the pending ones from the start.
constexpr uint32_t kTaken = UINT32_MAX;
std::vector<uint32_t> gPendingSlots;
size_t gPendingCount = 0;
uint32_t gPrimitiveFlags = 0;

inline uint32_t slotCode(size_t span, size_t row) { return static_cast<uint32_t>((span << 16 | row) + 1); }
inline const RowSpan& slotSpan(uint32_t code) { return spanStore()[(code - 1) >> 16]; }
inline size_t slotRow(uint32_t code) { return (code - 1) & 0xFFFF; }
inline const char* slotName(uint32_t code) { return slotSpan(code).name(slotRow(code)); }

Symbol* bindRow(const RowSpan& span, size_t i, Symbol* s) {
  setSymbolValue(s, newPrimitive(span.fnAt(i), s->name()));
  s->value->flags = gPrimitiveFlags;
  s->value->proto = gFunction;
  int kind = span.kind[i];
  uint32_t keep = (kind & BUILTIN_UNPROTECTED) ? (SF_SET | SF_DEL) : 0;
  s->flags = ((s->flags | SF_GLOBAL) & ~((SF_SET | SF_DEL | SF_KIND_MASK) & ~keep)) | (kind & SF_KIND_MASK);
  return s;
}

// Makes the symbol of a pending slot; its record and cell were counted at
// start-up, so no limit refuses them now.
Symbol* takePending(size_t slot, uint32_t hash) {
  uint32_t code = gPendingSlots[slot];
  gPendingSlots[slot] = kTaken;
  --gPendingCount;
  --gSymbolsInUse;
  --gCellsInUse;
  size_t cellLimit = gCellLimit, symbolLimit = gSymbolLimit;
  gCellLimit = gSymbolLimit = SIZE_MAX;
  try {
    Symbol* s = makeSymbol(slotName(code), hash, gGlobal);
    bindRow(slotSpan(code), slotRow(code), s);
    gCellLimit = cellLimit;
    gSymbolLimit = symbolLimit;
    return s;
  } catch (...) {
    gCellLimit = cellLimit;
    gSymbolLimit = symbolLimit;
    throw;
  }
}
}  // namespace

void installBuiltins() {
  gPrimitiveFlags = gSettings.lambdaShow ? 0u : static_cast<uint32_t>(CF_HIDE_BODY);
  const std::vector<RowSpan>& spans = spanStore();
  size_t total = 0;
  for (const RowSpan& span : spans) total += span.count;
  size_t cap = 64;
  while (cap < total * 2) cap <<= 1;
  std::vector<uint32_t> slots(cap, 0);
  size_t pending = 0;
  for (size_t sp = 0; sp < spans.size(); ++sp) {
    const RowSpan& span = spans[sp];
    for (size_t i = 0; i < span.count; ++i) {
      std::string_view name = span.name(i);
      if (name.find_first_of(".:") != std::string_view::npos) {
        bindRow(span, i, lookupOrCreate(name, gGlobal));  // members of a context: made now
        continue;
      }
      size_t k = hashName(name) & (cap - 1);
      while (slots[k] && name != slotName(slots[k])) k = (k + 1) & (cap - 1);
      if (!slots[k]) ++pending;
      slots[k] = slotCode(sp, i);  // the later row of a name wins
    }
  }
  // Names start-up code has made global already take their function now.
  for (Symbol* s = gGlobal->members; s; s = s->nextMember) {
    std::string_view name = symbolName(s);
    for (size_t k = s->hash & (cap - 1); slots[k]; k = (k + 1) & (cap - 1)) {
      if (slots[k] != kTaken && name == slotName(slots[k])) {
        bindRow(slotSpan(slots[k]), slotRow(slots[k]), s);
        slots[k] = kTaken;
        --pending;
        break;
      }
    }
  }
  gPendingSlots = std::move(slots);
  gPendingCount = pending;
  gSymbolsInUse += pending;
  gCellsInUse += pending;
}

namespace {
struct LazyGlobal {
  const char* name;
  void (*make)(Symbol* s);
  bool made;
};
std::vector<LazyGlobal> gLazyGlobals;

// Made now; counted as in use since it was added, like a pending row.
Symbol* makeLazyGlobal(LazyGlobal& g) {
  g.made = true;
  --gSymbolsInUse;
  --gCellsInUse;
  Symbol* s = makeSymbol(g.name, gGlobal);
  g.make(s);
  return s;
}

Symbol* takeLazyGlobal(std::string_view name) {
  for (LazyGlobal& g : gLazyGlobals)
    if (!g.made && name == g.name) return makeLazyGlobal(g);
  return nullptr;
}
}  // namespace

void addLazyGlobal(const char* name, void (*make)(Symbol* s)) {
  gLazyGlobals.push_back({name, make, false});
  ++gSymbolsInUse;
  ++gCellsInUse;
}

Symbol* takePendingBuiltin(std::string_view name, uint32_t hash) {
  if (!gLazyGlobals.empty())
    if (Symbol* s = takeLazyGlobal(name)) return s;
  if (!gPendingCount) return nullptr;
  const size_t mask = gPendingSlots.size() - 1;
  for (size_t k = hash & mask; gPendingSlots[k]; k = (k + 1) & mask) {
    uint32_t code = gPendingSlots[k];
    if (code != kTaken && name == slotName(code)) return takePending(k, hash);
  }
  return nullptr;
}

void takeAllPendingBuiltins() {
  for (LazyGlobal& g : gLazyGlobals)
    if (!g.made) makeLazyGlobal(g);
  for (size_t k = 0; k < gPendingSlots.size() && gPendingCount; ++k) {
    uint32_t code = gPendingSlots[k];
    if (code && code != kTaken) takePending(k, hashName(slotName(code)));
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
