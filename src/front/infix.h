// The infix expression parser shared by every syntax but Lisp: precedence
// levels, assignments, calls, literals of arrays and objects, arrow
// functions; every construct becomes an ordinary Lisp call list.
#pragma once

#include <string_view>

#include "core/cell.h"

namespace orv {

class TokenReader;

// Sets the reader's bracket depth for its lifetime: line ends inside brackets
// are blanks; a block inside them sets depth 0 and line ends are tokens again.
struct GroupScope {
  TokenReader& r;
  int saved;
  GroupScope(TokenReader& reader, int depth);
  ~GroupScope();
  GroupScope(const GroupScope&) = delete;
  GroupScope& operator=(const GroupScope&) = delete;
};

// An assignment-level expression.
Cell* parseExpression(TokenReader& r);
// Comma-separated expressions: one stays itself, several become (begin ...).
Cell* parseSequence(TokenReader& r);
Cell* parsePrimary(TokenReader& r);
// An expression statement: a command call without parentheses
// (`puts x, y`) or an expression sequence.
Cell* parseExpressionStatement(TokenReader& r);

// `(a, b, ...)` with the opening bracket current: appends each expression to
// list and consumes the closing bracket.
void parseParenthesizedList(TokenReader& r, Cell* list);

Cell* parseArrayLiteral(TokenReader& r);
Cell* parseObjectLiteral(TokenReader& r);

// Consumes the wanted token or raises its missing-token error.
void expectToken(TokenReader& r, int code);
// Consumes line ends and `;` (and `:` in Basic).
void skipSeparators(TokenReader& r);
bool atStatementEnd(TokenReader& r);


// One top-level item into holder; 0 at the end of the text. Resets the
// indentation stacks and arms Orvalis auto-detection first.
int parseTopLevel(TokenReader& r, Cell* holder);

// Reads the first expression statement of a text in a language.
Cell* readExpression(std::string_view text, int language);
// Reads every top-level item of a text in a language into an owned list.
Cell* readAll(std::string_view text, int language, bool orvalis = false);

}  // namespace orv
