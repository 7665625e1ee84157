// Reading source text into cells: the Lisp reader, the parser state shared
// with the infix parser, and the conversion of names into symbol cells.
#pragma once

#include <string_view>

#include "core/cell.h"

namespace orv {

class TokenReader;

// Reads every expression of a Lisp text; returns an owned list of them.
// Malformed text raises the reader's numbered errors.
Cell* readLispAll(std::string_view text);

// Parser state shared by the Lisp reader and the infix parser.
struct ParserState {
  int parenDepth = 0;
  int bracketDepth = 0;
  int braceDepth = 0;
  bool lispOperands = false;
  int shorthandDepth = 0;
  int shorthandMax = 0;
  bool terminatorDone = false;
  int nesting = 0;  // recursion depth of the readers
};
extern ParserState& gParser;  // part of the parse state (front/parse_state.h)

// Nesting deeper than this raises E_NESTING_TOO_DEEP.
constexpr int MAX_READ_NESTING = 2000;

// Restores the parser state when it goes out of scope (errors included).
struct ParserStateGuard {
  ParserState saved;
  ParserStateGuard() : saved(gParser) {}
  ~ParserStateGuard() { gParser = saved; }
  ParserStateGuard(const ParserStateGuard&) = delete;
  ParserStateGuard& operator=(const ParserStateGuard&) = delete;
};

// Counts one level of reader recursion; raises E_NESTING_TOO_DEEP (or E_STACK_OVERFLOW) when too deep.
struct NestingGuard {
  NestingGuard();
  ~NestingGuard() { gParser.nesting--; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

void resetParserState();
// Forgets the program names read as own bindings of built-in names.
void forgetOwnNames();

// One Lisp datum starting at the current token.
Cell* readLispDatum(TokenReader& r);
// Reads data into holder until the current list closes (its `(` consumed).
void readLispList(TokenReader& r, Cell* holder);
// One Lisp datum read with Lisp as the temporary input language.
Cell* parseLispForm(TokenReader& r);

// The cell for the current identifier token (wrappers, shorthand arguments,
// context qualification).
Cell* identifierToCell(TokenReader& r);
Cell* identifierToCell(std::string_view text);
// A name as read from source: symbol reference or (qualified) dynamic symbol.
Cell* nameToCell(std::string_view name);
// A program's own names (not in Lisp): a definition, parameter, declaration
// or assignment naming a protected built-in takes a name of its own, which
// every later read of the name in that context (or function body) gives;
// the built-in stays reachable as GLOBAL.name. Takes the cell.
Cell* claimOwnName(Cell* name);
// Parameters and locals claimed inside a function body end with it.
void beginOwnNames();
void endOwnNames();

// The symbol of a built-in or form name, looked up in MAIN.
Cell* formSymbol(std::string_view name);
// The forms (head a) and (head a b); they own their arguments.
Cell* call1(std::string_view head, Cell* a);
Cell* call2(std::string_view head, Cell* a, Cell* b);

// Raises `code` with the token text and the source that follows as detail.
[[noreturn]] void parseError(TokenReader& r, int code);

}  // namespace orv
