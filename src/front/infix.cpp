/*
 * Turns a token stream into Cell forms by recursive descent, with one function per precedence
 * level. Assignment is loosest, then the conditional, ||, &&, |, ^, &, equality, relational,
 * shift, concatenation, additive, multiplicative, prefix and postfix, down to parsePrimary for
 * literals, names, brackets and keyword forms. Operators become prefix lists such as (+ a b) or
 * (setq x v). Which tokens count, and how brackets are read, depend on the current language and on
 * Orvalis mode. Nesting is tracked in shared state (gParser depths, TokenReader.groupDepth,
 * gCoffeeArrays), which scopes and catch blocks put back on exit. parseTopLevel resets that state
 * for every item.
 */
#include "front/infix.h"

#include <cstdio>
#include <string>

#include "core/error.h"
#include "core/symbol.h"
#include "front/language.h"
#include "front/reader.h"
#include "front/statements.h"
#include "front/tokenizer.h"
#include "lib/bigint.h"
#include "print/output.h"
#include "print/printer.h"

namespace orv {


namespace {

Cell* parseConditional(TokenReader& r);
Cell* parseEquality(TokenReader& r);
Cell* parsePrefix(TokenReader& r);
Cell* parsePostfix(TokenReader& r);

// A comma counts as a separator whether it is its own token or arrives as a one-byte identifier or
// unquote token whose text is ','.
bool isComma(TokenReader& r) {
  int t = r.currentToken();
  return t == ',' || ((t == TK_IDENT || t == TK_UNQUOTE) && r.tokenLength == 1 && r.tokenText[0] == ',');
}

}  // namespace

// Sets the reader's group depth for the scope's lifetime. The destructor puts the saved value
// back, so the depth is restored even when parsing leaves by an exception.
GroupScope::GroupScope(TokenReader& reader, int depth) : r(reader), saved(reader.groupDepth) { r.groupDepth = depth; }
GroupScope::~GroupScope() { r.groupDepth = saved; }

namespace {

bool isNumberToken(int t) { return t == TK_BINARY || t == TK_HEX || t == TK_INTEGER || t == TK_FLOAT; }

// An operator is one only when an operand can follow it.
bool takenAsOperator(TokenReader& r) {
  // Looks one token ahead. If the next token is ')', ',', a line end or the end of input, the
  // operator has no operand, and callers stop without consuming it.
  int n = r.peekToken();
  return !(n == ')' || n == ',' || n == TK_EOL || n == TK_EOF);
}

// The negated value of a number literal cell (folding a sign).
Cell* negateNumber(Cell* n) {
  OwnedCell hold(n);
  switch (n->type) {
    case T_INT:
    case T_INT64: {
      int64_t v = n->contents.i;
      // The negation of INT64_MIN does not fit in int64, so it becomes a bigint.
      if (v == INT64_MIN) return newBigint("9223372036854775808");
      v = -v;
      return n->type == T_INT ? newInteger(v) : newInteger64(v);
    }
    case T_FLOAT:
      return newFloat(-n->contents.f);
    case T_BIGINT: {
      std::string s = bigintToString(n);
      // A bigint is negated through its decimal text by dropping or adding a leading '-'; for
      // example, "-5" becomes "5".
      if (!s.empty() && s[0] == '-') return newBigint(s.substr(1));
      return newBigint("-" + s);
    }
    default:
      // Any other cell type is negated at run time as (- x).
      return call1("-", hold.release());
  }
}

// Multi-character tokens get fixed head names. Every other token uses the reader's current text,
// so callers must call this before consumeToken.
const char* binaryHead(int t, TokenReader& r) {
  switch (t) {
    case TK_OR: return "||";
    case TK_AND: return "&&";
    case TK_EQ: return "==";
    case TK_SEQ: return "===";
    case TK_NE: return "!=";
    case TK_SNE: return "!==";
    case TK_POW: return "**";
    case TK_NOT: return "!";
    default: return r.tokenText;
  }
}

// ---------------------------------------------------------------- blocks and functions

// Statements of a block up to its closer.
void readBlock(TokenReader& r, Cell* list) { parseFunctionBlock(r, list); }

// A parameter list between `(` and `)`: names or (name default) pairs.
Cell* readParameters(TokenReader& r, int closer) {
  // Commas are skipped wherever they appear, so (a,,b) gives (a b). A name followed by '=' becomes
  // a (name default) pair. Its default is read at equality level so that it stops at the next
  // comma or the closer.
  OwnedCell params(newList());
  {
    GroupScope scope(r, r.groupDepth + 1);
    for (;;) {
      int t = r.currentToken();
      if (t == closer) break;
      if (isComma(r)) {
        r.consumeToken();
        continue;
      }
      // Anything other than a name or comma at this point is an error.
      if (t != TK_IDENT) parseError(r, E_ILLEGAL_TOKEN);
      OwnedCell name(identifierToCell(r));
      r.consumeToken();
      if (r.currentToken() == TK_ASSIGN) {
        r.consumeToken();
        Cell* def = parseEquality(r);
        Cell* pair = newList();
        appendCell(pair, name.release());
        appendCell(pair, def);
        // The name cell was released into the pair, so the holder now keeps the pair instead.
        name.c = pair;
      }
      appendCell(params.get(), name.release());
    }
  }
  // The closer is consumed after the scope has put the outer group depth back.
  r.consumeToken();
  return params.release();
}

// (fn params body...) for an arrow function whose `->` is current.
Cell* arrowFunction(TokenReader& r, Cell* params) {
  OwnedCell form(newList());
  appendCell(form.get(), formSymbol("fn"));
  appendCell(form.get(), params);
  // The arrow must come next, followed by the body's statements.
  expectToken(r, TK_ARROW);
  readBlock(r, form.get());
  return form.release();
}

Cell* parenthesisedArrow(TokenReader& r) {
  r.consumeToken();  // (
  Cell* params = readParameters(r, ')');
  return arrowFunction(r, params);
}

// Ruby block {|x, y| statements }.
Cell* rubyBlock(TokenReader& r) {
  // Consumes the block-parameter token; the parameters then run up to the closing '|'.
  r.consumeToken();
  Cell* params = readParameters(r, '|');
  OwnedCell form(newList());
  appendCell(form.get(), formSymbol("fn"));
  appendCell(form.get(), params);
  // The body is read at group depth 0, the depth a top-level item starts with, until the block's
  // '}'.
  GroupScope scope(r, 0);
  for (;;) {
    skipSeparators(r);
    int t = r.currentToken();
    if (t == '}') break;
    if (t == TK_EOF) parseError(r, E_MISSING_BRACE_CLOSE);
    appendCell(form.get(), parseExpressionStatement(r));
  }
  r.consumeToken();
  return form.release();
}

bool isFunctionName(std::string_view name) {
  // Searches the current context's member scope first, then the global scope. The result is true
  // only for a bound symbol whose value is a function.
  Symbol* s = findSymbol(name, memberHome(gContext));
  if (!s) s = findSymbol(name, gGlobal);
  return s && s->value && isFunction(s->value);
}

// ---------------------------------------------------------------- levels

}  // namespace

void parseParenthesizedList(TokenReader& r, Cell* list) {
  // Elements may be separated by any number of commas. After each element the next token must be
  // ')' or a comma, so f(a b) raises a missing-parenthesis error.
  r.consumeToken();  // (
  {
    GroupScope scope(r, r.groupDepth + 1);
    for (;;) {
      int t = r.currentToken();
      if (t == ')') break;
      if (t == TK_EOF) parseError(r, E_MISSING_PAREN_CLOSE);
      if (isComma(r)) {
        r.consumeToken();
        continue;
      }
      appendCell(list, parseExpression(r));
      t = r.currentToken();
      if (t != ')' && !isComma(r)) parseError(r, E_MISSING_PAREN_CLOSE);
    }
  }
  r.consumeToken();  // )
}

namespace {

Cell* parseCallArguments(TokenReader& r, Cell* head) {
  OwnedCell call(newList());
  appendCell(call.get(), head);
  parseParenthesizedList(r, call.get());
  // In brace languages or Orvalis mode, a '{' right after the arguments is a trailing block whose
  // statements join the call as further elements.
  if (r.currentToken() == '{' && (isBraceLanguage() || gLang.orvalisMode)) readBlock(r, call.get());
  return call.release();
}

Cell* parsePostfix(TokenReader& r) {
  OwnedCell e(parsePrimary(r));
  // called is set once e is a call. Later '(' tokens then chain calls, as in f(a)(b) giving ((f a)
  // b), even though e is no longer a symbol.
  bool called = false;
  for (;;) {
    int t = r.currentToken();
    bool callable = called || isSymbolRef(e.get());
    if (t == '(' && callable) {
      // In CoffeeScript, when scanAheadFor finds an arrow for the parentheses after a name, the
      // result is (setq name (fn params ...)) rather than a call.
      if (!called && inLanguage(LANG_COFFEESCRIPT) && r.scanAheadFor(TK_ARROW, ')', true)) {
        Cell* fn = parenthesisedArrow(r);
        return call2("setq", e.release(), fn);
      }
      e.c = parseCallArguments(r, e.release());
      called = true;
      continue;
    }
    // A name followed by '{' is a call whose further elements are the block's statements: name {
    // s1; s2 } gives (name s1 s2).
    if (t == '{' && !called && isSymbolRef(e.get()) && (isBraceLanguage() || gLang.orvalisMode) &&
        !inLanguage(LANG_LISP)) {
      OwnedCell call(newList());
      appendCell(call.get(), e.release());
      readBlock(r, call.get());
      e.c = call.release();
      called = true;
      continue;
    }
    std::string next;
    if (t == '.' && !called && inLanguage(LANG_RUBY) && !isSymbolRef(e.get()) && r.peekToken(&next) == TK_IDENT &&
        (next == "each" || next == "times" || next == "each_with_index")) {
      // `[1, 2].each { |x| ... }`, `(a..b).each do |x| ... end`: (.each receiver
      // block), which the statement reader turns into a loop.
      r.consumeToken();
      // currentToken scans the method name so that the next consumeToken drops it. Its text is
      // already in next, taken by peekToken.
      r.currentToken();
      r.consumeToken();
      OwnedCell send(newList());
      appendCell(send.get(), newDynamicSymbol("." + next));
      appendCell(send.get(), e.release());
      // The optional |params| block becomes the send's last element.
      if (r.currentToken() == TK_BLOCKPARAMS) appendCell(send.get(), parsePrimary(r));
      e.c = send.release();
      called = true;
      continue;
    }
    break;
  }
  return e.release();
}

// A sign in front of an operand (unary plus or minus).
bool signAhead(TokenReader& r) {
  int t = r.currentToken();
  if (t != '+' && t != '-') return false;
  int n = r.peekToken();
  // Before '(' a sign is not taken here, so the '+' or '-' is left for parsePostfix and
  // parsePrimary to read.
  return !(n == '(' || n == ')' || n == ',' || n == TK_EOL || n == TK_EOF);
}

Cell* parseSigned(TokenReader& r, Cell* (*operand)(TokenReader&)) {
  bool minus = r.currentToken() == '-';
  r.consumeToken();
  // A minus directly before a number literal is folded into the literal, so -5 is the integer -5
  // rather than (- 5). A plus adds nothing, and other operands under a minus get (- x).
  if (minus && isNumberToken(r.currentToken())) {
    Cell* n = r.literalToCell();
    r.consumeToken();
    return negateNumber(n);
  }
  Cell* x = operand(r);
  return minus ? call1("-", x) : x;
}

Cell* parsePrefix(TokenReader& r) {
  NestingGuard nest;
  int t = r.currentToken();
  if (t == '~' || t == TK_INC || t == TK_DEC || t == TK_NOT || t == TK_TYPEOF) {
    // Without an operand after it, as at a line end, the operator token is read as an ordinary
    // primary instead.
    if (!takenAsOperator(r)) return parsePostfix(r);
    std::string head = binaryHead(t, r);
    r.consumeToken();
    // Prefix operators nest from the right, so !!x is (! (! x)).
    return call1(head, parsePrefix(r));
  }
  if (t == '#' && inLanguage(LANG_LUA)) {
    r.consumeToken();
    return call1("length", parsePrefix(r));
  }
  if (signAhead(r)) return parseSigned(r, parsePrefix);
  return parsePostfix(r);
}

// Ruby and CoffeeScript ranges (CoffeeScript's arrays read as JavaScript).
int gCoffeeArrays = 0;
bool exclusiveRangeChops() {
  return inLanguage(LANG_RUBY) || inLanguage(LANG_COFFEESCRIPT) || gCoffeeArrays > 0;
}

bool headIs(const Cell* c, std::string_view name) {
  // True for a non-empty list whose first element is a symbol with the given name.
  if (c->type != T_LIST || c->contents.first == gNil) return false;
  const Cell* h = c->contents.first;
  return h->type == T_SYMBOL && symbolName(cellSymbol(h)) == name;
}

// (.. a b), or (chop (.. a b)) for an exclusive range.
bool isRangeForm(const Cell* c) {
  if (headIs(c, "..")) return true;
  return headIs(c, "chop") && c->contents.first->next != gNil && headIs(c->contents.first->next, "..") &&
         c->contents.first->next->next == gNil;
}

Cell* parseMultiplicative(TokenReader& r, Cell* first = nullptr) {
  // first lets parseAdditive hand over an already negated literal as the first operand.
  OwnedCell left(first ? first : parsePrefix(r));
  for (;;) {
    int t = r.currentToken();
    bool intDiv = t == '\\' && (inLanguage(LANG_PASCAL) || inLanguage(LANG_BASIC));
    // '..' is a range except in Lua, where isConcatenation claims it. '...' is always a range.
    // Ranges bind as tightly as '*', so a..b+1 gives (+ (.. a b) 1).
    bool range = (t == TK_RANGE && !inLanguage(LANG_LUA)) || t == TK_RANGE3;
    if (!(t == '*' || t == '/' || t == '%' || t == TK_POW || range || intDiv || t == TK_INSTANCEOF) ||
        !takenAsOperator(r))
      return left.release();
    std::string head = intDiv ? "divI" : binaryHead(t, r);
    r.consumeToken();
    Cell* right = parsePrefix(r);
    // '...' leaves out its end. In other languages 1...4 becomes (.. 1 (- 4 1)).
    if (t == TK_RANGE3) {
      head = "..";
      if (exclusiveRangeChops()) {
        // An exclusive range is the inclusive one without its end: empty when both ends meet.
        left.c = call1("chop", call2(head, left.release(), right));
        continue;
      }
      Cell* one = newInteger(1);
      right = call2("-", right, one);
    }
    left.c = call2(head, left.release(), right);
  }
}

// A postfix ++ or -- applies to a whole multiplicative term.
Cell* postfixStep(TokenReader& r, Cell* operand) {
  int t = r.currentToken();
  if (t == TK_INC || t == TK_DEC) {
    r.consumeToken();
    return call1(t == TK_INC ? "++" : "--", operand);
  }
  return operand;
}

Cell* parseAdditive(TokenReader& r) {
  OwnedCell left;
  if (signAhead(r)) {
    // A leading sign covers the whole first term: -a * b is (- (* a b)).
    bool minus = r.currentToken() == '-';
    r.consumeToken();
    // A folded literal stays the first factor, so -2 * x gives (* -2 x), while -a * b gives (- (*
    // a b)).
    if (minus && isNumberToken(r.currentToken())) {
      Cell* n = r.literalToCell();
      r.consumeToken();
      left.c = parseMultiplicative(r, negateNumber(n));
    } else {
      Cell* x = parseMultiplicative(r);
      left.c = minus ? call1("-", x) : x;
    }
  } else {
    left.c = parseMultiplicative(r);
  }
  left.c = postfixStep(r, left.release());
  for (;;) {
    int t = r.currentToken();
    if ((t != '+' && t != '-') || !takenAsOperator(r)) return left.release();
    const char* head = t == '+' ? "+" : "-";
    r.consumeToken();
    Cell* right = postfixStep(r, parseMultiplicative(r));
    left.c = call2(head, left.release(), right);
  }
}

// String concatenation: Lua `..`, Php and Perl `.`, Basic `&`; a chain
// builds one (string a b c ...).
bool isConcatenation(int t) {
  switch (t) {
    case TK_RANGE: return inLanguage(LANG_LUA);
    case TK_CONCAT: return true;
    case '&': return inLanguage(LANG_BASIC);
    default: return false;
  }
}

Cell* parseConcatenation(TokenReader& r) {
  OwnedCell left(parseAdditive(r));
  // With no concatenation operator, the operand is returned as it is, without a (string x)
  // wrapper.
  if (!isConcatenation(r.currentToken()) || !takenAsOperator(r)) return left.release();
  OwnedCell form(newList());
  appendCell(form.get(), formSymbol("string"));
  appendCell(form.get(), left.release());
  while (isConcatenation(r.currentToken()) && takenAsOperator(r)) {
    r.consumeToken();
    appendCell(form.get(), parseAdditive(r));
  }
  return form.release();
}

Cell* parseShift(TokenReader& r) {
  OwnedCell left(parseConcatenation(r));
  int t = r.currentToken();
  if ((t == TK_SHL || t == TK_SHR || t == TK_USHR) && takenAsOperator(r)) {
    // The head is the operator's own text, such as "<<", so it is read before consumeToken.
    std::string head(r.text());
    r.consumeToken();
    Cell* right = parseConcatenation(r);  // before releasing left: it may raise
    return call2(head, left.release(), right);
  }
  return left.release();
}

// A left-associative level: Next reads the operands and Match picks the operator tokens. For
// example, a == b == c becomes (== (== a b) c).
template <Cell* (*Next)(TokenReader&), bool (*Match)(int)>
Cell* leftChain(TokenReader& r) {
  OwnedCell left(Next(r));
  for (;;) {
    int t = r.currentToken();
    if (!Match(t) || !takenAsOperator(r)) return left.release();
    std::string head = binaryHead(t, r);
    r.consumeToken();
    Cell* right = Next(r);
    left.c = call2(head, left.release(), right);
  }
}

bool matchRelational(int t) { return t == '<' || t == '>' || t == TK_LE || t == TK_GE || t == TK_CMP; }
bool matchEquality(int t) { return t == TK_EQ || t == TK_SEQ || t == TK_NE || t == TK_SNE; }
bool matchBitAnd(int t) { return t == '&'; }
bool matchBitXor(int t) { return t == '^'; }
bool matchBitOr(int t) { return t == '|'; }
bool matchAnd(int t) { return t == TK_AND; }
bool matchOr(int t) { return t == TK_OR; }

// Each level wraps the one above it. From tightest to loosest they are relational, equality, &, ^,
// |, && and ||, so a == b & c gives (& (== a b) c).
Cell* parseRelational(TokenReader& r) { return leftChain<parseShift, matchRelational>(r); }
Cell* parseEquality(TokenReader& r) { return leftChain<parseRelational, matchEquality>(r); }
Cell* parseBitAnd(TokenReader& r) { return leftChain<parseEquality, matchBitAnd>(r); }
Cell* parseBitXor(TokenReader& r) { return leftChain<parseBitAnd, matchBitXor>(r); }
Cell* parseBitOr(TokenReader& r) { return leftChain<parseBitXor, matchBitOr>(r); }
Cell* parseAnd(TokenReader& r) { return leftChain<parseBitOr, matchAnd>(r); }
Cell* parseOr(TokenReader& r) { return leftChain<parseAnd, matchOr>(r); }

Cell* parseConditional(TokenReader& r) {
  OwnedCell cond(parseOr(r));
  // cond already holds the value part. Python's x if c else y becomes (if c x y), and the else
  // branch is read recursively, so chained conditionals nest there.
  if (r.currentToken() == TK_IF && inLanguage(LANG_PYTHON)) {
    // Python's `a if c else b`.
    r.consumeToken();
    OwnedCell test(parseOr(r));
    expectToken(r, TK_ELSE);
    Cell* otherwise = parseConditional(r);
    OwnedCell form(newList());
    appendCell(form.get(), formSymbol("if"));
    appendCell(form.get(), test.release());
    appendCell(form.get(), cond.release());
    appendCell(form.get(), otherwise);
    return form.release();
  }
  if (r.currentToken() != '?' || !takenAsOperator(r)) return cond.release();
  r.consumeToken();
  // Both branches are full expressions, so a ? b : c ? d : e nests in the else branch as (if a b
  // (if c d e)).
  OwnedCell then(parseExpression(r));
  expectToken(r, ':');
  Cell* otherwise = parseExpression(r);
  OwnedCell form(newList());
  appendCell(form.get(), formSymbol("if"));
  appendCell(form.get(), cond.release());
  appendCell(form.get(), then.release());
  appendCell(form.get(), otherwise);
  return form.release();
}

// Compound assignments are taken as the contiguous range of token codes from TK_MULEQ to
// TK_OROREQ, so the order of those codes matters.
bool isAssignment(int t) { return t == TK_ASSIGN || (t >= TK_MULEQ && t <= TK_OROREQ) || t == TK_CONCATEQ; }

// ---------------------------------------------------------------- command calls

// After an identifier at the start of a statement: does an argument follow?
bool commandCallFollows(TokenReader& r) {
  std::string text;
  int n = r.peekToken(&text);
  bool loose = r.peekSpaceBefore && !r.peekSpaceAfter;  // "f -x", not "f - x" or "f-x"
  switch (n) {
    case TK_BINARY: case TK_HEX: case TK_INTEGER: case TK_FLOAT: case TK_STRING: case TK_LONGSTRING:
    case TK_REGEX: case TK_IDENT: case TK_QUOTE: case TK_SHORTHAND: case TK_NOT: case TK_TYPEOF:
    case TK_NEW: case TK_FUNCTION: case TK_CLASS: case TK_MACRO: case TK_ARROW: case TK_BLOCKPARAMS:
      return true;
    case '+': case '-': case '*': case '/': case '%': case '~': case TK_INC: case TK_DEC:
      return loose;
    case '[':
      // '[' starts an argument only after a space: "f [1]" is a command call, while "f[1]" is not.
      return r.peekSpaceBefore;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------- public entry points

Cell* parseExpression(TokenReader& r) {
  NestingGuard nest;
  // With lispOperands set, an expression is a single primary, as inside arrays that begin with
  // '('.
  if (gParser.lispOperands) return parsePrimary(r);
  OwnedCell left(parseConditional(r));
  int t = r.currentToken();
  if (!isAssignment(t) || !takenAsOperator(r)) return left.release();
  std::string op(r.text());
  r.consumeToken();
  // Assignment associates to the right, so a = b = c gives (setq a (setq b c)).
  Cell* value = parseExpression(r);
  if (t != TK_ASSIGN) {
    if (t == TK_CONCATEQ)
      op = "string";
    else
      op.pop_back();  // "+=" -> "+"
    // Cells link through next, so the target is copied before it also appears inside the value
    // form.
    Cell* copy = copyCell(left.get());
    value = call2(op, copy, value);
  }
  return call2("setq", left.release(), value);
}

Cell* parseSequence(TokenReader& r) {
  OwnedCell first(parseExpression(r));
  // Only a plain ',' token builds (begin a b ...); the other comma spellings that isComma accepts
  // do not.
  if (r.currentToken() != ',') return first.release();
  OwnedCell seq(newList());
  appendCell(seq.get(), formSymbol("begin"));
  appendCell(seq.get(), first.release());
  while (r.currentToken() == ',') {
    r.consumeToken();
    appendCell(seq.get(), parseExpression(r));
  }
  return seq.release();
}

Cell* parseExpressionStatement(TokenReader& r) {
  // An identifier followed by a likely argument is a command call. For example, "print a, b"
  // becomes (print a b), with each argument a full expression.
  if (r.currentToken() == TK_IDENT && !inLanguage(LANG_LISP) && commandCallFollows(r)) {
    OwnedCell call(newList());
    appendCell(call.get(), identifierToCell(r));
    r.consumeToken();
    appendCell(call.get(), parseExpression(r));
    while (r.currentToken() == ',') {
      r.consumeToken();
      appendCell(call.get(), parseExpression(r));
    }
    return call.release();
  }
  return parseSequence(r);
}

Cell* parsePrimary(TokenReader& r) {
  NestingGuard nest;
  for (;;) {
    int t = r.currentToken();
    // Leading line ends and ';' are skipped before the primary.
    if (t == TK_EOL || t == ';') {
      r.consumeToken();
      continue;
    }
    break;
  }
  int t = r.currentToken();
  switch (t) {
    case TK_EOF:
      // End of input reads as the symbol nil.
      return formSymbol("nil");
    case '(': {
      if (inLanguage(LANG_LISP)) return parseLispForm(r);
      if (gLang.orvalisMode) {
        std::string name;
        // In Orvalis mode, "(" followed by a name bound to a function starts a Lisp form.
        if (r.peekToken(&name) == TK_IDENT && isFunctionName(name)) return parseLispForm(r);
      }
      if ((inLanguage(LANG_COFFEESCRIPT) || inLanguage(LANG_PYTHON)) && r.scanAheadFor(TK_ARROW, ')', true))
        return parenthesisedArrow(r);
      r.consumeToken();
      OwnedCell e;
      {
        GroupScope scope(r, r.groupDepth + 1);
        // Inside parentheses, a comma chain yields (begin ...), and the closer must follow.
        e.c = parseSequence(r);
        if (r.currentToken() != ')') parseError(r, E_MISSING_PAREN_CLOSE);
      }
      r.consumeToken();
      return e.release();
    }
    case ')':
      // A ')' at paren depth 0 has no opener. Otherwise it falls through and is read as a name.
      if (gParser.parenDepth == 0) parseError(r, E_MISSING_PAREN_OPEN);
      break;
    case '.':
    case ':': {
      Cell* c = nameToCell(r.text());
      r.consumeToken();
      return c;
    }
    case '[':
      return parseArrayLiteral(r);
    case '{':
      return parseObjectLiteral(r);
    case '`':
    case TK_UNQUOTE:
    case TK_SPLICE: {
      // Backquote, unquote and splice wrap the next Lisp form, or the next expression outside Lisp
      // when no '(' follows.
      uint32_t type = t == '`' ? T_BACKQUOTE : t == TK_UNQUOTE ? T_COMMA : T_COMMAAT;
      r.consumeToken();
      Cell* inner = (inLanguage(LANG_LISP) || r.currentToken() == '(') ? parseLispForm(r) : parseExpression(r);
      return newCellWith(type, inner);
    }
    case TK_BINARY: case TK_HEX: case TK_INTEGER: case TK_FLOAT: case TK_STRING: case TK_LONGSTRING:
    case TK_REGEX: {
      Cell* c = r.literalToCell();
      r.consumeToken();
      return c;
    }
    case TK_BLOCKPARAMS:
      return rubyBlock(r);
    case TK_IDENT: {
      Cell* c = identifierToCell(r);
      r.consumeToken();
      return c;
    }
    case TK_QUOTE:
    case TK_SHORTHAND:
      return parseLispForm(r);
    case TK_ARROW: {
      OwnedCell params(newList());
      return arrowFunction(r, params.release());
    }
    case TK_VARARGS:
      r.consumeToken();
      return nameToCell("args");
    case TK_CONTINUATION:
      parseError(r, E_ILLEGAL_TOKEN);
    // Statement keywords are read as whole forms by parseKeywordForm.
    case TK_CLASS: case TK_FUNCTION: case TK_METHOD: case TK_MACRO: case TK_LET: case TK_VAR: case TK_IF:
    case TK_ELSEIF: case TK_SWITCH: case TK_CASE: case TK_SELECT: case TK_DO: case TK_WHILE: case TK_FOR:
    case TK_FOREACH: case TK_BREAK: case TK_RETURN: case TK_NEW: case TK_DEFINE:
      return parseKeywordForm(r);
    case ']':
      if (gParser.parenDepth == 0) parseError(r, E_MISSING_BRACKET_OPEN);
      break;
    case '}':
      if (gParser.parenDepth == 0) parseError(r, E_MISSING_BRACE_OPEN);
      break;
    default:
      break;
  }
  // Any other token, including an operator met where an operand was expected, becomes a name taken
  // from its text.
  Cell* c = nameToCell(r.text());
  r.consumeToken();
  return c;
}

Cell* parseArrayLiteral(TokenReader& r) {
  r.consumeToken();  // [
  OwnedCell vec(newList(T_VECTOR));
  bool coffee = false;
  {
    GroupScope scope(r, r.groupDepth + 1);
    gParser.bracketDepth++;
    LanguageGuard language;
    bool savedLisp = gParser.lispOperands;
    bool ruby = inLanguage(LANG_RUBY);
    coffee = inLanguage(LANG_COFFEESCRIPT);
    // An array whose first element starts with '(' is read entirely as Lisp data, as in [(a b)
    // (c)]. Otherwise, except in Ruby, the elements are JavaScript expressions.
    bool lisp = !ruby && r.currentToken() == '(';
    if (lisp) {
      useLanguage(LANG_LISP);
      gParser.lispOperands = true;
    } else if (!ruby) {
      useLanguage(LANG_JAVASCRIPT);
      gParser.lispOperands = false;
    }
    if (coffee) gCoffeeArrays++;
    try {
      for (;;) {
        int t = r.currentToken();
        if (t == ']') break;
        if (t == TK_EOF) parseError(r, E_MISSING_BRACKET_CLOSE);
        if (t == TK_EOL || t == ';' || isComma(r)) {
          r.consumeToken();
          continue;
        }
        appendCell(vec.get(), lisp ? readLispDatum(r) : parseExpression(r));
      }
    } catch (...) {
      if (coffee) gCoffeeArrays--;
      gParser.lispOperands = savedLisp;
      gParser.bracketDepth--;
      throw;
    }
    if (coffee) gCoffeeArrays--;
    gParser.lispOperands = savedLisp;
    gParser.bracketDepth--;
  }
  r.consumeToken();  // ]
  // CoffeeScript's [a..b] and [a...b] are the range itself.
  Cell* only = vec.get()->contents.first;
  // A CoffeeScript array holding only a range gives the range itself, so [1..3] is (.. 1 3).
  if (coffee && only != gNil && only->next == gNil && isRangeForm(only)) {
    // Detaches the element from the vector before it is returned alone.
    vec.get()->contents.first = gNil;
    vec.get()->aux.last = gNil;
    return only;
  }
  return vec.release();
}

namespace {

Cell* luaTable(TokenReader& r) {
  GroupScope scope(r, r.groupDepth + 1);
  auto skip = [&] {
    while (r.currentToken() == TK_EOL || r.currentToken() == ';') r.consumeToken();
  };
  skip();
  // Empty braces give an empty T_OBJECT list.
  if (r.currentToken() == '}') return newList(T_OBJECT);
  // The first item decides the shape. If '=' follows it, the table is key/value (@ k v ...);
  // otherwise it is positional (vector ...), and every later item must follow the same shape.
  OwnedCell first(parseConditional(r));
  skip();
  OwnedCell form(newList());
  if (r.currentToken() == TK_ASSIGN) {
    appendCell(form.get(), formSymbol("@"));
    appendCell(form.get(), first.release());
    r.consumeToken();
    // The key was read with parseConditional so that '=' is left here rather than taken as an
    // assignment.
    appendCell(form.get(), parseExpression(r));
    for (;;) {
      skip();
      if (isComma(r)) {
        r.consumeToken();
        skip();
      }
      int t = r.currentToken();
      if (t == '}') break;
      if (t == TK_EOF) parseError(r, E_MISSING_BRACE_CLOSE);
      appendCell(form.get(), parseConditional(r));
      expectToken(r, TK_ASSIGN);
      appendCell(form.get(), parseExpression(r));
    }
  } else {
    appendCell(form.get(), formSymbol("vector"));
    appendCell(form.get(), first.release());
    for (;;) {
      skip();
      if (isComma(r)) {
        r.consumeToken();
        skip();
      }
      int t = r.currentToken();
      if (t == '}') break;
      if (t == TK_EOF) parseError(r, E_MISSING_BRACE_CLOSE);
      appendCell(form.get(), parseExpression(r));
    }
  }
  return form.release();
}

}  // namespace

Cell* parseObjectLiteral(TokenReader& r) {
  r.consumeToken();  // {
  gParser.braceDepth++;
  OwnedCell form;
  try {
    // C initialisers {1, 2, 3} are arrays.
    bool cArray = false;
    if (inLanguage(LANG_C)) {
      GroupScope scope(r, r.groupDepth + 1);
      int n = r.peekToken();
      // In C, braces are an array initialiser when they are empty or their first element is
      // followed by ',' or '}'. For example, {1, 2} qualifies because the token after 1 is ','.
      cArray = r.currentToken() == '}' || n == ',' || n == '}';
    }
    if (inLanguage(LANG_LUA) || cArray) {
      form.c = luaTable(r);
    } else {
      GroupScope scope(r, r.groupDepth + 1);
      form.c = newList();
      appendCell(form.get(), formSymbol("@"));
      bool ruby = inLanguage(LANG_RUBY);
      for (;;) {
        int t = r.currentToken();
        if (t == '}') break;
        if (t == TK_EOF) parseError(r, E_MISSING_BRACE_CLOSE);
        // `:name` directly attached: the value that follows is a Lisp datum.
        bool colonName = false;
        if (t == ':' && !ruby) {
          std::string next;
          // A ':' with a name attached and no space between marks a Lisp datum value.
          colonName = r.peekToken(&next) == TK_IDENT && !r.peekSpaceBefore;
        }
        // Separators are skipped. An attached ':' is consumed and reading continues with its name.
        if (t == TK_EOL || t == ';' || t == ':' || isComma(r)) {
          r.consumeToken();
          if (!colonName) continue;
          r.currentToken();
        }
        std::string name(r.text());
        // The key is Lisp-valued when its text starts with ':' or the colon stood before it.
        bool lispValue = !ruby && ((!name.empty() && name[0] == ':') || colonName);
        // "a:" and ":a" both give the key "a".
        if (!name.empty() && name.back() == ':') name.pop_back();
        if (!name.empty() && name[0] == ':') name.erase(0, 1);
        appendCell(form.get(), newStringN(name.data(), name.size()));
        {
          LanguageGuard language;
          if (lispValue) {
            useLanguage(LANG_LISP);
          } else if (!ruby) {
            useLanguage(LANG_JAVASCRIPT);
          }
          r.consumeToken();
          while (r.currentToken() == ':' || (ruby && r.currentToken() == TK_FATARROW)) r.consumeToken();
          if (lispValue) {
            // The value is read with lispOperands off, and the old setting is put back after it.
            bool saved = gParser.lispOperands;
            gParser.lispOperands = false;
            OwnedCell v(readLispDatum(r));
            gParser.lispOperands = saved;
            appendCell(form.get(), v.release());
          } else {
            bool saved = gParser.lispOperands;
            gParser.lispOperands = false;
            OwnedCell v(parseExpression(r));
            gParser.lispOperands = saved;
            appendCell(form.get(), v.release());
          }
        }
      }
    }
  } catch (...) {
    // braceDepth is put back before the error passes on.
    gParser.braceDepth--;
    throw;
  }
  gParser.braceDepth--;
  r.consumeToken();  // }
  return form.release();
}

void expectToken(TokenReader& r, int code) {
  int t = r.currentToken();
  // A ',' is also met by the comma spellings that isComma accepts.
  if (t == code || (code == ',' && isComma(r))) {
    r.consumeToken();
    return;
  }
  int err;
  switch (code) {
    case '(': err = E_MISSING_PAREN_OPEN; break;
    case ')': err = E_MISSING_PAREN_CLOSE; break;
    case '[': err = E_MISSING_BRACKET_OPEN; break;
    case ']': err = E_MISSING_BRACKET_CLOSE; break;
    case '{': err = E_MISSING_BRACE_OPEN; break;
    case '}': err = E_MISSING_BRACE_CLOSE; break;
    case ':': err = E_MISSING_COLON; break;
    case ',': err = E_MISSING_COMMA; break;
    case ';': err = E_MISSING_SEMICOLON; break;
    case TK_EOL: err = E_MISSING_NEWLINE; break;
    case TK_END: err = E_MISSING_END; break;
    case TK_THEN: err = E_MISSING_THEN; break;
    case TK_BEGIN: err = E_MISSING_BEGIN; break;
    default:
      {
        char note[64];
        // An expectation with no specific error prints both token codes to the console before the
        // generic error.
        int len = snprintf(note, sizeof note, "\ntoken match need: %d, current: %d", code, t);
        writeToDevice(DEVICE_CONSOLE, note, static_cast<size_t>(len));
      }
      err = E_ILLEGAL_TOKEN;
  }
  parseError(r, err);
}

void skipSeparators(TokenReader& r) {
  for (;;) {
    int t = r.currentToken();
    // ':' separates statements only in Basic.
    if (t == TK_EOL || t == ';' || (t == ':' && inLanguage(LANG_BASIC))) {
      r.consumeToken();
      continue;
    }
    return;
  }
}

bool atStatementEnd(TokenReader& r) {
  int t = r.currentToken();
  if (t == ';') return true;
  if (t == '}') return isBraceLanguage() || gLang.orvalisMode;
  // A line end does not end a statement in C or Pascal.
  if (t == TK_EOL) return !inLanguage(LANG_C) && !inLanguage(LANG_PASCAL);
  if (t == ':') return inLanguage(LANG_BASIC);
  return false;
}

namespace {

int readTopLevelItem(TokenReader& r, Cell* holder) { return parseStatement(r, holder); }

}  // namespace

int parseTopLevel(TokenReader& r, Cell* holder) {
  // Every item starts from a clean parser state, whatever an error left.
  gParser = ParserState();
  gDirectivesEnabled = true;
  r.groupDepth = 0;
  if (isIndentLanguage()) resetIndentation();
  // Detection looks at the item's first token; one already scanned keeps its language.
  gAutoDetectPending = gLang.orvalisMode && !r.tokenReady;
  // A bracket an infix item left scanned opens a Lisp item: scan it again.
  if (gLang.orvalisMode && r.tokenReady && !inLanguage(LANG_LISP) && r.tokenStart && r.token != TK_EOF) {
    const char* c = r.tokenStart;
    // A Lisp item starts with '(', a quote, or "`(" or "#(".
    bool lisp = c[0] == '(' || c[0] == '\'' || ((c[0] == '`' || c[0] == '#') && c[1] == '(');
    if (lisp && r.rescanToken()) gAutoDetectPending = true;
  }
  // Finds the holder's last element before reading, walking the list when aux.last is unset, so
  // the echo prints only the forms this item added.
  Cell* before = holder->aux.last;
  if (before == gNil && holder->contents.first != gNil) {
    before = holder->contents.first;
    while (before->next != gNil) before = before->next;
  }
  int got = readTopLevelItem(r, holder);
  if (got && gLang.echoParsed) {
    for (Cell* e = before == gNil ? holder->contents.first : before->next; e != gNil; e = e->next) {
      std::string line = cellToString(e);
      line += '\n';
      writeToDevice(DEVICE_CONSOLE, line);
    }
  }
  return got;
}

Cell* readExpression(std::string_view text, int language) {
  TokenReader r;
  r.openText(text);
  ParserStateGuard state;
  LanguageGuard guard;
  gParser = ParserState();
  useLanguage(language);
  // Orvalis mode is off, so no language detection applies. In Lisp the text is one datum, and
  // empty text gives nil.
  gLang.orvalisMode = false;
  resetIndentation();
  if (language == LANG_LISP) {
    if (r.currentToken() == TK_EOF) return formSymbol("nil");
    return readLispDatum(r);
  }
  skipSeparators(r);
  return parseExpressionStatement(r);
}

Cell* readAll(std::string_view text, int language, bool orvalis) {
  TokenReader r;
  r.openText(text);
  ParserStateGuard state;
  LanguageGuard guard;
  gParser = ParserState();
  useLanguage(language);
  gLang.orvalisMode = orvalis;
  OwnedCell all(newList());
  // Items are read until parseTopLevel returns 0, and all of them are collected in one list.
  while (parseTopLevel(r, all.get())) {
  }
  return all.release();
}

}  // namespace orv
