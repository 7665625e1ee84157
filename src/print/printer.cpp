/*
 * Writes cells as text. printCell sends atoms to printAtom and containers to printContainer. In
 * non-Lisp output, most containers go to emitList; the Lisp forms are written here. Every piece
 * passes through printText, which keeps gPrinter's column and last byte. lineBreak and indent use
 * printDepth, lineStartDepth and breakState to decide where lines break. Nesting bounds recursion,
 * Deeper raises the indent level, and TextConversion saves the layout state and suppresses breaks,
 * so cellToString yields one line. The built-ins print to device 1 and set the device, the layout
 * settings and the colours.
 */
#include "print/printer.h"
#include "print/emitter.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/args.h"
#include "core/handle.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/settings.h"
#include "core/symbol.h"
#include "front/language.h"
#include "lib/bigint.h"
#include "core/host.h"
#include "platform/system.h"

namespace orv {

PrinterState gPrinter;
int gPrintNestingLimit = DEFAULT_PRINT_NESTING_LIMIT;

namespace {

// Strings at least this long try the raw long-string forms before escaping.
constexpr size_t LONG_STRING = 2048;
constexpr std::string_view TEXT_OPEN = "[text]";
constexpr std::string_view TEXT_CLOSE = "[/text]";
constexpr std::string_view TEXT_OPEN_ZH = "\xE3\x80\x90\xE4\xB9\xA6\xE3\x80\x91";   // 【书】
constexpr std::string_view TEXT_CLOSE_ZH = "\xE3\x80\x90\xE6\xAD\xA2\xE3\x80\x91";  // 【止】
constexpr std::string_view TRIPLE_QUOTE = "\"\"\"";

// Counts live Nesting objects, checked against gPrintNestingLimit.
int gRecursion = 0;  // nested printCell calls on containers

bool isLispOutput() { return gLang.output == LANG_LISP; }
bool isJsLikeOutput() {
  return gLang.output == LANG_JAVASCRIPT || gLang.output == LANG_COFFEESCRIPT;
}
// Brace, indentation and Pascal output keep the last printed byte.
bool keepsLastChar() {
  switch (gLang.output) {
    case LANG_JAVASCRIPT: case LANG_PHP: case LANG_PERL: case LANG_C:
    case LANG_COFFEESCRIPT: case LANG_PYTHON: case LANG_PASCAL:
      return true;
    default:
      return false;
  }
}

// One level of container nesting: guards the machine stack and the depth.
struct Nesting {
  Nesting() {
    checkStack();
    // A throwing constructor runs no destructor, so the count is undone here before raising.
    if (++gRecursion > gPrintNestingLimit) {
      --gRecursion;
      raiseError(E_NESTING_TOO_DEEP);
    }
  }
  ~Nesting() { --gRecursion; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
};

// printDepth one higher for the lifetime of the object.
struct Deeper {
  Deeper() { ++gPrinter.printDepth; }
  // Error recovery may have zeroed the depth while this level was open.
  ~Deeper() { if (gPrinter.printDepth > 0) --gPrinter.printDepth; }
  Deeper(const Deeper&) = delete;
  Deeper& operator=(const Deeper&) = delete;
};

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

void printDecimal(Device d, int64_t v) {
  // 24 bytes hold any int64 in decimal, sign included; up to 16 hex digits fit the 20 below.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  printText(d, std::string_view(digits, static_cast<size_t>(end - digits)));
}

void printHex(Device d, uint64_t v) {
  char digits[20];
  auto end = std::to_chars(digits, digits + sizeof digits, v, 16).ptr;
  for (char* p = digits; p < end; ++p)
    if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
  printText(d, std::string_view(digits, static_cast<size_t>(end - digits)));
}

uint64_t addressOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

bool isDefaultProto(const Symbol* proto, const Symbol* standard) {
  return proto == nullptr || proto == standard;
}

bool isSymbolNamed(const Cell* c, std::string_view name) {
  if (c->type == T_SYMBOL) return symbolName(c->contents.sym) == name;
  if (c->type == T_DYNSYM) return stringView(c) == name;
  return false;
}

void printSymbol(const Cell* c, Device d) {
  const Symbol* s = c->contents.sym;
  const Symbol* home = memberHome(gContext);
  // A symbol is local when it has no context or shares the current context's member home; any
  // other symbol is printed qualified. Local names are camel-cased outside Lisp output.
  bool local = s->context == nullptr || s->context == home || memberHome(s->context) == home;
  if (!local) {
    printText(d, qualifiedName(s));
  } else if (isLispOutput()) {
    printText(d, symbolName(s));
  } else {
    printText(d, camelCase(symbolName(s)));
  }
}

void printInteger(const Cell* c, Device d) {
  int64_t v = c->contents.i;
  // With a non-default prototype only the low 32 bits show, in hex, as "#<Proto HEX>"; otherwise
  // the value prints as a signed 32-bit number.
  if (!isDefaultProto(c->proto, gNumber)) {
    printText(d, "#<");
    printText(d, qualifiedName(c->proto));
    printText(d, " ");
    printHex(d, static_cast<uint32_t>(v));
    printText(d, ">");
    return;
  }
  printDecimal(d, static_cast<int32_t>(v));
}

void printInteger64(const Cell* c, Device d) {
  // A prototype with an empty name falls through to the plain decimal form.
  if (!isDefaultProto(c->proto, gNumber) && c->proto->nameLen > 0) {
    printText(d, "#<");
    printText(d, qualifiedName(c->proto));
    printText(d, " ");
    printDecimal(d, c->contents.i);
    printText(d, ">");
    return;
  }
  printDecimal(d, c->contents.i);
}

void printString(const Cell* c, bool quoted, Device d) {
  if (!isDefaultProto(c->proto, gString)) {
    printText(d, "#<");
    printText(d, qualifiedName(c->proto));
    printText(d, "> ");
  }
  if (quoted)
    printQuotedString(d, c->contents.str, stringLength(c));
  else
    printText(d, stringView(c));
}

void printList(const Cell* list, Device d);
void printVector(const Cell* c, Device d);
void printObjectLiteral(const Cell* c, Device d);

// A prefix mark stays on the line of the list it marks: the break a list
// may take comes before the mark.
void printMarked(Device d, std::string_view mark, const Cell* inner, bool quoted) {
  const PrinterState& p = gPrinter;
  // indent sets BREAK_JUST_MADE, so after the mark the list's own lineBreak does nothing and the
  // list stays beside its mark.
  if (inner->type == T_LIST && isLispOutput() && (p.lineStartDepth >= p.printDepth || p.column > p.lineWidth))
    lineBreak(d);
  printText(d, mark);
  printCell(inner, quoted, d);
}

bool isPlainWord(std::string_view s) {
  // Example: "a_1" is plain, "a-b" and "1a" are not; bytes above ASCII never are.
  if (s.empty() || !(isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char ch : s)
    if (!(isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
  return true;
}

// Quoted data in a non-Lisp syntax: "`" and the datum in Lisp notation on
// one line, which every reader takes back as the same datum; a symbol whose
// name the syntax cannot spell as `sym("name")`.
void printQuotedDatum(const Cell* inner, Device d) {
  bool symbol = inner->type == T_SYMBOL || inner->type == T_DYNSYM;
  std::string name;
  if (symbol) name = inner->type == T_SYMBOL ? std::string(symbolName(inner->contents.sym)) : std::string(stringView(inner));
  if (symbol && !isPlainWord(name)) {
    printText(d, "sym(");
    OwnedCell text(newString(name));
    printCell(text.get(), true, d);
    printText(d, ")");
    return;
  }
  // Output language and break state are switched to Lisp and one-line for the datum, then restored
  // on both normal and exceptional exit.
  int savedOutput = gLang.output;
  int savedBreak = gPrinter.breakState;
  gLang.output = LANG_LISP;
  gPrinter.breakState |= BREAK_SUPPRESSED;
  try {
    printText(d, "`");
    printCell(inner, true, d);
  } catch (...) {
    gLang.output = savedOutput;
    gPrinter.breakState = savedBreak;
    throw;
  }
  gLang.output = savedOutput;
  gPrinter.breakState = savedBreak;
}

void printContainer(const Cell* c, bool quoted, Device d) {
  // Every container counts toward the limit, including the ones emitList writes.
  Nesting guard;
  if (!isLispOutput()) {
    switch (c->type) {
      // Quote and comma forms fall through to the switch below even outside Lisp output.
      case T_LIST: case T_VECTOR: case T_SORTEDLIST: case T_OBJECT: case T_LAMBDA: case T_MACRO:
        emitList(c, d);
        return;
      default:
        break;
    }
  }
  switch (c->type) {
    case T_LIST:
      printList(c, d);
      return;
    case T_VECTOR:
    case T_SORTEDLIST:
      printVector(c, d);
      return;
    case T_OBJECT:
      printObjectLiteral(c, d);
      return;
    case T_LAMBDA:
    case T_MACRO:
      printFunction(c, d);
      return;
    case T_QUOTE:
      if (isLispOutput())
        printMarked(d, "'", c->contents.first, quoted);
      else
        printQuotedDatum(c->contents.first, d);
      return;
    case T_BACKQUOTE:
      if (isLispOutput())
        printMarked(d, "`", c->contents.first, quoted);
      else
        printQuotedDatum(c->contents.first, d);
      return;
    case T_COMMA:
      // Outside Lisp output, unquote marks print as "?" and "?@".
      printMarked(d, isLispOutput() ? "," : "?", c->contents.first, quoted);
      return;
    case T_COMMAAT:
      printMarked(d, isLispOutput() ? ",@" : "?@", c->contents.first, quoted);
      return;
    default:
      printText(d, "?");
      return;
  }
}

void printList(const Cell* list, Device d) {
  PrinterState& p = gPrinter;
  // Breaks before the list when this line already began at this depth or deeper, or when the
  // column is past the width.
  if (p.lineStartDepth >= p.printDepth || p.column > p.lineWidth) lineBreak(d);
  const Cell* e = list->contents.first;
  int kind = 0;
  // The head symbol's kind bits, capped at 3, give how many leading elements stay on the opening
  // line. Example: kind 2 on (f a b c) prints "(f a", breaks, then "b c" one level deeper.
  if (e != gNil && e->type == T_SYMBOL) kind = static_cast<int>(e->contents.sym->flags & SF_KIND_MASK);
  if (kind > 3) kind = 3;
  if (kind > 0) lineBreak(d);
  printText(d, "(");
  // Deeper is opened after "(" so breaks inside indent one level more; it ends after ")" is
  // printed.
  Deeper deeper;
  if (kind > 0) {
    for (int i = 0; i < kind && e != gNil; ++i, e = e->next) {
      if (i) printText(d, " ");
      printCell(e, true, d);
    }
    // Without a break the leading elements still need their separator.
    if (!lineBreak(d) && e != gNil) printText(d, " ");
  }
  for (; e != gNil; e = e->next) {
    // Width is only checked between elements, so one long element can run past it.
    if (p.column > p.lineWidth) lineBreak(d);
    printCell(e, true, d);
    if (e->next != gNil) printText(d, " ");
  }
  printText(d, ")");
}

void printVector(const Cell* c, Device d) {
  std::string_view sep = isLispOutput() ? " " : ", ";
  printText(d, "[");
  for (const Cell* e = c->contents.first; e != gNil; e = e->next) {
    printCell(e, true, d);
    if (e->next != gNil) printText(d, sep);
  }
  printText(d, "]");
}

void printObjectLiteral(const Cell* c, Device d) {
  int lang = gLang.output;
  // Example: member (a 1) prints "{:a 1}" in Lisp, "{:a => 1}" in Ruby and "{a: 1}" elsewhere;
  // names print unquoted.
  bool lispOrRuby = lang == LANG_LISP || lang == LANG_RUBY;
  std::string_view between = lang == LANG_LISP ? " " : lang == LANG_RUBY ? " => " : ": ";
  printText(d, "{");
  {
    Deeper deeper;
    for (const Cell* m = c->contents.first; m != gNil; m = m->next) {
      // Members that are not non-empty lists print as they are.
      if (isList(m) && m->contents.first != gNil) {
        const Cell* name = m->contents.first;
        const Cell* value = name->next;
        if (lispOrRuby) printText(d, ":");
        printCell(name, false, d);
        printText(d, between);
        if (value == gNil) {
          printText(d, "nil");
        } else {
          // The value stays beside its name.
          gPrinter.breakState |= BREAK_JUST_MADE;
          // In Lisp and Ruby output a list value gets a "'" so it reads back as data.
          if (lispOrRuby && value->type == T_LIST) printText(d, "'");
          printCell(value, true, d);
        }
      } else {
        printCell(m, true, d);
      }
      if (m->next != gNil) {
        printText(d, ", ");
        // Conversion to text stays on one line.
        if (!(gPrinter.breakState & BREAK_SUPPRESSED)) newlineAndIndent(d);
      }
    }
  }
  printText(d, "}");
}

void printParameter(const Cell* p, Device d) {
  if (p->type == T_LIST) {
    const Cell* head = p->contents.first;
    // Only the exact two-element form (address x) prints as "&x".
    if (head != gNil && head->next != gNil && head->next->next == gNil && isSymbolNamed(head, "address")) {
      printText(d, "&");
      printCell(head->next, true, d);
      return;
    }
  }
  printCell(p, true, d);
}

void formatInto(std::string& out, const char* format, va_list args) {
  // The first try uses a copy of the argument list, so the original stays usable for a second
  // vsnprintf into the string when 128 bytes are too few. A negative result appends nothing. The
  // extra byte holds the terminator and is trimmed afterwards.
  char small[128];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  size_t start = out.size();
  out.resize(start + static_cast<size_t>(n) + 1);
  std::vsnprintf(out.data() + start, static_cast<size_t>(n) + 1, format, args);
  out.resize(start + static_cast<size_t>(n));
}

void formatDouble(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatInto(out, format, args);
  va_end(args);
}

}  // namespace

// ---------------------------------------------------------------- pieces

void printText(Device d, std::string_view text) {
  // Empty text changes no state. Columns count bytes, reset to the bytes after the last newline in
  // the text.
  if (text.empty()) return;
  PrinterState& p = gPrinter;
  if (keepsLastChar()) p.lastChar = static_cast<unsigned char>(text.back());
  size_t nl = text.rfind('\n');
  if (nl != std::string_view::npos)
    p.column = static_cast<int64_t>(text.size() - nl - 1);
  else
    p.column += static_cast<int64_t>(text.size());
  writeToDevice(d, text.data(), text.size());
}

void printFormat(Device d, const char* format, ...) {
  char small[128];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  // Output that fits in 128 bytes is printed from the stack; longer output is formatted again with
  // the untouched list.
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    va_end(args);
    printText(d, std::string_view(small, static_cast<size_t>(n)));
    return;
  }
  std::string text;
  formatInto(text, format, args);
  va_end(args);
  printText(d, text);
}

void printLineEnd(Device d) { printText(d, lineEndFor(d)); }

void indent(Device d) {
  PrinterState& p = gPrinter;
  // The unit is written directly and not through printText, so the column is set to printDepth, a
  // count of units rather than bytes. In Lisp output lastChar 1 still allows breaks at depth 0.
  for (int i = 0; i < p.printDepth; ++i) writeToDevice(d, p.indentUnit);
  p.lineStartDepth = p.printDepth;
  p.column = p.printDepth;
  p.breakState |= BREAK_JUST_MADE;
  p.lastChar = isLispOutput() ? 1 : 0;
}

bool lineBreak(Device d) {
  PrinterState& p = gPrinter;
  // Any break-state bit blocks the break; callers use the false result to print a separating space
  // instead.
  if (p.breakState != 0) return false;
  // At top level a break needs a nonzero last byte, so nothing breaks before anything is printed.
  if (p.printDepth <= 0 && p.lastChar == 0) return false;
  printLineEnd(d);
  indent(d);
  return true;
}

void newlineAndIndent(Device d) {
  printLineEnd(d);
  indent(d);
}

// ---------------------------------------------------------------- values

static bool isNameByte(char c) {
  // Bytes of 0x80 and above count, so UTF-8 names keep their ':' conversion.
  return isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Example: "my-var-name" becomes "myVarName", "a-1" becomes "a1", "a--b" stays, "x[i-1]" keeps its
// bracketed part, and "obj:method" becomes "obj.method" except for Lua output.
std::string camelCase(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  int brackets = 0;  // an index expression inside brackets stays as written
  for (size_t i = 0; i < name.size(); ++i) {
    char ch = name[i];
    if (ch == '[') ++brackets;
    if (ch == ']' && brackets > 0) --brackets;
    if (brackets > 0) {
      out.push_back(ch);
    } else if (ch == '-' && i + 1 < name.size() && name[i + 1] != '-') {
      char nx = name[++i];
      out.push_back(nx >= 'a' && nx <= 'z' ? static_cast<char>(nx - 'a' + 'A') : nx);
    } else if (ch == '-' && i + 1 < name.size()) {
      out.push_back('-');          // "--" stays as it is
      out.push_back(name[++i]);
    } else if (ch == ':' && gLang.output != LANG_LUA && i > 0 && i + 1 < name.size() && isNameByte(name[i - 1]) &&
               isNameByte(name[i + 1])) {
      out.push_back('.');          // Lua's obj:method is obj.method elsewhere
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Accepts flags, width and precision of at most three digits each, and exactly one e/f/g/a
// conversion besides any "%%". Example: "%1.16g" and "%5.2f%%" pass; "%d", "%lf" and "%f %f" fail.
// The extra f[i] tests stop strchr matching its own terminator.
bool isValidFloatFormat(std::string_view f) {
  int conversions = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == 0) return false;
    if (f[i] != '%') continue;
    if (++i >= f.size()) return false;
    if (f[i] == '%') continue;
    while (i < f.size() && std::strchr("-+ #0", f[i]) && f[i]) ++i;
    int digits = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') { ++i; ++digits; }
    if (digits > 3) return false;
    if (i < f.size() && f[i] == '.') {
      ++i;
      digits = 0;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') { ++i; ++digits; }
      if (digits > 3) return false;
    }
    if (i >= f.size() || !std::strchr("eEfFgGaA", f[i]) || !f[i]) return false;
    ++conversions;
  }
  return conversions == 1;
}

std::string floatToText(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string out;
  // Whole values always use "%1.1f": 3.0 prints "3.0", 1e20 prints "100000000000000000000.0".
  if (v == std::floor(v)) {
    formatDouble(out, "%1.1f", v);
    return out;
  }
  const std::string& format = gPrinter.floatFormat;
  formatDouble(out, format.c_str(), v);
  // A fraction lost to the precision must still read back as a float.
  if (format == "%1.16g") {
    size_t i = (!out.empty() && out[0] == '-') ? 1 : 0;
    bool digitsOnly = i < out.size();
    for (; i < out.size(); ++i)
      if (out[i] < '0' || out[i] > '9') { digitsOnly = false; break; }
    if (digitsOnly) out += ".0";
  }
  return out;
}

void printQuotedString(Device d, const char* bytes, size_t n) {
  std::string_view s(bytes, n);
  // Raw [text]…[/text] (Chinese markers under chineseKeywords) is used when the closer is absent.
  // Otherwise triple quotes are used when the text neither contains them nor ends in '"', which
  // would merge into the closer.
  if (n >= LONG_STRING) {
    // Raw long-string form when its closer does not occur inside; the
    // escaped form is the last resort.
    std::string_view open = gLang.chineseKeywords ? TEXT_OPEN_ZH : TEXT_OPEN;
    std::string_view close = gLang.chineseKeywords ? TEXT_CLOSE_ZH : TEXT_CLOSE;
    if (!contains(s, close)) {
      printText(d, open);
      printText(d, s);
      printText(d, close);
      return;
    }
    if (!contains(s, TRIPLE_QUOTE) && (n == 0 || s.back() != '"')) {
      printText(d, TRIPLE_QUOTE);
      printText(d, s);
      printText(d, TRIPLE_QUOTE);
      return;
    }
  }
  // A negative setting means undecided; it is set once from the ctype locale.
  if (gPrinter.escapeHighBytes < 0) setEscapeHighBytesForLocale(platformCtypeLocale().c_str());
  bool high = gPrinter.escapeHighBytes != 0;
  std::string out;
  out.reserve(n + 2);
  out.push_back('"');
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    switch (b) {
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '#':
        // An escaped hash never opens an interpolation when read back.
        if (i + 1 < n && bytes[i + 1] == '{') { out += "\\#"; continue; }
        break;
      default:
        break;
    }
    // Remaining control bytes, and bytes above 126 when escaping, become three decimal digits:
    // byte 7 gives "\007", 233 gives "\233".
    if (b < 32 || (b > 126 && high)) {
      char esc[5] = {'\\', static_cast<char>('0' + b / 100), static_cast<char>('0' + b / 10 % 10),
                     static_cast<char>('0' + b % 10), 0};
      out.append(esc, 4);
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  out.push_back('"');
  printText(d, out);
}

// Atoms, kept out of printCell so that nested printing stays light on the stack.
[[gnu::noinline]] static void printAtom(const Cell* c, bool quoted, Device d) {
  switch (c->type) {
    case T_NIL:
      // JavaScript-like output shows nil as false and undefined as undefined; elsewhere both print
      // nil.
      printText(d, isJsLikeOutput() ? "false" : "nil");
      break;
    case T_TRUE:
      printText(d, "true");
      break;
    case T_UNDEFINED:
      printText(d, isJsLikeOutput() ? "undefined" : "nil");
      break;
    case T_INT:
      printInteger(c, d);
      break;
    case T_INT64:
      printInteger64(c, d);
      break;
    case T_FLOAT:
      printText(d, floatToText(c->contents.f));
      break;
    case T_BIGINT:
      printText(d, bigintToString(c));
      break;
    case T_STRING:
      printString(c, quoted, d);
      break;
    case T_SYMBOL:
      printSymbol(c, d);
      break;
    case T_DYNSYM:
      if (isLispOutput())
        printText(d, stringView(c));
      else
        printText(d, camelCase(stringView(c)));
      break;
    case T_PRIMITIVE: {
      // A name stored on the cell overrides the primitive table lookup.
      const char* name = c->aux.name ? c->aux.name : primitiveName(c->contents.fn);
      printText(d, "#<Primitive Function: ");
      printText(d, name ? name : "");
      printText(d, " ");
      printHex(d, addressOf(reinterpret_cast<const void*>(c->contents.fn)));
      printText(d, ">");
      break;
    }
    case T_IMPORT_CDECL:
    case T_IMPORT_DLL:
    case T_IMPORT_FFI:
      printText(d, "#<Import Function: ");
      // The import's name shows only when the host supplies importName.
      if (gHost.importName) printText(d, gHost.importName(c));
      printText(d, " ");
      printHex(d, addressOf(c->contents.ptr));
      printText(d, ">");
      break;
    case T_VARIANT:
      printText(d, "#<variant ");
      printHex(d, addressOf(c->contents.ptr));
      printText(d, ">");
      break;
    case T_HANDLE: {
      std::string shown;
      handlePrint(c, shown);
      printText(d, shown);
      break;
    }
    case T_SAFEARRAY:
      printText(d, "#<safearray ");
      printHex(d, addressOf(c->contents.ptr));
      printText(d, ">");
      break;
    case T_LAMBDA:
    case T_MACRO:
      printText(d, c->type == T_LAMBDA ? "#<Lambda " : "#<Macro ");
      printHex(d, addressOf(c->contents.first));
      printText(d, ">");
      break;
    default:
      printText(d, "?");
      break;
  }
}

// A lambda or macro flagged CF_HIDE_BODY prints only as "#<Lambda ADDR>". Clearing BREAK_JUST_MADE
// after each cell lets the next sibling break again.
void printCell(const Cell* c, bool quoted, Device d) {
  switch (c->type) {
    case T_LAMBDA:
    case T_MACRO:
      if (c->flags & CF_HIDE_BODY)
        printAtom(c, quoted, d);
      else
        printContainer(c, quoted, d);
      break;
    case T_LIST:
    case T_VECTOR:
    case T_SORTEDLIST:
    case T_OBJECT:
    case T_QUOTE:
    case T_BACKQUOTE:
    case T_COMMA:
    case T_COMMAAT:
      printContainer(c, quoted, d);
      break;
    default:
      printAtom(c, quoted, d);
      break;
  }
  gPrinter.breakState &= ~BREAK_JUST_MADE;
}

void printFunction(const Cell* fn, Device d, std::string_view definerName) {
  Nesting guard;
  bool macro = fn->type == T_MACRO;
  if (definerName.empty()) {
    printText(d, macro ? "(fm " : "(fn ");
  } else {
    printText(d, macro ? "(defmacro " : "(defun ");
    printText(d, definerName);
    printText(d, " ");
  }
  const Cell* params = fn->contents.first;
  const Cell* body = params == gNil ? gNil : params->next;
  // A leading string in the body is printed before the parameter list: (fn "doc" (x) form).
  if (body != gNil && body->type == T_STRING) {
    printCell(body, true, d);
    printText(d, " ");
    body = body->next;
  }
  if (params->type == T_LIST) {
    printText(d, "(");
    for (const Cell* p = params->contents.first; p != gNil; p = p->next) {
      printParameter(p, d);
      if (p->next != gNil) printText(d, " ");
    }
    printText(d, ")");
  } else if (params == gNil) {
    printText(d, "()");
  } else {
    // A parameter value that is not a list, such as a single symbol, prints as it is.
    printCell(params, true, d);
  }
  printText(d, " ");
  // A body wrapped in one begin/progn/do prints unwrapped.
  if (body != gNil && body->next == gNil && body->type == T_LIST) {
    const Cell* head = body->contents.first;
    if (head != gNil && (isSymbolNamed(head, "begin") || isSymbolNamed(head, "progn") || isSymbolNamed(head, "do")))
      body = head->next;
  }
  {
    Deeper deeper;
    bool first = true;
    for (const Cell* form = body; form != gNil; form = form->next) {
      // Each form tries a break at the deeper level; when breaks are blocked, a space separates
      // forms after the first.
      if (!lineBreak(d) && !first) printText(d, " ");
      printCell(form, true, d);
      first = false;
    }
  }
  // This break happens after Deeper ends, so ")" lines up with the function's own depth.
  lineBreak(d);
  printText(d, ")");
}

// ---------------------------------------------------------------- entries

TextConversion::TextConversion()
    : printDepth_(gPrinter.printDepth), lineStartDepth_(gPrinter.lineStartDepth),
      breakState_(gPrinter.breakState), lastChar_(gPrinter.lastChar), column_(gPrinter.column) {
  // Breaks are suppressed so the text stays on one line; the destructor restores all five fields,
  // even when printing throws.
  gPrinter.printDepth = 0;
  gPrinter.lineStartDepth = 0;
  gPrinter.breakState = BREAK_SUPPRESSED;
  gPrinter.lastChar = 0;
  gPrinter.column = 0;
}

TextConversion::~TextConversion() {
  gPrinter.printDepth = printDepth_;
  gPrinter.lineStartDepth = lineStartDepth_;
  gPrinter.breakState = breakState_;
  gPrinter.lastChar = lastChar_;
  gPrinter.column = column_;
}

void printCell(std::string& out, const Cell* c, bool quoteStrings) {
  TextBuffer buffer(128);
  {
    TextConversion conversion;
    printCell(c, quoteStrings, bufferDevice(buffer));
  }
  out.append(buffer.data(), buffer.size());
}

std::string cellToString(const Cell* c, bool quoteStrings) {
  std::string out;
  printCell(out, c, quoteStrings);
  return out;
}

void setEscapeHighBytesForLocale(const char* localeName) {
  // Only the "C" locale escapes high bytes; a null name turns escaping off.
  gPrinter.escapeHighBytes = localeName != nullptr && std::strcmp(localeName, "C") == 0;
}

void resetPrinter() {
  // Error recovery returns to depth 0 with no break flags and sends device 1 back to the console;
  // column and lineStartDepth are left as they are.
  gPrinter.printDepth = 0;
  gPrinter.breakState = 0;
  gCurrentDevice = 0;
}

// ---------------------------------------------------------------- built-ins

namespace {

// Prints every argument in display form to device 1; copy of the last value.
Cell* printValues(Cell* args) {
  // Each argument is evaluated, then printed in display form (strings unquoted). With no arguments
  // the result is a copy of nil.
  Cell* last = gNil;
  while (args != gNil) {
    args = argEvaluated(args, &last);
    printCell(last, false, DEVICE_CURRENT);
  }
  return copyCell(last);
}

Cell* p_print(Cell* args) { return printValues(args); }

Cell* p_println(Cell* args) {
  Cell* result = printValues(args);
  // The result is held so it is freed if writing the line end raises.
  OwnedCell held(result);
  printLineEnd(DEVICE_CURRENT);
  return held.release();
}

Cell* p_device(Cell* args) {
  if (args != gNil) {
    int32_t fd;
    argInteger(args, &fd);
    gCurrentDevice = fd;
  }
  return newInteger(gCurrentDevice);
}

Cell* p_prettyPrint(Cell* args) {
  PrinterState& p = gPrinter;
  // Width, indent text and float format are optional and taken in that order. They are committed
  // only after all of them parse, so a bad format leaves every setting unchanged. The result lists
  // the three settings now in force.
  int32_t width = p.lineWidth;
  std::string unit = p.indentUnit, format = p.floatFormat;
  if (args != gNil) {
    args = argInteger(args, &width);
    if (args != gNil) {
      char* text;
      size_t size;
      args = argStringSize(args, &text, &size);
      unit.assign(text, size);
      if (args != gNil) {
        Cell* value;
        argEvaluated(args, &value);
        if (value->type != T_STRING) argError(E_STRING_EXPECTED, value);
        std::string_view f = stringView(value);
        if (!isValidFloatFormat(f)) raiseError(E_FORMAT_STRING, value);
        format.assign(f);
      }
    }
  }
  p.lineWidth = width;
  p.indentUnit = std::move(unit);
  p.floatFormat = std::move(format);
  OwnedCell list(newList());
  appendCell(list.get(), newInteger(p.lineWidth));
  appendCell(list.get(), newString(std::string_view(p.indentUnit)));
  appendCell(list.get(), newString(std::string_view(p.floatFormat)));
  return list.release();
}

Cell* colorArgs(Cell* args) {
  int32_t fg, bg;
  args = argInteger(args, &fg);
  args = argInteger(args, &bg);
  // Only the low four bits of each count: (colorize 12 1) sets attribute 12 + 16 = 28.
  setConsoleColor((fg & 15) + 16 * (bg & 15));
  return args;
}

Cell* p_colorize(Cell* args) {
  colorArgs(args);
  return gNil;
}

// Restores the normal colour on leaving its scope, also when printing raises.
struct NormalColorAfter {
  ~NormalColorAfter() { setConsoleColor(COLOR_NORMAL); }
};

Cell* p_cprint(Cell* args) {
  NormalColorAfter restore;
  return printValues(colorArgs(args));
}

Cell* p_cprintln(Cell* args) {
  Cell* result;
  {
    // The colour is restored before the line end, so the line end goes out in the normal colour.
    NormalColorAfter restore;
    result = printValues(colorArgs(args));
  }
  OwnedCell held(result);
  printLineEnd(DEVICE_CURRENT);
  return held.release();
}

// Several aliases share one function: pr and puts act like print, and prn acts like println.
constexpr BuiltinRow kPrintBuiltins[] = {
    {"print", p_print, 0, "(print values...)", "prints the values: a copy of the last"},
    {"pr", p_print, 0, "(pr values...)", "prints the values: a copy of the last"},
    {"puts", p_print, 0, "(puts values...)", "prints the values: a copy of the last"},
    {"println", p_println, 0, "(println values...)", "prints the values and a line end: a copy of the last"},
    {"prn", p_println, 0, "(prn values...)", "prints the values and a line end: a copy of the last"},
    {"device", p_device, 0, "(device [integer])", "the current output device, or sets it"},
    {"prettyPrint", p_prettyPrint, 0, "(prettyPrint [width [indent-text [float-format]]])",
     "the print width, indent and float format, or sets them"},
    {"colorize", p_colorize, 0, "(colorize foreground background)", "sets the console colours (0-15)"},
    {"cprint", p_cprint, 0, "(cprint foreground background values...)", "prints the values in colour"},
    {"cprintln", p_cprintln, 0, "(cprintln foreground background values...)",
     "prints the values in colour and a line end"},
};

}  // namespace

// Registers the table under the "Printer" group.
void installPrintBuiltins() { ORV_ADD_BUILTINS(kPrintBuiltins, "Printer"); }

}  // namespace orv
