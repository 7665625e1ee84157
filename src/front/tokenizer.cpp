/*
 * Turns the source text of every supported syntax into tokens, and turns literal tokens into
 * cells. A TokenReader reads text in memory or a file through a zero-terminated window that
 * refillAt moves forward; each scanner walks a char pointer over it, calls more() at the window's
 * end, collects the token text with put and closes it with finish. nextToken drives scanToken,
 * which skips blanks and comments, hands `__` words to the directive handler, and picks a scanner
 * by the first byte and the language in gLang.input. For indentation syntaxes skipBlanks pushes
 * pending braces onto the shared gBlocks stacks, which the lookahead methods copy and restore so
 * that peeking leaves no trace. After a literal token, literalToCell uses lastCode to build its
 * cell.
 */
#include "front/tokenizer.h"

#include <cstring>

#include "core/error.h"
#include "core/symbol.h"
#include "core/text.h"
#include "front/language.h"
#include "front/reader.h"
#include "lib/bigint.h"
#include "platform/files.h"

namespace orv {

// Back to one open level at width 0 with no braces waiting: the state skipBlanks starts from for
// an indentation syntax.
void resetIndentation() {
  gBlocks.indent[0] = 0;
  gBlocks.indentTop = 0;
  gBlocks.pendingTop = 0;
}

namespace {

using U8 = unsigned char;

inline bool isDigit(U8 c) { return c >= '0' && c <= '9'; }
inline bool isAlpha(U8 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isHex(U8 c) { return isDigit(c) || ((c | 32) >= 'a' && (c | 32) <= 'f'); }
// Bytes from 0x80 up count as letters, so UTF-8 names such as the Chinese keywords scan as one
// word.
inline bool isWordStart(U8 c) { return isAlpha(c) || c == '$' || c == '_' || c >= 0x80; }
inline bool isIdentStart(U8 c) { return isWordStart(c) || c == '@' || c == '#'; }
inline bool isIdentChar(U8 c) { return isIdentStart(c) || isDigit(c); }
inline U8 lower(U8 c) { return (c >= 'A' && c <= 'Z') ? U8(c + 32) : c; }

inline bool lang(int l) { return gLang.input == l; }
inline bool isLisp() { return gLang.input == LANG_LISP; }

// Needs no length check on p: a terminator in p differs from every byte of s, so a short text
// fails the compare at its end.
bool startsWith(const char* p, std::string_view s) {
  for (size_t i = 0; i < s.size(); i++)
    if (p[i] != s[i]) return false;  // stops at the terminator as well
  return true;
}

// Unlike startsWith it must test for the terminator, since lowering can make a zero byte and a
// pattern byte compare in ways the plain compare would not.
bool startsNoCase(const char* p, std::string_view s) {
  for (size_t i = 0; i < s.size(); i++)
    if (p[i] == 0 || lower(U8(p[i])) != lower(U8(s[i]))) return false;
  return true;
}


// Bytes that end a Lisp symbol run.
inline bool endsSymbolRun(U8 c) {
  return c <= 32 || c == '"' || c == '\'' || c == '(' || c == ')' || c == '{' || c == '}' || c == ',' ||
         c == ']' || c == '`';
}

// Words and operator texts held in the rows themselves: tables without
// pointers need no relocation when the program is loaded.
struct Keyword {
  // Eleven bytes of text plus the terminator; a longer keyword would not fit the row.
  char word[12];
  int code;
};

constexpr Keyword kJavaScript[] = {{"var", TK_VAR}};
// Tables are chosen per language in keyword(); a word missing here may still match kCommon later,
// so each table only holds the words a syntax adds or reads differently.
constexpr Keyword kCoffee[] = {{"global", TK_GLOBAL}, {"var", TK_VAR}, {"when", TK_WHEN},
                           {"then", TK_THEN},     {"is", TK_SEQ},   {"isnt", TK_SNE}};
constexpr Keyword kPython[] = {{"def", TK_FUNCTION}, {"def.", TK_METHOD}, {"global", TK_GLOBAL}, {"var", TK_VAR},
                           {"when", TK_WHEN},    {"then", TK_THEN},   {"is", TK_SEQ}};
constexpr Keyword kRuby[] = {{"def", TK_FUNCTION}, {"def.", TK_METHOD}, {"var", TK_VAR}, {"end", TK_END},
                         {"then", TK_THEN},    {"case", TK_CASE},   {"when", TK_WHEN}};
constexpr Keyword kLua[] = {{"def", TK_FUNCTION}, {"def.", TK_METHOD}, {"end", TK_END},
                        {"local", TK_VAR},    {"then", TK_THEN},   {"elif", TK_ELSEIF}};
constexpr Keyword kPerl[] = {{"sub", TK_FUNCTION}, {"sub.", TK_METHOD}, {"local", TK_VAR}, {"my", TK_VAR}};
constexpr Keyword kPascal[] = {{"program", TK_FUNCTION}, {"procedure", TK_FUNCTION}, {"program.", TK_METHOD},
                           {"procedure.", TK_METHOD}, {"begin", TK_BEGIN},       {"end", TK_END},
                           {"var", TK_VAR},           {"of", TK_OF},             {"then", TK_THEN},
                           {"when", TK_WHEN},         {"to", TK_TO}};
constexpr Keyword kBasic[] = {{"sub", TK_FUNCTION}, {"sub.", TK_METHOD}, {"end", TK_END},   {"dim", TK_VAR},
                          {"set", TK_VAR},      {"select", TK_SELECT}, {"then", TK_THEN}, {"to", TK_TO},
                          {"step", TK_STEP},    {"next", TK_NEXT},   {"do", TK_DO},     {"loop", TK_LOOP}};
constexpr Keyword kCommon[] = {
    {"function", TK_FUNCTION}, {"function.", TK_METHOD}, {"defun.", TK_METHOD}, {"defn.", TK_METHOD},
    {"macro", TK_MACRO},       {"fn", TK_FUNCTION},      {"fm", TK_MACRO},      {"let", TK_LET},
    {"if", TK_IF},             {"elif", TK_ELSEIF},      {"elsif", TK_ELSEIF},  {"elseif", TK_ELSEIF},
    {"else", TK_ELSE},         {"switch", TK_SWITCH},    {"case", TK_CASE},     {"default", TK_DEFAULT},
    {"do", TK_DO},             {"while", TK_WHILE},      {"for", TK_FOR},       {"in", TK_IN},
    {"foreach", TK_FOREACH},   {"break", TK_BREAK},      {"continue", TK_CONTINUE}, {"return", TK_RETURN},
    {"and", TK_AND},           {"or", TK_OR},            {"not", TK_NOT},       {"new", TK_NEW},
    {"class", TK_CLASS},       {"typeof", TK_TYPEOF},    {"instanceof", TK_INSTANCEOF}, {"#define", TK_DEFINE}};
// Operators written as words: the token code and the operator text it stands for.
struct WordOperator {
  const char* word;
  int code;
  const char* text;
};
const WordOperator kPerlWords[] = {{"eq", TK_EQ, "=="}, {"ne", TK_NE, "!="}, {"lt", '<', "<"},
                                   {"gt", '>', ">"},    {"le", TK_LE, "<="}, {"ge", TK_GE, ">="}};
const WordOperator kPascalWords[] = {{"mod", '%', "%"}, {"div", '\\', "\\"}};
const WordOperator kBasicWords[] = {{"mod", '%', "%"}};

// Linear search; the first row whose word equals the text wins, with case ignored only for Pascal
// and Basic.
template <size_t N>
const WordOperator* findWordOperator(const WordOperator (&table)[N], std::string_view text, bool noCase) {
  for (const WordOperator& w : table)
    if (noCase ? equalNoCase(text, w.word) : text == w.word) return &w;
  return nullptr;
}

// The Chinese keyword set (the words the emitter writes).
constexpr Keyword kChinese[] = {
    {"设", TK_VAR},    {"若", TK_IF},       {"否若", TK_ELSEIF}, {"否则", TK_ELSE},   {"判别", TK_SWITCH},
    {"当", TK_CASE},   {"止", TK_END},      {"节", TK_BEGIN},    {"类", TK_CLASS},    {"则", TK_THEN},
    {"算子", TK_FUNCTION}, {"宏", TK_MACRO}};

// A row whose word ends in '.' matches as a prefix, so "def.area" finds "def." and gives TK_METHOD
// while a bare "def" finds the exact row "def". Returns 0 when no row matches.
template <size_t N>
int findKeyword(const Keyword (&table)[N], std::string_view text, bool noCase) {
  for (const Keyword& k : table) {
    std::string_view w = k.word;
    if (w.back() == '.') {
      if (text.size() >= w.size() &&
          (noCase ? equalNoCase(text.substr(0, w.size()), w) : text.substr(0, w.size()) == w))
        return k.code;
    } else if (noCase ? equalNoCase(text, w) : text == w) {
      return k.code;
    }
  }
  return 0;
}

// The operator table, longest first.
struct Operator {
  // Three operator bytes and the terminator.
  char text[4];
  int code;
  int onlyIn;  // language index, or -1 for all
};
// Tried before the two-byte table so "===" is not split into "==" and "=". These rows have no
// language filter.
constexpr Operator kOperators3[] = {
    {"===", TK_SEQ, -1}, {"!==", TK_SNE, -1},   {"<=>", TK_CMP, -1},  {"||=", TK_OROREQ, -1},
    {"<<=", TK_SHLEQ, -1}, {">>=", TK_SHREQ, -1}, {">>>", TK_USHR, -1}, {"**=", TK_POWEQ, -1},
    {"...", TK_RANGE3, -1}};
// Several rows share a text with different languages, such as "<>" for Pascal and Basic; the first
// row whose onlyIn is -1 or the current language wins, and in any other language the text falls
// through to its first byte alone.
constexpr Operator kOperators2[] = {
    {"==", TK_EQ, -1},    {"!=", TK_NE, -1},    {"~=", TK_NE, LANG_LUA},  {"<=", TK_LE, -1},
    {">=", TK_GE, -1},    {"<<", TK_SHL, -1},   {">>", TK_SHR, -1},       {"*=", TK_MULEQ, -1},
    {"/=", TK_DIVEQ, -1}, {"%=", TK_MODEQ, -1}, {"+=", TK_ADDEQ, -1},     {"-=", TK_SUBEQ, -1},
    {"&=", TK_ANDEQ, -1}, {"|=", TK_OREQ, -1},  {"^=", TK_XOREQ, -1},     {"..", TK_RANGE, -1},
    {"**", TK_POW, -1},   {"++", TK_INC, -1},   {"--", TK_DEC, -1},       {"&&", TK_AND, -1},
    {"||", TK_OR, -1},    {"{|", TK_BLOCKPARAMS, -1}, {":=", TK_ASSIGN, LANG_PASCAL},
    {"<>", TK_NE, LANG_PASCAL},   {"<>", TK_NE, LANG_BASIC},
    {"=>", TK_FATARROW, LANG_RUBY}, {"->", TK_ARROW, LANG_COFFEESCRIPT}, {"->", TK_ARROW, LANG_PYTHON}};

// Assumes c is a hex digit: 'b' gives ('b'|32)-'a'+10 = 11, and 'B' the same through the |32.
int hexValue(U8 c) { return isDigit(c) ? c - '0' : (c | 32) - 'a' + 10; }


// Never returns: the error carries the given text as a new string.
[[noreturn]] void raiseWithText(int code, std::string_view text) {
  raiseError(code, newString(text), true);
}

}  // namespace

// ---------------------------------------------------------------- sources

void TokenReader::openMemory(const char* text, size_t length) {
  // Releases any earlier file or owned text before pointing the reader at the caller's bytes,
  // which it does not own.
  close();
  attach(text, length);
}

// A memory text is one window holding all of it, marked done, so more() never refills it. The text
// must be zero-terminated at length, because every scanner stops on a zero byte.
void TokenReader::attach(const char* text, size_t length) {
  window = cursor = tokenStart = text;
  windowEnd = text + length;
  windowOffset = 0;
  windowSize = length + WINDOW_SLACK;
  fileDone = true;
  tokenReady = 0;
  token = 0;
  tokenLength = 0;
  tokenText[0] = 0;
  line = 1;
}

void TokenReader::openText(std::string_view text) {
  // The copy is taken before close() clears ownedText, since text may view ownedText itself.
  std::string copy(text);
  close();
  ownedText = std::move(copy);
  attach(ownedText.c_str(), ownedText.size());
}

bool TokenReader::openFile(const std::string& path, uint64_t offset, size_t windowBytes) {
  close();
  // 0 asks for the default window size.
  if (windowBytes == 0) windowBytes = DEFAULT_WINDOW;
  fileFd = platform::openSourceFile(path.c_str());
  if (fileFd < 0) return false;
  windowSize = windowBytes + WINDOW_SLACK;
  // One byte beyond windowSize leaves room for the terminator refillAt writes after the bytes
  // read.
  buffer = std::make_unique_for_overwrite<char[]>(windowSize + 1);  // filled as read
  window = buffer.get();
  refillAt(offset);
  // Zero bytes read: an empty or unreadable file opens as a failure and leaves the reader closed.
  if (windowEnd == window) {
    close();
    return false;
  }
  tokenStart = cursor;
  tokenReady = 0;
  token = 0;
  tokenLength = 0;
  tokenText[0] = 0;
  line = 1;
  return true;
}

void TokenReader::close() {
  // The remembered bracket answers belong to this text and would be wrong for the next.
  closeScan_.clear();
  if (fileFd >= 0) platform::closeSourceFile(fileFd);
  fileFd = -1;
  buffer.reset();
  ownedText.clear();
  window = cursor = tokenStart = windowEnd = nullptr;
}

// Reads up to windowSize bytes from the file offset pos into the start of the buffer and puts the
// cursor there; pointers into the old window no longer hold their bytes. A short read marks the
// end of the file.
void TokenReader::refillAt(uint64_t pos) {
  char* buf = buffer.get();
  size_t n = platform::readSourceAt(fileFd, pos, buf, windowSize);
  buf[n] = 0;
  windowOffset = pos;
  windowEnd = buf + n;
  cursor = buf;
  fileDone = n < windowSize;
}

// Refills only when p stands exactly at the window's end of a file not yet done; p then points at
// the start of the new window. Returns false when no new bytes came.
bool TokenReader::more(const char*& p) {
  if (fileDone || p != windowEnd) return false;
  refillAt(windowOffset + uint64_t(p - window));
  p = cursor;
  return *p != 0;
}

// A position inside the window just moves the cursor. Outside it, a file is read again from pos;
// for memory text nothing changes.
void TokenReader::setPosition(uint64_t pos) {
  if (pos >= windowOffset && pos <= windowOffset + uint64_t(windowEnd - window)) {
    cursor = window + (pos - windowOffset);
  } else if (fileFd >= 0) {
    refillAt(pos);
  }
}

// Moves the cursor back to the start of the current token so that it is scanned again. Fails when
// no token is held or its start has left the window after a refill.
bool TokenReader::rescanToken() {
  if (!tokenReady || !tokenStart || tokenStart < window || tokenStart > cursor) return false;
  cursor = tokenStart;
  tokenReady = 0;
  return true;
}

// At most n bytes from the cursor, never past the bytes the window holds.
std::string TokenReader::sourceAhead(size_t n) const {
  if (!cursor) return {};
  size_t avail = size_t(windowEnd - cursor);
  return std::string(cursor, avail < n ? avail : n);
}

std::string TokenReader::sourceAtToken(size_t n) const {
  // Falls back to the cursor when the token start is not inside the window.
  const char* p = (tokenStart && tokenStart >= window && tokenStart <= windowEnd) ? tokenStart : cursor;
  if (!p) return {};
  size_t avail = size_t(windowEnd - p);
  return std::string(p, avail < n ? avail : n);
}

// ---------------------------------------------------------------- token text

void TokenReader::put(char c) {
  // One byte stays free for the terminator finish writes. Inside a quoted string the overflow is a
  // string error, elsewhere an illegal token; neither call returns.
  if (size_t(tokenLength) >= TOKEN_CAPACITY - 1) {
    if (inQuoted_) tooLong();
    tokenTooLong();
  }
  tokenText[tokenLength++] = c;
}

// A name, member chain or directive word beyond the token capacity is no
// string: it is an illegal token, reported with its first bytes.
void TokenReader::tokenTooLong() {
  // At most 40 bytes of the token go into the message.
  size_t n = size_t(tokenLength) < 40 ? size_t(tokenLength) : 40;
  raiseWithText(E_ILLEGAL_TOKEN, std::string_view(tokenText, n));
}

void TokenReader::putText(std::string_view s) {
  for (char c : s) put(c);
}

void TokenReader::tooLong() {
  size_t n = size_t(tokenLength) < 40 ? size_t(tokenLength) : 40;
  raiseWithText(E_STRING_TOO_LONG, std::string_view(tokenText, n));
}

// Every scanner returns through here so tokenText is always a C string for strtod and the text
// compares.
int TokenReader::finish(int code) {
  tokenText[tokenLength] = 0;
  return code;
}

// ---------------------------------------------------------------- blanks, comments

int TokenReader::measureIndent() {
  // Only looks ahead: p is local and the cursor does not move. Spaces count 1, tabs 4 and other
  // control bytes 0, so a line of two tabs has width 8.
  for (bool refilled = false;; refilled = true) {
    const char* p = cursor;
    for (;;) {
      int width = 0;
      while (*p != '\n' && *p != 0 && U8(*p) <= 32) {
        width += *p == ' ' ? 1 : *p == '\t' ? 4 : 0;
        p++;
      }
      if (*p == '\n') {  // a blank line does not change the indentation
        p++;
        continue;
      }
      // '#(' and '#"' start tokens, not comments, so such a line does count.
      if (*p == '#' && p[1] != '(' && p[1] != '"') {  // nor does a comment line
        while (*p != 0 && *p != '\n') p++;
        if (*p == '\n') {
          p++;
          continue;
        }
      }
      if (*p != 0) return width;
      break;
    }
    // The window ended before the next line with text: move it and measure again.
    if (refilled || fileDone || p != windowEnd) return 0;
    refillAt(position());
  }
}

// Returns 1 with the cursor on a visible byte, 0 at the end of the text, or TK_EOL after a line
// end in a line-sensitive syntax.
int TokenReader::skipBlanks() {
  for (;;) {
    U8 c = U8(*cursor);
    if (c == 0) {
      if (more(cursor)) continue;
      return 0;
    }
    // In Lisp "#'" is dropped, so #'f reads as f.
    if (c == '#' && cursor[1] == '\'' && isLisp()) {
      cursor += 2;
      continue;
    }
    if (c > 32) return 1;
    cursor++;
    if (c != '\n') continue;
    line++;
    // Inside brackets a line end is a blank in every syntax.
    if (groupDepth > 0) continue;
    int l = gLang.input;
    if (l == LANG_LISP || l == LANG_C || l == LANG_PASCAL) continue;
    if (l == LANG_COFFEESCRIPT || l == LANG_PYTHON) {
      int width = measureIndent();
      // Example: with the stack at [0, 4] a line of width 8 pushes '{' and gives [0, 4, 8]; a line
      // of width 0 then pushes two '}' and leaves [0]. A line of the same width pushes nothing.
      if (width > gBlocks.indent[gBlocks.indentTop]) {
        if (gBlocks.indentTop + 1 >= BLOCK_STACK_SIZE || gBlocks.pendingTop >= BLOCK_STACK_SIZE)
          raiseError(E_NESTING_TOO_DEEP);
        gBlocks.pending[gBlocks.pendingTop++] = '{';
        gBlocks.indent[++gBlocks.indentTop] = width;
      } else {
        // Leaving several levels at once closes each of them.
        while (gBlocks.indentTop > 0 && gBlocks.indent[gBlocks.indentTop] > width) {
          if (gBlocks.pendingTop >= BLOCK_STACK_SIZE) raiseError(E_NESTING_TOO_DEEP);
          gBlocks.pending[gBlocks.pendingTop++] = '}';
          gBlocks.indentTop--;
        }
      }
    }
    return TK_EOL;
  }
}

void TokenReader::skipLineComment(const char* p) {
  // The line end stays: it may be a token of its own.
  for (;;) {
    while (*p != 0 && *p != '\n' && *p != '\r') p++;
    if (*p == 0 && more(p)) continue;
    break;
  }
  cursor = p;
}

// Starts scanning at p, just past the opener, and leaves the cursor after the closer. At the end
// of the text without a closer the cursor stays there and no error is raised.
void TokenReader::skipBlockComment(const char* p, std::string_view closer) {
  for (;;) {
    char c = *p;
    if (c == 0) {
      if (more(p)) continue;
      cursor = p;
      return;
    }
    if (c == closer[0]) {
      // The closer may straddle a window refill: make sure its bytes are present.
      size_t i = 1;
      while (i < closer.size() && p[i] == closer[i]) i++;
      if (i == closer.size()) {
        cursor = p + closer.size();
        return;
      }
      // Only when the partial match reaches the window's end is the window moved to start at p, so
      // the whole closer can be compared again.
      if (p + i == windowEnd && !fileDone) {
        cursor = p;
        refillAt(windowOffset + uint64_t(p - window));
        p = cursor;
        continue;
      }
    }
    if (c == '\n') line++;
    p++;
  }
}

bool TokenReader::skipComment() {
  const char* c = cursor;
  int l = gLang.input;
  bool orv = gLang.orvalisMode;
  bool lisp = l == LANG_LISP;
  // Orvalis mode uses C comments whatever the input language.
  bool cLike = l == LANG_C || l == LANG_JAVASCRIPT || l == LANG_PHP || orv;
  if (cLike && c[0] == '/' && c[1] == '*') return skipBlockComment(c + 2, "*/"), true;
  if (c[0] == '=' && (l == LANG_RUBY || l == LANG_PERL) && startsWith(c, "=begin"))
    return skipBlockComment(c + 6, l == LANG_RUBY ? "=end" : "=cut"), true;
  // Perl documentation: a line that starts with `=word` opens it, `=cut` ends it.
  if (c[0] == '=' && l == LANG_PERL && isAlpha(U8(c[1])) && (c == window || c[-1] == '\n')) {
    // Skips to "=cut", then the rest of that line, so the closing directive line vanishes whole.
    skipBlockComment(c + 1, "=cut");
    skipLineComment(cursor);
    return true;
  }
  // A first line `#!interpreter` names the program to run the script with.
  if (c[0] == '#' && c[1] == '!' && !lisp && position() == 0) return skipLineComment(c), true;
  // C preprocessor lines other than #define (#include, #pragma, ...) are skipped.
  if (l == LANG_C && c[0] == '#' && isAlpha(U8(c[1])) && !startsWith(c, "#define") && (c == window || c[-1] == '\n'))
    return skipLineComment(c), true;
  // Php tags: `<?php` and `<?` are blanks; `?>` ends the code, and the text
  // after it up to the next opening tag is skipped.
  if (l == LANG_PHP && c[0] == '<' && c[1] == '?') {
    // "<?php" is five bytes and "<?" two; both vanish without a token.
    cursor = c + (startsWith(c, "<?php") ? 5 : 2);
    return true;
  }
  if (l == LANG_PHP && c[0] == '?' && c[1] == '>') return skipBlockComment(c + 2, "<?php"), true;
  if (l == LANG_LUA && startsWith(c, "--[[")) return skipBlockComment(c + 4, "]]"), true;
  if (l == LANG_PASCAL && c[0] == '(' && c[1] == '*') return skipBlockComment(c + 2, "*)"), true;
  if (l == LANG_PASCAL && c[0] == '{') return skipBlockComment(c + 1, "}"), true;
  // The block forms are tested before the Lisp ';' line comment below, so ";|" and ";*" open
  // blocks.
  if ((lisp || orv) && c[0] == ';' && c[1] == '|') return skipBlockComment(c + 2, "|;"), true;
  if ((lisp || orv) && c[0] == ';' && c[1] == '*') return skipBlockComment(c + 2, "*;"), true;
  if (l == LANG_COFFEESCRIPT && startsWith(c, "###")) return skipBlockComment(c + 3, "###"), true;
  if (l == LANG_COFFEESCRIPT && startsWith(c, "///")) return skipBlockComment(c + 3, "///"), true;
  // In orvalis mode a single ';' is no comment; only ";;" is.
  if (lisp && !orv && c[0] == ';') return skipLineComment(c), true;
  if (orv && c[0] == ';' && c[1] == ';') return skipLineComment(c), true;
  if ((cLike || l == LANG_PASCAL) && c[0] == '/' && c[1] == '/') return skipLineComment(c), true;
  if (l == LANG_LUA && c[0] == '-' && c[1] == '-') return skipLineComment(c), true;
  // '#(' and '#"' are left for the shorthand and regex scanners.
  if (c[0] == '#' && c[1] != '(' && c[1] != '"' &&
      (l == LANG_COFFEESCRIPT || l == LANG_PYTHON || l == LANG_RUBY || l == LANG_PHP || l == LANG_PERL))
    return skipLineComment(c), true;
  // "rem" counts only before a blank, so a name such as remain is no comment.
  if (l == LANG_BASIC && (c[0] == '\'' || (startsNoCase(c, "rem") && U8(c[3]) <= 32)))
    return skipLineComment(c), true;
  // "注:" in UTF-8 (ASCII or full-width colon) and in GBK.
  if (startsWith(c, "\xE6\xB3\xA8:") || startsWith(c, "\xE6\xB3\xA8\xEF\xBC\x9A") || startsWith(c, "\xD7\xA2:"))
    return skipLineComment(c), true;
  return false;
}

// ---------------------------------------------------------------- numbers

int TokenReader::memberReference(std::string_view literal) {
  // The literal is copied first because it may point into tokenText, which the next line empties.
  std::string lit(literal);
  tokenLength = 0;
  put('[');
  putText(lit);
  put(']');
  const char* p = cursor;
  // The result is "[literal]" followed by the member chain: `3.times` gives "[3]times" as one
  // TK_IDENT.
  if (isLisp()) {
    while (!endsSymbolRun(U8(*p))) {
      if (*p == '[') {
        while (*p && *p != ']') put(*p++);
        if (*p == ']') put(*p++);
        continue;
      }
      put(*p++);
    }
  } else {
    // Brackets are taken with their nesting, so `"a".b[x[1]]` keeps the whole index.
    while (isIdentChar(U8(*p)) || *p == '.' || *p == '[') {
      if (*p == '[') {
        int depth = 0;
        do {
          if (*p == '[') depth++;
          if (*p == ']') depth--;
          put(*p++);
        } while (*p && depth > 0);
        continue;
      }
      put(*p++);
    }
  }
  cursor = p;
  return finish(TK_IDENT);
}

namespace {
// Ruby `times do |i|` or `times { |i|` after a number.
bool timesWithBlockVariable(const char* p) {
  // Used after "3." in Ruby: only "times" followed by `do |` or `{ |` counts, with spaces or tabs
  // between.
  if (!startsWith(p, "times")) return false;
  p += 5;
  while (*p == ' ' || *p == '\t') ++p;
  if (startsWith(p, "do")) p += 2;
  else if (*p == '{') ++p;
  else return false;
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '|';
}
}  // namespace

// A sign is read here only when scanToken found one before a digit, which it does in Lisp.
int TokenReader::scanNumber() {
  const char* p = cursor;
  bool sign = false;
  if (*p == '+' || *p == '-') {
    put(*p++);
    sign = true;
  }
  int code = TK_INTEGER;
  // A 0 followed by a digit is octal and only 0-7 are taken; the exponent and suffix checks below
  // are skipped for it.
  if (p[0] == '0' && isDigit(U8(p[1]))) {  // octal
    put(*p++);
    while (*p >= '0' && *p <= '7') put(*p++);
    cursor = p;
  } else {
    while (isDigit(U8(*p))) put(*p++);
    // A signed number never becomes hex or binary: "-0x1" stays the integer "-0".
    bool leadingZero = !sign && tokenLength == 1 && tokenText[0] == '0';
    if (leadingZero && (*p == 'x' || *p == 'X')) {
      put(*p++);
      while (isHex(U8(*p))) put(*p++);
      code = TK_HEX;
    } else if (leadingZero && (*p == 'b' || *p == 'B')) {
      // Binary digits are kept without the "0b" prefix, which is why the member reference below
      // puts "0B" back.
      tokenLength = 0;
      p++;
      while (*p == '0' || *p == '1') put(*p++);
      code = TK_BINARY;
    } else if (*p == '.' && p[1] == '.') {
      cursor = p;
      return finish(TK_INTEGER);
    } else if (*p == '.') {
      if (isDigit(U8(p[1]))) {
        put(*p++);
        while (isDigit(U8(*p))) put(*p++);
        code = TK_FLOAT;
      } else {
        U8 n = U8(p[1]);
        // A dot followed by a blank, ',', ')' or ']' ends a float, so "3." reads as 3.0.
        if (n <= 32 || n == ',' || n == ')' || n == ']') {
          put(*p++);
          code = TK_FLOAT;
        } else if (lang(LANG_RUBY) && timesWithBlockVariable(p + 1)) {
          // The integer ends before the dot, so ".times" is parsed as a method call rather than
          // taken into the name "[3]times".
          cursor = p;  // `3.times do |i|`: the dot is read as a method call
          return finish(TK_INTEGER);
        } else {
          cursor = p + 1;
          return memberReference(std::string_view(tokenText, size_t(tokenLength)));
        }
      }
    }
    if (code == TK_INTEGER || code == TK_FLOAT) {
      if (*p == 'e' || *p == 'E') {
        // An 'e' counts only when digits follow, with or without a sign; "2e" leaves 'e' for the
        // next token.
        if ((p[1] == '+' || p[1] == '-') && isDigit(U8(p[2]))) {
          put(*p++);
          put(*p++);
          while (isDigit(U8(*p))) put(*p++);
          code = TK_FLOAT;
        } else if (isDigit(U8(p[1]))) {
          put(*p++);
          while (isDigit(U8(*p))) put(*p++);
          code = TK_FLOAT;
        }
      } else if (*p == 'L' && code == TK_INTEGER) {
        put(*p++);
      }
    }
    cursor = p;
  }
  // A dot after a whole number, such as "1.5.floor", makes a member reference "[1.5]floor".
  if (*cursor == '.' && cursor[1] != '.') {
    std::string lit(tokenText, size_t(tokenLength));
    if (code == TK_BINARY) lit = "0B" + lit;
    cursor++;
    return memberReference(lit);
  }
  return finish(code);
}

// ---------------------------------------------------------------- strings

int TokenReader::scanQuoted(char quote) {
  const char* p = cursor + 1;
  // Escaped '#' positions are kept so interpolation can skip them; earlier ones belong to an
  // earlier string.
  escapedHashes.clear();
  // Sets inQuoted_ for the scan and clears it on any exit, a raised error included, so put reports
  // overflow as a string error only inside the string.
  struct Quoted {
    bool& flag;
    explicit Quoted(bool& f) : flag(f) { flag = true; }
    ~Quoted() { flag = false; }
  } quoted(inQuoted_);
  for (;;) {
    char c = *p;
    if (c == 0) {
      if (more(p)) continue;
      // A zero byte before the window's end is content.
      if (p < windowEnd) {
        // A zero byte inside the text is content, as the escape \000 is.
        put(c);
        p++;
        continue;
      }
      // Past the end of the text without a closing quote; the string error is raised with its
      // first bytes.
      tooLong();  // unterminated
    }
    if (c == quote) {
      p++;
      break;
    }
    // Before content is added, so one byte over STRING_TOKEN_MAX raises the error.
    if (size_t(tokenLength) >= STRING_TOKEN_MAX) {
      // One more content byte than allowed: report the first bytes.
      tooLong();
    }
    if (c != '\\') {
      if (c == '\n') line++;
      put(c);
      p++;
      continue;
    }
    p++;
    if (*p == 0 && !more(p)) tooLong();
    U8 e = U8(*p);
    switch (e) {
      case 'n': put('\n'); p++; break;
      case 'r': put('\r'); p++; break;
      case 't': put('\t'); p++; break;
      case '\\': put('\\'); p++; break;
      case 'x':
        if (isHex(U8(p[1])) && isHex(U8(p[2]))) {
          put(char(hexValue(U8(p[1])) * 16 + hexValue(U8(p[2]))));
          p += 3;
        } else {
          put('x');
          p++;
        }
        break;
      case 'u':
        if (isHex(U8(p[1])) && isHex(U8(p[2])) && isHex(U8(p[3])) && isHex(U8(p[4]))) {
          uint32_t cp = 0;
          for (int i = 1; i <= 4; i++) cp = cp * 16 + uint32_t(hexValue(U8(p[i])));
          std::string bytes;
          utf8Append(bytes, cp);
          putText(bytes);
          p += 5;
        } else {
          put('u');
          p++;
        }
        break;
      default:
        // Three digits are read as a decimal value: \065 gives the byte 65.
        if (isDigit(e) && isDigit(U8(p[1])) && isDigit(U8(p[2]))) {
          put(char((e - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0')));
          p += 3;
        } else {
          // The '#' is kept in the text but its offset is noted, so "\#{x}" stays literal.
          if (e == '#') escapedHashes.push_back(uint16_t(tokenLength));
          put(char(e));
          p++;
        }
    }
    if (size_t(tokenLength) > STRING_TOKEN_MAX) tooLong();
  }
  cursor = p;
  // A string followed by ".name" is a member reference on the literal.
  if (*cursor == '.' && isWordStart(U8(cursor[1])) && !lang(LANG_PHP) && !lang(LANG_PERL)) {
    // The string keeps its quotes inside the brackets: "ab".size gives ["ab"]size.
    std::string lit = "\"" + std::string(tokenText, size_t(tokenLength)) + "\"";
    cursor++;
    inQuoted_ = false;
    return memberReference(lit);
  }
  return finish(TK_STRING);
}

// tokenText holds only the opener; the content goes to longText, which can exceed the token
// capacity. A missing closer raises an error.
int TokenReader::scanLongString(const char* opener, size_t openerLen, std::string_view closer) {
  tokenLength = 0;
  putText(std::string_view(opener, openerLen));
  const char* p = cursor + openerLen;
  longText.clear();
  for (;;) {
    char c = *p;
    if (c == 0) {
      if (more(p)) continue;
      raiseError(E_MISSING_TEXT_END);
    }
    if (c == closer[0] && startsWith(p, closer)) {
      cursor = p + closer.size();
      break;
    }
    // A closer byte too near the window's end may be a closer cut by the window: the window is
    // moved to start at p and the compare repeats.
    if (c == closer[0] && size_t(windowEnd - p) < closer.size() && !fileDone) {
      cursor = p;
      refillAt(windowOffset + uint64_t(p - window));
      p = cursor;
      continue;
    }
    if (c == '\n') line++;
    longText += c;
    p++;
  }
  return finish(TK_LONGSTRING);
}

// True when another '/' follows before any blank or non-ASCII byte, with "\/" skipped. "a / b" is
// division; "/ab+/" is a pattern.
bool TokenReader::regexAhead() const {
  const char* p = cursor + 1;
  for (;;) {
    U8 c = U8(*p);
    if (c <= 32 || c >= 0x80) return false;
    if (c == '\\' && p[1] == '/') {
      p += 2;
      continue;
    }
    if (c == '/') return true;
    p++;
  }
}

// The slash form ends at '/' and may be followed by flags; the hash form `#"..."` ends at '"' and
// has none.
int TokenReader::scanRegex(bool hashForm) {
  const char* p = cursor + (hashForm ? 2 : 1);
  char closer = hashForm ? '"' : '/';
  longText.clear();
  regexFlags = 0;
  for (;;) {
    char c = *p;
    if (c == 0) {
      if (more(p)) continue;
      raiseError(E_MISSING_REGEX_END);
    }
    if (c == closer) {
      p++;
      break;
    }
    // Only an escaped closer loses its backslash; every other escape is kept for the regex
    // compiler.
    if (c == '\\' && p[1] == closer) {
      longText += closer;
      p += 2;
      continue;
    }
    if (c == '\n') line++;
    longText += c;
    p++;
  }
  if (!hashForm) {
    for (;; p++) {
      // Flag bits: i=1, m=2, s=4, x=8, so "/a/im" gives 3.
      if (*p == 'i') regexFlags |= 1;
      else if (*p == 'm') regexFlags |= 2;
      else if (*p == 's') regexFlags |= 4;
      else if (*p == 'x') regexFlags |= 8;
      else break;
    }
  }
  cursor = p;
  tokenLength = 0;
  // The token text is a copy cut to the capacity; the full pattern stays in longText, which
  // literalToCell uses.
  size_t n = longText.size() < TOKEN_CAPACITY - 1 ? longText.size() : TOKEN_CAPACITY - 1;
  memcpy(tokenText, longText.data(), n);
  tokenLength = int(n);
  return finish(TK_REGEX);
}

// ---------------------------------------------------------------- words

int TokenReader::scanSymbolRun() {
  // Lisp names run to a blank or delimiter; brackets inside a name are taken whole up to ']'.
  const char* p = cursor;
  while (!endsSymbolRun(U8(*p))) {
    if (*p == '[') {
      while (*p && *p != ']') put(*p++);
      if (*p == ']') put(*p++);
      continue;
    }
    put(*p++);
  }
  cursor = p;
  return finish(TK_IDENT);
}

// Returns -2 when only a line end follows the mark, so scanToken skips both. Otherwise the reader
// is put back after the mark and the mark comes back as TK_CONTINUATION.
int TokenReader::continuation() {
  // The mark vanishes together with a following line end.
  uint64_t after = position();
  // The mark is the byte just consumed: '\' from scanOperator or '_' from scanIdentifier.
  char mark = cursor[-1];
  int savedLine = line;
  bool indent = isIndentLanguage();
  BlockState blocks;
  if (indent) blocks = gBlocks;
  bool savedEnabled = gDirectivesEnabled;
  // Directives are turned off while peeking so a directive word after the mark runs only when it
  // is really read, and are turned back on after a raised error too.
  gDirectivesEnabled = false;
  int next;
  try {
    next = nextToken();
  } catch (...) {
    gDirectivesEnabled = savedEnabled;
    throw;
  }
  gDirectivesEnabled = savedEnabled;
  // The gBlocks copy undoes the braces skipBlanks pushed for the joined line end.
  if (indent) gBlocks = blocks;  // a continued line opens no block
  if (next == TK_EOL) return -2;  // scan on
  setPosition(after);
  line = savedLine;
  tokenLength = 0;
  put(mark);
  return finish(TK_CONTINUATION);
}

// Order: per-language words, then word operators, then object-name rewrites, then the common
// words, Chinese words and truth words. A word matching none is TK_IDENT.
int TokenReader::keyword() {
  std::string_view text(tokenText, size_t(tokenLength));
  bool noCase = lang(LANG_PASCAL) || lang(LANG_BASIC);
  int code = 0;
  switch (gLang.input) {
    case LANG_JAVASCRIPT: case LANG_PHP: case LANG_C: code = findKeyword(kJavaScript, text, false); break;
    case LANG_COFFEESCRIPT: code = findKeyword(kCoffee, text, false); break;
    case LANG_PYTHON: code = findKeyword(kPython, text, false); break;
    case LANG_RUBY: code = findKeyword(kRuby, text, false); break;
    case LANG_LUA: code = findKeyword(kLua, text, false); break;
    case LANG_PERL: code = findKeyword(kPerl, text, false); break;
    case LANG_PASCAL: code = findKeyword(kPascal, text, true); break;
    case LANG_BASIC: code = findKeyword(kBasic, text, true); break;
    default: break;
  }
  if (code) return code;
  const WordOperator* op = lang(LANG_PERL)     ? findWordOperator(kPerlWords, text, false)
                           : lang(LANG_PASCAL) ? findWordOperator(kPascalWords, text, true)
                           : lang(LANG_BASIC)  ? findWordOperator(kBasicWords, text, true)
                                               : nullptr;
  // The token text becomes the operator text, so Perl "eq" reads as "==" with code TK_EQ.
  if (op) {
    tokenLength = 0;
    putText(op->text);
    return finish(op->code);
  }
  // Php's `$this` is the object itself.
  if (lang(LANG_PHP) && startsWith(tokenText, "$this") && (tokenLength == 5 || tokenText[5] == '.')) {
    memmove(tokenText, tokenText + 1, size_t(tokenLength));
    tokenLength--;
  }
  // "self.x" and "self:x" are rewritten in place to "this.x" and "this:x"; both words are four
  // bytes, so the length stays.
  if ((lang(LANG_PYTHON) || lang(LANG_LUA)) && tokenLength >= 5 &&
      (startsWith(tokenText, "self.") || startsWith(tokenText, "self:")))
    memcpy(tokenText, "this", 4);
  code = findKeyword(kCommon, text, noCase);
  if (code) return code;
  if (U8(tokenText[0]) >= 0x80) {
    code = findKeyword(kChinese, text, false);
    // In these syntaxes the Chinese case word is read as TK_WHEN, as their English case words are.
    if (code == TK_CASE && (lang(LANG_COFFEESCRIPT) || lang(LANG_PYTHON) || lang(LANG_RUBY))) code = TK_WHEN;
    if (code) return code;
  }
  // Truth words.
  if (noCase || lang(LANG_PYTHON)) {
    if ((noCase && equalNoCase(text, "true")) || (!noCase && text == "True")) memcpy(tokenText, "true", 4);
    else if (equalNoCase(text, "false")) memcpy(tokenText, "false", 5);
  }
  return TK_IDENT;
}

namespace {
const char* const kCTypes[] = {"int",    "long",   "short", "char",     "float", "double",
                               "void",   "signed", "unsigned", "const", "static", "bool"};

// Length of the C type name at p, or 0.
size_t cTypeAt(const char* p) {
  // '$' and '#' are excluded so "$int" is no type name.
  size_t n = 0;
  while (isIdentChar(U8(p[n])) && p[n] != '$' && p[n] != '#') n++;
  std::string_view w(p, n);
  for (const char* t : kCTypes)
    if (w == t) return n;
  return 0;
}
}  // namespace

// C declarations: the type names (with `*`) are dropped. Before `name(...) {`
// they stand for `function`, at the start of any other statement for `var`;
// inside brackets (parameters, loop headers) they vanish; a prototype
// `type name(...);` vanishes whole.
int TokenReader::cTypeName() {
  // Entered with the first type name already read; further type names and stars are dropped too,
  // so "unsigned long *p" leaves only p.
  const char* p = cursor;
  for (;;) {
    while (U8(*p) <= 32 && *p != 0) {
      if (*p == '\n') line++;
      p++;
    }
    if (*p == '*') {
      p++;
      continue;
    }
    size_t n = cTypeAt(p);
    if (n == 0) break;
    p += n;
  }
  cursor = p;
  // Inside brackets the types vanish and the next name is marked as a declarator, so its array
  // size is dropped.
  if (groupDepth > 0) {
    cDeclarator_ = true;
    return -2;
  }
  const char* q = p;
  while (isIdentChar(U8(*q))) q++;
  bool definition = false;
  if (q != p) {
    while (U8(*q) <= 32 && *q != 0) q++;
    // Only a name followed by a bracketed list can be a function: '{' after it gives `function`,
    // ';' drops the whole prototype, counting its line ends.
    if (*q == '(') {
      int depth = 0;
      for (; *q; q++) {
        if (*q == '(') depth++;
        if (*q == ')' && --depth == 0) break;
      }
      if (*q == ')') q++;
      while (U8(*q) <= 32 && *q != 0) q++;
      definition = *q == '{';
      if (*q == ';') {
        // A prototype declares nothing to run.
        for (const char* l = p; l < q; l++)
          if (*l == '\n') line++;
        cursor = q + 1;
        return -2;
      }
    }
  }
  tokenLength = 0;
  putText(definition ? "function" : "var");
  return finish(definition ? TK_FUNCTION : TK_VAR);
}

namespace {
// Php and Perl: a `.` before a quote or a `$` name can only be concatenation.
bool concatDot(const char* p) {
  // In other syntaxes a dot joins a member chain, so `a."b"` stays one token.
  if (!lang(LANG_PHP) && !lang(LANG_PERL)) return false;
  return p[1] == '"' || p[1] == '\'' || p[1] == '$';
}
}  // namespace

int TokenReader::scanIdentifier() {
  const char* p = cursor;
  // A leading '&' stays part of the name.
  if (*p == '&') put(*p++);
  for (;;) {
    U8 c = U8(*p);
    if (c == '.' && p[1] == '.') break;  // a range or Lua concatenation follows
    if (c == '.' && concatDot(p)) break;
    // "->" before a name becomes '.', so $o->x reads as $o.x; "->$" is left alone.
    if (c == '-' && p[1] == '>' && isWordStart(U8(p[2])) && p[2] != '$' && (lang(LANG_PHP) || lang(LANG_PERL))) {
      put('.');  // member access written with an arrow
      p += 2;
    } else if (isIdentChar(c) || c == '.' || (c == ':' && lang(LANG_LUA))) {
      put(char(c));
      p++;
    } else if (c == '[') {
      int depth = 0;
      do {
        if (*p == '[') depth++;
        if (*p == ']') depth--;
        put(*p++);
      } while (*p && depth > 0);
    } else if (c == '?' || (c == '!' && p[1] != '=')) {
      put(char(c));
      p++;
      break;
    } else {
      break;
    }
  }
  cursor = p;
  finish(0);
  if (lang(LANG_C)) {
    // A type name followed by '(' stays a name: int(x) calls the conversion.
    if (cTypeAt(tokenText) == size_t(tokenLength)) {
      const char* q = p;
      while (*q == ' ' || *q == '\t') q++;
      if (*q != '(') return cTypeName();  // int(x) calls the conversion
    }
    // The array size of a declared name: `int a[6]` declares a.
    if ((cDeclarator_ || lastCode == TK_VAR) && tokenText[tokenLength - 1] == ']') {
      char* open = static_cast<char*>(memchr(tokenText, '[', size_t(tokenLength)));
      if (open && open != tokenText) {
        tokenLength = int(open - tokenText);
        finish(0);
      }
    }
    cDeclarator_ = false;
  }
  // In Basic a lone '_' is a line continuation.
  if (lang(LANG_BASIC) && tokenLength == 1 && tokenText[0] == '_') {
    int r = continuation();
    if (r != -2) return r;
    return -2;
  }
  return keyword();
}

// Tries three-byte operators, then Ruby block parameters, two-byte operators, Php and Perl dots,
// and finally the single byte, whose code is the byte itself unless mapped below.
int TokenReader::scanOperator() {
  const char* p = cursor;
  int l = gLang.input;
  for (const Operator& o : kOperators3) {
    if (p[0] == o.text[0] && p[1] == o.text[1] && p[2] == o.text[2]) {
      putText(std::string_view(p, 3));
      cursor = p + 3;
      // In Lua "..." is varargs rather than a range.
      return finish(o.code == TK_RANGE3 && l == LANG_LUA ? TK_VARARGS : o.code);
    }
  }
  // "{" followed by spaces and '|' gives TK_BLOCKPARAMS with text "{|", the same as "{|" written
  // together.
  if (p[0] == '{' && l == LANG_RUBY && (p[1] == ' ' || p[1] == '\t')) {
    // Ruby `{ |x| ... }`: block parameters after spaces.
    const char* q = p + 1;
    while (*q == ' ' || *q == '\t') ++q;
    if (*q == '|') {
      putText("{|");
      cursor = q + 1;
      return finish(TK_BLOCKPARAMS);
    }
  }
  for (const Operator& o : kOperators2) {
    if (p[0] == o.text[0] && p[1] == o.text[1] && (o.onlyIn < 0 || o.onlyIn == l)) {
      putText(std::string_view(p, 2));
      cursor = p + 2;
      return finish(o.code);
    }
  }
  if (p[0] == '.' && (l == LANG_PHP || l == LANG_PERL)) {
    bool assign = p[1] == '=';
    putText(assign ? ".=" : ".");
    cursor = p + (assign ? 2 : 1);
    return finish(assign ? TK_CONCATEQ : TK_CONCAT);
  }
  char c = *p;
  put(c);
  cursor = p + 1;
  finish(0);
  switch (c) {
    case '\\': {
      int r = continuation();
      // The token is the backslash itself; -2 means it and the line end vanished.
      if (r == TK_CONTINUATION) {
        tokenLength = 1;
        tokenText[0] = '\\';
        finish(0);
        return '\\';
      }
      return r;
    }
    case '!': return TK_NOT;
    // In Pascal ":=" assigns, so a lone '=' compares.
    case '=': return l == LANG_PASCAL ? TK_EQ : TK_ASSIGN;
    case '^': return l == LANG_LUA ? int(TK_POW) : int('^');
    default: return U8(c);
  }
}

// ---------------------------------------------------------------- nextToken

int TokenReader::nextToken() {
  // Remembers where scanning began so spacing can be judged after blanks and comments are skipped.
  const char* start = cursor;
  uint64_t startOffset = windowOffset;
  int code = scanToken();
  // The declarator mark lasts only within one nextToken call, across the -2 restarts of scanToken.
  cDeclarator_ = false;
  lastCode = code;
  // A token is spaced before when anything was skipped, or when the window moved during the scan.
  spaceBefore = tokenStart != start || windowOffset != startOffset;
  spaceAfter = cursor == nullptr || U8(*cursor) <= 32;
  return code;
}

int TokenReader::scanToken() {
  for (;;) {
    tokenLength = 0;
    tokenText[0] = 0;
    // Once the cursor is more than windowSize - WINDOW_SLACK bytes into a file window, the window
    // is moved to start at the cursor.
    if (fileFd >= 0 && size_t(cursor - window) > windowSize - WINDOW_SLACK) refillAt(position());
    // Returns 0 at the end and TK_EOL at a line end; both end the call as tokens.
    int b = skipBlanks();
    tokenStart = cursor;
    if (b != 1) return finish(b);
    const char* c = cursor;
    if (c[0] == '_' && c[1] == '_') {
      const char* p = c;
      while (U8(*p) > 32) p++;
      std::string_view word(c, size_t(p - c));
      if (gDirectivesEnabled) {
        if (handleDirective(word)) {
          cursor = p;
          continue;
        }
      } else if (isDirectiveWord(word)) {
        if (word.size() >= TOKEN_CAPACITY) tokenTooLong();
        putText(word);
        cursor = p;
        return finish(TK_IDENT);
      }
      // Any other word is an ordinary name.
    }
    if (skipComment()) continue;
    // Blanks again, since a comment may leave the cursor on more of them.
    b = skipBlanks();
    tokenStart = cursor;
    if (b != 1) return finish(b);
    if (!firstLine) firstLine = line;
    // The first token decides the syntax in orvalis mode: a quote, '(' or a backquote or '#'
    // before '(' means Lisp, anything else JavaScript.
    if (gLang.orvalisMode && gAutoDetectPending) {
      c = cursor;
      bool lisp = c[0] == '\'' || c[0] == '(' || ((c[0] == '`' || c[0] == '#') && c[1] == '(');
      setLanguageIndex(lisp ? LANG_LISP : LANG_JAVASCRIPT);
      gAutoDetectPending = false;
    }
    c = cursor;
    bool lisp = isLisp();
    U8 c0 = U8(c[0]);
    // Numbers.
    if (isDigit(c0) || (c0 == '.' && isDigit(U8(c[1]))) ||
        (lisp && (c0 == '+' || c0 == '-') && (isDigit(U8(c[1])) || (c[1] == '.' && isDigit(U8(c[2]))))))
      return scanNumber();
    // '#"' opens a pattern except in Lua, where '#' is the length operator.
    if (c0 == '#' && c[1] == '"' && !lang(LANG_LUA)) return scanRegex(true);
    if (c0 == '/' && regexAhead()) return scanRegex(false);
    if (c0 == '\'') {
      // In Lisp a quote is a token of its own, not a string.
      if (lisp) {
        put('\'');
        cursor++;
        return finish(TK_QUOTE);
      }
      if (startsWith(c, "'''")) return scanLongString(c, 3, "'''");
      return scanQuoted('\'');
    }
    if (c0 == '"') {
      if (startsWith(c, "\"\"\"")) return scanLongString(c, 3, "\"\"\"");
      return scanQuoted('"');
    }
    if (c0 == '[' && startsWith(c, "[text]")) return scanLongString(c, 6, "[/text]");
    if (c0 == '[' && c[1] == '[' && lang(LANG_LUA)) return scanLongString(c, 2, "]]");
    if (c0 == '<' && startsWith(c, "<<EOF") && (lang(LANG_RUBY) || lang(LANG_PHP) || lang(LANG_PERL)))
      return scanLongString(c, 5, "EOF");
    if (c0 == '`') {
      put('`');
      cursor++;
      return finish('`');
    }
    // ",x" in Lisp and "?x" elsewhere unquote, ",@" and "?@" splice. A ',' or '?' before a blank
    // or ')' falls through: a lone ',' in Lisp becomes a name, a '?' an operator.
    if ((c0 == ',' && lisp) || c0 == '?') {
      if (c[1] == '@') {
        put(c[0]);
        put('@');
        cursor += 2;
        return finish(TK_SPLICE);
      }
      if (!(c[1] == 0 || U8(c[1]) <= 32 || c[1] == ')')) {
        put(c[0]);
        cursor++;
        return finish(TK_UNQUOTE);
      }
    }
    if (c0 == '#' && c[1] == '(') {
      put('#');
      put('(');
      cursor += 2;
      return finish(TK_SHORTHAND);
    }
    // In Lisp only brackets and ',' are tokens on their own; everything else is a symbol run.
    if (lisp) {
      switch (c0) {
        case '(': case ')': case '[': case ']': case '{': case '}':
          put(char(c0));
          cursor++;
          return finish(c0);
        case ',':
          put(',');
          cursor++;
          return finish(TK_IDENT);
        default:
          break;
      }
      return scanSymbolRun();
    }
    if (c0 == '#' && lang(LANG_LUA)) {  // the length operator
      put('#');
      cursor++;
      return finish('#');
    }
    if (isIdentStart(c0) || (c0 == '&' && isWordStart(U8(c[1])))) {
      int r = scanIdentifier();
      // -2 from a C type name or a Basic continuation: nothing to return, so scanning starts over.
      if (r == -2) continue;
      return r;
    }
    int r = scanOperator();
    if (r == -2) continue;
    return r;
  }
}

// ---------------------------------------------------------------- lookahead

struct TokenReader::Saved {
  // Snapshot of all scanning state lookahead can change, so the reader can be put back exactly.
  uint64_t pos;
  int tokenReady, token, tokenLength, line;
  char text[TOKEN_CAPACITY];
  std::string longText;
  int regexFlags;
  std::vector<uint16_t> hashes;
  BlockState blocks;
  bool indent, spaceBefore, spaceAfter;
  int lastCode;
};

// longText and the escaped positions are swapped into the snapshot rather than copied, leaving the
// reader's own empty until restore swaps them back. The copy of tokenText includes its terminator.
void TokenReader::save(Saved& s) {
  s.pos = position();
  s.tokenReady = tokenReady;
  s.token = token;
  s.tokenLength = tokenLength;
  s.line = line;
  memcpy(s.text, tokenText, size_t(tokenLength) + 1);
  s.longText.swap(longText);
  s.regexFlags = regexFlags;
  s.hashes.swap(escapedHashes);
  s.spaceBefore = spaceBefore;
  s.spaceAfter = spaceAfter;
  s.lastCode = lastCode;
  // gBlocks is global, so it is copied only for indentation syntaxes, where skipBlanks changes it.
  s.indent = isIndentLanguage();
  if (s.indent) s.blocks = gBlocks;
  // Directives stay off until restore, so peeked directive words never run.
  gDirectivesEnabled = false;
}

void TokenReader::restore(Saved& s) {
  // Directives are turned on whatever they were before save.
  gDirectivesEnabled = true;
  setPosition(s.pos);
  tokenReady = s.tokenReady;
  token = s.token;
  tokenLength = s.tokenLength;
  line = s.line;
  memcpy(tokenText, s.text, size_t(tokenLength) + 1);
  longText.swap(s.longText);
  regexFlags = s.regexFlags;
  escapedHashes.swap(s.hashes);
  spaceBefore = s.spaceBefore;
  spaceAfter = s.spaceAfter;
  lastCode = s.lastCode;
  if (s.indent) gBlocks = s.blocks;
}

int TokenReader::peekToken(std::string* out) {
  // At the end there is nothing to peek; the reader is not touched.
  if (currentToken() == TK_EOF) return TK_EOF;
  Saved s;
  save(s);
  int code;
  try {
    code = nextToken();
    if (out) out->assign(tokenText, size_t(tokenLength));
    peekSpaceBefore = spaceBefore;
    peekSpaceAfter = spaceAfter;
  } catch (...) {
    restore(s);
    throw;
  }
  // The token and its spacing are handed back through out and the peek flags; the reader is put
  // back as if nothing was read.
  restore(s);
  return code;
}

// Scans ahead from the current token without consuming it. Without after: true when wanted comes
// before stop. With after: true when the token right after stop is wanted; for a ')' stop that is
// the ')' closing the first '('.
bool TokenReader::scanAheadFor(int wanted, int stop, bool after) {
  int code = currentToken();
  if (code == TK_EOF) return false;
  // A ")" stop in after mode: the answer for each "(" is remembered.
  bool remember = stop == ')' && after && code == '(';
  if (remember) {
    // Answers are kept for one wanted code only; asking for another code starts a new memo.
    if (closeScanWanted_ != wanted) {
      closeScan_.clear();
      closeScanWanted_ = wanted;
    }
    auto hit = closeScan_.find(position());
    if (hit != closeScan_.end()) return hit->second;
  }
  Saved s;
  save(s);
  int savedGroupDepth = groupDepth;
  bool found = false;
  int depth = 0;
  // Positions after the "(" still open, and the one just closed (whose
  // answer is the next token).
  std::vector<uint64_t> open;
  bool closedPending = false;
  uint64_t closed = 0;
  try {
    for (;;) {
      // The token after a closed inner ')' is now current, so that group's answer can be stored.
      if (remember && closedPending) {
        closeScan_[closed] = code == wanted;
        closedPending = false;
      }
      if (code == TK_EOF) break;
      if (stop == ')' && code == '(') {
        depth++;
        // Inside the brackets line ends are blanks, as for the parser.
        groupDepth++;
        if (remember) open.push_back(position());
      } else if (code == stop && depth <= 1) {
        // A ')' stop counts only when it closes the first '('.
        if (stop != ')' || depth == 1) {
          if (stop == ')') groupDepth--;
          if (after) found = nextToken() == wanted;
          if (remember && !open.empty()) closeScan_[open.back()] = found;
          break;
        }
      } else if (stop == ')' && code == ')') {
        depth--;
        groupDepth--;
        if (remember && !open.empty()) {
          closed = open.back();
          open.pop_back();
          closedPending = true;
        }
      }
      if (!after && code == wanted) {
        found = true;
        break;
      }
      code = nextToken();
    }
  } catch (...) {
    groupDepth = savedGroupDepth;
    restore(s);
    throw;
  }
  // Bracket depth and reader are put back on every exit, a raised error included.
  groupDepth = savedGroupDepth;
  restore(s);
  return found;
}

// ---------------------------------------------------------------- literals to cells

namespace {

// Example: "017" is octal 15; "-9223372036854775808" fits because a negative limit is one greater;
// "9223372036854775808" overflows and becomes a big integer, with any leading '+' dropped.
Cell* integerFromText(std::string_view text) {
  // Signed, automatic base (a leading 0 means octal); overflow gives a big integer.
  size_t i = 0;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  unsigned base = 10;
  if (i + 1 < text.size() && text[i] == '0') base = 8;
  uint64_t v = 0;
  bool overflow = false;
  uint64_t limit = neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  for (; i < text.size(); i++) {
    unsigned d = unsigned(text[i] - '0');
    // Checks before multiplying that v * base + d stays within the limit, so v never wraps.
    if (v > (limit - d) / base) {
      overflow = true;
      break;
    }
    v = v * base + d;
  }
  if (overflow) return newBigint(text[0] == '+' ? text.substr(1) : text);
  // Integer literals are 64-bit; the 32-bit kind is for counts built-ins return.
  return newInteger64(neg ? int64_t(0 - v) : int64_t(v));
}

}  // namespace

// Builds (string part ...) where each "#{expr}" becomes (evalString "expr"): "a#{x}b" gives
// (string "a" (evalString "x") "b"). Without an unescaped "#{" with a later '}' the content is one
// plain string.
Cell* interpolateString(std::string_view content, const std::vector<uint16_t>* escaped) {
  auto isEscaped = [&](size_t pos) {
    if (!escaped) return false;
    for (uint16_t e : *escaped)
      if (e == pos) return true;
    return false;
  };
  size_t open = std::string_view::npos;
  for (size_t i = 0; i + 1 < content.size(); i++) {
    if (content[i] == '#' && content[i + 1] == '{' && !isEscaped(i) &&
        content.find('}', i + 2) != std::string_view::npos) {
      open = i;
      break;
    }
  }
  if (open == std::string_view::npos) return newStringN(content.data(), content.size());
  // OwnedCell holds the list until it is returned by release.
  OwnedCell call(newList());
  appendCell(call.get(), formSymbol("string"));
  size_t from = 0;
  size_t i = open;
  while (i < content.size()) {
    if (content[i] == '#' && i + 1 < content.size() && content[i + 1] == '{' && !isEscaped(i)) {
      size_t close = content.find('}', i + 2);
      // An opener without a later '}' ends the search; the rest, from the last part, is added as
      // text below.
      if (close == std::string_view::npos) break;
      if (i > from) appendCell(call.get(), newStringN(content.data() + from, i - from));
      std::string_view expr = content.substr(i + 2, close - i - 2);
      // An empty "#{}" adds nothing.
      if (!expr.empty()) {
        Cell* inner = newList();
        appendCell(call.get(), inner);
        appendCell(inner, formSymbol("evalString"));
        appendCell(inner, newStringN(expr.data(), expr.size()));
      }
      from = i = close + 1;
      continue;
    }
    i++;
  }
  if (from < content.size()) appendCell(call.get(), newStringN(content.data() + from, content.size() - from));
  return call.release();
}

// Reads lastCode, so it must be called while the literal is the last token nextToken returned;
// peekToken and scanAheadFor restore lastCode afterwards.
Cell* TokenReader::literalToCell() {
  std::string_view text(tokenText, size_t(tokenLength));
  switch (lastCode) {
    case TK_BINARY: {
      uint64_t v = 0;
      // The binary digits were stored without their prefix: "101" gives 5.
      for (char c : text) v = (v << 1) | uint64_t(c - '0');
      return newInteger64(int64_t(v));
    }
    case TK_HEX: {
      uint64_t v = 0;
      // Starts at 2 to pass the "0x" prefix: "0x1F" gives 31.
      for (size_t i = 2; i < text.size(); i++) v = (v << 4) | uint64_t(hexValue(U8(text[i])));
      return newInteger64(int64_t(v));
    }
    case TK_INTEGER:
      // "12L" gives a big integer from "12"; a leading '+' is dropped.
      if (!text.empty() && text.back() == 'L') {
        std::string_view digits = text.substr(0, text.size() - 1);
        if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
        return newBigint(digits);
      }
      return integerFromText(text);
    case TK_FLOAT:
      // Floats stay floats at any magnitude.
      return newFloat(strtod(tokenText, nullptr));
    case TK_STRING:
      // Escaped '#' offsets are passed only when the string had any.
      return interpolateString(text, escapedHashes.empty() ? nullptr : &escapedHashes);
    case TK_LONGSTRING:
      return newStringN(longText.data(), longText.size());
    case TK_REGEX: {
      OwnedCell call(newList());
      appendCell(call.get(), formSymbol("regexComp"));
      appendCell(call.get(), newStringN(longText.data(), longText.size()));
      // The flags argument is added only when a flag was given.
      if (regexFlags) appendCell(call.get(), newInteger(regexFlags));
      return call.release();
    }
    default:
      // Tokens that are not literals give no cell.
      return nullptr;
  }
}

}  // namespace orv
