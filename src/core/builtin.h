// The built-in table: rows of (name, function, form kind, usage, summary)
// kept next to their code; each library file hands its rows over in its
// install function, and start-up turns them into protected global symbols.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/cell.h"
#include "core/symbol.h"

namespace orv {

struct BuiltinRow {
  const char* name;
  PrimFn fn;
  int kind;             // 0 ordinary; 1-3 leading elements kept on the first line when pretty printing
  const char* usage;    // how it is called: "(find key list [function])", forms joined by " | "
  const char* summary;  // one line on what it gives or does
};

// Added to kind: the global stays assignable, so scripts may take the name.
constexpr int BUILTIN_UNPROTECTED = 0x100;

// Appends a library's rows; area names the library in listings.
void addBuiltins(const BuiltinRow* rows, size_t count, const char* area);
template <size_t N>
inline void addBuiltins(const BuiltinRow (&rows)[N], const char* area) {
  addBuiltins(rows, N, area);
}

// One per library file, called once by installLibraries in this order.
// Start-up code is marked cold: the linker keeps it together, so a start
// touches a few pages of it instead of one page per library.
[[gnu::cold]] void installCellBuiltins();
[[gnu::cold]] void installContextBuiltins();
[[gnu::cold]] void installControlBuiltins();
[[gnu::cold]] void installErrorBuiltins();
[[gnu::cold]] void installEvalBuiltins();
[[gnu::cold]] void installFormBuiltins();
[[gnu::cold]] void installLoopBuiltins();
[[gnu::cold]] void installObjectBuiltins();
[[gnu::cold]] void installReplBuiltins();
[[gnu::cold]] void installLoaderBuiltins();
[[gnu::cold]] void installArithBuiltins();
[[gnu::cold]] void installFormatBuiltins();
[[gnu::cold]] void installListSearchBuiltins();
[[gnu::cold]] void installListBuiltins();
[[gnu::cold]] void installMatchBuiltins();
[[gnu::cold]] void installMatrixBuiltins();
[[gnu::cold]] void installNumberBuiltins();
[[gnu::cold]] void installPackBuiltins();
[[gnu::cold]] void installRegexBuiltins();
[[gnu::cold]] void installStringBuiltins();
[[gnu::cold]] void installXmlBuiltins();
[[gnu::cold]] void installResourceBuiltins();
void installBase64Builtins();
[[gnu::cold]] void installHttpClientBuiltins();
[[gnu::cold]] void installNetErrorBuiltins();
[[gnu::cold]] void installNetEvalBuiltins();
[[gnu::cold]] void installSocketBuiltins();
[[gnu::cold]] void installPrintBuiltins();
[[gnu::cold]] void installDateBuiltins();
[[gnu::cold]] void installDirectoryBuiltins();
[[gnu::cold]] void installEncodingBuiltins();
[[gnu::cold]] void installFileBuiltins();
[[gnu::cold]] void installIpcBuiltins();
[[gnu::cold]] void installMiscBuiltins();
[[gnu::cold]] void installProcessBuiltins();
[[gnu::cold]] void installTimerBuiltins();
[[gnu::cold]] void installHelpBuiltins();
// Calls every install function above (once; later calls do nothing).
[[gnu::cold]] void installLibraries();

// Every row in install order.
const std::vector<BuiltinRow>& builtinRows();
// The area of builtinRows()[index].
const char* builtinArea(size_t index);
// The first name registered for a function (aliases report it).
const char* primitiveName(PrimFn fn);
// Start-up step: every row's name is to be a protected global symbol holding
// its function. Symbols are made when first looked up (findSymbol in GLOBAL)
// or when GLOBAL's members are walked (takeAllPendingBuiltins).
[[gnu::cold]] [[gnu::cold]] void installBuiltins();
// The global symbol of a row not yet made, made now; null for other names.
Symbol* takePendingBuiltin(std::string_view name, uint32_t hash);
// Makes every pending row's symbol (before GLOBAL's members are walked).
void takeAllPendingBuiltins();
// The row of a name, or null.
const BuiltinRow* findBuiltinRow(std::string_view name, const char** area = nullptr);
// The reference of every row as a Markdown document (docs/builtins.md).
std::string builtinsMarkdown();

}  // namespace orv
