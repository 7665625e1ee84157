// The built-in table: rows of (name, function, form kind, usage, summary)
// kept next to their code; each library file hands its rows over in its
// install function, and start-up turns them into protected global symbols.
#pragma once
#include "platform/startup.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cell.h"
#include "core/packed_text.h"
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

// A library's table packed at compile time into text and numbers, which
// need no relocation when the program is loaded (functions: builtinFunctionAt).
template <size_t Size, size_t N>
struct PackedBuiltins {
  char text[Size];     // per row: name, usage, summary, each zero-terminated
  uint32_t offset[N];  // where each row's name starts
  int kind[N];
};

using BuiltinTexts = PackedFields<&BuiltinRow::name, &BuiltinRow::usage, &BuiltinRow::summary>;
template <size_t Size, size_t N>
constexpr PackedBuiltins<Size, N> packBuiltins(const BuiltinRow (&rows)[N]) {
  PackedBuiltins<Size, N> p{};
  size_t at = 0;
  for (size_t i = 0; i < N; ++i) {
    p.offset[i] = static_cast<uint32_t>(at);
    p.kind[i] = rows[i].kind;
    BuiltinTexts::append(p.text, at, rows[i]);
  }
  return p;
}
// The function of row i, as code: each address is formed in an instruction
// rather than read from a table that loading would have to relocate.
template <const auto& Rows, size_t... I>
PrimFn builtinFunctionAt(size_t i, std::index_sequence<I...>) {
  PrimFn fn = nullptr;
  (void)((i == I ? (fn = Rows[I].fn, true) : false) || ...);
  return fn;
}
using BuiltinFunctionAt = PrimFn (*)(size_t);

// Appends a library's packed rows; area names the library in listings.
void addPackedBuiltins(const char* text, const uint32_t* offset, const int* kind, BuiltinFunctionAt fnAt,
                       size_t count, const char* area);

// In a library's install function, with its table of rows declared
// `constexpr BuiltinRow rows[] = {...}` (the table itself is not kept).
#define ORV_ADD_BUILTINS(ROWS, AREA)                                                                       \
  do {                                                                                                    \
    static constexpr auto kPackedRows_ = ::orv::packBuiltins<::orv::BuiltinTexts::size(ROWS)>(ROWS);      \
    constexpr size_t kRowCount_ = sizeof(ROWS) / sizeof(ROWS[0]);                                         \
    ::orv::addPackedBuiltins(                                                                             \
        kPackedRows_.text, kPackedRows_.offset, kPackedRows_.kind,                                        \
        [](size_t i) { return ::orv::builtinFunctionAt<ROWS>(i, std::make_index_sequence<kRowCount_>{}); }, \
        kRowCount_, AREA);                                                                                \
  } while (0)

// One per library file, called once by installLibraries in this order.
ORV_STARTUP void installCellBuiltins();
ORV_STARTUP void installContextBuiltins();
ORV_STARTUP void installControlBuiltins();
ORV_STARTUP void installErrorBuiltins();
ORV_STARTUP void installEvalBuiltins();
ORV_STARTUP void installFormBuiltins();
ORV_STARTUP void installLoopBuiltins();
ORV_STARTUP void installObjectBuiltins();
ORV_STARTUP void installReplBuiltins();
ORV_STARTUP void installLoaderBuiltins();
ORV_STARTUP void installArithBuiltins();
ORV_STARTUP void installFormatBuiltins();
ORV_STARTUP void installListSearchBuiltins();
ORV_STARTUP void installListBuiltins();
ORV_STARTUP void installMatchBuiltins();
ORV_STARTUP void installMatrixBuiltins();
ORV_STARTUP void installNumberBuiltins();
ORV_STARTUP void installPackBuiltins();
ORV_STARTUP void installRegexBuiltins();
ORV_STARTUP void installStringBuiltins();
ORV_STARTUP void installXmlBuiltins();
ORV_STARTUP void installResourceBuiltins();
ORV_STARTUP void installBase64Builtins();
ORV_STARTUP void installHttpClientBuiltins();
ORV_STARTUP void installNetErrorBuiltins();
ORV_STARTUP void installNetEvalBuiltins();
ORV_STARTUP void installSocketBuiltins();
ORV_STARTUP void installPrintBuiltins();
ORV_STARTUP void installDateBuiltins();
ORV_STARTUP void installDirectoryBuiltins();
ORV_STARTUP void installEncodingBuiltins();
ORV_STARTUP void installFileBuiltins();
ORV_STARTUP void installIpcBuiltins();
ORV_STARTUP void installMiscBuiltins();
ORV_STARTUP void installProcessBuiltins();
ORV_STARTUP void installTimerBuiltins();
ORV_STARTUP void installHelpBuiltins();
// Calls every install function above (once; later calls do nothing).
ORV_STARTUP void installLibraries();

// Every row in install order.
const std::vector<BuiltinRow>& builtinRows();
// The area of builtinRows()[index].
const char* builtinArea(size_t index);
// The first name registered for a function (aliases report it).
const char* primitiveName(PrimFn fn);
// Start-up step: every row's name is to be a protected global symbol holding
// its function. Symbols are made when first looked up (findSymbol in GLOBAL)
// or when GLOBAL's members are walked (takeAllPendingBuiltins).
ORV_STARTUP void installBuiltins();
// A global made when its name is first met, like a built-in: make fills in
// the symbol (value and flags). For values start-up need not compute.
void addLazyGlobal(const char* name, void (*make)(Symbol* s));
// The global symbol of a row not yet made, made now; null for other names.
Symbol* takePendingBuiltin(std::string_view name, uint32_t hash);
// Makes every pending row's symbol (before GLOBAL's members are walked).
void takeAllPendingBuiltins();
// The row of a name, or null.
const BuiltinRow* findBuiltinRow(std::string_view name, const char** area = nullptr);
// The reference of every row as a Markdown document (docs/builtins.md).
std::string builtinsMarkdown();

}  // namespace orv
