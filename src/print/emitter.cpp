/*
 * Writes lisp cells as source text in the output language chosen by gLang.output, with keywords
 * taken from the ZH_ set when gLang.chineseKeywords is on. emitList dispatches on the cell type.
 * List forms go through emitListForm, which picks an operator, a control construct, a definition
 * or a plain call by the head name. The emitters share global state: gPlace and gStatement say
 * whether a form is an operator's operand, an expression or a statement, gLoop names the enclosing
 * loop, and gEmitDepth counts nesting. Each of these is changed only through scope objects that
 * restore it on exit. Text goes out through printCell and the gPrinter line state, whose lastChar
 * and column are read back to choose separators. Forms with no direct counterpart are rebuilt as
 * fresh cells (while loops, case forms, nested ifs) and printed in their place.
 */
#include "print/emitter.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/handle.h"
#include "core/builtin.h"
#include "core/eval.h"
#include "core/text.h"
#include "front/language.h"
#include "front/tokenizer.h"
#include "lib/bigint.h"
#include "print/printer.h"

namespace orv {

namespace {

// ---------------------------------------------------------------- families

int out() { return gLang.output; }
// The syntaxes that open blocks with { and end statements with semicolons, as emitBlockOpen and
// statementBreak write them.
bool braceOutput() {
  int l = out();
  return l == LANG_JAVASCRIPT || l == LANG_PHP || l == LANG_PERL || l == LANG_C;
}
// Syntaxes whose blocks end by indentation, so no closer is written for them.
bool indentOutput() { return out() == LANG_COFFEESCRIPT || out() == LANG_PYTHON; }
bool pascalOutput() { return out() == LANG_PASCAL; }
bool zh() { return gLang.chineseKeywords; }

// Chinese keywords (UTF-8).
#define ZH_VAR "\xE8\xAE\xBE"
#define ZH_IF "\xE8\x8B\xA5"
#define ZH_ELSE_IF "\xE5\x90\xA6\xE8\x8B\xA5"
#define ZH_ELSE "\xE5\x90\xA6\xE5\x88\x99"
#define ZH_SWITCH "\xE5\x88\xA4\xE5\x88\xAB"
#define ZH_CASE "\xE5\xBD\x93"
#define ZH_LAMBDA "\xE7\xAE\x97\xE5\xAD\x90"
#define ZH_MACRO "\xE5\xAE\x8F"
#define ZH_CLASS "\xE7\xB1\xBB"
#define ZH_THEN "\xE5\x88\x99"
#define ZH_END "\xE6\xAD\xA2"
#define ZH_BEGIN "\xE8\x8A\x82"

// var, if, else if, else, switch, case, default by output language.
// Held in place (no pointers): tables of texts then need no relocation at load.
constexpr char kKeywords[LANG_COUNT][7][12] = {
    {"", "", "", "", "", "", ""},
    {"var ", "if", " else if", " else ", "switch", "case", "default"},
    {"var ", "if ", "else if ", "else", "switch ", "when ", "else"},
    {"var ", "if ", "elif ", "else", "switch ", "when ", "else"},
    {"var ", "if ", "elsif ", "else ", "case ", "when ", "else"},
    {"local ", "if ", "elif ", "else ", "switch ", "case ", "default "},
    {"var ", "if", " elseif", " else ", "switch", "case", "default"},
    {"local ", "if", " elsif", " else ", "switch", "case", "default"},
    {"var ", "if", " else if", " else ", "switch", "case", "default"},
    {"var ", "if ", "else if ", "else", "case ", "case ", "else"},
    {"dim ", "if ", "else if ", "else", "select ", "case ", "case else"},
};

// emitKeyword indexes this table directly by GenericKeyword, so its order must follow that enum.
// Only entries after KW_DEFAULT are read, since the first seven come from kKeywords.
constexpr char kGenericNames[KW_COUNT][10] = {"var", "if", "else if", "else", "switch", "case", "default",
                                              "let", "for", "foreach", "while", "function", "class", "do"};

// A null result makes emitKeyword fall back to the plain tables, so only the combinations listed
// here use ZH_ words. For example, KW_SWITCH for JavaScript gives null and prints the table's
// switch.
const char* chineseKeyword(GenericKeyword kw) {
  int l = out();
  bool brace = braceOutput();
  switch (kw) {
    case KW_VAR: return ZH_VAR " ";
    // Brace outputs put the condition in parentheses right after the keyword (see emitCondition),
    // so no space is added there.
    case KW_IF: return brace ? ZH_IF : ZH_IF " ";
    case KW_ELSE_IF: return brace ? " " ZH_ELSE_IF : ZH_ELSE_IF " ";
    case KW_ELSE:
      if (brace) return " " ZH_ELSE " ";
      if (l == LANG_LUA) return ZH_ELSE " ";
      if (l == LANG_RUBY) return nullptr;
      return ZH_ELSE;
    case KW_DEFAULT: return l == LANG_LUA ? nullptr : ZH_ELSE;
    case KW_SWITCH:
      if (l == LANG_C) return ZH_SWITCH;
      if (l == LANG_RUBY || l == LANG_PASCAL || l == LANG_BASIC) return ZH_SWITCH " ";
      return nullptr;
    case KW_CASE:
      if (l == LANG_COFFEESCRIPT || l == LANG_PYTHON || l == LANG_RUBY || l == LANG_C || l == LANG_BASIC)
        return ZH_CASE " ";
      return nullptr;
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------- state

// Where the form being emitted stands: as an operand of an operator (its
// precedence, which side, which operator), or elsewhere (precedence 0).
constexpr int PREFIX_PRECEDENCE = 100;
// A precedence of 0 means no operator surrounds the form. right marks the operand after the
// operator. op is the operator's printed text, which needsParentheses compares by pointer.
struct OperandPlace {
  int precedence = 0;
  bool right = false;
  const char* op = nullptr;
};
// Read by every emitter that may need parentheses, and changed only through PlaceScope.
OperandPlace gPlace;
bool gStatement = false;  // the form stands where a statement may
// Nesting of emitList calls. 1 marks the outermost form, which is always treated as a statement.
int gEmitDepth = 0;

// Sets the place of the operands emitted while alive.
struct PlaceScope {
  OperandPlace saved;
  bool savedStatement;
  // Saves both globals so the destructor restores them when the scope ends, whether by return or
  // by unwinding.
  PlaceScope(int precedence, bool right, const char* op, bool statement = false)
      : saved(gPlace), savedStatement(gStatement) {
    gPlace = {precedence, right, op};
    gStatement = statement;
  }
  ~PlaceScope() {
    gPlace = saved;
    gStatement = savedStatement;
  }
  PlaceScope(const PlaceScope&) = delete;
  PlaceScope& operator=(const PlaceScope&) = delete;
};

// The innermost loop around the form being emitted (KW_WHILE, KW_FOR), or
// KW_FUNCTION inside a function body outside any loop; Basic names it when
// leaving it.
GenericKeyword gLoop = KW_FUNCTION;
// Loops and function bodies install their own kind for their extent. emitJump reads it to pick
// Basic's exit word.
struct LoopScope {
  GenericKeyword saved;
  explicit LoopScope(GenericKeyword kw) : saved(gLoop) { gLoop = kw; }
  ~LoopScope() { gLoop = saved; }
  LoopScope(const LoopScope&) = delete;
  LoopScope& operator=(const LoopScope&) = delete;
};

// Expression position: no operator around, not a statement.
struct ExpressionScope : PlaceScope {
  // Used for arguments, array items and values, so an enclosing operator's precedence does not put
  // parentheses around them.
  ExpressionScope() : PlaceScope(0, false, nullptr, false) {}
};

struct Deeper {
  // Raises the printer's indentation level for what is printed while alive. The decrement stops at
  // zero.
  Deeper() { ++gPrinter.printDepth; }
  ~Deeper() { if (gPrinter.printDepth > 0) --gPrinter.printDepth; }
  Deeper(const Deeper&) = delete;
  Deeper& operator=(const Deeper&) = delete;
};

struct DepthCount {
  // Counts nesting for emitList's test of the outermost form.
  DepthCount() { ++gEmitDepth; }
  ~DepthCount() { --gEmitDepth; }
  DepthCount(const DepthCount&) = delete;
  DepthCount& operator=(const DepthCount&) = delete;
};

// ---------------------------------------------------------------- helpers

void text(Device d, std::string_view s) { printText(d, s); }

inline bool iequals(std::string_view a, std::string_view b) { return equalNoCase(a, b); }
inline bool istartsWith(std::string_view s, std::string_view prefix) { return startsWithNoCase(s, prefix); }

bool isName(const Cell* c) { return c->type == T_SYMBOL || c->type == T_DYNSYM; }

// Empty for anything that is not a name, so a comparison with it simply fails.
std::string_view nameOf(const Cell* c) {
  if (c->type == T_SYMBOL) return symbolName(c->contents.sym);
  if (c->type == T_DYNSYM) return stringView(c);
  return {};
}

// Case-insensitive, so (IF ...) and (if ...) take the same path.
bool isNamed(const Cell* c, std::string_view name) { return isName(c) && iequals(nameOf(c), name); }

// A true test marks the catch-all branch in cond and switch clauses.
bool isTrueLabel(const Cell* c) { return c->type == T_TRUE || isNamed(c, "true"); }

bool isNilValue(const Cell* c) {
  return c->type == T_NIL || c->type == T_UNDEFINED || isNamed(c, "nil");
}

const Cell* firstOf(const Cell* list) { return list->contents.first; }

// Chains end at gNil, not at null. Every walk here follows next until gNil.
size_t countFrom(const Cell* c) {
  size_t n = 0;
  for (; c != gNil; c = c->next) ++n;
  return n;
}

bool isNegativeNumber(const Cell* c) {
  switch (c->type) {
    case T_INT: case T_INT64: return c->contents.i < 0;
    case T_FLOAT: return std::signbit(c->contents.f);
    // A big integer is judged by the first character of its text.
    case T_BIGINT: return bigintToString(const_cast<Cell*>(c)).starts_with("-");
    default: return false;
  }
}

// Forms with these heads are sequences, whose items are unwrapped when the form is a whole body.
bool isBlockHead(const Cell* c) {
  return isNamed(c, "begin") || isNamed(c, "progn") || isNamed(c, "do");
}

// A value in expression position.
void emitExpr(const Cell* c, Device d) {
  ExpressionScope scope;
  printCell(c, true, d);
}

// A name, camel-cased like every symbol of the output.
void emitName(const Cell* c, Device d) {
  if (isName(c)) {
    ExpressionScope scope;
    printCell(c, true, d);
  } else {
    emitExpr(c, d);
  }
}

// A target of an assignment: a quoted name loses its quote.
void emitTarget(const Cell* c, Device d) {
  // A quoted list keeps its quote because it is not a single name. For example, (setq 'x 1) prints
  // x = 1.
  if (c->type == T_QUOTE && firstOf(c)->type != T_LIST) c = firstOf(c);
  emitName(c, d);
}

const char* assignText() { return pascalOutput() ? " := " : " = "; }

void emitStatement(const Cell* s, Device d);

// ---------------------------------------------------------------- operators

struct OperatorRow {
  const char* name;
  // PREFIX_PRECEDENCE marks the unary prefix rows. Larger numbers bind tighter.
  int precedence;
  const char* text;       // printed form
  bool associative;       // a right operand of the same operator needs no parentheses
  bool chains;            // a op b op c reads back
};

// Searched in order by findOperator. Several source names share a printed text: not prints as !, =
// as ==, and /= as !=.
const OperatorRow kOperators[] = {
    {"!", PREFIX_PRECEDENCE, "!", false, true},
    {"~", PREFIX_PRECEDENCE, "~", false, true},
    {"--", PREFIX_PRECEDENCE, "--", false, true},
    {"++", PREFIX_PRECEDENCE, "++", false, true},
    {"not", PREFIX_PRECEDENCE, "!", false, true},
    {"..", 19, "..", false, true},
    {"**", 19, "**", false, true},
    {"%", 19, "%", false, true},
    {"/", 19, "/", false, true},
    {"*", 19, "*", true, true},
    {"-", 18, "-", false, true},
    {"+", 18, "+", false, true},  // concatenates strings: never regrouped
    {">>>", 17, ">>>", false, false},
    {">>", 17, ">>", false, false},
    {"<<", 17, "<<", false, false},
    {">=", 16, ">=", false, true},
    {">", 16, ">", false, true},
    {"<=", 16, "<=", false, true},
    {"<", 16, "<", false, true},
    {"!==", 15, "!==", false, true},
    {"===", 15, "===", false, true},
    {"!=", 15, "!=", false, true},
    {"/=", 15, "!=", false, true},
    {"==", 15, "==", false, true},
    {"=", 15, "==", false, true},
    {"&", 14, "&", true, true},
    {"^", 13, "^", true, true},
    {"|", 12, "|", true, true},
    {"&&", 11, "&&", true, true},
    {"and", 11, "&&", true, true},
    {"||", 10, "||", true, true},
    {"or", 10, "||", true, true},
};

const OperatorRow* findOperator(std::string_view name) {
  // No row name is longer than three characters, so longer names skip the scan.
  if (name.empty() || name.size() > 3) return nullptr;
  for (const OperatorRow& row : kOperators)
    if (iequals(name, row.name)) return &row;
  return nullptr;
}

// Compares the operator's precedence with the place around it. For example, (* (+ a b) c) places
// (+ a b) at 19; since 18 < 19 it is wrapped, giving (a + b) * c. (+ (* a b) c) leaves a * b bare.
bool needsParentheses(int precedence, const char* opText) {
  const OperandPlace& p = gPlace;
  if (p.precedence == 0) return false;
  if (precedence < p.precedence) return true;
  if (precedence > p.precedence) return false;
  // On the left, an operand at the same level groups as written, except under the non-chaining
  // shifts. For example, (<< (<< a b) c) prints (a << b) << c.
  if (!p.right) {
    // An operator that reads once per level groups its left operand too.
    const OperatorRow* outer = p.op ? findOperator(p.op) : nullptr;
    return outer != nullptr && !outer->chains;
  }
  // Same level on the right: only the same associative operator regroups freely.
  if (p.op == opText) {
    const OperatorRow* row = findOperator(opText);
    if (row && row->associative) return false;
  }
  return true;
}

void emitOperand(const Cell* c, Device d, int precedence, bool right, const char* opText) {
  PlaceScope scope(precedence, right, opText);
  // A signed number after an infix operator would read as a lone sign.
  bool wrap = right && isNegativeNumber(c);
  if (wrap) text(d, "(");
  printCell(c, true, d);
  if (wrap) text(d, ")");
}

void emitOperator(const Cell* list, const OperatorRow& row, Device d) {
  const Cell* args = firstOf(list)->next;
  size_t n = countFrom(args);
  if (row.precedence == PREFIX_PRECEDENCE) {
    bool incDec = row.text[0] == '+' || row.text[0] == '-';
    // (++ x step) steps by more than one; in Lua "--" opens a comment.
    bool luaDec = row.text[0] == '-' && n == 1 && out() == LANG_LUA;
    // Two-operand forms become compound assignments. (++ x 2) prints x += 2, or (x += 2) inside an
    // operator. In Lua, a one-operand -- prints x -= 1.
    if (incDec && (n == 2 || luaDec)) {
      bool wrap = gPlace.precedence > 0;
      if (wrap) text(d, "(");
      emitTarget(args, d);
      text(d, row.text[0] == '+' ? " += " : " -= ");
      if (luaDec)
        text(d, "1");
      else
        emitExpr(args->next, d);
      if (wrap) text(d, ")");
      return;
    }
    // Otherwise the text goes right before the first operand, which is placed at prefix precedence
    // so any binary operator inside it is parenthesized.
    text(d, row.text);
    if (n == 0) return;
    PlaceScope scope(PREFIX_PRECEDENCE, true, row.text);
    printCell(args, true, d);
    return;
  }
  // An operator with no operands prints only its text.
  if (n == 0) {
    text(d, row.text);
    return;
  }
  // With one operand only minus prints a sign; any other operator prints the operand alone, so (+
  // x) prints x.
  if (n == 1) {
    if (row.text[0] == '-' && row.text[1] == 0) {
      // Negation: in parentheses wherever an operator surrounds it.
      bool wrap = gPlace.precedence > 0;
      if (wrap) text(d, "(");
      text(d, "-");
      {
        // Two minus signs in a row would read as a decrement (or a comment).
        bool inner = isNegativeNumber(args);
        if (inner) text(d, "(");
        PlaceScope scope(PREFIX_PRECEDENCE, true, "-");
        printCell(args, true, d);
        if (inner) text(d, ")");
      }
      if (wrap) text(d, ")");
      return;
    }
    printCell(args, true, d);
    return;
  }
  // Outer parentheses depend on the surrounding place, and the opens below on the operator's own
  // chaining.
  bool wrap = needsParentheses(row.precedence, row.text);
  if (wrap) text(d, "(");
  // An operator that reads at most once per level nests explicitly.
  size_t opens = row.chains ? 0 : n - 2;
  for (size_t i = 0; i < opens; ++i) text(d, "(");
  bool first = true;
  for (const Cell* a = args; a != gNil; a = a->next) {
    if (!first) {
      text(d, " ");
      text(d, row.text);
      text(d, " ");
    }
    // Every operand after the first is marked right, so needsParentheses applies the right-side
    // rule to it.
    emitOperand(a, d, row.precedence, !first, row.text);
    if (!first && opens > 0 && a->next != gNil) {
      text(d, ")");
      --opens;
    }
    first = false;
  }
  if (wrap) text(d, ")");
}

// (string a b ...) with the output syntax's own concatenation operator, which
// binds looser than + and - and tighter than shifts; false where there is none.
bool emitConcatenation(const Cell* args, Device d) {
  const char* op;
  switch (out()) {
    case LANG_LUA: op = " .. "; break;
    case LANG_PHP: case LANG_PERL: op = " . "; break;
    case LANG_BASIC: op = " & "; break;
    default: return false;
  }
  // 18 is the + and - level, so an enclosing operator at that level or tighter wraps the chain.
  // For example, Lua (* 2 (string a b)) prints 2 * (a .. b).
  bool wrap = gPlace.precedence >= 18;
  if (wrap) text(d, "(");
  for (const Cell* a = args; a != gNil; a = a->next) {
    if (a != args) text(d, op);
    // Each piece is an operand at level 18 under "..", so anything looser than + and - inside it
    // gets parentheses.
    emitOperand(a, d, 18, a != args, "..");
  }
  if (wrap) text(d, ")");
  return true;
}

// ---------------------------------------------------------------- pieces

void emitCondition(const Cell* c, Device d) {
  // Brace syntaxes need the condition in parentheses. The others take it bare after the keyword.
  if (braceOutput()) text(d, "(");
  emitExpr(c, d);
  if (braceOutput()) text(d, ")");
}

// Break between the branches of a conditional.
void branchBreak(Device d) {
  // In brace output the previous branch's } is written here, so the next keyword is appended on
  // the same line after it.
  if (pascalOutput())
    newlineAndIndent(d);
  else
    statementBreak(d);
  if (braceOutput()) text(d, "}");
}

// End of a statement construct: a closer except in indentation output and
// Pascal, whose bodies close themselves.
void closeConstruct(Device d, GenericKeyword kw) {
  // Other outputs end the statement and write the construct's closer from emitBlockClose.
  if (indentOutput() || pascalOutput()) return;
  statementBreak(d);
  emitBlockClose(d, kw);
}

void emitParameter(const Cell* p, Device d) {
  // A list parameter is either (name default), printed as name = default, or (address name),
  // printed as &name.
  if (p->type == T_LIST && firstOf(p) != gNil) {
    const Cell* head = firstOf(p);
    if (isNamed(head, "address") && head->next != gNil) {
      text(d, "&");
      emitName(head->next, d);
      return;
    }
    emitName(head, d);
    if (head->next != gNil) {
      text(d, assignText());
      emitExpr(head->next, d);
    }
    return;
  }
  emitName(p, d);
}

// Names after , or / in a parameter list are local variables, not parameters.
bool isLocalsMarker(const Cell* p) { return isNamed(p, ",") || isNamed(p, "/"); }

// "(" parameters ")" from a chain; returns the local variables after a
// marker, or nil.
const Cell* emitParameterChain(const Cell* first, bool vector, Device d) {
  text(d, vector ? "[" : "(");
  const Cell* locals = gNil;
  bool any = false;
  // The scan stops at the marker. Everything after it is returned for emitFunctionRest to declare.
  for (const Cell* p = first; p != gNil; p = p->next) {
    if (isLocalsMarker(p)) {
      locals = p->next;
      break;
    }
    if (any) text(d, ", ");
    emitParameter(p, d);
    any = true;
  }
  text(d, vector ? "]" : ")");
  return locals;
}

// A parameter list cell: a list, a vector, nil, or one name.
const Cell* emitParameters(const Cell* params, Device d) {
  // Any other cell, such as a single name, becomes a one-parameter list. gNil gives ().
  if (isList(params) || params->type == T_VECTOR)
    return emitParameterChain(firstOf(params), params->type == T_VECTOR, d);
  text(d, "(");
  if (params != gNil) emitParameter(params, d);
  text(d, ")");
  return gNil;
}

// Everything after the parameter list: opener, local variables, body, closer.
void emitFunctionRest(const Cell* locals, const Cell* body, Device d) {
  // The body starts outside any loop, so a break directly in it is not treated as leaving an
  // enclosing loop.
  LoopScope loop(KW_FUNCTION);
  emitBlockOpen(d, KW_FUNCTION);
  // Pascal ends the header with a semicolon before local declarations and the body.
  if (pascalOutput()) text(d, ";");
  if (locals != gNil) {
    // The var line of local names is one level deeper, like the body statements.
    Deeper deeper;
    statementBreak(d);
    emitKeyword(d, KW_VAR);
    for (const Cell* v = locals; v != gNil; v = v->next) {
      emitName(v, d);
      if (v->next != gNil) text(d, ", ");
    }
    if (pascalOutput()) text(d, ";");
  }
  emitBody(body, d);
  closeConstruct(d, KW_FUNCTION);
}

void emitDoc(const Cell* doc, Device d) {
  if (doc == nullptr) return;
  emitExpr(doc, d);
  text(d, " ");
}

// A text before more body forms documents the function.
const Cell* takeDoc(const Cell*& body) {
  // A lone string is the body's value rather than documentation, so it is taken only when more
  // forms follow.
  if (body != gNil && body->type == T_STRING && body->next != gNil) {
    const Cell* doc = body;
    body = body->next;
    return doc;
  }
  return nullptr;
}

// A lambda or macro cell: its parameters come first.
void emitFunctionCell(const Cell* fn, Device d, std::string_view name) {
  const Cell* params = firstOf(fn);
  // The chain after the parameter list is the body. An empty parameter list also means an empty
  // body.
  const Cell* body = params == gNil ? gNil : params->next;
  const Cell* doc = takeDoc(body);
  emitFunctionHeader(d, name, fn->type == T_MACRO);
  emitDoc(doc, d);
  emitFunctionRest(emitParameters(params, d), body, d);
}

// The name text of a definition, camel-cased like printed symbols.
std::string definitionName(const Cell* c) {
  if (!isName(c)) return {};
  std::string s;
  printCell(s, c, true);
  return s;
}

// (fn [name] [doc] params body...), (defun name [doc] params body...).
void emitFunctionForm(const Cell* list, Device d, bool macro) {
  // Skips the head. An optional name follows, then an optional doc string, then the parameter list
  // whose chain continues with the body.
  const Cell* e = firstOf(list)->next;
  std::string name;
  if (e != gNil && isName(e)) {
    name = definitionName(e);
    e = e->next;
  }
  const Cell* doc = takeDoc(e);
  emitFunctionHeader(d, name, macro);
  emitDoc(doc, d);
  emitFunctionRest(emitParameters(e, d), e == gNil ? gNil : e->next, d);
}

// (define (name params...) body...).
void emitDefineForm(const Cell* list, Device d, bool macro) {
  const Cell* signature = firstOf(list)->next;
  // signature is (name params...). Its first item is the name and the rest are parameters.
  const Cell* head = firstOf(signature);
  const Cell* body = signature->next;
  const Cell* doc = takeDoc(body);
  emitFunctionHeader(d, head != gNil ? definitionName(head) : std::string(), macro);
  emitDoc(doc, d);
  emitFunctionRest(emitParameterChain(head == gNil ? gNil : head->next, false, d), body, d);
}

// (defun.Class name params body...).
void emitMethodForm(const Cell* list, Device d) {
  const Cell* head = firstOf(list);
  // The head is written exactly as it stands, for example defun.Class, and does not go through the
  // keyword tables.
  text(d, nameOf(head));
  text(d, " ");
  const Cell* e = head->next;
  if (e != gNil && isName(e)) {
    text(d, definitionName(e));
    e = e->next;
  }
  emitFunctionRest(emitParameters(e, d), e == gNil ? gNil : e->next, d);
}

// ---------------------------------------------------------------- statements

void emitStatements(const Cell* first, size_t count, Device d);

// Closes a conditional after its last branch.
void closeConditional(GenericKeyword last, Device d) {
  // A Basic conditional with ZH_ keywords that had further branches ends with the plain word end.
  // A lone if takes emitBlockClose's closer for KW_IF.
  if (indentOutput() || pascalOutput()) return;
  statementBreak(d);
  if (out() == LANG_BASIC && zh() && last != KW_IF)
    text(d, "end");
  else
    emitBlockClose(d, KW_IF);
}

// (if c then [c2 then2]... [else]); in expression position a conditional
// expression c ? a : b.
void emitIf(const Cell* list, Device d) {
  const Cell* c = firstOf(list)->next;
  // (if) with no condition has the value nil.
  if (c == gNil) {
    text(d, "nil");
    return;
  }
  // Basic has no conditional operator, so a value position gets a one-line if ... end if.
  if (!gStatement && out() == LANG_BASIC) {
    // One line: if c then a else b end if, a further branch nested in the else.
    bool wrap = gPlace.precedence > 0;
    if (wrap) text(d, "(");
    emitKeyword(d, KW_IF);
    emitCondition(c, d);
    emitBlockOpen(d, KW_IF);
    text(d, " ");
    // A conditional value inside stands in parentheses.
    auto branch = [&](const Cell* v) {
      if (v->type == T_LIST && firstOf(v) != gNil && isNamed(firstOf(v), "if")) {
        PlaceScope scope(PREFIX_PRECEDENCE, true, "if");
        printCell(v, true, d);
      } else {
        emitExpr(v, d);
      }
    };
    branch(c->next == gNil ? gNil : c->next);
    const Cell* rest = c->next == gNil ? gNil : c->next->next;
    if (rest != gNil) {
      text(d, " else ");
      if (rest->next == gNil) {
        branch(rest);
      } else {
        // A further condition among the remaining branches is rebuilt as (if rest...) from copies
        // and emitted recursively, then freed by OwnedCell. For example, (if a 1 b 2 3) nests (if
        // b 2 3) in the else.
        OwnedCell nested(newList());
        appendCell(nested.get(), symbolOrName("if"));
        for (const Cell* e = rest; e != gNil; e = e->next) appendCell(nested.get(), duplicateCell(const_cast<Cell*>(e)));
        PlaceScope scope(PREFIX_PRECEDENCE, true, "if");
        emitIf(nested.get(), d);
      }
    }
    text(d, " ");
    emitBlockClose(d, KW_IF);
    if (wrap) text(d, ")");
    return;
  }
  // Other outputs use a ?: chain, or Python's value if condition else. For example, (if a 1 b 2 3)
  // prints a ? 1 : b ? 2 : 3.
  if (!gStatement) {
    bool wrap = gPlace.precedence > 0;
    if (wrap) text(d, "(");
    for (;;) {
      if (c->next == gNil) {
        emitExpr(c, d);  // the else value
        break;
      }
      if (out() == LANG_PYTHON) {
        // then if condition else ...
        emitOperand(c->next, d, 9, false, "if");
        text(d, " if ");
        emitOperand(c, d, 9, false, "if");
        text(d, " else ");
        c = c->next->next;
        // A chain that runs out after a then-value gets nil as its final else.
        if (c == gNil) {
          text(d, "nil");
          break;
        }
        continue;
      }
      // The condition is placed at precedence 9, below every operator row. A binary expression
      // there stays bare, while a nested conditional or an assignment is wrapped.
      emitOperand(c, d, 9, false, "?");
      text(d, " ? ");
      emitExpr(c->next, d);
      text(d, " : ");
      c = c->next->next;
      if (c == gNil) {
        text(d, "nil");
        break;
      }
    }
    if (wrap) text(d, ")");
    return;
  }
  // Statement form: the first branch is an if, then pairs become else-if and a final odd item
  // becomes else.
  GenericKeyword last = KW_IF;
  emitKeyword(d, KW_IF);
  emitCondition(c, d);
  emitBlockOpen(d, KW_IF);
  // Each branch body is one item, counted with count 1. A begin there is unwrapped into its
  // statements by emitStatements.
  emitStatements(c->next, 1, d);
  c = c->next == gNil ? gNil : c->next->next;
  while (c != gNil) {
    branchBreak(d);
    if (c->next != gNil) {
      last = KW_ELSE_IF;
      emitKeyword(d, KW_ELSE_IF);
      emitCondition(c, d);
      emitBlockOpen(d, KW_ELSE_IF);
      emitStatements(c->next, 1, d);
      c = c->next->next;
    } else {
      last = KW_ELSE;
      emitKeyword(d, KW_ELSE);
      emitBlockOpen(d, KW_ELSE);
      emitStatements(c, 1, d);
      c = gNil;
    }
  }
  closeConditional(last, d);
}

// (cond (c value) ...) as a chain of conditional expressions; false when a
// clause has no single value.
bool emitCondExpression(const Cell* list, Device d) {
  // Every clause must have exactly two items, (test value), before anything is written, so a
  // failed check leaves no partial output.
  for (const Cell* clause = firstOf(list)->next; clause != gNil; clause = clause->next)
    if (!isList(clause) || firstOf(clause) == gNil || firstOf(clause)->next == gNil ||
        firstOf(clause)->next->next != gNil)
      return false;
  bool wrap = gPlace.precedence > 0;
  if (wrap) text(d, "(");
  bool closed = false;
  for (const Cell* clause = firstOf(list)->next; clause != gNil; clause = clause->next) {
    const Cell* test = firstOf(clause);
    // A true test ends the chain with its value. Any clauses after it are never printed.
    if (isTrueLabel(test)) {
      emitExpr(test->next, d);
      closed = true;
      break;
    }
    if (out() == LANG_PYTHON) {
      emitOperand(test->next, d, 9, false, "if");
      text(d, " if ");
      emitOperand(test, d, 9, false, "if");
      text(d, " else ");
      continue;
    }
    emitOperand(test, d, 9, false, "?");
    text(d, " ? ");
    emitExpr(test->next, d);
    text(d, " : ");
  }
  // Without a true clause the last else is nil. For example, (cond (a 1) (b 2)) prints a ? 1 : b ?
  // 2 : nil.
  if (!closed) text(d, "nil");
  if (wrap) text(d, ")");
  return true;
}

// (cond (c body...) ...).
void emitCond(const Cell* list, Device d) {
  // A value position tries the expression form first. Basic, and clauses with other than one
  // value, fall back to the statement form.
  if (!gStatement && out() != LANG_BASIC && firstOf(list)->next != gNil && emitCondExpression(list, d)) return;
  GenericKeyword last = KW_IF;
  bool first = true;
  for (const Cell* clause = firstOf(list)->next; clause != gNil; clause = clause->next) {
    // A clause that is not a list is its own test with an empty body.
    const Cell* test = isList(clause) ? firstOf(clause) : clause;
    const Cell* body = isList(clause) && test != gNil ? test->next : gNil;
    if (!first) branchBreak(d);
    if (first) {
      last = KW_IF;
      emitKeyword(d, KW_IF);
      emitCondition(test, d);
      emitBlockOpen(d, KW_IF);
    } else if (isTrueLabel(test)) {
      last = KW_ELSE;
      emitKeyword(d, KW_ELSE);
      emitBlockOpen(d, KW_ELSE);
    } else {
      last = KW_ELSE_IF;
      emitKeyword(d, KW_ELSE_IF);
      emitCondition(test, d);
      emitBlockOpen(d, KW_ELSE_IF);
    }
    emitBody(body, d);
    first = false;
  }
  // (cond) with no clauses prints nil.
  if (first) {
    text(d, "nil");
    return;
  }
  closeConditional(last, d);
}

void emitWhile(const Cell* list, Device d) {
  LoopScope loop(KW_WHILE);
  const Cell* c = firstOf(list)->next;
  emitKeyword(d, KW_WHILE);
  // A missing condition writes only the keyword and the block opener.
  if (c != gNil) emitCondition(c, d);
  emitBlockOpen(d, KW_WHILE);
  emitBody(c == gNil ? gNil : c->next, d);
  closeConstruct(d, KW_WHILE);
}

// A number without its sign; other expressions as they are.
void emitMagnitude(const Cell* c, Device d) {
  // A negative number prints its own text without the first character. For example, -2.5 prints
  // 2.5.
  if (isNegativeNumber(c)) {
    std::string s;
    printCell(s, c, true);
    text(d, std::string_view(s).substr(1));
  } else {
    emitExpr(c, d);
  }
}

// In a copied loop body, each (continue) of this loop becomes
// (begin step (continue)); inner loops and functions keep theirs.
void stepBeforeContinue(Cell* list, const Cell* step) {
  // Edits the copy in place. A (continue) cell keeps its place in the chain, and its contents
  // become (begin step (continue)), so the step still runs before the jump in the while form.
  for (Cell* e = list->contents.first; e != gNil; e = e->next) {
    if (e->type != T_LIST || firstOf(e) == gNil) continue;
    Cell* head = e->contents.first;
    if (isNamed(head, "continue") && head->next == gNil) {
      // Clearing first and last lets appendCell rebuild the list from empty. Only the old head is
      // freed, since its next is gNil.
      e->contents.first = gNil;
      e->aux.last = gNil;
      deleteCell(head);
      Cell* jump = newList();
      appendCell(jump, symbolOrName("continue"));
      appendCell(e, symbolOrName("begin"));
      appendCell(e, duplicateCell(const_cast<Cell*>(step)));
      appendCell(e, jump);
      continue;
    }
    static const char* const kOwnScope[] = {"while", "for", "c_for", "foreach", "doWhile", "dotimes", "dolist",
                                             "fn", "lambda", "define", "defun", "def", "defn", "class"};
    bool own = false;
    // Forms in the list above start their own loop or function, so their continues belong to them
    // and are left alone.
    for (const char* k : kOwnScope) own = own || isNamed(head, k);
    if (!own) stepBeforeContinue(e, step);
  }
}

// A loop the output syntax has no header for, as the equivalent
// (begin init (while test body... step)).
void emitAsWhile(const Cell* init, const Cell* test, const Cell* step, const Cell* body, Device d) {
  // For example, init (f), test (< i n) and step (++ i) give (begin (f) (while (< i n) body... (++
  // i))).
  OwnedCell loop(newList());
  appendCell(loop.get(), symbolOrName("while"));
  appendCell(loop.get(), duplicateCell(const_cast<Cell*>(test)));
  for (const Cell* b = body; b != gNil; b = b->next) appendCell(loop.get(), duplicateCell(const_cast<Cell*>(b)));
  // Continues are rewritten before the step is appended, so the trailing step itself is not
  // touched.
  if (step != gNil) stepBeforeContinue(loop.get(), step);
  if (step != gNil) appendCell(loop.get(), duplicateCell(const_cast<Cell*>(step)));
  OwnedCell all(newList());
  appendCell(all.get(), symbolOrName("begin"));
  if (init != gNil) appendCell(all.get(), duplicateCell(const_cast<Cell*>(init)));
  appendCell(all.get(), loop.release());
  printCell(all.get(), true, d);
}

// A break or continue of the loop whose body this is (inner loops and
// functions keep theirs).
bool jumpsOut(const Cell* body) {
  // A break or continue nested in other forms counts, for example inside an if. One inside a
  // nested while does not.
  for (const Cell* e = body; e != gNil; e = e->next) {
    if (e->type != T_LIST || firstOf(e) == gNil) continue;
    const Cell* head = firstOf(e);
    if (isNamed(head, "break") || isNamed(head, "continue")) return true;
    static const char* const kOwnScope[] = {"while", "for", "c_for", "foreach", "doWhile", "dotimes", "dolist",
                                             "fn", "lambda", "define", "defun", "def", "defn", "class"};
    bool own = false;
    for (const char* k : kOwnScope) own = own || isNamed(head, k);
    // The form's arguments are searched as another chain.
    if (!own && jumpsOut(head->next)) return true;
  }
  return false;
}

// (doWhile test body...) whose body leaves or continues the loop, as a while
// loop whose first pass skips the test:
// (begin (setq _first true) (while (or _first test) (setq _first nil) body...)).
// false when the form stays a call.
bool emitDoWhile(const Cell* list, Device d) {
  const Cell* test = firstOf(list)->next;
  // A body with no break or continue returns false. The caller then prints the form as a call.
  if (test == gNil || !jumpsOut(test->next)) return false;
  // _first is set before the loop and cleared at the top of each pass, so only the first pass
  // skips the test.
  auto flagSet = [](const char* value) {
    Cell* f = newList();
    appendCell(f, symbolOrName("setq"));
    appendCell(f, symbolOrName("_first"));
    appendCell(f, symbolOrName(value));
    return f;
  };
  OwnedCell either(newList());
  appendCell(either.get(), symbolOrName("or"));
  appendCell(either.get(), symbolOrName("_first"));
  appendCell(either.get(), duplicateCell(const_cast<Cell*>(test)));
  OwnedCell loop(newList());
  appendCell(loop.get(), symbolOrName("while"));
  appendCell(loop.get(), either.release());
  appendCell(loop.get(), flagSet("nil"));
  for (const Cell* b = test->next; b != gNil; b = b->next) appendCell(loop.get(), duplicateCell(const_cast<Cell*>(b)));
  OwnedCell all(newList());
  appendCell(all.get(), symbolOrName("begin"));
  appendCell(all.get(), flagSet("true"));
  appendCell(all.get(), loop.release());
  printCell(all.get(), true, d);
  return true;
}

// (op a b) as a fresh form.
Cell* form2(const char* op, const Cell* a, const Cell* b) {
  // A null b gives the one-operand form (op a).
  Cell* f = newList();
  appendCell(f, symbolOrName(op));
  appendCell(f, duplicateCell(const_cast<Cell*>(a)));
  if (b) appendCell(f, duplicateCell(const_cast<Cell*>(b)));
  return f;
}

// Only floats and the two integer types are negated. Other cells come back as duplicates.
Cell* negated(const Cell* n) {
  switch (n->type) {
    case T_FLOAT: return newFloat(-n->contents.f);
    case T_INT: return newInteger(-n->contents.i);
    case T_INT64: return newInteger64(-n->contents.i);
    default: return duplicateCell(const_cast<Cell*>(n));
  }
}

// A missing step counts as one. 1 and -1 qualify; 2 does not.
bool isUnitStep(const Cell* step) {
  return step == gNil || (isNumber(step) && std::fabs(toDouble(step)) == 1.0);
}

// A step printed with the loop's direction as its sign.
void emitSignedStep(const Cell* step, bool down, Device d) {
  // With no step, the direction alone gives the sign. A number step is written as its magnitude
  // after that sign, so with bounds 10 to 1 a step of 2 or -2 both print -2.
  if (step == gNil) {
    text(d, down ? "-1" : "1");
  } else if (isNumber(step)) {
    if (down) text(d, "-");
    emitMagnitude(step, d);
  } else {
    emitExpr(step, d);
  }
}

void emitCFor(const Cell* list, Device d);

// (for (var from to [step]) body...).
void emitFor(const Cell* list, Device d) {
  LoopScope loop(KW_FOR);
  const Cell* header = firstOf(list)->next;
  const Cell* body = header == gNil ? gNil : header->next;
  // A header lacking any of var, from or to prints only the keyword and the body.
  if (header == gNil || !isList(header) || firstOf(header) == gNil || firstOf(header)->next == gNil ||
      firstOf(header)->next->next == gNil) {
    emitKeyword(d, KW_FOR);
    emitBlockOpen(d, KW_FOR);
    emitBody(body, d);
    closeConstruct(d, KW_FOR);
    return;
  }
  const Cell* var = firstOf(header);
  const Cell* from = var->next;
  const Cell* to = from->next;
  const Cell* step = to->next;
  // The direction is known only when both bounds are numbers. Otherwise the loop counts up.
  bool down = isNumber(from) && isNumber(to) && toDouble(from) > toDouble(to);
  // For example, (for (i 0 10 2)) in Pascal becomes (c_for ((setq i 0) (<= i 10) (setq i (+ i 2)))
  // body...), which emitCFor writes in its three-part form.
  if (pascalOutput() && !isUnitStep(step)) {
    // Pascal counts by one only.
    OwnedCell init(form2("setq", var, from));
    OwnedCell test(form2(down ? ">=" : "<=", var, to));
    OwnedCell magnitude(isNegativeNumber(step) ? negated(step) : duplicateCell(const_cast<Cell*>(step)));
    OwnedCell next(form2(down ? "-" : "+", var, magnitude.get()));
    OwnedCell advance(form2("setq", var, next.get()));
    OwnedCell parts(newList());
    appendCell(parts.get(), init.release());
    appendCell(parts.get(), test.release());
    appendCell(parts.get(), advance.release());
    OwnedCell loop(newList());
    appendCell(loop.get(), symbolOrName("c_for"));
    appendCell(loop.get(), parts.release());
    for (const Cell* b = body; b != gNil; b = b->next) appendCell(loop.get(), duplicateCell(const_cast<Cell*>(b)));
    emitCFor(loop.get(), d);
    return;
  }
  emitKeyword(d, KW_FOR);
  switch (out()) {
    case LANG_LUA:
      emitName(var, d);
      text(d, "=");
      emitExpr(from, d);
      text(d, ", ");
      emitExpr(to, d);
      // The step is left out in Lua when it is the default upward one.
      if (step != gNil || down) {
        text(d, ", ");
        emitSignedStep(step, down, d);
      }
      break;
    case LANG_BASIC:
      emitName(var, d);
      text(d, "=");
      emitExpr(from, d);
      text(d, " to ");
      emitExpr(to, d);
      text(d, " step ");
      // Basic always writes a step, 1 or -1 when none is given.
      emitSignedStep(step, down, d);
      break;
    case LANG_PASCAL:
      emitName(var, d);
      text(d, ":=");
      emitExpr(from, d);
      text(d, down ? " downto " : " to ");
      emitExpr(to, d);
      break;
    default:
      if (braceOutput()) text(d, "(");
      emitName(var, d);
      text(d, "=");
      emitExpr(from, d);
      text(d, "; ");
      emitName(var, d);
      text(d, down ? ">=" : "<=");
      emitExpr(to, d);
      text(d, "; ");
      // With no step, an increment or decrement operator is used. Otherwise var = var + magnitude,
      // with the sign taken from the direction.
      if (step == gNil) {
        text(d, down ? "--" : "++");
        emitName(var, d);
      } else {
        emitName(var, d);
        text(d, "=");
        emitName(var, d);
        text(d, down ? "-" : "+");
        // A non-number step is placed as the right operand of + or -, so a looser expression
        // inside gets parentheses.
        if (isNumber(step))
          emitMagnitude(step, d);
        else
          emitOperand(step, d, 18, true, down ? "-" : "+");
      }
      if (braceOutput()) text(d, ")");
      break;
  }
  emitBlockOpen(d, KW_FOR);
  emitBody(body, d);
  closeConstruct(d, KW_FOR);
}

// (c_for (init cond step) body...).
void emitCFor(const Cell* list, Device d) {
  LoopScope loop(KW_FOR);
  const Cell* header = firstOf(list)->next;
  const Cell* body = header == gNil ? gNil : header->next;
  int l = out();
  // These syntaxes have no C-style three-part header, so only a header of the form (setq v a) with
  // a test is written as one.
  if ((l == LANG_LUA || l == LANG_PASCAL || l == LANG_BASIC) && header != gNil && isList(header)) {
    const Cell* init = firstOf(header);
    const Cell* test = init == gNil ? gNil : init->next;
    const Cell* step = test == gNil ? gNil : test->next;
    // The written form `for v = a; test; step` needs one assignment first;
    // other headers loop as the equivalent while.
    bool written = init != gNil && isList(init) && firstOf(init) != gNil &&
                   (isNamed(firstOf(init), "setq") || isNamed(firstOf(init), "var")) &&
                   countFrom(firstOf(init)) == 3 && isName(firstOf(init)->next) && test != gNil;
    if (!written) {
      // A missing test is replaced by gTrue, so the while loop runs until a jump leaves it.
      emitAsWhile(init, test == gNil ? gTrue : test, step, body, d);
      return;
    }
    emitKeyword(d, KW_FOR);
    emitName(firstOf(init)->next, d);
    text(d, assignText());
    emitExpr(firstOf(init)->next->next, d);
    text(d, "; ");
    emitExpr(test, d);
    text(d, "; ");
    if (step != gNil) emitExpr(step, d);
    // In Pascal the body comes from emitStatements as begin ... end, and the for closer follows on
    // a new line.
    if (l == LANG_PASCAL) {
      text(d, ";");
      emitBody(body, d);
      text(d, ";");
      newlineAndIndent(d);
      emitBlockClose(d, KW_FOR);
      return;
    }
    if (l == LANG_LUA) text(d, " do ");
    emitBody(body, d);
    closeConstruct(d, KW_FOR);
    return;
  }
  // Brace and indentation outputs copy the header parts through, separated by semicolons.
  emitKeyword(d, KW_FOR);
  if (braceOutput()) text(d, "(");
  if (header != gNil && isList(header)) {
    bool first = true;
    for (const Cell* part = firstOf(header); part != gNil; part = part->next) {
      if (!first) text(d, "; ");
      emitExpr(part, d);
      first = false;
    }
  }
  if (braceOutput()) text(d, ")");
  emitBlockOpen(d, KW_FOR);
  emitBody(body, d);
  closeConstruct(d, KW_FOR);
}

// (foreach (var collection) body...).
void emitForeach(const Cell* list, Device d) {
  LoopScope loop(KW_FOR);
  const Cell* header = firstOf(list)->next;
  emitKeyword(d, KW_FOR);
  if (braceOutput()) text(d, "(");
  // Writes var in collection. A header without a collection leaves nothing after in.
  if (header != gNil && isList(header) && firstOf(header) != gNil) {
    emitName(firstOf(header), d);
    text(d, " in ");
    if (firstOf(header)->next != gNil) emitExpr(firstOf(header)->next, d);
  }
  if (braceOutput()) text(d, ")");
  emitBlockOpen(d, KW_FOREACH);
  emitBody(header == gNil ? gNil : header->next, d);
  // A Basic for-in loop ends like every Basic for loop.
  closeConstruct(d, out() == LANG_BASIC && !zh() ? KW_FOR : KW_FOREACH);
}

// (let ((name value)...) body...) or (let (name value ...) body...).
void emitLet(const Cell* list, Device d) {
  const Cell* bindings = firstOf(list)->next;
  emitKeyword(d, KW_LET);
  // A vector of bindings prints in brackets, anything else in parentheses.
  bool vector = bindings->type == T_VECTOR;
  text(d, vector ? "[" : "(");
  if (isList(bindings) || vector) {
    bool first = true;
    const Cell* b = firstOf(bindings);
    // Bindings are either (name value) lists or a flat chain of name and value. (let (a 1 b 2)
    // ...) and (let ((a 1) (b 2)) ...) both print (a = 1, b = 2).
    while (b != gNil) {
      if (!first) text(d, ", ");
      first = false;
      const Cell* name = b;
      const Cell* value = gNil;
      if (isList(b)) {
        name = firstOf(b);
        if (name != gNil && name->next != gNil) value = name->next;
        b = b->next;
      } else {
        value = b->next;
        b = value == gNil ? gNil : value->next;
      }
      if (name == gNil) continue;
      emitName(name, d);
      text(d, assignText());
      emitExpr(value, d);
    }
  }
  text(d, vector ? "]" : ")");
  emitBlockOpen(d, KW_LET);
  emitBody(bindings == gNil ? gNil : bindings->next, d);
  closeConstruct(d, KW_LET);
}

// A form that reads back only as a statement.
bool isStatementForm(const Cell* c) {
  // emitStatement keeps forms with these heads as statements, and closesItself counts them as
  // ending with their own closer.
  if (c->type != T_LIST || firstOf(c) == gNil || !isName(firstOf(c))) return false;
  static const char* const kHeads[] = {"cond", "while", "for", "c_for", "foreach", "switch", "case",
                                       "let", "class", "begin", "progn", "do"};
  std::string_view name = nameOf(firstOf(c));
  for (const char* h : kHeads)
    if (iequals(name, h)) return true;
  return false;
}

// A clause body of a brace-output switch that must not run into the next
// clause: its last value leaves through `break`.
void emitBreakingBody(const Cell* body, Device d) {
  // A lone begin around the clause body is unwrapped, so its last form can carry the break.
  if (body != gNil && body->next == gNil && body->type == T_LIST && firstOf(body) != gNil &&
      isBlockHead(firstOf(body)))
    body = firstOf(body)->next;
  Deeper deeper;
  for (const Cell* s = body; s != gNil; s = s->next) {
    statementBreak(d);
    // The last value leaves through break value. For example, a clause body ((f) 2) prints f(),
    // then break 2. A final statement form is printed as it is and followed by a bare break.
    if (s->next == gNil && !isStatementForm(s)) {
      text(d, "break ");
      emitExpr(s, d);
      return;
    }
    emitStatement(s, d);
  }
  statementBreak(d);
  text(d, "break");
}

// The label values of a clause: one value, or a list of several.
void emitLabelValues(const Cell* label, Device d) {
  if (label->type != T_LIST) {
    emitExpr(label, d);
    return;
  }
  bool first = true;
  for (const Cell* v = firstOf(label); v != gNil; v = v->next) {
    if (!first) text(d, ", ");
    emitExpr(v, d);
    first = false;
  }
}

// Pascal: `label: statement;`, `label: begin ... end;`, `else statements`.
void emitPascalClause(const Cell* label, const Cell* body, Device d) {
  newlineAndIndent(d);
  if (body != gNil && body->next == gNil && body->type == T_LIST && firstOf(body) != gNil &&
      isBlockHead(firstOf(body)))
    body = firstOf(body)->next;
  // The catch-all clause prints its statements after the default keyword, each with its own
  // semicolon, rather than as a begin block.
  if (isTrueLabel(label)) {
    emitKeyword(d, KW_DEFAULT);
    Deeper deeper;
    for (const Cell* s = body; s != gNil; s = s->next) {
      newlineAndIndent(d);
      emitStatement(s, d);
      if (gPrinter.lastChar != ';') text(d, ";");
    }
    return;
  }
  emitLabelValues(label, d);
  text(d, ":");
  // A single statement follows the label on the same line. Several go through emitBody's begin ...
  // end.
  if (body != gNil && body->next == gNil) {
    text(d, " ");
    emitStatement(body, d);
  } else {
    emitBody(body, d);
  }
  if (gPrinter.lastChar != ';') text(d, ";");
}

// Accepts (break) or (break value). More arguments do not count.
bool isBreakForm(const Cell* c) {
  return c->type == T_LIST && firstOf(c) != gNil && isNamed(firstOf(c), "break") &&
         (firstOf(c)->next == gNil || firstOf(c)->next->next == gNil);
}

// A `switch` whose clauses either are empty (sharing the next body) or end
// in `break` as the `case` that runs just one clause; null when some clause
// runs on into the next.
Cell* switchAsCase(const Cell* list) {
  const Cell* value = firstOf(list)->next;
  if (value == gNil) return nullptr;
  OwnedCell form(newList());
  appendCell(form.get(), symbolOrName("case"));
  appendCell(form.get(), duplicateCell(const_cast<Cell*>(value)));
  std::vector<const Cell*> pending;
  for (const Cell* clause = value->next; clause != gNil; clause = clause->next) {
    // Any clause that is not a non-empty list fails the conversion, and the switch is printed as
    // written.
    if (!isList(clause) || firstOf(clause) == gNil) return nullptr;
    const Cell* label = firstOf(clause);
    const Cell* body = label->next;
    bool lastClause = clause->next == gNil;
    // An empty clause that is neither the last nor the default shares the next body, so its label
    // is held until then.
    if (body == gNil && !lastClause && !isTrueLabel(label)) {
      pending.push_back(label);
      continue;
    }
    const Cell* end = body;
    while (end != gNil && end->next != gNil) end = end->next;
    bool breaks = end != gNil && isBreakForm(end);
    // A break before the last form of a body cannot be expressed in a case, so the conversion
    // fails.
    for (const Cell* b = body; b != end && b != gNil; b = b->next)
      if (b->type == T_LIST && firstOf(b) != gNil && isNamed(firstOf(b), "break")) return nullptr;
    // A clause that runs on takes the bodies that follow, up to a break.
    std::vector<const Cell*> following;
    // For example, (1 (f)) (2 (g) (break)) become (1 (f) (g)) and (2 (g)). The first clause runs
    // on into the second's body up to its break.
    if (!breaks && !lastClause) {
      bool stopped = false;
      for (const Cell* next = clause->next; next != gNil && !stopped; next = next->next) {
        if (!isList(next) || firstOf(next) == gNil) return nullptr;
        for (const Cell* b = firstOf(next)->next; b != gNil; b = b->next) {
          if (isBreakForm(b) && b->next == gNil) {
            // A break value joins the run-on body as its last form.
            if (firstOf(b)->next != gNil) following.push_back(firstOf(b)->next);
            stopped = true;
            break;
          }
          if (b->type == T_LIST && firstOf(b) != gNil && isNamed(firstOf(b), "break")) return nullptr;
          following.push_back(b);
        }
      }
    }
    Cell* out = newList();
    appendCell(form.get(), out);
    // Held labels join this clause's label in one list. For example, (1) (2 (f) (break)) gives ((1
    // 2) (f)).
    if (isTrueLabel(label) || pending.empty()) {
      appendCell(out, duplicateCell(const_cast<Cell*>(label)));
    } else {
      Cell* labels = newList();
      appendCell(out, labels);
      for (const Cell* l : pending) appendCell(labels, duplicateCell(const_cast<Cell*>(l)));
      appendCell(labels, duplicateCell(const_cast<Cell*>(label)));
    }
    pending.clear();
    for (const Cell* b = body; b != gNil; b = b->next) {
      if (b == end && breaks) {
        // The break form itself is dropped, and its value, if any, becomes the clause's last form.
        if (firstOf(b)->next != gNil) appendCell(out, duplicateCell(firstOf(b)->next));
        break;
      }
      appendCell(out, duplicateCell(const_cast<Cell*>(b)));
    }
    for (const Cell* b : following) appendCell(out, duplicateCell(const_cast<Cell*>(b)));
  }
  // The caller owns the returned form.
  return form.release();
}

// (case value (label body...) ...), (switch value ...). A `case` runs one
// clause; a `switch` runs on into the following clauses.
void emitSwitch(const Cell* list, Device d) {
  bool fallsThrough = isNamed(firstOf(list), "switch");
  // Brace outputs keep switch with its run-on clauses. Where the conversion fails, the switch goes
  // through the general path below.
  if (fallsThrough && !braceOutput()) {
    // Outside the brace syntaxes a switch reads back as a `case`.
    if (Cell* converted = switchAsCase(list)) {
      OwnedCell held(converted);
      emitSwitch(converted, d);
      return;
    }
  }
  const Cell* value = firstOf(list)->next;
  bool brace = braceOutput();
  emitKeyword(d, KW_SWITCH);
  if (value != gNil) emitCondition(value, d);
  emitBlockOpen(d, KW_SWITCH);
  {
    Deeper deeper;
    for (const Cell* clause = value == gNil ? gNil : value->next; clause != gNil; clause = clause->next) {
      // A clause that is neither a list nor a vector is a bare label with no body.
      bool isClause = isList(clause) || clause->type == T_VECTOR;
      const Cell* label = isClause ? firstOf(clause) : clause;
      if (label == gNil) continue;
      const Cell* body = isClause ? label->next : gNil;
      if (pascalOutput()) {
        emitPascalClause(label, body, d);
        continue;
      }
      statementBreak(d);
      if (isTrueLabel(label)) {
        emitKeyword(d, KW_DEFAULT);
      } else if (brace && label->type == T_LIST && firstOf(label) != gNil) {
        // Several values: consecutive labels sharing one body.
        for (const Cell* v = firstOf(label); v != gNil; v = v->next) {
          emitKeyword(d, KW_CASE);
          if (gPrinter.lastChar != ' ') text(d, " ");
          emitExpr(v, d);
          // For example, label (1 2) prints case 1: and then case 2 on the next line, both sharing
          // the body.
          if (v->next != gNil) {
            text(d, ":");
            statementBreak(d);
          }
        }
      } else {
        emitKeyword(d, KW_CASE);
        if (brace && gPrinter.lastChar != ' ') text(d, " ");
        emitLabelValues(label, d);
      }
      // A Lua name runs on over a colon: the colon stands apart.
      if (brace || out() == LANG_PYTHON) text(d, ":");
      if (out() == LANG_LUA) text(d, isTrueLabel(label) && !zh() ? ":" : " :");
      // In brace output, a case clause other than the last ends in break so it does not run into
      // the next. A switch, and the last clause, keep plain bodies.
      if (brace && !fallsThrough && clause->next != gNil)
        emitBreakingBody(body, d);
      else
        emitBody(body, d);
    }
  }
  // Pascal's case ends with its own end, written right after a line break rather than a statement
  // break.
  if (pascalOutput()) {
    newlineAndIndent(d);
    text(d, zh() ? ZH_END : "end");
    return;
  }
  closeConstruct(d, KW_SWITCH);
}

// (class name (base) body...) or (class (base) body...).
void emitClass(const Cell* list, Device d) {
  const Cell* e = firstOf(list)->next;
  text(d, zh() ? ZH_CLASS " " : "class ");
  if (e != gNil && isName(e)) {
    text(d, definitionName(e));
    e = e->next;
  }
  // An operand between the name and the base list is not part of the header.
  if (e != gNil && !isList(e) && e->next != gNil && isList(e->next)) e = e->next;
  // The base is the first item of the list. (class Foo (Bar)) gives Bar.
  const Cell* base = e != gNil && isList(e) ? firstOf(e) : gNil;
  // Ruby writes < Base. Other outputs write the base in parentheses, and empty parentheses when
  // there is none.
  if (out() == LANG_RUBY) {
    if (base != gNil) {
      text(d, " < ");
      emitName(base, d);
    }
  } else {
    text(d, "(");
    if (base != gNil) emitName(base, d);
    text(d, ")");
  }
  emitBlockOpen(d, KW_CLASS);
  emitBody(e == gNil ? gNil : e->next, d);
  closeConstruct(d, KW_CLASS);
}


// A lambda value written as a list: (fn params body...) without a name.
bool isAnonymousFunctionForm(const Cell* v) {
  // Function cells count, and so do (fn ...), (lambda ...) and (fm ...) lists with no name after
  // the head. (fn name ...) is a named form and does not count.
  if (v->type == T_LAMBDA || v->type == T_MACRO) return true;
  if (v->type != T_LIST || firstOf(v) == gNil || !isName(firstOf(v))) return false;
  std::string_view h = nameOf(firstOf(v));
  if (!(iequals(h, "fn") || iequals(h, "lambda") || iequals(h, "fm"))) return false;
  const Cell* e = firstOf(v)->next;
  return e == gNil || !isName(e);
}

// (setq name (fn ...)) standing as a statement: the place of the name (its
// value follows it).
const Cell* definedFunctionName(const Cell* s) {
  if (s->type != T_LIST || firstOf(s) == gNil) return nullptr;
  const Cell* head = firstOf(s);
  // Only a target followed by exactly one value counts. For example, (setq f (fn (x) x))
  // qualifies, while a name containing . : or [ stays an assignment.
  if (!(isNamed(head, "setq") || isNamed(head, "set") || isNamed(head, "define"))) return nullptr;
  const Cell* target = head->next;
  if (target == gNil || target->next == gNil || target->next->next != gNil) return nullptr;
  const Cell* name = target->type == T_QUOTE ? firstOf(target) : target;
  if (!isName(name) || nameOf(name).find_first_of(".:[") != std::string_view::npos) return nullptr;
  return isAnonymousFunctionForm(target->next) ? target : nullptr;
}

// (setq name (fn params body...)) as the definition of a named function.
void emitNamedFunction(const Cell* target, const Cell* value, Device d) {
  std::string name = definitionName(target->type == T_QUOTE ? firstOf(target) : target);
  if (value->type == T_LAMBDA || value->type == T_MACRO) {
    emitFunctionCell(value, d, name);
    return;
  }
  // value here is a (fn ...), (lambda ...) or (fm ...) list. Only fm makes a macro.
  bool macro = isNamed(firstOf(value), "fm");
  const Cell* e = firstOf(value)->next;
  const Cell* doc = takeDoc(e);
  emitFunctionHeader(d, name, macro);
  emitDoc(doc, d);
  emitFunctionRest(emitParameters(e, d), e == gNil ? gNil : e->next, d);
}

// A form whose text ends with its own block closer.
bool closesItself(const Cell* s) {
  // Decides whether a brace statement ending in } still needs a semicolon. (setq o {...}) gets
  // one, an if block does not.
  if (s->type == T_LAMBDA || s->type == T_MACRO) return true;
  if (s->type != T_LIST || firstOf(s) == gNil || !isName(firstOf(s))) return false;
  if (isStatementForm(s)) return true;
  static const char* const kHeads[] = {"if", "fn", "lambda", "def", "defn", "defun", "fm", "mac", "defm",
                                       "defun-macro", "defunMacro", "defmacro", "define-macro", "defineMacro"};
  std::string_view name = nameOf(firstOf(s));
  for (const char* h : kHeads)
    if (iequals(name, h)) return true;
  // define counts only in its (define (name ...) ...) form, which emitDefineForm writes as a
  // function.
  if (iequals(name, "define") && firstOf(s)->next != gNil && firstOf(s)->next->type == T_LIST) return true;
  return istartsWith(name, "defun.");
}

// One statement. A function assigned to a name is written as its
// definition; a value statement ending in a closing brace is still
// terminated.
void emitStatement(const Cell* s, Device d) {
  // The statement place has no operator around it, and the previous place is restored when the
  // statement is done.
  PlaceScope scope(0, false, nullptr, true);
  if (const Cell* target = definedFunctionName(s)) {
    emitNamedFunction(target, target->next, d);
    return;
  }
  printCell(s, true, d);
  if (braceOutput() && gPrinter.lastChar == '}' && !closesItself(s)) text(d, ";");
}

// ---------------------------------------------------------------- calls

void emitArguments(const Cell* first, Device d) {
  text(d, "(");
  for (const Cell* a = first; a != gNil; a = a->next) {
    emitExpr(a, d);
    if (a->next != gNil) text(d, ", ");
  }
  text(d, ")");
}

// (setq target value ...), (set ...), (define name value ...).
void emitCall(const Cell* list, Device d);

void emitAssignment(const Cell* list, Device d) {
  const Cell* e = firstOf(list)->next;
  // (setq) with nothing to assign prints as a call.
  if (e == gNil) return emitCall(list, d);
  bool inOperator = gPlace.precedence > 0;
  bool statement = gStatement && !inOperator;
  // For example, (setq a 1 b 2) has two pairs. As a statement it prints a = 1 and b = 2 as
  // separate statements; as a value it prints (a = 1, b = 2).
  size_t pairs = (countFrom(e) + 1) / 2;
  bool wrap = inOperator || (!statement && pairs > 1);
  if (wrap) text(d, "(");
  bool first = true;
  while (e != gNil) {
    if (!first) {
      if (statement)
        statementBreak(d);
      else
        text(d, ", ");
    }
    first = false;
    emitTarget(e, d);
    text(d, assignText());
    const Cell* v = e->next;
    emitExpr(v, d);
    e = v == gNil ? gNil : v->next;
  }
  if (wrap) text(d, ")");
}

void emitVar(const Cell* list, Device d) {
  emitKeyword(d, KW_VAR);
  const Cell* e = firstOf(list)->next;
  bool first = true;
  while (e != gNil) {
    if (!first) text(d, ", ");
    first = false;
    emitName(e, d);
    const Cell* v = e->next;
    // A nil initial value is omitted. (var a nil b 1) prints a, b = 1 after the var keyword.
    if (v != gNil && !isNilValue(v)) {
      text(d, assignText());
      emitExpr(v, d);
    }
    e = v == gNil ? gNil : v->next;
  }
}

void emitNew(const Cell* list, Device d) {
  const Cell* e = firstOf(list)->next;
  text(d, "new ");
  if (e == gNil) return;
  emitName(e, d);
  // Without arguments only new and the name are written, with no parentheses.
  if (e->next != gNil) emitArguments(e->next, d);
}

// (begin a b ...): statements in statement position, else a call.
void emitSequence(const Cell* list, Device d) {
  const Cell* e = firstOf(list)->next;
  // Only in a bare statement place does begin spread into separate statements. As a value with one
  // form it prints that form, and otherwise a progn(...) call.
  if (gStatement && gPlace.precedence == 0 && e != gNil) {
    bool first = true;
    for (; e != gNil; e = e->next) {
      if (!first) statementBreak(d);
      first = false;
      emitStatement(e, d);
    }
    return;
  }
  if (e != gNil && e->next == gNil) {
    printCell(e, true, d);
    return;
  }
  text(d, "progn");
  emitArguments(e, d);
}

// (break [value]), (continue), (return [value]): the statement each syntax
// reads back.
void emitJump(const Cell* list, Device d, const char* word) {
  const Cell* value = firstOf(list)->next;
  // In Basic, a break with no value leaves its loop with exit do or exit for, chosen by gLoop. In
  // a function body outside any loop, or in other outputs, the word is kept.
  if (word[0] == 'b' && out() == LANG_BASIC && gLoop != KW_FUNCTION && value == gNil)
    text(d, gLoop == KW_WHILE ? "exit do" : "exit for");
  else
    text(d, word);
  if (value != gNil) {
    text(d, " ");
    emitExpr(value, d);
  }
}

void emitCall(const Cell* list, Device d) {
  const Cell* head = firstOf(list);
  emitName(head, d);
  emitArguments(head->next, d);
}

void emitArray(const Cell* first, Device d) {
  text(d, "[");
  for (const Cell* e = first; e != gNil; e = e->next) {
    emitExpr(e, d);
    if (e->next != gNil) text(d, ", ");
  }
  text(d, "]");
}

void emitObjectLiteral(const Cell* c, Device d) {
  bool ruby = out() == LANG_RUBY;
  text(d, "{");
  {
    Deeper deeper;
    for (const Cell* m = firstOf(c); m != gNil; m = m->next) {
      if (isList(m) && firstOf(m) != gNil) {
        const Cell* name = firstOf(m);
        const Cell* value = name->next;
        if (ruby) text(d, ":");
        {
          ExpressionScope scope;
          printCell(name, false, d);
        }
        text(d, ruby ? " => " : ": ");
        if (value == gNil) {
          text(d, "nil");
        } else {
          gPrinter.breakState |= BREAK_JUST_MADE;
          if (ruby && value->type == T_LIST) text(d, "'");
          emitExpr(value, d);
        }
      } else {
        emitExpr(m, d);
      }
      if (m->next != gNil) {
        text(d, ", ");
        if (!(gPrinter.breakState & BREAK_SUPPRESSED)) newlineAndIndent(d);
      }
    }
  }
  text(d, "}");
}

void emitListForm(const Cell* list, Device d) {
  const Cell* head = firstOf(list);
  if (head == gNil) {
    text(d, "[]");
    return;
  }
  if (head->type == T_LIST) {
    // A computed function: ((f 1) 2) reads back from f(1)(2).
    emitExpr(head, d);
    emitArguments(head->next, d);
    return;
  }
  if (!isName(head)) {
    emitArray(head, d);
    return;
  }
  std::string_view name = nameOf(head);
  // (string ...) becomes a concatenation only with two or more pieces and where emitConcatenation
  // knows an operator. Otherwise it falls through to a call.
  if (iequals(name, "string") && countFrom(head->next) >= 2 && emitConcatenation(head->next, d)) return;
  if (const OperatorRow* row = findOperator(name)) {
    // Where the operator's text means something else (Lua `..` concatenates,
    // Basic `&` joins strings) the built-in is called by name.
    std::string_view op = row->text;
    if ((op == ".." && out() == LANG_LUA) || (op == "&" && out() == LANG_BASIC)) {
      text(d, op == ".." ? "sequence" : "&");
      emitArguments(head->next, d);
      return;
    }
    emitOperator(list, *row, d);
    return;
  }
  bool second = head->next != gNil;
  // Dispatch on the first letter lowercased with | 0x20 narrows the case-insensitive name checks.
  switch (name.empty() ? 0 : name[0] | 0x20) {
    case 'a':
      if (iequals(name, "address") && second) {
        text(d, "&");
        PlaceScope scope(PREFIX_PRECEDENCE, true, "&");
        printCell(head->next, true, d);
        return;
      }
      break;
    case 'b':
      if (iequals(name, "begin")) return emitSequence(list, d);
      // break, continue and return become jump statements only in a bare statement place.
      // Elsewhere they print as calls.
      if (iequals(name, "break") && gStatement && gPlace.precedence == 0) return emitJump(list, d, "break");
      break;
    case 'c':
      if (iequals(name, "class")) return emitClass(list, d);
      if (iequals(name, "cond")) return emitCond(list, d);
      if (iequals(name, "case")) return emitSwitch(list, d);
      if (iequals(name, "c_for")) return emitCFor(list, d);
      if (iequals(name, "continue") && head->next == gNil && gStatement && gPlace.precedence == 0)
        return emitJump(list, d, "continue");
      break;
    case 'd':
      if (iequals(name, "def") || iequals(name, "defn") || iequals(name, "defun"))
        return emitFunctionForm(list, d, false);
      if (iequals(name, "defm") || iequals(name, "defun-macro") || iequals(name, "defunMacro") ||
          iequals(name, "defmacro"))
        return emitFunctionForm(list, d, true);
      if (iequals(name, "define") && second && head->next->type == T_LIST)
        return emitDefineForm(list, d, false);
      if ((iequals(name, "define-macro") || iequals(name, "defineMacro")) && second &&
          head->next->type == T_LIST)
        return emitDefineForm(list, d, true);
      if (iequals(name, "define")) return emitAssignment(list, d);
      if (iequals(name, "do")) return emitSequence(list, d);
      // When emitDoWhile declines, the switch breaks out and the form prints as a call.
      if (iequals(name, "doWhile") && gStatement && gPlace.precedence == 0 && emitDoWhile(list, d)) return;
      if (istartsWith(name, "defun.")) return emitMethodForm(list, d);
      break;
    case 'f':
      if (iequals(name, "fn")) return emitFunctionForm(list, d, false);
      if (iequals(name, "fm")) return emitFunctionForm(list, d, true);
      if (iequals(name, "for")) return emitFor(list, d);
      if (iequals(name, "foreach")) return emitForeach(list, d);
      break;
    case 'g':
      // (getObject x) prints x followed by a dot. x is placed at prefix precedence, so an operator
      // inside it is parenthesized.
      if (iequals(name, "getObject") && second) {
        PlaceScope scope(PREFIX_PRECEDENCE, false, ".");
        printCell(head->next, true, d);
        text(d, ".");
        return;
      }
      break;
    case 'i':
      if (iequals(name, "if")) return emitIf(list, d);
      break;
    case 'l':
      if (iequals(name, "lambda")) return emitFunctionForm(list, d, false);
      if (iequals(name, "let")) return emitLet(list, d);
      break;
    case 'm':
      if (iequals(name, "mac")) return emitFunctionForm(list, d, true);
      break;
    case 'n':
      if (iequals(name, "new")) return emitNew(list, d);
      break;
    case 'p':
      if (iequals(name, "progn")) return emitSequence(list, d);
      break;
    case 'r':
      if (iequals(name, "return") && gStatement && gPlace.precedence == 0 &&
          (head->next == gNil || head->next->next == gNil))
        return emitJump(list, d, "return");
      break;
    case 's':
      if (iequals(name, "switch")) return emitSwitch(list, d);
      if (iequals(name, "setq") || iequals(name, "set")) return emitAssignment(list, d);
      break;
    case 'v':
      if (iequals(name, "var")) return emitVar(list, d);
      break;
    case 'w':
      if (iequals(name, "while")) return emitWhile(list, d);
      break;
    default:
      break;
  }
  // Names not handled above, and forms whose special case declined, print as name(args).
  emitCall(list, d);
}

}  // namespace

// ---------------------------------------------------------------- pieces

void emitKeyword(Device d, GenericKeyword kw) {
  int l = out();
  // Lisp output writes no keywords.
  if (l == LANG_LISP) return;
  // Indentation outputs start each keyword on its own line unless the line is already fresh.
  if (indentOutput() && gPrinter.lastChar != 0 && gPrinter.lastChar != '\n') statementBreak(d);
  if (zh()) {
    if (const char* k = chineseKeyword(kw)) {
      text(d, k);
      return;
    }
  }
  // The first seven keywords differ per output and come from kKeywords, indexed by output and
  // keyword. Later ones are spelled alike everywhere and get a trailing space outside brace
  // output.
  if (kw <= KW_DEFAULT) {
    text(d, kKeywords[l][kw]);
    return;
  }
  text(d, kGenericNames[kw]);
  if (!braceOutput()) text(d, " ");
}

void emitFunctionHeader(Device d, std::string_view name, bool macro) {
  int l = out();
  // With a name the header is defun or defmacro, without one fn or fm.
  if (l == LANG_LISP) {
    if (macro)
      text(d, name.empty() ? "(fm " : "(defmacro ");
    else
      text(d, name.empty() ? "(fn " : "(defun ");
    text(d, name);
    if (!name.empty()) text(d, " ");
    return;
  }
  if (macro) {
    text(d, zh() ? ZH_MACRO " " : "macro ");
    text(d, name);
    return;
  }
  // With ZH_ keywords, every output except CoffeeScript uses ZH_LAMBDA as its function word.
  if (zh() && l != LANG_COFFEESCRIPT) {
    text(d, ZH_LAMBDA " ");
    text(d, name);
    return;
  }
  switch (l) {
    // CoffeeScript writes nothing before the name. Its -> comes from emitBlockOpen.
    case LANG_COFFEESCRIPT:
      break;
    case LANG_PYTHON:
    case LANG_RUBY:
      text(d, "def ");
      break;
    case LANG_PERL:
      text(d, "sub ");
      break;
    default:
      text(d, "function ");
      break;
  }
  text(d, name);
}

void emitBlockOpen(Device d, GenericKeyword kw) {
  const char* then = zh() ? " " ZH_THEN : " then";
  bool loop = kw == KW_WHILE || kw == KW_FOR || kw == KW_FOREACH;
  bool cond = kw == KW_IF || kw == KW_ELSE_IF;
  switch (out()) {
    case LANG_LISP: text(d, " "); return;
    case LANG_JAVASCRIPT: case LANG_PHP: case LANG_PERL: case LANG_C: text(d, "{"); return;
    case LANG_PYTHON: text(d, ":"); return;
    // CoffeeScript opens only function bodies, with ->. Its other blocks open by indentation.
    case LANG_COFFEESCRIPT: if (kw == KW_FUNCTION) text(d, " ->"); return;
    case LANG_RUBY: return;
    case LANG_LUA:
      if (cond) text(d, then);
      else if (loop) text(d, " do ");
      return;
    case LANG_PASCAL:
      if (cond) text(d, then);
      else if (loop) text(d, " do ");
      else if (kw == KW_SWITCH) text(d, " of");
      return;
    case LANG_BASIC:
      if (cond) text(d, then);
      return;
    default:
      return;
  }
}

void emitBlockClose(Device d, GenericKeyword kw) {
  switch (out()) {
    case LANG_LISP: text(d, ")"); return;
    case LANG_JAVASCRIPT: case LANG_PHP: case LANG_PERL: case LANG_C: text(d, "}"); return;
    case LANG_COFFEESCRIPT: case LANG_PYTHON: return;
    case LANG_RUBY: case LANG_LUA: case LANG_PASCAL: text(d, zh() ? ZH_END : "end"); return;
    case LANG_BASIC:
      // Basic with ZH_ keywords closes with ZH_END, except for else-if, else and for-in, which
      // take the plain closers below.
      if (zh() && kw != KW_ELSE_IF && kw != KW_ELSE && kw != KW_FOREACH) {
        text(d, ZH_END);
        return;
      }
      switch (kw) {
        case KW_FUNCTION: text(d, "end function"); return;
        case KW_CLASS: text(d, "end class"); return;
        case KW_IF: text(d, "end if"); return;
        case KW_WHILE: text(d, "loop"); return;
        case KW_FOR: text(d, "next"); return;
        case KW_LET: text(d, "end let"); return;
        case KW_SWITCH: text(d, "end select"); return;
        default: text(d, "end"); return;
      }
    default:
      return;
  }
}

void statementBreak(Device d) {
  if (out() == LANG_LISP) return;
  int last = gPrinter.lastChar;
  // In brace and Pascal output a semicolon ends the previous statement, unless the line is empty
  // or already ends in an opener, closer, colon, semicolon or backquote.
  if ((braceOutput() || pascalOutput()) && last != 0 && last != '\n' && last != '{' && last != '}' && last != ':' &&
      last != ';' && last != '`')
    text(d, ";");
  printLineEnd(d);
  indent(d);
}

void emitBody(const Cell* first, Device d) { emitStatements(first, SIZE_MAX, d); }

namespace {

// Up to `count` statements of a chain, one level deeper; a lone
// begin/progn/do is unwrapped.
void emitStatements(const Cell* first, size_t count, Device d) {
  // A lone begin, progn or do is unwrapped, and so is the first form when only one is wanted; its
  // items become the statements and the count limit is lifted. For example, an if branch (begin a
  // b) prints a and b.
  if (first != gNil && (first->next == gNil || count == 1) && first->type == T_LIST &&
      firstOf(first) != gNil && isBlockHead(firstOf(first))) {
    first = firstOf(first)->next;
    count = SIZE_MAX;
  }
  // Pascal wraps the statements in begin ... end (ZH_BEGIN and ZH_END), each ending in a
  // semicolon.
  if (pascalOutput()) {
    newlineAndIndent(d);
    text(d, zh() ? ZH_BEGIN : "begin");
    {
      Deeper deeper;
      for (const Cell* s = first; s != gNil && count > 0; s = s->next, --count) {
        newlineAndIndent(d);
        emitStatement(s, d);
        if (gPrinter.lastChar != ';') text(d, ";");
      }
    }
    newlineAndIndent(d);
    text(d, zh() ? ZH_END : "end");
    return;
  }
  Deeper deeper;
  for (const Cell* s = first; s != gNil && count > 0; s = s->next, --count) {
    statementBreak(d);
    emitStatement(s, d);
  }
}

}  // namespace

void emitList(const Cell* c, Device d) {
  // Every nesting level passes through here, so the stack check runs at each one.
  checkStack();
  if (out() == LANG_LISP) {
    // Only reached through direct calls: Lisp output is the printer's own.
    printCell(c, true, d);
    return;
  }
  DepthCount depth;
  // The outermost form stands as a statement, at a fresh line when nothing
  // precedes it there.
  if (gEmitDepth == 1 && gPrinter.column == 0) gPrinter.lastChar = 0;
  bool statement = gEmitDepth == 1 ? true : gStatement;
  // Nested forms keep the place their caller set. The outermost form starts with no operator
  // around it.
  PlaceScope place(gEmitDepth == 1 ? 0 : gPlace.precedence, gPlace.right, gPlace.op, statement);
  switch (c->type) {
    case T_LAMBDA:
    case T_MACRO: {
      ExpressionScope scope;
      emitFunctionCell(c, d, {});
      return;
    }
    case T_VECTOR:
    case T_SORTEDLIST:
      emitArray(firstOf(c), d);
      return;
    case T_OBJECT:
      emitObjectLiteral(c, d);
      return;
    case T_LIST:
      // Only in a statement place is (setq f (fn ...)) written as a named function definition.
      if (const Cell* target = statement ? definedFunctionName(c) : nullptr)
        emitNamedFunction(target, target->next, d);
      else
        emitListForm(c, d);
      return;
    default:
      printCell(c, true, d);
      return;
  }
}

// ---------------------------------------------------------------- saving

bool isPlainName(std::string_view name) {
  if (name.empty()) return false;
  unsigned char first = static_cast<unsigned char>(name[0]);
  // Names starting with a blank or control character, a quote, #, ; or { are rejected before
  // tokenizing.
  if (first <= ' ' || first == '"' || first == '#' || first == ';' || first == '{') return false;
  bool directives = gDirectivesEnabled;
  // Directives are switched off while the name is tokenized, and the saved setting is restored
  // afterwards, also after an exception.
  gDirectivesEnabled = false;
  bool plain = false;
  try {
    TokenReader r;
    r.openText(name);
    int code = r.currentToken();
    // A name is plain only when it reads back as exactly one identifier token with the same text.
    // A name containing a space gives a shorter first token and fails.
    plain = code == TK_IDENT && r.text() == name;
    if (plain) {
      r.consumeToken();
      plain = r.currentToken() == TK_EOF;
    }
  } catch (...) {
    plain = false;
  }
  gDirectivesEnabled = directives;
  return plain;
}

namespace {

std::string contextName(const Symbol* s) {
  const Symbol* ctx = s->context;
  if (ctx == nullptr || ctx == gGlobal) return "MAIN";
  return qualifiedName(ctx);
}

// The target of a saved assignment: 'name, or (sym "name" context).
void emitNameRef(Symbol* s, Device d) {
  std::string_view name = symbolName(s);
  // A plain name is written quoted. Any other is written as (sym "name" GLOBAL.context).
  if (isPlainName(name)) {
    text(d, "'");
    OwnedCell ref(newSymbolCell(s));
    printCell(ref.get(), true, d);
    text(d, " ");
  } else {
    text(d, "(sym ");
    printQuotedString(d, name.data(), name.size());
    text(d, " GLOBAL.");
    text(d, contextName(s));
    text(d, ") ");
  }
}

// Handles count only when they provide save text. Undefined values, primitives and imports are
// never saved.
bool isSavedValue(const Cell* v) {
  if (v == nullptr) return false;
  if (isHandle(v)) return handleSaveText(v, nullptr);
  switch (v->type) {
    case T_UNDEFINED: case T_PRIMITIVE: case T_IMPORT_CDECL: case T_IMPORT_DLL: case T_IMPORT_FFI:
      return false;
    default:
      return true;
  }
}

// The line state of a fresh member at depth 1; restored afterwards.
struct MemberLineState {
  // Only these five fields are reset and restored. The rest of gPrinter carries on unchanged.
  PrinterState saved = gPrinter;
  MemberLineState() {
    gPrinter.printDepth = 1;
    gPrinter.column = 0;
    gPrinter.lineStartDepth = 0;
    gPrinter.breakState = 0;
    gPrinter.lastChar = 0;
  }
  ~MemberLineState() {
    gPrinter.printDepth = saved.printDepth;
    gPrinter.column = saved.column;
    gPrinter.lineStartDepth = saved.lineStartDepth;
    gPrinter.breakState = saved.breakState;
    gPrinter.lastChar = saved.lastChar;
  }
  MemberLineState(const MemberLineState&) = delete;
  MemberLineState& operator=(const MemberLineState&) = delete;
};

}  // namespace

void saveSymbolSource(Symbol* s, Device d) {
  Cell* v = s->value;
  if (!isSavedValue(v)) return;
  std::string_view name = symbolName(s);
  {
    MemberLineState state;
    // A list value is saved as (set 'name '(items...)), breaking the line whenever the column
    // passes lineWidth.
    if (v->type == T_LIST) {
      text(d, "(set ");
      emitNameRef(s, d);
      text(d, "'(");
      for (const Cell* e = firstOf(v); e != gNil; e = e->next) {
        if (gPrinter.column > gPrinter.lineWidth) lineBreak(d);
        printCell(e, true, d);
        if (e->next != gNil) text(d, " ");
      }
      text(d, "))");
    } else if (v->type == T_LAMBDA || v->type == T_MACRO) {
      // A plain-named function is saved as its definition under that name. Any other name is saved
      // as (set (sym ...) anonymous-function).
      if (isPlainName(name)) {
        std::string shown;
        OwnedCell ref(newSymbolCell(s));
        printCell(shown, ref.get(), true);
        if (out() == LANG_LISP) {
          printFunction(v, d, shown);
        } else {
          DepthCount depth;
          PlaceScope place(0, false, nullptr, true);
          emitFunctionCell(v, d, shown);
        }
      } else {
        text(d, "(set (sym ");
        printQuotedString(d, name.data(), name.size());
        text(d, " ");
        text(d, contextName(s));
        text(d, ") ");
        // The definition itself, whether or not bodies are shown.
        if (out() == LANG_LISP) {
          printFunction(v, d);
        } else {
          DepthCount depth;
          PlaceScope place(0, false, nullptr, false);
          emitFunctionCell(v, d, {});
        }
        text(d, ")");
      }
    } else {
      text(d, "(set ");
      emitNameRef(s, d);
      // A name as value stays a name when read back.
      if (v->type == T_SYMBOL || v->type == T_DYNSYM) text(d, "'");
      // A handle is written through its own save text rather than printCell.
      if (isHandle(v)) {
        std::string saved;
        handleSaveText(v, &saved);
        text(d, saved);
      } else {
        printCell(v, true, d);
      }
      text(d, ")");
    }
  }
  // Each saved member ends with a blank line.
  printLineEnd(d);
  printLineEnd(d);
}

void saveContextSource(Symbol* ctx, Device d) {
  Symbol* home = memberHome(ctx);
  for (Symbol* m : sortedMembers(home)) {
    // Skipped members: unlisted ones, members of unlisted contexts, names starting with $, values
    // that are not saved, and names without SF_SET.
    if (!isListed(m)) continue;
    if (m->context != nullptr && m->context != gGlobal && !isListed(m->context)) continue;
    if (m->nameLen > 0 && m->name()[0] == '$') continue;
    if (!isSavedValue(m->value)) continue;
    // Protected names could not be assigned when the source is loaded.
    if (!(m->flags & SF_SET)) continue;
    saveSymbolSource(m, d);
  }
}

}  // namespace orv
