// The built-in table: rows of (name, function, form kind) registered next to
// their code and turned into protected global symbols at start-up.
#pragma once

#include <cstddef>
#include <vector>

#include "core/cell.h"

namespace orv {

struct BuiltinRow {
  const char* name;
  PrimFn fn;
  int kind;   // 0 ordinary; 1-3 leading elements kept on the first line when pretty printing
};

// Collects a file's rows at static-initialisation time.
struct BuiltinTable {
  BuiltinTable(const BuiltinRow* rows, size_t count);
};

#define ORV_CAT2(a, b) a##b
#define ORV_CAT(a, b) ORV_CAT2(a, b)
#define ORV_BUILTINS(rows) \
  static const ::orv::BuiltinTable ORV_CAT(orvBuiltinTable, __LINE__)(rows, sizeof(rows) / sizeof(rows[0]))

const std::vector<BuiltinRow>& builtinRows();
// The first name registered for a function (aliases report it).
const char* primitiveName(PrimFn fn);
// Creates one protected global symbol per row (start-up step).
void installBuiltins();

}  // namespace orv
