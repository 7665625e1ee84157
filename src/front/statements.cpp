#include "front/statements.h"

#include <cctype>
#include <string>
#include <string_view>

#include "core/builtin.h"
#include "core/error.h"
#include "core/symbol.h"
#include "front/infix.h"
#include "front/language.h"
#include "front/reader.h"
#include "front/tokenizer.h"

namespace orv {

namespace {

// ---------------------------------------------------------------- families and helpers

enum Family { FAMILY_BRACE, FAMILY_INDENT, FAMILY_KEYWORD };

Family family() {
  if (isIndentLanguage()) return FAMILY_INDENT;
  if (isBraceLanguage() || gLang.orvalisMode) return FAMILY_BRACE;
  return FAMILY_KEYWORD;
}

inline bool brace() { return family() == FAMILY_BRACE; }
inline bool indent() { return family() == FAMILY_INDENT; }
inline bool keywordFamily() { return family() == FAMILY_KEYWORD; }
inline bool python() { return inLanguage(LANG_PYTHON); }
inline bool coffee() { return inLanguage(LANG_COFFEESCRIPT); }
inline bool ruby() { return inLanguage(LANG_RUBY); }
inline bool lua() { return inLanguage(LANG_LUA); }
inline bool pascal() { return inLanguage(LANG_PASCAL); }
inline bool basic() { return inLanguage(LANG_BASIC); }

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool identIs(TokenReader& r, std::string_view word) {
  return r.currentToken() == TK_IDENT && sameWord(r.text(), word);
}

// Pascal's final "end." scans as one identifier.
bool isEnd(TokenReader& r) { return r.currentToken() == TK_END || (pascal() && identIs(r, "end.")); }

void expectEnd(TokenReader& r) {
  if (pascal() && identIs(r, "end.")) {
    r.consumeToken();
    return;
  }
  expectToken(r, TK_END);
}

Cell* newForm(std::string_view head) {
  OwnedCell c(newList());
  appendCell(c.get(), formSymbol(head));
  return c.release();
}

void consumeIf(TokenReader& r, int code) {
  if (r.currentToken() == code) r.consumeToken();
}

// Keywords that close a body in the keyword family: a statement before them
// needs no terminator.
bool closesBody(TokenReader& r) {
  switch (r.currentToken()) {
    case TK_END: case TK_ELSE: case TK_ELSEIF: case TK_WHEN: case TK_NEXT: case TK_LOOP:
      return true;
    case TK_CASE:
      return basic();
    case TK_WHILE:
      return basic();
    default:
      return isEnd(r) || ((pascal() || lua()) && identIs(r, "until"));
  }
}

// Nothing more belongs to a return, break or declaration.
bool atBodyEnd(TokenReader& r) {
  int t = r.currentToken();
  if (t == TK_EOF || t == '}' || atStatementEnd(r)) return true;
  return keywordFamily() && closesBody(r);
}

// Separators after a construct; a consumed line end counts as its terminator.
void finishConstruct(TokenReader& r) {
  bool any = false;
  for (;;) {
    int t = r.currentToken();
    if (t == TK_EOL || t == ';' || (t == ':' && basic())) {
      r.consumeToken();
      any = true;
      continue;
    }
    break;
  }
  if (any) gParser.terminatorDone = true;
}

// A line end directly before a brace-family opener such as `{` or `while`.
void joinLine(TokenReader& r, int next) {
  if (brace() && r.currentToken() == TK_EOL && r.peekToken() == next) r.consumeToken();
}

// `(` expression `)`, line ends inside being blanks.
Cell* parenthesised(TokenReader& r, bool sequence) {
  expectToken(r, '(');
  OwnedCell e;
  {
    GroupScope lines(r, r.groupDepth + 1);
    e.c = sequence ? parseSequence(r) : parseExpression(r);
    if (r.currentToken() != ')') parseError(r, E_MISSING_PAREN_CLOSE);
    r.consumeToken();
  }
  return e.release();
}

// Basic compares with `=`, which scans as assignment: a condition that is
// one plain assignment (setq a b) is the comparison (== a b).
Cell* basicComparison(Cell* c) {
  if (!basic() || c->type != T_LIST) return c;
  Cell* head = c->contents.first;
  if (head == gNil || head->next == gNil || head->next->next == gNil || head->next->next->next != gNil) return c;
  bool isSetq = head->type == T_SYMBOL ? symbolName(cellSymbol(head)) == "setq"
                                       : head->type == T_DYNSYM && stringView(head) == "setq";
  if (!isSetq) return c;
  OwnedCell hold(c);
  Cell* eq = formSymbol("==");
  eq->next = head->next;
  head->next = gNil;
  c->contents.first = eq;
  deleteCell(head);
  return hold.release();
}

Cell* condition(TokenReader& r) {
  if (brace()) return parenthesised(r, true);
  return basicComparison(parseExpression(r));
}

// Type annotations the natural programs carry: Pascal and Python `: type`,
// Basic `as type`.
void skipType(TokenReader& r) {
  if ((pascal() || python()) && r.currentToken() == ':') {
    r.consumeToken();
    for (;;) {
      int t = r.currentToken();
      if (t == ',' || t == ';' || t == ')' || t == ']' || t == TK_ASSIGN || t == TK_EQ || t == TK_EOF ||
          t == TK_EOL || t == TK_BEGIN || t == TK_VAR || (python() && t == ':'))
        return;
      r.consumeToken();
    }
  }
  if (basic() && identIs(r, "as")) {
    r.consumeToken();
    if (r.currentToken() == TK_IDENT) r.consumeToken();
  }
}

// ---------------------------------------------------------------- block rules

bool blockOpens(TokenReader& r, int construct) {
  int t = r.currentToken();
  switch (family()) {
    case FAMILY_INDENT:
      return pendingBlockToken() == '{';
    case FAMILY_BRACE:
      if (construct == TK_CASE) return false;
      joinLine(r, '{');
      return r.currentToken() == '{';
    case FAMILY_KEYWORD:
      break;
  }
  if (pascal()) return t == TK_BEGIN;
  // Ruby and Lua bodies always run to their closing keyword, across lines.
  if (ruby() || lua()) return true;
  return t == TK_EOL;
}

void openBlock(TokenReader& r, int construct) {
  (void)construct;
  switch (family()) {
    case FAMILY_INDENT:
      popPendingBlockToken();
      return;
    case FAMILY_BRACE:
      expectToken(r, '{');
      return;
    case FAMILY_KEYWORD:
      break;
  }
  if (pascal()) {
    expectToken(r, TK_BEGIN);
  } else if (ruby() || lua()) {
    int t = r.currentToken();
    if (t == TK_DO || t == TK_THEN) r.consumeToken();
  } else {
    expectToken(r, TK_EOL);
  }
}

bool blockEnds(TokenReader& r, int construct) {
  int t = r.currentToken();
  if (t == TK_EOF) return true;
  switch (family()) {
    case FAMILY_INDENT:
      return pendingBlockToken() == '}';
    case FAMILY_BRACE:
      return t == '}';
    case FAMILY_KEYWORD:
      break;
  }
  if (isEnd(r)) return true;
  if (construct == TK_IF && (t == TK_ELSEIF || t == TK_ELSE)) return true;
  if (construct == TK_CASE) {
    if (basic()) return t == TK_CASE;
    if (ruby() || pascal()) return t == TK_WHEN || t == TK_ELSE;
    return t == TK_CASE || t == TK_DEFAULT;
  }
  if (basic()) {
    if (construct == TK_DO) return t == TK_WHILE || t == TK_LOOP;
    if (construct == TK_WHILE) return t == TK_LOOP;
    if (construct == TK_FOR) return t == TK_NEXT;
  }
  return false;
}

void closeBlock(TokenReader& r, int construct) {
  int t = r.currentToken();
  if (t == TK_EOF) return;
  switch (family()) {
    case FAMILY_INDENT:
      if (pendingBlockToken() == '}') popPendingBlockToken();
      return;
    case FAMILY_BRACE:
      expectToken(r, '}');
      return;
    case FAMILY_KEYWORD:
      break;
  }
  if (pascal()) {
    // Every Pascal block is begin ... end.
    expectEnd(r);
    return;
  }
  if (construct == TK_IF) {
    if (t == TK_ELSE || t == TK_ELSEIF) return;
    expectEnd(r);
    if (basic()) consumeIf(r, TK_IF);  // end if
    return;
  }
  if (construct == TK_CASE) return;
  if (basic()) {
    if (construct == TK_DO) return;
    if (construct == TK_WHILE) {
      if (t == TK_LOOP) {
        r.consumeToken();
      } else {
        expectEnd(r);
        consumeIf(r, TK_WHILE);
      }
      return;
    }
    if (construct == TK_FOR) {
      expectToken(r, TK_NEXT);
      consumeIf(r, TK_IDENT);  // next i
      return;
    }
  }
  expectEnd(r);
}

// ---------------------------------------------------------------- statement modifiers and loop headers

Cell* forHeader(TokenReader& r, const char** head);
Cell* foreachHeader(TokenReader& r);
Cell* perlForeachHeader(TokenReader& r);
Cell* declaration(TokenReader& r, bool keywordRead);
Cell* parameterList(TokenReader& r, bool forLet);

// Ruby `do |params| statements end` after a call: (fn (params) statements...)
// appended as its last argument.
Cell* rubyDoBlock(TokenReader& r, Cell* call) {
  OwnedCell target(call);
  r.consumeToken();  // do
  OwnedCell fn(newForm("fn"));
  OwnedCell params(newList());
  if (r.currentToken() == '|') {
    r.consumeToken();
    for (;;) {
      int t = r.currentToken();
      if (t == '|') break;
      if (t == ',') {
        r.consumeToken();
        continue;
      }
      if (t != TK_IDENT) parseError(r, E_ILLEGAL_TOKEN);
      appendCell(params.get(), identifierToCell(r));
      r.consumeToken();
    }
    r.consumeToken();
  }
  appendCell(fn.get(), params.release());
  parseBlock(r, fn.get(), TK_FUNCTION, true);
  if (target.get()->type != T_LIST) {
    OwnedCell wrapped(newList());
    appendCell(wrapped.get(), target.release());
    target.c = wrapped.release();
  }
  appendCell(target.get(), fn.release());
  return target.release();
}

// Trailing `if`, `while`, `for`... applied to a statement. `blockEnded`: the
// statement closed an indented block, which took its line end, so what
// follows on the next line starts a statement of its own.
Cell* statementModifiers(TokenReader& r, Cell* statement, bool blockEnded = false) {
  OwnedCell body(statement);
  if (blockEnded) return body.release();
  for (;;) {
    int t = r.currentToken();
    OwnedCell form;
    if (t == TK_IF) {
      r.consumeToken();
      form.c = newForm("if");
      appendCell(form.get(), parseExpression(r));
    } else if (t == TK_WHILE) {
      r.consumeToken();
      form.c = newForm("while");
      appendCell(form.get(), condition(r));
    } else if (t == TK_FOR) {
      const char* head = "c_for";
      OwnedCell header(forHeader(r, &head));
      form.c = newForm(head);
      appendCell(form.get(), header.release());
    } else if (t == TK_FOREACH) {
      OwnedCell header(foreachHeader(r));
      form.c = newForm("foreach");
      appendCell(form.get(), header.release());
    } else if (t == TK_DO && ruby()) {
      body.c = rubyDoBlock(r, body.release());
      continue;
    } else {
      return body.release();
    }
    appendCell(form.get(), body.release());
    body.c = form.release();
  }
}

bool isNumberCell(const Cell* c) { return c->type == T_INT || c->type == T_INT64 || c->type == T_FLOAT; }

bool negativeNumber(const Cell* c) {
  return c->type == T_FLOAT ? c->contents.f < 0 : c->contents.i < 0;
}

// Lua `for v = a, b [, s]`, Basic `for v = a to b [step s]`, Pascal
// `for v := a to|downto b`: a counted c_for over an inclusive range.
Cell* rangeHeader(TokenReader& r) {
  OwnedCell var(identifierToCell(r));
  r.consumeToken();
  expectToken(r, TK_ASSIGN);
  OwnedCell from(parseExpression(r));
  if (r.currentToken() == ';') {
    // The written form: v = a; condition; step.
    OwnedCell header(newList());
    appendCell(header.get(), call2("setq", var.release(), from.release()));
    r.consumeToken();
    bool savedDone = gParser.terminatorDone;
    gParser.terminatorDone = true;
    appendCell(header.get(), r.currentToken() == ';' ? formSymbol("true") : basicComparison(parseSequence(r)));
    expectToken(r, ';');
    int t = r.currentToken();
    bool noStep = t == ';' || t == TK_DO || t == TK_EOL;
    appendCell(header.get(), noStep ? formSymbol("nil") : parseSequence(r));
    if (pascal()) consumeIf(r, ';');
    gParser.terminatorDone = savedDone;
    return header.release();
  }
  bool down = false;
  OwnedCell step;
  if (lua()) {
    expectToken(r, ',');
  } else if (pascal() && identIs(r, "downto")) {
    r.consumeToken();
    down = true;
  } else {
    expectToken(r, TK_TO);
  }
  OwnedCell to(parseExpression(r));
  if ((lua() && r.currentToken() == ',') || (basic() && r.currentToken() == TK_STEP)) {
    r.consumeToken();
    step.c = parseExpression(r);
  }
  OwnedCell header(newList());
  appendCell(header.get(), call2("setq", copyCell(var.get()), from.release()));
  if (step.get() && !isNumberCell(step.get())) {
    OwnedCell test(newForm("if"));
    appendCell(test.get(), call2("<", copyCell(step.get()), newInteger(0)));
    appendCell(test.get(), call2(">=", copyCell(var.get()), copyCell(to.get())));
    appendCell(test.get(), call2("<=", copyCell(var.get()), to.release()));
    appendCell(header.get(), test.release());
  } else {
    if (step.get() && negativeNumber(step.get())) down = true;
    appendCell(header.get(), call2(down ? ">=" : "<=", copyCell(var.get()), to.release()));
  }
  if (step.get()) {
    Cell* sum = call2("+", copyCell(var.get()), step.release());
    appendCell(header.get(), call2("setq", var.release(), sum));
  } else {
    OwnedCell inc(newForm(down ? "--" : "++"));
    appendCell(inc.get(), var.release());
    appendCell(header.get(), inc.release());
  }
  return header.release();
}

// One part of a three-part header; an empty part gives `empty`.
Cell* headerPart(TokenReader& r, int closer, std::string_view empty) {
  int t = r.currentToken();
  if (t == ';' || t == closer) return formSymbol(empty);
  return parseSequence(r);
}

// The header after `for`: (variable collection) for a for-in loop, with
// *head "foreach"; else (init condition step) with *head "c_for".
Cell* forHeader(TokenReader& r, const char** head) {
  bool braces = brace();
  // The test for `in` looks no further than the loop header.
  int stop = braces ? int(')') : int(TK_EOL);
  // Pascal's for-in may go without `do`: `in` follows the loop variable.
  bool forIn = pascal() ? r.scanAheadFor(TK_IN, TK_IDENT, true) : r.scanAheadFor(TK_IN, stop, false);
  r.consumeToken();  // for
  OwnedCell header(newList());
  if (forIn) {
    *head = "foreach";
    if (braces) expectToken(r, '(');
    GroupScope lines(r, braces ? r.groupDepth + 1 : r.groupDepth);
    int t = r.currentToken();
    if (t == TK_VAR || t == TK_LET) r.consumeToken();
    appendCell(header.get(), parseExpression(r));
    expectToken(r, TK_IN);
    appendCell(header.get(), parseExpression(r));
    if (braces) expectToken(r, ')');
    return header.release();
  }
  *head = "c_for";
  if ((lua() || basic() || pascal()) && r.currentToken() == TK_IDENT && r.peekToken() == TK_ASSIGN)
    return rangeHeader(r);
  if (braces && r.currentToken() != '(') {
    *head = "foreach";
    return perlForeachHeader(r);
  }
  if (braces) expectToken(r, '(');
  GroupScope lines(r, braces ? r.groupDepth + 1 : r.groupDepth);
  bool declared = false;
  if (braces) {
    int t = r.currentToken();
    if (t == TK_VAR || t == TK_LET || identIs(r, "const")) {
      r.consumeToken();
      declared = true;
    }
    // for (x of list)
    std::string next;
    if (r.currentToken() == TK_IDENT && r.peekToken(&next) == TK_IDENT && next == "of") {
      *head = "foreach";
      appendCell(header.get(), identifierToCell(r));
      r.consumeToken();
      r.currentToken();
      r.consumeToken();  // of
      appendCell(header.get(), parseExpression(r));
      expectToken(r, ')');
      return header.release();
    }
  }
  bool savedDone = gParser.terminatorDone;
  gParser.terminatorDone = true;
  appendCell(header.get(), declared ? declaration(r, true) : headerPart(r, ')', "nil"));
  expectToken(r, ';');
  appendCell(header.get(), headerPart(r, ')', "true"));
  expectToken(r, ';');
  appendCell(header.get(), headerPart(r, ')', "nil"));
  consumeIf(r, ';');
  if (braces) expectToken(r, ')');
  gParser.terminatorDone = savedDone;
  return header.release();
}

// `foreach` variable [,|in|as] collection; Php's `foreach ($list as $x)`
// names the collection first.
// Perl's `foreach my $x (list)`: the variable before the parenthesised list.
Cell* perlForeachHeader(TokenReader& r) {
  consumeIf(r, TK_VAR);
  OwnedCell header(newList());
  appendCell(header.get(), parsePrimary(r));
  // One expression is the collection; several are the elements of a list.
  if (r.currentToken() != '(') parseError(r, E_MISSING_PAREN_OPEN);
  OwnedCell items(newForm("list"));
  parseParenthesizedList(r, items.get());
  Cell* first = items.get()->contents.first->next;
  if (first != gNil && first->next == gNil) {
    items.get()->contents.first->next = gNil;
    items.get()->aux.last = items.get()->contents.first;
    appendCell(header.get(), first);
  } else {
    appendCell(header.get(), items.release());
  }
  return header.release();
}

Cell* foreachHeader(TokenReader& r) {
  bool braces = brace();
  r.consumeToken();  // foreach
  if (braces && r.currentToken() != '(') return perlForeachHeader(r);
  if (braces) expectToken(r, '(');
  GroupScope lines(r, braces ? r.groupDepth + 1 : r.groupDepth);
  OwnedCell header(newList());
  int t = r.currentToken();
  if (t == TK_VAR || t == TK_LET) r.consumeToken();
  OwnedCell first(parseExpression(r));
  if (identIs(r, "as")) {
    r.consumeToken();
    appendCell(header.get(), parseExpression(r));
    appendCell(header.get(), first.release());
  } else {
    t = r.currentToken();
    if (t == ',' || t == TK_IN) r.consumeToken();
    appendCell(header.get(), first.release());
    appendCell(header.get(), parseExpression(r));
  }
  if (braces) expectToken(r, ')');
  return header.release();
}

// What stands between a loop header and its body.
void loopBodyOpener(TokenReader& r) {
  if (python()) {
    expectToken(r, ':');
  } else if (lua() || pascal()) {
    expectToken(r, TK_DO);
  } else if (ruby()) {
    consumeIf(r, TK_DO);
  } else if (coffee()) {
    consumeIf(r, TK_THEN);
  }
  if (indent()) skipSeparators(r);
}

// ---------------------------------------------------------------- constructs

Cell* conditional(TokenReader& r) {
  OwnedCell form(newForm("cond"));
  bool more = true;
  while (more) {
    r.currentToken();
    r.consumeToken();  // if / else-if
    OwnedCell branch(newList());
    appendCell(branch.get(), condition(r));
    if (python()) {
      expectToken(r, ':');
      skipSeparators(r);
    } else if (lua() || basic() || pascal()) {
      expectToken(r, TK_THEN);
    } else if (coffee()) {
      consumeIf(r, TK_THEN);
      skipSeparators(r);
    } else if (ruby()) {
      consumeIf(r, TK_THEN);
    }
    parseBlock(r, branch.get(), TK_IF, true);
    appendCell(form.get(), branch.release());
    more = false;
    // An `else` after a line end may still belong to this conditional.
    int t = r.currentToken();
    if ((t == TK_EOL || t == ';') && !indent() && !basic()) {
      int n = r.peekToken();
      if (n == TK_ELSE || n == TK_ELSEIF) r.consumeToken();
    } else if (indent()) {
      skipSeparators(r);
    }
    // A block closed by the same dedent leaves the conditional too.
    if (indent() && pendingBlockToken() == '}') break;
    t = r.currentToken();
    if (t == TK_ELSEIF) {
      more = true;
    } else if (t == TK_ELSE) {
      if (r.peekToken() == TK_IF) {
        r.consumeToken();  // else; `if` is consumed at the top
        more = true;
        continue;
      }
      r.consumeToken();
      OwnedCell last(newList());
      appendCell(last.get(), formSymbol("true"));
      if (python()) {
        expectToken(r, ':');
        skipSeparators(r);
      } else if (coffee()) {
        consumeIf(r, TK_THEN);
        skipSeparators(r);
      }
      parseBlock(r, last.get(), TK_IF, true);
      appendCell(form.get(), last.release());
    }
  }
  finishConstruct(r);
  return form.release();
}

// A clause label: one expression, or a list of several separated by `,`.
Cell* caseLabel(TokenReader& r) {
  OwnedCell first(parseExpression(r));
  if (r.currentToken() != ',') return first.release();
  OwnedCell labels(newList());
  appendCell(labels.get(), first.release());
  while (r.currentToken() == ',') {
    r.consumeToken();
    appendCell(labels.get(), parseExpression(r));
  }
  return labels.release();
}

Cell* switchStatement(TokenReader& r) {
  bool braces = brace();
  r.consumeToken();  // switch / case / select
  if (basic()) consumeIf(r, TK_CASE);  // select case v
  OwnedCell form(newForm(braces ? "switch" : "case"));
  appendCell(form.get(), braces ? parenthesised(r, true) : parseExpression(r));
  if (python()) expectToken(r, ':');
  if (pascal()) {
    expectToken(r, TK_OF);
    consumeIf(r, TK_BEGIN);  // the written form: case v of begin ... end
  }
  bool opened = false;
  if (braces) {
    joinLine(r, '{');
    expectToken(r, '{');
    opened = true;
  } else if (indent()) {
    r.currentToken();
    if (pendingBlockToken() == '{') {
      popPendingBlockToken();
      opened = true;
    }
  }
  GroupScope lines(r, 0);
  bool whenLabels = indent() || ruby();
  for (;;) {
    skipSeparators(r);
    int t = r.currentToken();
    if (t == TK_EOF) break;
    if (braces && t == '}') break;
    if (indent() && (pendingBlockToken() == '}' || (t != TK_WHEN && t != TK_ELSE))) break;
    if (keywordFamily() && isEnd(r)) break;
    bool isDefault = false;
    if (basic()) {
      expectToken(r, TK_CASE);
      if (r.currentToken() == TK_ELSE) {
        r.consumeToken();
        isDefault = true;
      }
    } else if (whenLabels || (pascal() && (t == TK_WHEN || t == TK_ELSE))) {
      if (t == TK_ELSE) isDefault = true;
      else if (t != TK_WHEN) parseError(r, E_ILLEGAL_TOKEN);
      r.consumeToken();
    } else if (pascal()) {
      // Pascal labels stand bare: `1, 2: statement`.
    } else if (t == TK_CASE || t == TK_DEFAULT) {
      isDefault = t == TK_DEFAULT;
      r.consumeToken();
    } else {
      parseError(r, E_ILLEGAL_TOKEN);
    }
    OwnedCell clause(newList());
    appendCell(clause.get(), isDefault ? formSymbol("true") : caseLabel(r));
    if (!basic()) consumeIf(r, TK_THEN);
    if (pascal() || lua() || (python() && isDefault && r.currentToken() == ':')) {
      consumeIf(r, ':');
    } else if (!coffee() && !ruby() && !basic() && !pascal()) {
      expectToken(r, ':');
    }
    if (braces) {
      // Every statement up to the next label or the closing brace.
      for (;;) {
        skipSeparators(r);
        int c = r.currentToken();
        if (c == TK_CASE || c == TK_DEFAULT || c == '}' || c == TK_EOF) break;
        if (!parseStatement(r, clause.get())) break;
        gParser.terminatorDone = false;
      }
    } else if (pascal() && isDefault) {
      for (;;) {
        skipSeparators(r);
        if (r.currentToken() == TK_EOF || isEnd(r)) break;
        if (!parseStatement(r, clause.get())) break;
        gParser.terminatorDone = false;
      }
    } else {
      if (indent()) skipSeparators(r);
      parseBlock(r, clause.get(), TK_CASE, true);
    }
    appendCell(form.get(), clause.release());
  }
  if (braces) {
    expectToken(r, '}');
  } else if (indent()) {
    if (opened && pendingBlockToken() == '}') popPendingBlockToken();
  } else if (r.currentToken() != TK_EOF) {
    expectEnd(r);
    if (basic()) consumeIf(r, TK_SELECT);  // end select
  }
  finishConstruct(r);
  return form.release();
}

Cell* whileLoop(TokenReader& r) {
  r.consumeToken();  // while
  OwnedCell form(newForm("while"));
  appendCell(form.get(), condition(r));
  loopBodyOpener(r);
  parseBlock(r, form.get(), TK_WHILE, true);
  finishConstruct(r);
  return form.release();
}

Cell* doLoop(TokenReader& r) {
  r.consumeToken();  // do
  if (lua()) {
    // do ... end: a plain block.
    OwnedCell form(newForm("begin"));
    parseBlock(r, form.get(), TK_DO, true);
    finishConstruct(r);
    return form.release();
  }
  if (basic() && r.currentToken() == TK_WHILE) {
    // do while c ... loop
    r.consumeToken();
    OwnedCell form(newForm("while"));
    appendCell(form.get(), condition(r));
    parseBlock(r, form.get(), TK_WHILE, true);
    finishConstruct(r);
    return form.release();
  }
  if (python()) expectToken(r, ':');
  OwnedCell body(newList());
  parseBlock(r, body.get(), TK_DO, true);
  if (basic()) consumeIf(r, TK_LOOP);  // do ... loop while c
  joinLine(r, TK_WHILE);
  expectToken(r, TK_WHILE);
  OwnedCell form(newForm("doWhile"));
  appendCell(form.get(), brace() ? parenthesised(r, true) : basicComparison(parseSequence(r)));
  // The body follows the condition.
  Cell* first = body.get()->contents.first;
  body.get()->contents.first = gNil;
  body.get()->aux.last = gNil;
  for (Cell* e = first; e != gNil;) {
    Cell* next = e->next;
    e->next = gNil;
    appendCell(form.get(), e);
    e = next;
  }
  finishConstruct(r);
  return form.release();
}

// Pascal and Lua `repeat` body `until` condition: (doWhile (! condition) body...).
Cell* repeatLoop(TokenReader& r) {
  r.consumeToken();  // repeat
  OwnedCell form(newForm("doWhile"));
  OwnedCell test(newForm("!"));
  Cell* testCell = test.get();
  appendCell(form.get(), test.release());
  for (;;) {
    skipSeparators(r);
    if (r.currentToken() == TK_EOF) parseError(r, E_ILLEGAL_TOKEN);
    if (identIs(r, "until")) break;
    if (!parseStatement(r, form.get())) break;
    gParser.terminatorDone = false;
  }
  r.consumeToken();  // until
  appendCell(testCell, parseExpression(r));
  finishConstruct(r);
  return form.release();
}

Cell* forLoop(TokenReader& r) {
  int t = r.currentToken();
  const char* head = "foreach";
  OwnedCell header(t == TK_FOREACH ? foreachHeader(r) : forHeader(r, &head));
  OwnedCell form(newForm(head));
  appendCell(form.get(), header.release());
  if (pascal() && r.currentToken() != TK_DO) {
    // The written form: statements up to `end`, no `do`.
    for (;;) {
      skipSeparators(r);
      if (r.currentToken() == TK_EOF || isEnd(r)) break;
      if (!parseStatement(r, form.get())) break;
      gParser.terminatorDone = false;
    }
    expectEnd(r);
    finishConstruct(r);
    return form.release();
  }
  loopBodyOpener(r);
  parseBlock(r, form.get(), t, true);
  finishConstruct(r);
  return form.release();
}

// (params...) or [params...]: names, (name default) pairs; for `let` a bare
// name gives (name nil).
Cell* parameterList(TokenReader& r, bool forLet) {
  int opener = r.currentToken();
  int closer = opener == '[' ? ']' : ')';
  r.consumeToken();
  OwnedCell params(newList(opener == '[' ? T_VECTOR : T_LIST));
  {
    GroupScope lines(r, r.groupDepth + 1);
    for (;;) {
      int t = r.currentToken();
      if (t == closer) break;
      if (t == TK_EOF) parseError(r, closer == ']' ? E_MISSING_BRACKET_CLOSE : E_MISSING_PAREN_CLOSE);
      if (t == ',' || t == TK_VARARGS || (pascal() && (t == ';' || t == TK_VAR))) {
        r.consumeToken();
        continue;
      }
      if (t != TK_IDENT) parseError(r, E_ILLEGAL_TOKEN);
      OwnedCell name(identifierToCell(r));
      r.consumeToken();
      skipType(r);
      t = r.currentToken();
      if (t == TK_ASSIGN || (pascal() && t == TK_EQ)) {
        r.consumeToken();
        OwnedCell pair(newList());
        appendCell(pair.get(), name.release());
        appendCell(pair.get(), parseExpression(r));
        name.c = pair.release();
      } else if (forLet) {
        OwnedCell pair(newList());
        appendCell(pair.get(), name.release());
        appendCell(pair.get(), formSymbol("nil"));
        name.c = pair.release();
      }
      appendCell(params.get(), name.release());
    }
  }
  r.consumeToken();  // closer
  return params.release();
}

Cell* declaration(TokenReader& r, bool keywordRead);

Cell* definition(TokenReader& r) {
  int t = r.currentToken();
  bool method = t == TK_METHOD;
  std::string text(r.text());
  r.consumeToken();
  // Pascal's `program Name;` header names the program; nothing to run.
  if (pascal() && sameWord(text, "program")) {
    consumeIf(r, TK_IDENT);
    consumeIf(r, ';');
    return formSymbol("nil");
  }
  if (t == TK_LET && r.currentToken() == TK_IDENT) return declaration(r, true);
  OwnedCell name;
  if (r.currentToken() == TK_IDENT) {
    name.c = identifierToCell(r);
    r.consumeToken();
  }
  const char* head = "class";
  if (t == TK_FUNCTION) head = name.get() ? "defun" : "fn";
  else if (t == TK_MACRO) head = name.get() ? "defmacro" : "fm";
  else if (t == TK_LET) head = "let";
  OwnedCell form(newList());
  appendCell(form.get(), method ? nameToCell(text) : formSymbol(head));
  if (name.get()) appendCell(form.get(), name.release());
  bool rubyClass = t == TK_CLASS && ruby();
  if (rubyClass || (t == TK_CLASS && identIs(r, "extends"))) {
    // class Foo < Bar / class Foo extends Bar: the base is the only element.
    OwnedCell bases(newList());
    if (r.currentToken() == '<' || identIs(r, "extends")) {
      r.consumeToken();
      appendCell(bases.get(), parsePrimary(r));
    }
    appendCell(form.get(), bases.release());
  } else {
    if (r.currentToken() == TK_STRING) appendCell(form.get(), parsePrimary(r));  // doc string
    int o = r.currentToken();
    appendCell(form.get(), (o == '(' || o == '[') ? parameterList(r, t == TK_LET) : newList());
  }
  if (pascal()) {
    skipType(r);  // function result type
    consumeIf(r, ';');
    // Local declarations before the body.
    while (r.currentToken() == TK_VAR) {
      appendCell(form.get(), declaration(r, false));
      skipSeparators(r);
    }
  }
  if (python()) {
    if (r.currentToken() == TK_ARROW) {  // -> result annotation
      r.consumeToken();
      while (r.currentToken() != ':' && r.currentToken() != TK_EOF && r.currentToken() != TK_EOL) r.consumeToken();
    }
    expectToken(r, ':');
  }
  if (coffee()) skipSeparators(r);
  parseBlock(r, form.get(), TK_FUNCTION, true);
  // end sub, end function, end let, end class
  if (basic() && (r.currentToken() == t || r.currentToken() == TK_FUNCTION)) r.consumeToken();
  return form.release();
}

// var/local/my/dim/set name [= value], ...; with keywordRead the declarer is
// already consumed.
Cell* declaration(TokenReader& r, bool keywordRead) {
  if (!keywordRead) r.consumeToken();
  if (r.currentToken() == TK_FUNCTION) return definition(r);
  OwnedCell form(newForm("var"));
  for (;;) {
    if (r.currentToken() != TK_IDENT || atStatementEnd(r)) break;
    appendCell(form.get(), identifierToCell(r));
    r.consumeToken();
    skipType(r);
    int t = r.currentToken();
    if (t == TK_ASSIGN || (pascal() && t == TK_EQ)) {
      r.consumeToken();
      appendCell(form.get(), parseExpression(r));
    } else {
      appendCell(form.get(), formSymbol("nil"));
    }
    if (r.currentToken() == ',') {
      r.consumeToken();
      continue;
    }
    // A Pascal var section lists one declaration after another: a name
    // followed by its type or by more names; `name :=` is a statement.
    if (pascal() && r.currentToken() == ';' && r.peekToken() == TK_IDENT &&
        (r.scanAheadFor(':', TK_IDENT, true) || r.scanAheadFor(',', TK_IDENT, true))) {
      r.consumeToken();
      continue;
    }
    break;
  }
  return form.release();
}

Cell* jump(TokenReader& r, std::string_view head) {
  r.consumeToken();
  OwnedCell form(newForm(head));
  if (!atBodyEnd(r)) appendCell(form.get(), parseExpression(r));
  return form.release();
}

Cell* newExpression(TokenReader& r) {
  r.consumeToken();  // new
  OwnedCell form(newForm("new"));
  appendCell(form.get(), parsePrimary(r));
  if (r.currentToken() == '(') parseParenthesizedList(r, form.get());
  return form.release();
}

Cell* defineConstant(TokenReader& r) {
  r.consumeToken();  // #define
  OwnedCell form(newForm("constant"));
  if (r.currentToken() == TK_IDENT) {
    appendCell(form.get(), identifierToCell(r));
    r.consumeToken();
    if (!atBodyEnd(r)) appendCell(form.get(), parseExpression(r));
  }
  return form.release();
}

// Pascal begin ... end as a statement.
Cell* pascalBlock(TokenReader& r) {
  OwnedCell form(newForm("begin"));
  parseBlock(r, form.get(), TK_FUNCTION, true);
  return form.release();
}

// Function bodies the infix parser meets (call blocks, arrow functions).
void functionBlock(TokenReader& r, Cell* list) {
  r.currentToken();  // a line end scanned here opens an indented body
  bool multiLine = indent() && pendingBlockToken() == '{';
  parseBlock(r, list, TK_FUNCTION, true);
  // An indented body consumed the line end of its statement.
  if (multiLine) gParser.terminatorDone = true;
}

}  // namespace

// ---------------------------------------------------------------- public entry points

void parseFunctionBlock(TokenReader& r, Cell* list) { functionBlock(r, list); }

Cell* parseKeywordForm(TokenReader& r) {
  NestingGuard nest;
  switch (r.currentToken()) {
    case TK_CLASS: case TK_FUNCTION: case TK_METHOD: case TK_MACRO: case TK_LET:
      return definition(r);
    case TK_VAR:
      return declaration(r, false);
    case TK_IF: case TK_ELSEIF:
      return conditional(r);
    case TK_SWITCH: case TK_CASE: case TK_SELECT:
      return switchStatement(r);
    case TK_DO:
      return doLoop(r);
    case TK_WHILE:
      return whileLoop(r);
    case TK_FOR: case TK_FOREACH:
      return forLoop(r);
    case TK_BREAK:
      return jump(r, "break");
    case TK_RETURN:
      return jump(r, "return");
    case TK_NEW:
      return newExpression(r);
    case TK_DEFINE:
      return defineConstant(r);
    case TK_BEGIN:
      if (pascal()) return pascalBlock(r);
      break;
    default:
      break;
  }
  parseError(r, E_ILLEGAL_TOKEN);
}

void parseBlock(TokenReader& r, Cell* anchor, int construct, bool append) {
  NestingGuard nest;
  Cell* target = anchor;
  if (!append) {
    target = newForm("begin");
    appendCell(anchor, target);
  }
  if (blockOpens(r, construct)) {
    GroupScope lines(r, 0);
    openBlock(r, construct);
    skipSeparators(r);
    while (!blockEnds(r, construct)) {
      if (!parseStatement(r, target)) break;
      gParser.terminatorDone = false;
      skipSeparators(r);
    }
    closeBlock(r, construct);
    // An indented body consumed the line end of the statement around it.
    if (indent()) gParser.terminatorDone = true;
    return;
  }
  if (brace() || pascal()) {
    // Exactly one statement; a lone `;` is an empty one.
    if (r.currentToken() == ';') {
      r.consumeToken();
      return;
    }
    parseStatement(r, target);
    gParser.terminatorDone = false;
    return;
  }
  // A body on the rest of the line.
  for (;;) {
    int t = r.currentToken();
    if (t == TK_EOL || t == TK_EOF || blockEnds(r, construct)) break;
    if (construct == TK_IF && (t == TK_ELSE || t == TK_ELSEIF)) break;
    if (t == ';' || (t == ':' && basic())) {
      r.consumeToken();
      continue;
    }
    gParser.terminatorDone = true;
    if (!parseStatement(r, target)) break;
    gParser.terminatorDone = false;
  }
  if (keywordFamily() && r.currentToken() != TK_EOL && blockEnds(r, construct)) closeBlock(r, construct);
  gParser.terminatorDone = false;
}

void endStatement(TokenReader& r) {
  if (gParser.terminatorDone) {
    gParser.terminatorDone = false;
    return;
  }
  int t = r.currentToken();
  if (t == TK_EOL) {
    r.consumeToken();
    return;
  }
  if (t == TK_EOF) return;
  if (t == '}' && brace()) return;
  if (basic() && t == ':') {
    r.consumeToken();
    return;
  }
  if (keywordFamily() && closesBody(r)) return;
  if (gLang.orvalisMode && t == ')') r.consumeToken();
  expectToken(r, ';');
}

int parseStatement(TokenReader& r, Cell* holder) {
  NestingGuard nest;
  if (!inLanguage(LANG_LISP)) skipSeparators(r);
  int t = r.currentToken();  // may switch the language (auto-detection)
  if (t == TK_EOF) {
    if (gParser.parenDepth > 0) parseError(r, E_MISSING_PAREN_CLOSE);
    if (gParser.parenDepth < 0) parseError(r, E_MISSING_PAREN_OPEN);
    return 0;
  }
  if (inLanguage(LANG_LISP)) {
    appendCell(holder, readLispDatum(r));
    return 1;
  }
  switch (t) {
    case TK_CONTINUATION:
      parseError(r, E_ILLEGAL_TOKEN);
    case TK_BREAK: case TK_RETURN:
      // return x if c
      appendCell(holder, statementModifiers(r, parseKeywordForm(r)));
      gParser.terminatorDone = false;
      return 1;
    case TK_CLASS: case TK_FUNCTION: case TK_METHOD: case TK_MACRO: case TK_LET: case TK_VAR: case TK_IF:
    case TK_ELSEIF: case TK_SWITCH: case TK_CASE: case TK_SELECT: case TK_DO: case TK_WHILE: case TK_FOR:
    case TK_FOREACH: case TK_NEW: case TK_DEFINE:
      appendCell(holder, parseKeywordForm(r));
      gParser.terminatorDone = false;
      return 1;
    case TK_BEGIN:
      if (!pascal()) break;
      appendCell(holder, pascalBlock(r));
      gParser.terminatorDone = false;
      return 1;
    case TK_CONTINUE:
      // continue if c
      r.consumeToken();
      appendCell(holder, statementModifiers(r, newForm("continue")));
      gParser.terminatorDone = false;
      return 1;
    case TK_IDENT:
      // const name = value: a declaration.
      if (brace() && r.text() == "const" && r.peekToken() == TK_IDENT) {
        appendCell(holder, declaration(r, false));
        return 1;
      }
      // Perl `last` and `next` leave or continue the loop.
      if (inLanguage(LANG_PERL) && (identIs(r, "last") || identIs(r, "next"))) {
        bool isLast = identIs(r, "last");
        int n = r.peekToken();
        if (n == ';' || n == '}' || n == TK_IF || n == TK_EOF) {
          r.consumeToken();
          appendCell(holder, statementModifiers(r, newForm(isLast ? "break" : "continue")));
          gParser.terminatorDone = false;
          return 1;
        }
      }
      // Basic `exit for`, `exit do`, `exit while`, `exit select`: break.
      if (basic() && identIs(r, "exit")) {
        int n = r.peekToken();
        if (n == TK_FOR || n == TK_DO || n == TK_WHILE || n == TK_SELECT) {
          r.consumeToken();
          r.currentToken();
          r.consumeToken();
          appendCell(holder, newForm("break"));
          return 1;
        }
      }
      if ((pascal() || lua()) && identIs(r, "repeat")) {
        appendCell(holder, repeatLoop(r));
        return 1;
      }
      break;
    default:
      break;
  }
  // A Pascal name right before the final "end." is no command call.
  std::string following;
  bool beforeEndDot = pascal() && t == TK_IDENT && r.peekToken(&following) == TK_IDENT && sameWord(following, "end.");
  bool terminated = gParser.terminatorDone;
  gParser.terminatorDone = false;
  OwnedCell e(beforeEndDot ? parseSequence(r) : parseExpressionStatement(r));
  bool blockEnded = indent() && gParser.terminatorDone;
  e.c = statementModifiers(r, e.release(), blockEnded);
  gParser.terminatorDone = gParser.terminatorDone || terminated;
  appendCell(holder, e.release());
  if (!gLang.orvalisMode) endStatement(r);
  return 1;
}

}  // namespace orv
