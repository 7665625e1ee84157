// The source emitter: code and values written in a non-Lisp output syntax
// (calls, infix operators with the parentheses precedence needs,
// assignments, declarations, conditionals, loops, switches, classes and
// function definitions with each language's keywords, block delimiters and
// statement separators, optionally with Chinese keywords), and contexts
// written back as source for saving.
#pragma once

#include <string_view>

#include "core/cell.h"
#include "core/symbol.h"
#include "print/output.h"

namespace orv {

// Generic keywords, mapped per output language.
enum GenericKeyword : int {
  KW_VAR,
  KW_IF,
  KW_ELSE_IF,
  KW_ELSE,
  KW_SWITCH,
  KW_CASE,
  KW_DEFAULT,
  KW_LET,
  KW_FOR,
  KW_FOREACH,
  KW_WHILE,
  KW_FUNCTION,
  KW_CLASS,
  KW_DO,
  KW_COUNT
};

// Lists, vectors, sorted lists, object literals, lambdas and macros in the
// output syntax (installed as the printer's hook).
void emitList(const Cell* c, Device d);

void emitKeyword(Device d, GenericKeyword kw);
// A function header; an empty name gives an anonymous function.
void emitFunctionHeader(Device d, std::string_view name, bool macro);
void emitBlockOpen(Device d, GenericKeyword kw);
void emitBlockClose(Device d, GenericKeyword kw);
// Statements from `first` to the end of its chain, one level deeper.
void emitBody(const Cell* first, Device d);
// Ends the current statement and starts a line at the current depth.
void statementBreak(Device d);

// True when the text reads back as one identifier in the input language.
bool isPlainName(std::string_view text);
// One member of a context as source (a definition or an assignment).
void saveSymbolSource(Symbol* s, Device d);
// Every saved member of a context, in name order.
void saveContextSource(Symbol* ctx, Device d);

}  // namespace orv
