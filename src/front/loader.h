// Turning whole sources (files, strings) into evaluated results.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/cell.h"
#include "core/symbol.h"
#include "print/output.h"

namespace orv {

class TokenReader;

// Reads and evaluates every top-level item. With an echo device each result
// is printed there; with keep the last result is returned (owned), else null.
Cell* readEvalLoop(TokenReader& reader, Device echo, bool keep);

// Evaluates a text in a context (default MAIN). With an error expression,
// errors return its value instead of unwinding. Read-only returns the first
// form unevaluated and sets $count to the position after it. Owned result.
Cell* evaluateText(std::string_view text, Symbol* ctx, Cell* errorExpr, size_t offset, bool readOnly);

// Sources loading sources: a file that loads itself ends with E_NESTING_TOO_DEEP.
constexpr int MAX_LOAD_NESTING = 100;

// Loads a file into a context; null when it cannot be opened.
// keepLast: return a copy of the last value (the caller owns it); otherwise
// values are dropped as they come and the result is nil.
Cell* evaluateSource(const std::string& path, uint64_t offset, size_t size, Symbol* ctx, bool keepLast = true);

// Where the error last raised while loading a file happened: the file and the
// first line of the top-level item being evaluated, or for a syntax error the
// line and column the reader reached with that line's text. Valid while
// `message` equals the current error message.
struct SourcePlace {
  std::string path;
  int line = 0;
  size_t column = 0;  // 0: not a syntax error
  std::string sourceLine;
  std::string message;
};
SourcePlace& errorPlace();
// The console lines naming that place for the current error ("" when none):
// file:line, or file:line:column with the line and a caret under the column.
std::string errorPlaceLine();

// Set when `silent` asks the REPL to skip the next result and prompt.
extern bool gSilentResult;

}  // namespace orv
