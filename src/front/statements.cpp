#include "front/statements.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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
      return isEnd(r) || ((pascal() || lua()) && identIs(r, "until")) || (basic() && identIs(r, "wend"));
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

// ---------------------------------------------------------------- loops, labels and functions being read

// The loops open around the statement being read. A jump to a loop further
// out (`break outer`, `continue 2`) breaks every loop in between, each of
// which then tests the jump's flag right after it ends.
struct Escape {
  std::string flag;
  size_t target;
  bool isContinue;
};
struct LoopFrame {
  std::string label;
  std::vector<Escape> escapes;     // jumps leaving this loop for one further out
  std::vector<std::string> flags;  // flags of jumps aimed at this loop
};
std::vector<LoopFrame> gLoops;
// Strings kept in functions: as globals they would be built, and their page
// written, at every start of the program.
std::string& pendingLabel() {
  static std::string label;
  return label;
}

// The named function whose body is being read (Pascal and Basic set the
// result by assigning to the function's name).
struct FunctionFrame {
  std::string name;
  bool usesResult = false;
};
std::vector<FunctionFrame> gFunctions;

struct LoopGuard {
  size_t depth;
  LoopGuard() : depth(gLoops.size()) {
    gLoops.push_back(LoopFrame{std::move(pendingLabel()), {}, {}});
    pendingLabel().clear();
  }
  ~LoopGuard() { gLoops.resize(depth); }
  LoopGuard(const LoopGuard&) = delete;
  LoopGuard& operator=(const LoopGuard&) = delete;
};

// A function body starts with no loops open around it.
struct FunctionGuard {
  std::vector<LoopFrame> savedLoops;
  std::string savedLabel;
  size_t depth;
  explicit FunctionGuard(std::string name) : depth(gFunctions.size()) {
    savedLoops.swap(gLoops);
    savedLabel.swap(pendingLabel());
    gFunctions.push_back(FunctionFrame{std::move(name), false});
    beginOwnNames();
  }
  ~FunctionGuard() {
    endOwnNames();
    gLoops.swap(savedLoops);
    pendingLabel().swap(savedLabel);
    gFunctions.resize(depth);
  }
  FunctionGuard(const FunctionGuard&) = delete;
  FunctionGuard& operator=(const FunctionGuard&) = delete;
};

// `unless` and `until` are words of Ruby, Perl and CoffeeScript.
bool negatingWords() { return ruby() || coffee() || inLanguage(LANG_PERL); }

// Cells owned until taken.
struct HeldCells {
  std::vector<Cell*> cells;
  HeldCells() = default;
  HeldCells(const HeldCells&) = delete;
  HeldCells& operator=(const HeldCells&) = delete;
  ~HeldCells() {
    for (Cell* c : cells)
      if (c) deleteCell(c);
  }
  Cell* take(size_t i) {
    Cell* c = cells[i];
    cells[i] = nullptr;
    return c;
  }
};

Cell* form1(std::string_view head, Cell* a) {
  OwnedCell ha(a);
  OwnedCell c(newForm(head));
  appendCell(c.get(), ha.release());
  return c.release();
}

Cell* form2(std::string_view head, Cell* a, Cell* b) {
  OwnedCell ha(a), hb(b);
  OwnedCell c(newForm(head));
  appendCell(c.get(), ha.release());
  appendCell(c.get(), hb.release());
  return c.release();
}

Cell* negated(Cell* c) { return form1("!", c); }

// (if flag body)
Cell* whenFlag(const std::string& flag, Cell* body) { return form2("if", nameToCell(flag), body); }

// A break (or continue) of the loop at index `target` of the open loops.
Cell* jumpTo(size_t target, bool isContinue) {
  const char* kind = isContinue ? "continue" : "break";
  if (gLoops.empty() || target + 1 >= gLoops.size()) return newForm(kind);
  std::string flag = std::string("_") + kind + "_" +
                     (gLoops[target].label.empty() ? std::to_string(target) : gLoops[target].label);
  LoopFrame& inner = gLoops.back();
  bool known = false;
  for (const Escape& e : inner.escapes) known = known || e.flag == flag;
  if (!known) inner.escapes.push_back(Escape{flag, target, isContinue});
  std::vector<std::string>& own = gLoops[target].flags;
  if (std::find(own.begin(), own.end(), flag) == own.end()) own.push_back(flag);
  OwnedCell seq(newForm("begin"));
  appendCell(seq.get(), form2("setq", nameToCell(flag), formSymbol("true")));
  appendCell(seq.get(), newForm("break"));
  return seq.release();
}

// The loop a label names, innermost first; the innermost when none does.
size_t labelledLoop(std::string_view label) {
  for (size_t i = gLoops.size(); i-- > 0;)
    if (gLoops[i].label == label) return i;
  return gLoops.empty() ? 0 : gLoops.size() - 1;
}

bool isLoopLabel(std::string_view label) {
  for (const LoopFrame& f : gLoops)
    if (f.label == label) return true;
  return false;
}

// The loop form just read, with the tests of the jumps that left it through
// it and the reset of the flags aimed at it.
Cell* finishLoop(Cell* loop) {
  OwnedCell form(loop);
  if (gLoops.empty()) return form.release();
  LoopFrame frame = gLoops.back();
  if (frame.escapes.empty() && frame.flags.empty()) return form.release();
  OwnedCell seq(newForm("begin"));
  for (const std::string& f : frame.flags) appendCell(seq.get(), form2("setq", nameToCell(f), formSymbol("nil")));
  appendCell(seq.get(), form.release());
  size_t outer = gLoops.size() - 2;  // a frame with escapes has one around it
  for (const Escape& e : frame.escapes) {
    if (e.target == outer) {
      if (e.isContinue) {
        OwnedCell act(newForm("begin"));
        appendCell(act.get(), form2("setq", nameToCell(e.flag), formSymbol("nil")));
        appendCell(act.get(), newForm("continue"));
        appendCell(seq.get(), whenFlag(e.flag, act.release()));
      } else {
        appendCell(seq.get(), whenFlag(e.flag, newForm("break")));
      }
    } else {
      appendCell(seq.get(), whenFlag(e.flag, newForm("break")));
      LoopFrame& up = gLoops[outer];
      bool known = false;
      for (const Escape& x : up.escapes) known = known || x.flag == e.flag;
      if (!known) up.escapes.push_back(e);
    }
  }
  return seq.release();
}

// The construct whose body is being read, for the report of a body left open.
std::string& constructName() {
  static std::string name;
  return name;
}
int gConstructLine = 0;

struct ConstructScope {
  std::string savedName;
  int savedLine;
  ConstructScope(std::string_view name, int line) : savedName(std::move(constructName())), savedLine(gConstructLine) {
    constructName().assign(name);
    gConstructLine = line;
  }
  ~ConstructScope() {
    constructName() = std::move(savedName);
    gConstructLine = savedLine;
  }
  ConstructScope(const ConstructScope&) = delete;
  ConstructScope& operator=(const ConstructScope&) = delete;
};

// A body still open at the end of a text that spans lines.
[[noreturn]] void missingEnd(TokenReader& r, std::string_view construct, int line) {
  (void)r;
  std::string detail(construct);
  detail += " (line " + std::to_string(line) + ")";
  raiseError(brace() ? E_MISSING_BRACE_CLOSE : E_MISSING_END, newString(detail), true);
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
    if (construct == TK_WHILE) return t == TK_LOOP || identIs(r, "wend");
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
      if (t == TK_LOOP || identIs(r, "wend")) {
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

Cell* forHeader(TokenReader& r, const char** head, Cell** counter = nullptr);
Cell* foreachHeader(TokenReader& r);
Cell* perlForeachHeader(TokenReader& r);
Cell* declaration(TokenReader& r, bool keywordRead);
Cell* parallelSet(std::vector<Cell*>& names, std::vector<Cell*>& values, bool destructure = false);
Cell* countedForeach(Cell* counter, Cell* loop);
std::string_view nameText(const Cell* c);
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
    } else if (negatingWords() && (identIs(r, "unless") || identIs(r, "until"))) {
      bool until = identIs(r, "until");
      r.consumeToken();
      form.c = newForm(until ? "while" : "if");
      appendCell(form.get(), negated(until ? condition(r) : parseExpression(r)));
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
// Lua `ipairs(t)` and `pairs(t)`, Python `enumerate(xs)`: the list itself.
Cell* pairedCollection(Cell* c) {
  if (c->type != T_LIST || c->contents.first == gNil) return c;
  Cell* h = c->contents.first;
  std::string_view name = h->type == T_SYMBOL ? symbolName(cellSymbol(h))
                          : h->type == T_DYNSYM ? stringView(h) : std::string_view();
  if (name != "ipairs" && name != "pairs" && name != "enumerate") return c;
  Cell* arg = h->next;
  if (arg == gNil || arg->next != gNil) return c;
  OwnedCell hold(c);
  h->next = gNil;
  c->aux.last = h;
  return arg;
}

Cell* forHeader(TokenReader& r, const char** head, Cell** counter) {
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
    if (basic() && identIs(r, "each")) r.consumeToken();  // for each x in xs
    OwnedCell first(parseExpression(r));
    OwnedCell second;
    if (r.currentToken() == ',' && counter && !braces) {
      // for i, v in ipairs(t) / for i, v in enumerate(xs): a pass counter and the element.
      r.consumeToken();
      second.c = parseExpression(r);
    }
    expectToken(r, TK_IN);
    OwnedCell collection(parseExpression(r));
    if (second.get()) {
      collection.c = pairedCollection(collection.release());
      *counter = first.release();
      first.c = second.release();
    }
    appendCell(header.get(), first.release());
    appendCell(header.get(), collection.release());
    if (braces) expectToken(r, ')');
    return header.release();
  }
  if (inLanguage(LANG_PERL) && braces && r.currentToken() == '(' && !r.scanAheadFor(';', ')', false)) {
    // for (@xs): each element in $_.
    *head = "foreach";
    appendCell(header.get(), nameToCell("$_"));
    appendCell(header.get(), parenthesised(r, false));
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
  if (braces && r.currentToken() == ')') {
    // foreach (@xs): each element in $_.
    appendCell(header.get(), nameToCell("$_"));
    appendCell(header.get(), first.release());
  } else if (identIs(r, "as")) {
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

// if ... else-if ... else; `unless` (negate) tests the first condition negated.
Cell* conditional(TokenReader& r, bool negate = false) {
  OwnedCell form(newForm("cond"));
  bool more = true;
  while (more) {
    r.currentToken();
    r.consumeToken();  // if / else-if
    OwnedCell branch(newList());
    Cell* test = condition(r);
    appendCell(branch.get(), negate ? negated(test) : test);
    negate = false;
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
  int line = r.line;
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
  } else if (r.line > line) {
    missingEnd(r, constructName().empty() ? "case" : constructName(), line);
  }
  finishConstruct(r);
  return form.release();
}

// `while`; `until` (negate) in Ruby, Perl and CoffeeScript.
Cell* whileLoop(TokenReader& r, bool negate = false) {
  r.consumeToken();  // while / until
  OwnedCell form(newForm("while"));
  Cell* test = condition(r);
  appendCell(form.get(), negate ? negated(test) : test);
  loopBodyOpener(r);
  LoopGuard loop;
  parseBlock(r, form.get(), TK_WHILE, true);
  finishConstruct(r);
  return finishLoop(form.release());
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
  if (basic() && (r.currentToken() == TK_WHILE || identIs(r, "until"))) {
    // do while c ... loop, do until c ... loop
    bool negate = identIs(r, "until");
    r.consumeToken();
    OwnedCell form(newForm("while"));
    Cell* test = condition(r);
    appendCell(form.get(), negate ? negated(test) : test);
    LoopGuard loop;
    parseBlock(r, form.get(), TK_WHILE, true);
    finishConstruct(r);
    return finishLoop(form.release());
  }
  if (python()) expectToken(r, ':');
  OwnedCell body(newList());
  LoopGuard loop;
  parseBlock(r, body.get(), TK_DO, true);
  OwnedCell form;
  if (basic()) {
    consumeIf(r, TK_LOOP);  // do ... loop while c, do ... loop until c, do ... loop
    if (r.currentToken() == TK_WHILE || identIs(r, "until")) {
      bool negate = identIs(r, "until");
      r.consumeToken();
      form.c = newForm("doWhile");
      Cell* test = basicComparison(parseSequence(r));
      appendCell(form.get(), negate ? negated(test) : test);
    } else {
      form.c = newForm("while");
      appendCell(form.get(), formSymbol("true"));
    }
  } else {
    joinLine(r, TK_WHILE);
    bool negate = (ruby() || inLanguage(LANG_PERL)) && identIs(r, "until");
    if (negate) r.consumeToken();
    else expectToken(r, TK_WHILE);
    form.c = newForm("doWhile");
    Cell* test = brace() ? parenthesised(r, true) : basicComparison(parseSequence(r));
    appendCell(form.get(), negate ? negated(test) : test);
  }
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
  return finishLoop(form.release());
}

// Pascal and Lua `repeat` body `until` condition: (doWhile (! condition) body...).
Cell* repeatLoop(TokenReader& r) {
  int line = r.line;
  r.consumeToken();  // repeat
  OwnedCell form(newForm("doWhile"));
  OwnedCell test(newForm("!"));
  Cell* testCell = test.get();
  appendCell(form.get(), test.release());
  LoopGuard loop;
  for (;;) {
    skipSeparators(r);
    if (r.currentToken() == TK_EOF) missingEnd(r, "repeat", line);
    if (identIs(r, "until")) break;
    if (!parseStatement(r, form.get())) break;
    gParser.terminatorDone = false;
  }
  r.consumeToken();  // until
  appendCell(testCell, parseExpression(r));
  finishConstruct(r);
  return finishLoop(form.release());
}

// A foreach form with a second loop variable counting the passes from 0:
// (begin (setq i -1) (foreach (v list) (setq i (+ i 1)) body...)).
Cell* countedForeach(Cell* counter, Cell* loop) {
  OwnedCell c(counter), form(loop);
  OwnedCell seq(newForm("begin"));
  appendCell(seq.get(), form2("setq", copyCell(c.get()), newInteger(-1)));
  // The counter goes first in the body.
  Cell* header = form.get()->contents.first->next;
  Cell* step = form2("setq", copyCell(c.get()), form2("+", copyCell(c.get()), newInteger(1)));
  step->next = header->next;
  header->next = step;
  if (form.get()->aux.last == header) form.get()->aux.last = step;
  appendCell(seq.get(), form.release());
  return seq.release();
}

Cell* forLoop(TokenReader& r) {
  int t = r.currentToken();
  const char* head = "foreach";
  OwnedCell counter;
  OwnedCell header(t == TK_FOREACH ? foreachHeader(r) : forHeader(r, &head, &counter.c));
  OwnedCell form(newForm(head));
  appendCell(form.get(), header.release());
  LoopGuard loop;
  if (pascal() && r.currentToken() != TK_DO) {
    // The written form: statements up to `end`, no `do`.
    for (;;) {
      skipSeparators(r);
      if (r.currentToken() == TK_EOF || isEnd(r)) break;
      if (!parseStatement(r, form.get())) break;
      gParser.terminatorDone = false;
    }
    expectEnd(r);
  } else {
    loopBodyOpener(r);
    parseBlock(r, form.get(), t, true);
  }
  finishConstruct(r);
  if (counter.get()) form.c = countedForeach(counter.release(), form.release());
  return finishLoop(form.release());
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
      OwnedCell name(claimOwnName(identifierToCell(r)));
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

// The text of a name cell, or empty.
std::string_view nameText(const Cell* c) {
  if (c->type == T_SYMBOL) return symbolName(cellSymbol(c));
  if (c->type == T_DYNSYM) return stringView(c);
  return {};
}

// Turns (setq <function name> v) into (setq Result v) in a body, nested
// definitions aside; true when the body sets the result.
bool rewriteResult(Cell* c, std::string_view own) {
  if (c->type != T_LIST || c->contents.first == gNil) return false;
  Cell* head = c->contents.first;
  std::string_view h = nameText(head);
  if (h == "defun" || h == "fn" || h == "defmacro" || h == "fm" || h == "lambda") return false;
  bool uses = false;
  if (h == "setq" && head->next != gNil) {
    Cell* target = head->next;
    std::string_view t = nameText(target);
    if (sameWord(t, own)) {
      Cell* result = nameToCell("Result");
      result->next = target->next;
      head->next = result;
      if (c->aux.last == target) c->aux.last = result;
      target->next = gNil;
      deleteCell(target);
      uses = true;
    } else if (sameWord(t, "Result")) {
      uses = true;
    }
  }
  for (Cell* e = head->next; e != gNil; e = e->next) uses = rewriteResult(e, own) || uses;
  return uses;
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
    if (t == TK_FUNCTION || t == TK_MACRO) name.c = claimOwnName(name.release());
    r.consumeToken();
  }
  const char* head = "class";
  if (t == TK_FUNCTION) head = name.get() ? "defun" : "fn";
  else if (t == TK_MACRO) head = name.get() ? "defmacro" : "fm";
  else if (t == TK_LET) head = "let";
  OwnedCell form(newList());
  appendCell(form.get(), method ? nameToCell(text) : formSymbol(head));
  if (name.get()) appendCell(form.get(), name.release());
  std::string ownName;
  if (t == TK_FUNCTION && (pascal() || basic()) && form.get()->contents.first->next != gNil) {
    Cell* n = form.get()->contents.first->next;
    if (n->type == T_SYMBOL) ownName = symbolName(cellSymbol(n));
    else if (n->type == T_DYNSYM) ownName = stringView(n);
  }
  FunctionGuard function(ownName);
  Cell* paramsCell = nullptr;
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
    paramsCell = form.get()->aux.last;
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
  if (!ownName.empty() && paramsCell) {
    // Assigning to the function's own name sets its result.
    bool uses = gFunctions.back().usesResult;
    for (Cell* e = paramsCell->next; e != gNil; e = e->next) uses = rewriteResult(e, ownName) || uses;
    // A body read back from another syntax declares it already.
    for (Cell* e = paramsCell->next; e != gNil && uses; e = e->next)
      if (e->type == T_LIST && nameText(e->contents.first) == "var" && e->contents.first->next != gNil &&
          nameText(e->contents.first->next) == "Result")
        uses = false;
    if (uses) {
      Cell* decl = form2("var", nameToCell("Result"), formSymbol("nil"));
      decl->next = paramsCell->next;
      paramsCell->next = decl;
      if (form.get()->aux.last == paramsCell) form.get()->aux.last = decl;
      appendCell(form.get(), nameToCell("Result"));
    }
  }
  return form.release();
}

// var/local/my/dim/set name [= value], ...; with keywordRead the declarer is
// already consumed.
Cell* declaration(TokenReader& r, bool keywordRead) {
  if (!keywordRead) r.consumeToken();
  if (r.currentToken() == TK_FUNCTION) return definition(r);
  bool perlList = inLanguage(LANG_PERL) && r.currentToken() == '(';
  if (perlList || (lua() && r.currentToken() == TK_IDENT && r.peekToken() == ',')) {
    // my ($a, $b) = (1, 2); local a, b = 1, 2: names declared, then set in parallel.
    std::vector<Cell*> names, values;
    HeldCells held;
    if (perlList) r.consumeToken();
    {
      GroupScope lines(r, perlList ? r.groupDepth + 1 : r.groupDepth);
      while (r.currentToken() == TK_IDENT) {
        held.cells.push_back(claimOwnName(identifierToCell(r)));
        r.consumeToken();
        if (r.currentToken() != ',') break;
        r.consumeToken();
      }
      if (perlList) expectToken(r, ')');
    }
    OwnedCell decl(newForm("var"));
    for (Cell* n : held.cells) {
      appendCell(decl.get(), copyCell(n));
      appendCell(decl.get(), formSymbol("nil"));
    }
    if (r.currentToken() != TK_ASSIGN) return decl.release();
    r.consumeToken();
    bool destructure = perlList && r.currentToken() != '(';
    if (perlList && r.currentToken() == '(') {
      OwnedCell items(newList());
      parseParenthesizedList(r, items.get());
      for (Cell* e = items.get()->contents.first; e != gNil;) {
        Cell* n = e->next;
        e->next = gNil;
        values.push_back(e);
        e = n;
      }
      items.get()->contents.first = gNil;
      items.get()->aux.last = gNil;
    } else {
      values.push_back(parseExpression(r));
      while (lua() && r.currentToken() == ',') {
        r.consumeToken();
        values.push_back(parseExpression(r));
      }
    }
    for (size_t i = 0; i < held.cells.size(); ++i) names.push_back(held.take(i));
    OwnedCell seq(newForm("begin"));
    appendCell(seq.get(), decl.release());
    OwnedCell set(parallelSet(names, values, destructure));
    for (Cell* e = set.get()->contents.first->next; e != gNil; e = e->next) appendCell(seq.get(), copyCell(e));
    return seq.release();
  }
  OwnedCell form(newForm("var"));
  for (;;) {
    if (r.currentToken() != TK_IDENT || atStatementEnd(r)) break;
    bool perlArray = inLanguage(LANG_PERL) && r.text().size() > 1 && r.text()[0] == '@';
    appendCell(form.get(), claimOwnName(identifierToCell(r)));
    r.consumeToken();
    skipType(r);
    int t = r.currentToken();
    if (t == TK_ASSIGN || (pascal() && t == TK_EQ)) {
      r.consumeToken();
      if (perlArray && r.currentToken() == '(') {
        // my @xs = (1, 2, 3): a list.
        OwnedCell items(newForm("list"));
        parseParenthesizedList(r, items.get());
        appendCell(form.get(), items.release());
      } else {
        appendCell(form.get(), parseExpression(r));
      }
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


// A statement modifier stands next: `break if c`, `return unless c`.
bool modifierAhead(TokenReader& r) {
  int t = r.currentToken();
  if (t == TK_IF) return true;
  return negatingWords() && (identIs(r, "unless") || identIs(r, "until"));
}

// break, continue, return; labelled `break outer`, `next OUTER`, Php `break 2`.
Cell* jump(TokenReader& r, std::string_view head) {
  r.consumeToken();
  bool loopJump = head != "return";
  if (loopJump) {
    bool isContinue = head == "continue";
    if (r.currentToken() == TK_IDENT && isLoopLabel(r.text())) {
      size_t target = labelledLoop(r.text());
      r.consumeToken();
      return jumpTo(target, isContinue);
    }
    if (inLanguage(LANG_PHP) && r.currentToken() == TK_INTEGER) {
      long n = std::strtol(std::string(r.text()).c_str(), nullptr, 10);
      r.consumeToken();
      size_t target = n >= 1 && size_t(n) <= gLoops.size() ? gLoops.size() - size_t(n) : gLoops.size() - 1;
      return gLoops.empty() ? newForm(head) : jumpTo(target, isContinue);
    }
  }
  OwnedCell form(newForm(head));
  // `return if c` returns nothing only where statements take modifiers;
  // elsewhere the `if` is the returned expression.
  if (head == "continue" || (modifierAhead(r) && (loopJump || negatingWords()))) return form.release();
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

// The function's result: `Result` in Pascal and Basic bodies.
Cell* resultName() {
  if (!gFunctions.empty()) gFunctions.back().usesResult = true;
  return nameToCell("Result");
}

// Statements that begin with a plain word: labels, `unless`, `until`, Perl
// `last`/`next`, Ruby `next`, Basic `exit ...`, Pascal `exit`, Lua `goto`
// and `::label::`. Null when the word starts an ordinary expression.
Cell* namedStatement(TokenReader& r) {
  std::string following;
  int n = r.peekToken(&following);
  // label: loop
  if (brace() && n == ':' &&
      (r.scanAheadFor(TK_FOR, ':', true) || r.scanAheadFor(TK_WHILE, ':', true) ||
       r.scanAheadFor(TK_DO, ':', true) || r.scanAheadFor(TK_FOREACH, ':', true))) {
    std::string label(r.text());
    r.consumeToken();
    r.currentToken();
    r.consumeToken();  // :
    skipSeparators(r);
    pendingLabel() = label;
    return parseKeywordForm(r);
  }
  if (negatingWords() && identIs(r, "unless")) {
    ConstructScope construct("unless", r.line);
    return conditional(r, true);
  }
  if (negatingWords() && identIs(r, "until")) {
    ConstructScope construct("until", r.line);
    return whileLoop(r, true);
  }
  if (ruby() && identIs(r, "next") && (n == TK_IF || n == TK_EOL || n == TK_EOF || n == ';' || n == TK_END ||
                                       (n == TK_IDENT && (following == "unless" || following == "until"))))
    return statementModifiers(r, jump(r, "continue"));
  if (inLanguage(LANG_PERL) && (identIs(r, "last") || identIs(r, "next"))) {
    if (n == ';' || n == '}' || n == TK_IF || n == TK_EOF || n == TK_EOL || n == TK_IDENT) {
      bool isLast = identIs(r, "last");
      return statementModifiers(r, jump(r, isLast ? "break" : "continue"));
    }
  }
  if (basic() && identIs(r, "exit")) {
    // exit for, exit do, exit while, exit select: break; exit function, exit sub: return.
    if (n == TK_FOR || n == TK_DO || n == TK_WHILE || n == TK_SELECT) {
      r.consumeToken();
      r.currentToken();
      r.consumeToken();
      return newForm("break");
    }
    if (n == TK_FUNCTION) {
      r.consumeToken();
      r.currentToken();
      r.consumeToken();
      return form1("return", resultName());
    }
  }
  if (pascal() && identIs(r, "exit") && !gFunctions.empty()) {
    // exit, exit(x)
    r.consumeToken();
    if (r.currentToken() == '(') {
      OwnedCell value(parenthesised(r, false));
      return form1("return", value.release());
    }
    return form1("return", resultName());
  }
  if (lua() && identIs(r, "goto") && (n == TK_IDENT || n == TK_CONTINUE)) {
    // goto continue: the label stands before the loop's end.
    r.consumeToken();
    r.currentToken();
    r.consumeToken();
    return newForm("continue");
  }
  return nullptr;
}

bool isNameCell(const Cell* c) { return c->type == T_SYMBOL || c->type == T_DYNSYM; }

bool mentions(const Cell* c, const std::vector<Cell*>& names) {
  if (isNameCell(c)) {
    for (const Cell* n : names)
      if (nameText(n) == nameText(c)) return true;
    return false;
  }
  if (c->type != T_LIST && c->type != T_VECTOR) return false;
  for (const Cell* e = c->contents.first; e != gNil; e = e->next)
    if (mentions(e, names)) return true;
  return false;
}

// Assigns names[i] = values[i] in parallel; one value that is not a list of
// them (or any, with destructure) is taken apart by position. Takes the cells.
Cell* parallelSet(std::vector<Cell*>& names, std::vector<Cell*>& values, bool destructure) {
  HeldCells held;
  for (Cell* c : names) held.cells.push_back(c);
  for (Cell* c : values) held.cells.push_back(c);
  OwnedCell seq(newForm("begin"));
  if (!destructure && values.size() == names.size() && !std::any_of(values.begin(), values.end(), [&](Cell* v) { return mentions(v, names); })) {
    for (size_t i = 0; i < names.size(); ++i)
      appendCell(seq.get(), form2("setq", held.take(i), held.take(names.size() + i)));
    return seq.release();
  }
  Cell* all;
  if (values.size() == 1) {
    all = held.take(names.size());
  } else {
    OwnedCell list(newForm("list"));
    for (size_t i = 0; i < values.size(); ++i) appendCell(list.get(), held.take(names.size() + i));
    all = list.release();
  }
  appendCell(seq.get(), form2("setq", nameToCell("_parallel"), all));
  for (size_t i = 0; i < names.size(); ++i)
    appendCell(seq.get(), form2("setq", held.take(i), form2("nth", newInteger(int64_t(i)), nameToCell("_parallel"))));
  return seq.release();
}

// `count = 3`: an assignment to a protected built-in's name defines the
// program's own.
void ownAssignment(Cell* c) {
  if (c->type != T_LIST || c->contents.first == gNil || nameText(c->contents.first) != "setq") return;
  Cell* head = c->contents.first;
  Cell* target = head->next;
  if (target == gNil || target->type != T_SYMBOL) return;
  Cell* rest = target->next;
  target->next = gNil;
  Cell* own = claimOwnName(target);
  own->next = rest;
  head->next = own;
  if (c->aux.last == target) c->aux.last = own;
}

// `a, b = x, y` reads as (begin a (setq b x) y); `[a, b] = [x, y]` as a
// setq of a vector: both become a parallel assignment.
Cell* parallelAssignment(Cell* c) {
  if (c->type != T_LIST || c->contents.first == gNil) return c;
  Cell* head = c->contents.first;
  std::string_view h = nameText(head);
  std::vector<Cell*> names, values;
  // Moves a list's elements into out (each unlinked) and deletes the emptied list.
  auto takeElements = [](Cell* list, std::vector<Cell*>& out) {
    for (Cell* e = list->contents.first; e != gNil;) {
      Cell* n = e->next;
      e->next = gNil;
      out.push_back(e);
      e = n;
    }
    list->contents.first = gNil;
    list->aux.last = gNil;
    deleteCell(list);
  };
  auto nameGroup = [](Cell* t) {
    // [a, b] or (a, b): a vector, or (begin a b)
    if (t->type == T_VECTOR) return true;
    return t->type == T_LIST && t->contents.first != gNil && nameText(t->contents.first) == "begin";
  };
  if (h == "setq" && head->next != gNil && nameGroup(head->next) && head->next->next != gNil &&
      head->next->next->next == gNil) {
    Cell* target = head->next;
    if (target->type == T_LIST) {
      // (begin a b): drop the head.
      Cell* b = target->contents.first;
      if (b->next == gNil || b->next->next == gNil) return c;
      for (Cell* e = b->next; e != gNil; e = e->next)
        if (!isNameCell(e)) return c;
      target->contents.first = b->next;
      b->next = gNil;
      deleteCell(b);
    }
    for (Cell* e = target->contents.first; e != gNil; e = e->next)
      if (!isNameCell(e)) return c;
    if (target->contents.first == gNil) return c;
    OwnedCell hold(c);
    Cell* value = target->next;
    target->next = gNil;
    head->next = gNil;
    takeElements(target, names);
    if (nameGroup(value)) {
      if (value->type == T_LIST) {
        Cell* b = value->contents.first;
        value->contents.first = b->next;
        b->next = gNil;
        deleteCell(b);
      }
      takeElements(value, values);
    } else {
      values.push_back(value);
    }
    return parallelSet(names, values);
  }
  if (h != "begin") return c;
  // Names, then one (setq name value), then the further values.
  Cell* e = head->next;
  size_t leading = 0;
  while (e != gNil && isNameCell(e)) {
    ++leading;
    e = e->next;
  }
  if (leading == 0 || e == gNil || e->type != T_LIST) return c;
  Cell* set = e->contents.first;
  if (set == gNil || nameText(set) != "setq" || set->next == gNil || !isNameCell(set->next) ||
      set->next->next == gNil || set->next->next->next != gNil)
    return c;
  size_t more = 0;
  for (Cell* v = e->next; v != gNil; v = v->next) ++more;
  if (more != 0 && more != leading) return c;
  OwnedCell hold(c);
  Cell* rest = e->next;
  e->next = gNil;
  Cell* first = head->next;
  head->next = gNil;
  for (Cell* x = first; x != e;) {
    Cell* n = x->next;
    x->next = gNil;
    names.push_back(x);
    x = n;
  }
  Cell* name = set->next;
  Cell* value = name->next;
  set->next = gNil;
  name->next = gNil;
  value->next = gNil;
  names.push_back(name);
  values.push_back(value);
  deleteCell(e);
  for (Cell* x = rest; x != gNil;) {
    Cell* n = x->next;
    x->next = gNil;
    values.push_back(x);
    x = n;
  }
  return parallelSet(names, values);
}

// The parameters and body cells of a block argument: (fn (params) body...)
// or a lambda cell.
bool blockParts(Cell* c, Cell** params, Cell** body) {
  if (c->type == T_LAMBDA) {
    *params = c->contents.first;
    *body = *params == gNil ? gNil : (*params)->next;
    return *params != gNil && (*params)->type == T_LIST;
  }
  if (c->type != T_LIST || c->contents.first == gNil || nameText(c->contents.first) != "fn") return false;
  *params = c->contents.first->next;
  *body = *params == gNil ? gNil : (*params)->next;
  return *params != gNil && (*params)->type == T_LIST;
}

// Ruby `xs.each do |x| ... end`, `xs.each { |x| ... }`,
// `xs.each_with_index`, `n.times do |i| ... end` as loops.
Cell* rubyIteration(Cell* c) {
  if (c->type != T_LIST || c->contents.first == gNil) return c;
  Cell* head = c->contents.first;
  if (head->type != T_DYNSYM || head->next == gNil) return c;
  std::string_view h = stringView(head);
  size_t dot = h.rfind('.');
  // (.each receiver block): a literal or parenthesised receiver.
  bool sent = dot == 0;
  Cell* block = sent ? head->next->next : head->next;
  if (dot == std::string_view::npos || block == gNil || block->next != gNil) return c;
  std::string_view method = h.substr(dot + 1);
  if (method != "each" && method != "times" && method != "each_with_index") return c;
  Cell* params;
  Cell* body;
  if (!blockParts(block, &params, &body)) return c;
  size_t count = 0;
  for (Cell* p = params->contents.first; p != gNil; p = p->next) {
    if (!isNameCell(p)) return c;
    ++count;
  }
  if (count != (method == "each_with_index" ? 2u : 1u)) return c;
  OwnedCell hold(c);
  OwnedCell receiver(sent ? copyCell(head->next) : nameToCell(h.substr(0, dot)));
  Cell* var = params->contents.first;
  OwnedCell form;
  if (method == "times") {
    form.c = newForm("c_for");
    OwnedCell header(newList());
    appendCell(header.get(), form2("setq", copyCell(var), newInteger(0)));
    appendCell(header.get(), form2("<", copyCell(var), receiver.release()));
    appendCell(header.get(), form1("++", copyCell(var)));
    appendCell(form.get(), header.release());
  } else {
    form.c = newForm("foreach");
    OwnedCell header(newList());
    appendCell(header.get(), copyCell(var));
    appendCell(header.get(), receiver.release());
    appendCell(form.get(), header.release());
  }
  for (Cell* b = body; b != gNil; b = b->next) appendCell(form.get(), copyCell(b));
  if (method == "each_with_index") return countedForeach(copyCell(var->next), form.release());
  return form.release();
}

// Perl `@_` is the argument list and `shift` (or `shift(@_)`) takes its first
// element: (pop args).
Cell* perlArguments(Cell* c) {
  if (isNameCell(c)) {
    std::string_view n = nameText(c);
    if (n == "@_") {
      deleteCell(c);
      return nameToCell("args");
    }
    if (n == "shift") {
      deleteCell(c);
      return form1("pop", nameToCell("args"));
    }
    return c;
  }
  if (c->type != T_LIST || c->contents.first == gNil) return c;
  Cell* head = c->contents.first;
  std::string_view h = nameText(head);
  if (h == "defun" || h == "fn" || h == "sub") return c;
  if (h == "shift" && (head->next == gNil || (head->next->next == gNil && nameText(head->next) == "@_"))) {
    deleteCell(c);
    return form1("pop", nameToCell("args"));
  }
  Cell* prev = head;
  for (Cell* e = head->next; e != gNil;) {
    Cell* next = e->next;
    e->next = gNil;
    Cell* n = perlArguments(e);
    n->next = next;
    prev->next = n;
    if (next == gNil) c->aux.last = n;
    prev = n;
    e = next;
  }
  return c;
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
  r.currentToken();
  ConstructScope construct(r.text(), r.line);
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
    std::string name = constructName().empty() ? std::string("block") : constructName();
    int line = gConstructLine ? gConstructLine : r.line;
    int startLine = r.line;
    GroupScope lines(r, 0);
    openBlock(r, construct);
    skipSeparators(r);
    while (!blockEnds(r, construct)) {
      if (!parseStatement(r, target)) break;
      gParser.terminatorDone = false;
      skipSeparators(r);
    }
    // A body that spans lines needs its closer; one on a single line (an
    // interactive form) closes at the end of its text.
    if (r.currentToken() == TK_EOF && !indent() && r.line > startLine) missingEnd(r, name, line);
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
    case TK_VAR:
      if (!inLanguage(LANG_PERL)) {
        appendCell(holder, parseKeywordForm(r));
      } else {
        appendCell(holder, perlArguments(parseKeywordForm(r)));
      }
      gParser.terminatorDone = false;
      return 1;
    case TK_CLASS: case TK_FUNCTION: case TK_METHOD: case TK_MACRO: case TK_LET: case TK_IF:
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
    case ':':
      if (lua() && r.peekToken() == ':') {
        // ::label:: names the place `goto label` continues from.
        r.consumeToken();
        r.currentToken();
        r.consumeToken();
        int n = r.currentToken();
        if (n == TK_IDENT || n == TK_CONTINUE) r.consumeToken();
        for (int i = 0; i < 2 && r.currentToken() == ':'; ++i) r.consumeToken();
        skipSeparators(r);
        if (r.currentToken() != TK_EOF && !closesBody(r)) return parseStatement(r, holder);
        appendCell(holder, formSymbol("nil"));
        return 1;
      }
      break;
    case TK_CONTINUE:
      // continue if c, continue outer
      appendCell(holder, statementModifiers(r, jump(r, "continue")));
      gParser.terminatorDone = false;
      return 1;
    case TK_NEXT:
      if (!ruby()) break;
      appendCell(holder, statementModifiers(r, jump(r, "continue")));
      gParser.terminatorDone = false;
      return 1;
    case TK_IDENT:
      // const name = value: a declaration.
      if (brace() && r.text() == "const" && r.peekToken() == TK_IDENT) {
        appendCell(holder, declaration(r, false));
        return 1;
      }
      if (!gLang.orvalisMode) {
        if (Cell* c = namedStatement(r)) {
          appendCell(holder, c);
          gParser.terminatorDone = false;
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
  e.c = parallelAssignment(e.release());
  ownAssignment(e.get());
  if (inLanguage(LANG_PERL)) e.c = perlArguments(e.release());
  if (pascal() && e.get()->type == T_LIST && e.get()->contents.first != gNil) {
    // Inc(x), Dec(x, n): integer steps.
    Cell* h = e.get()->contents.first;
    std::string_view name = nameText(h);
    if (name == "inc" || name == "dec") {
      Cell* step = formSymbol(name == "inc" ? "++" : "--");
      step->next = h->next;
      e.get()->contents.first = step;
      if (e.get()->aux.last == h) e.get()->aux.last = step;
      h->next = gNil;
      deleteCell(h);
    }
  }
  if (ruby()) e.c = rubyIteration(e.release());
  e.c = statementModifiers(r, e.release(), blockEnded);
  if (ruby()) e.c = rubyIteration(e.release());
  gParser.terminatorDone = gParser.terminatorDone || terminated;
  appendCell(holder, e.release());
  if (!gLang.orvalisMode) endStatement(r);
  return 1;
}

}  // namespace orv
