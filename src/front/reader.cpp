/*
 * Turns tokens into cells: a recursive Lisp reader and the mapping of source names to symbol
 * cells. readLispDatum dispatches on the current token and recurses through readLispList,
 * readLispVector, readEnvelope and readShorthand. Every reader shares gParser's depth counters: an
 * opener increments parenDepth, and readLispList decrements it at the matching `)`. NestingGuard
 * bounds the recursion. Names go through identifierToCell, then nameToCell, which first checks the
 * own-name claims kept in gOwn and then qualifies the name by the current context.
 */
#include "front/reader.h"

#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/symbol.h"
#include "front/infix.h"
#include "front/language.h"
#include "front/tokenizer.h"

namespace orv {

// The count is undone before raising because a constructor that throws never runs its destructor,
// so the decrement there would be skipped.
NestingGuard::NestingGuard() {
  if (++gParser.nesting > MAX_READ_NESTING) {
    gParser.nesting--;
    raiseError(E_NESTING_TOO_DEEP);
  }
  checkStack();
}

void resetParserState() { gParser = ParserState(); }

void parseError(TokenReader& r, int code) {
  // The detail is the token text cut to 240 characters, followed by up to 60 characters of the
  // source after it.
  std::string detail(r.text().substr(0, 240));
  detail += r.sourceAhead(60);
  raiseError(code, newString(detail), true);
}

// ---------------------------------------------------------------- names

Cell* formSymbol(std::string_view name) {
  // Only a symbol flagged global becomes a symbol reference; any other name becomes a dynamic
  // symbol carrying the bare text.
  Symbol* s = findSymbol(name, gGlobal);
  if (s && (s->flags & SF_GLOBAL)) return newSymbolCell(s);
  return newDynamicSymbol(name);
}

Cell* call1(std::string_view head, Cell* a) {
  // The arguments are held first so they are freed if building the list throws before they are
  // appended.
  OwnedCell ha(a);
  OwnedCell c(newList());
  appendCell(c.get(), formSymbol(head));
  appendCell(c.get(), ha.release());
  return c.release();
}

Cell* call2(std::string_view head, Cell* a, Cell* b) {
  OwnedCell ha(a), hb(b);
  OwnedCell c(newList());
  appendCell(c.get(), formSymbol(head));
  appendCell(c.get(), ha.release());
  appendCell(c.get(), hb.release());
  return c.release();
}

namespace {

bool keepsUnqualified(std::string_view name) {
  // Returns true for names left unqualified. For example, "a.b" and "x[0]" already carry a path
  // and stay as written, while "exports.x" returns false and is qualified by the context.
  if (name == "this" || name == "args" || name == "arguments") return true;
  if (name == "exports" || name.substr(0, 8) == "exports.") return false;
  return name.find_first_of(".:[") != std::string_view::npos;
}

Cell* wrapCall(const char* head, Cell* arg) {
  OwnedCell hold(arg);
  Cell* call = newList();
  appendCell(call, formSymbol(head));
  appendCell(call, hold.release());
  return call;
}

}  // namespace

namespace {

struct OwnName {
  std::string spelling;
  Symbol* context;
};
// top holds claims made outside functions, each tied to its context. frames is a stack with one
// map per function body being read. global and generation identify the runtime the claims belong
// to.
struct OwnNames {
  std::unordered_map<std::string, OwnName> top;
  std::vector<std::unordered_map<std::string, OwnName>> frames;
  const Symbol* global = nullptr;
  uint64_t generation = 0;
};
OwnNames gOwn;

// Names claimed for a runtime that has since been made afresh are dropped.
void ownNamesFresh() {
  // Claims are kept only while gGlobal is the same object with the same generation; otherwise all
  // of them are dropped.
  if (gOwn.global == gGlobal && gGlobal && gOwn.generation == gGlobal->generation) return;
  gOwn.top.clear();
  gOwn.frames.clear();
  gOwn.global = gGlobal;
  gOwn.generation = gGlobal ? gGlobal->generation : 0;
}

const std::string* ownSpelling(std::string_view name) {
  // With no claims at all, or in Lisp, no lookup is made. Otherwise the innermost function frame
  // is searched first, then the top-level claim, which applies only in the context that made it.
  if (gOwn.top.empty() && gOwn.frames.empty()) return nullptr;
  if (inLanguage(LANG_LISP)) return nullptr;
  ownNamesFresh();
  std::string key(name);
  for (size_t i = gOwn.frames.size(); i-- > 0;) {
    auto it = gOwn.frames[i].find(key);
    if (it != gOwn.frames[i].end()) return &it->second.spelling;
  }
  auto it = gOwn.top.find(key);
  if (it != gOwn.top.end() && it->second.context == gContext) return &it->second.spelling;
  return nullptr;
}

Cell* plainNameToCell(std::string_view name);

}  // namespace

void forgetOwnNames() { gOwn = OwnNames(); }

void beginOwnNames() {
  ownNamesFresh();
  gOwn.frames.emplace_back();
}

void endOwnNames() {
  if (!gOwn.frames.empty()) gOwn.frames.pop_back();
}

Cell* claimOwnName(Cell* name) {
  // Only a global built-in not flagged SF_SET is claimed; every other cell is returned unchanged.
  // For example, "count" is recorded as "count_" in the innermost frame, or at top level when no
  // function is open, and the returned cell is built from "count_".
  if (inLanguage(LANG_LISP) || name->type != T_SYMBOL) return name;
  Symbol* s = cellSymbol(name);
  if (!(s->flags & SF_GLOBAL) || (s->flags & SF_SET)) return name;
  OwnedCell hold(name);
  ownNamesFresh();
  std::string text(symbolName(s));
  std::string spelling = text + "_";
  OwnName entry{spelling, gContext};
  if (gOwn.frames.empty()) gOwn.top[text] = entry;
  else gOwn.frames.back()[text] = entry;
  return plainNameToCell(spelling);
}

Cell* nameToCell(std::string_view name) {
  if (const std::string* own = ownSpelling(name)) return plainNameToCell(*own);
  return plainNameToCell(name);
}

namespace {
Cell* plainNameToCell(std::string_view name) {
  Symbol* s = findSymbol(name, gGlobal);
  if (s && (s->flags & SF_GLOBAL)) return newSymbolCell(s);
  // Names starting with '$', GLOBAL, MAIN, names read while in MAIN or the global context, and
  // path-like names stay bare. Any other name is prefixed with the context's qualified name: in a
  // context named Foo, x becomes Foo.x.
  bool forMain = (!name.empty() && name[0] == '$') || name == "GLOBAL" || name == "MAIN";
  if (forMain || gContext == gMain || gContext == gGlobal || gContext == nullptr || keepsUnqualified(name))
    return newDynamicSymbol(name);
  std::string qualified = qualifiedName(gContext);
  qualified += '.';
  qualified += name;
  return newDynamicSymbol(qualified);
}
}  // namespace

namespace {

// Pascal and Basic names ignore letter case: every spelling of a name is read
// as the built-in's own spelling, or else as the spelling met first.
std::string_view canonicalSpelling(std::string_view text) {
  // Text with any character other than a letter, digit or '_' is returned as written.
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return text;
  static std::unordered_map<std::string, std::string> spellings;
  auto lower = [](std::string_view t) {
    std::string k(t);
    for (char& c : k) c = char(std::tolower(static_cast<unsigned char>(c)));
    return k;
  };
  // The table is filled once, mapping each global built-in's lower-case name to its own spelling,
  // with "Result" added.
  if (spellings.empty()) {
    takeAllPendingBuiltins();
    for (Symbol* m = memberHome(gGlobal)->members; m; m = m->nextMember)
      if (m->flags & SF_GLOBAL) spellings.emplace(lower(symbolName(m)), std::string(symbolName(m)));
    spellings["result"] = "Result";
  }
  // An exact built-in spelling passes through. Any other text gets the spelling first stored for
  // its lower-case form, because emplace never overwrites: "Total" and then "TOTAL" both read as
  // "Total". The returned view stays valid because map elements never move.
  if (Symbol* s = findSymbol(text, gGlobal); s && (s->flags & SF_GLOBAL)) return text;
  auto [it, added] = spellings.emplace(lower(text), std::string(text));
  (void)added;
  return it->second;
}

}  // namespace

Cell* identifierToCell(std::string_view text) {
  if ((inLanguage(LANG_PASCAL) || inLanguage(LANG_BASIC)) && !gLang.orvalisMode) text = canonicalSpelling(text);
  std::string name(text);

  bool address = false, getObject = false, proto = false;
  // A leading '&' that is not "&&" marks an address; the shortest name taking it is "&x".
  if (name.size() >= 2 && name[0] == '&' && name[1] != '&') {
    address = true;
    name.erase(0, 1);
  }
  // A trailing '.' counts only when it is the first '.' or '%' in the name, so "obj." is a
  // getObject and "a.b." is not.
  if (name.size() >= 2 && name.back() == '.' && name.find_first_of(".%") == name.size() - 1) {
    getObject = true;
    name.pop_back();
  }
  if (name.size() > 2 && name.compare(name.size() - 2, 2, "._") == 0) {
    proto = true;
    name.resize(name.size() - 2);
  }
  // Inside `#(`, %1 to %9 become _1 to _9 and raise the highest index seen, while %& and %. read
  // as args.
  if (gParser.shorthandDepth > 0 && name.size() == 2 && name[0] == '%') {
    if (name[1] == '&' || name[1] == '.') {
      name = "args";
    } else if (name[1] >= '1' && name[1] <= '9') {
      int n = name[1] - '0';
      if (n > gParser.shorthandMax) gParser.shorthandMax = n;
      name[0] = '_';
    }
  }
  Cell* c = nameToCell(name);
  // The wrappers nest in this order, so "&a." reads as (address (getObject a)).
  if (getObject) c = wrapCall("getObject", c);
  if (address) c = wrapCall("address", c);
  if (proto) c = wrapCall("proto", c);
  return c;
}

Cell* identifierToCell(TokenReader& r) { return identifierToCell(r.text()); }

// ---------------------------------------------------------------- Lisp reader

namespace {

// A comma between elements of a vector or object literal read as Lisp data.
bool isCommaToken(TokenReader& r) {
  int t = r.currentToken();
  return (t == TK_IDENT || t == TK_UNQUOTE) && r.tokenLength == 1 && r.tokenText[0] == ',';
}

Cell* readEnvelope(TokenReader& r, uint32_t type) {
  r.consumeToken();
  // A marker with nothing after it reports a missing close while a list is open, and a missing
  // open otherwise.
  if (r.currentToken() == TK_EOF) parseError(r, gParser.parenDepth > 0 ? E_MISSING_PAREN_CLOSE : E_MISSING_PAREN_OPEN);
  Cell* inner = readLispDatum(r);
  return newCellWith(type, inner);
}

// `#(` body `)`: (fn (_1 .. _N) (body...)).
Cell* readShorthand(TokenReader& r) {
  r.consumeToken();
  // Each `#(` saves the enclosing counters, and restores them on errors too, so nested shorthands
  // count their own arguments.
  int savedDepth = gParser.shorthandDepth, savedMax = gParser.shorthandMax;
  gParser.parenDepth++;
  gParser.shorthandDepth = gParser.parenDepth;
  gParser.shorthandMax = 0;
  OwnedCell body(newList());
  try {
    readLispList(r, body.get());
  } catch (...) {
    gParser.shorthandDepth = savedDepth;
    gParser.shorthandMax = savedMax;
    throw;
  }
  // The highest argument seen fixes the parameter count: #(+ %1 %3) gives (fn (_1 _2 _3) (+ _1
  // _3)).
  int n = gParser.shorthandMax;
  gParser.shorthandDepth = savedDepth;
  gParser.shorthandMax = savedMax;
  OwnedCell form(newList());
  appendCell(form.get(), formSymbol("fn"));
  Cell* params = newList();
  appendCell(form.get(), params);
  for (int i = 1; i <= n; i++) {
    char name[3] = {'_', char('0' + i), 0};
    appendCell(params, nameToCell(name));
  }
  appendCell(form.get(), body.release());
  return form.release();
}

// `[` ... `]` read as Lisp data; elements separated by blanks or commas.
Cell* readLispVector(TokenReader& r) {
  r.consumeToken();
  // bracketDepth is raised for the vector's extent and lowered before the closing `]` is consumed.
  gParser.bracketDepth++;
  OwnedCell vec(newList(T_VECTOR));
  for (;;) {
    int t = r.currentToken();
    if (t == ']') break;
    if (t == TK_EOF) parseError(r, E_MISSING_BRACKET_CLOSE);
    if (isCommaToken(r)) {
      // ",x" scans as an unquote mark: here it only separates.
      r.consumeToken();
      continue;
    }
    appendCell(vec.get(), readLispDatum(r));
  }
  gParser.bracketDepth--;
  r.consumeToken();
  return vec.release();
}

}  // namespace

// The caller has already consumed the `(` and raised parenDepth; reaching `)` lowers it again.
void readLispList(TokenReader& r, Cell* holder) {
  for (;;) {
    int t = r.currentToken();
    if (t == ')') {
      gParser.parenDepth--;
      r.consumeToken();
      return;
    }
    if (t == TK_EOF) parseError(r, E_MISSING_PAREN_CLOSE);
    appendCell(holder, readLispDatum(r));
  }
}

Cell* readLispDatum(TokenReader& r) {
  NestingGuard nest;
  int t = r.currentToken();
  switch (t) {
    case '(': {
      r.consumeToken();
      gParser.parenDepth++;
      OwnedCell list(newList());
      readLispList(r, list.get());
      return list.release();
    }
    case ')':
      // parseError never returns, so none of these cases falls into the next.
      parseError(r, E_MISSING_PAREN_OPEN);
    case ']':
      parseError(r, E_MISSING_BRACKET_OPEN);
    case '}':
      parseError(r, E_MISSING_BRACE_OPEN);
    case TK_EOF:
      parseError(r, gParser.parenDepth > 0 ? E_MISSING_PAREN_CLOSE : E_MISSING_PAREN_OPEN);
    case TK_CONTINUATION:
      parseError(r, E_ILLEGAL_TOKEN);
    case '[':
      return readLispVector(r);
    case '{':
      return parseObjectLiteral(r);
    case '`':
      return readEnvelope(r, T_BACKQUOTE);
    case TK_QUOTE:
      return readEnvelope(r, T_QUOTE);
    case TK_UNQUOTE:
      return readEnvelope(r, T_COMMA);
    case TK_SPLICE:
      return readEnvelope(r, T_COMMAAT);
    case TK_SHORTHAND:
      return readShorthand(r);
    default:
      break;
  }
  // Outside Lisp, with lispOperands set, an operand is read as one infix expression. The flag is
  // cleared meanwhile so inner reads are not redirected again, and it is restored on both the
  // normal and the error path.
  if (gParser.lispOperands && !inLanguage(LANG_LISP)) {
    gParser.lispOperands = false;
    Cell* e;
    try {
      e = parseExpression(r);
    } catch (...) {
      gParser.lispOperands = true;
      throw;
    }
    gParser.lispOperands = true;
    return e;
  }
  Cell* c = r.literalToCell();
  // If the token is not a literal, an identifier goes through name resolution and any other token
  // becomes a dynamic symbol of its text.
  if (!c) c = t == TK_IDENT ? identifierToCell(r) : newDynamicSymbol(r.text());
  r.consumeToken();
  return c;
}

Cell* parseLispForm(TokenReader& r) {
  // The guard restores the caller's language and mode when the datum has been read.
  LanguageGuard guard;
  useLanguage(LANG_LISP);
  gLang.orvalisMode = false;
  return readLispDatum(r);
}

Cell* readLispAll(std::string_view text) {
  TokenReader r;
  r.openText(text);
  // The caller's parser state is saved and restored on exit. Meanwhile every counter, nesting
  // included, starts from zero for this text. Empty text gives an empty list.
  ParserStateGuard state;
  LanguageGuard language;
  useLanguage(LANG_LISP);
  gLang.orvalisMode = false;
  gParser = ParserState();
  OwnedCell all(newList());
  for (;;) {
    int t = r.currentToken();
    if (t == TK_EOF) break;
    appendCell(all.get(), readLispDatum(r));
  }
  return all.release();
}

}  // namespace orv
