// The statement parsers of every syntax but Lisp: conditionals, switches,
// loops, definitions, declarations, jumps and the blocks that hold them.
// The infix parser calls them for statement keywords, blocks and items.
#pragma once

#include "core/cell.h"

namespace orv {

class TokenReader;

// Reads one statement and appends its form to holder; 0 at the end of text.
int parseStatement(TokenReader& r, Cell* holder);

// The form of the construct the current keyword token starts (if, while,
// function, var, return, new, #define, ...).
Cell* parseKeywordForm(TokenReader& r);

// Reads the body of a construct introduced by `construct` (a keyword token
// code: TK_IF, TK_WHILE, TK_FUNCTION, TK_CASE, ...) and links its statements
// after the last element of anchor; without append they are wrapped in
// (begin ...) first.
void parseBlock(TokenReader& r, Cell* anchor, int construct, bool append);

// A function body the infix parser meets (call blocks, arrow functions):
// appends its statements to list and consumes the closer.
void parseFunctionBlock(TokenReader& r, Cell* list);

// The statement terminator after an expression statement.
void endStatement(TokenReader& r);

}  // namespace orv
