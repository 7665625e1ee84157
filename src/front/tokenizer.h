// One tokenizer for every source syntax: scans a text in memory or a file
// through a sliding window and returns token codes with their text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "core/cell.h"

namespace orv {

enum TokenCode : int {
  TK_EOF = 0,
  TK_CONTINUATION = -1,
  TK_BINARY = 257,
  TK_HEX = 258,
  TK_INTEGER = 260,
  TK_FLOAT = 261,
  TK_STRING = 262,
  TK_LONGSTRING = 263,
  TK_REGEX = 264,
  TK_BLOCKPARAMS = 265,
  TK_IDENT = 266,
  TK_QUOTE = 268,
  TK_UNQUOTE = 270,
  TK_SPLICE = 271,
  TK_SHORTHAND = 272,
  TK_INC = 273,
  TK_DEC = 274,
  TK_POW = 275,
  TK_RANGE = 277,
  TK_CONCAT = 276,   // Php and Perl `.`
  TK_RANGE3 = 278,
  TK_SHL = 279,
  TK_SHR = 280,
  TK_USHR = 281,
  TK_EQ = 282,
  TK_SEQ = 283,
  TK_NE = 284,
  TK_SNE = 285,
  TK_LE = 286,
  TK_GE = 287,
  TK_CMP = 288,
  TK_FATARROW = 289,
  TK_AND = 290,
  TK_OR = 291,
  TK_NOT = 292,
  TK_ASSIGN = 293,
  TK_MULEQ = 294,
  TK_DIVEQ = 295,
  TK_MODEQ = 296,
  TK_POWEQ = 297,
  TK_ADDEQ = 298,
  TK_SUBEQ = 299,
  TK_SHLEQ = 300,
  TK_SHREQ = 301,
  TK_ANDEQ = 302,
  TK_OREQ = 303,
  TK_XOREQ = 304,
  TK_OROREQ = 305,
  TK_TYPEOF = 306,
  TK_INSTANCEOF = 307,
  TK_EOL = 308,
  TK_BEGIN = 309,
  TK_END = 310,
  TK_CLASS = 311,
  TK_FUNCTION = 312,
  TK_METHOD = 313,
  TK_ARROW = 314,
  TK_MACRO = 315,
  TK_LET = 316,
  TK_GLOBAL = 317,
  TK_VAR = 318,
  TK_IF = 319,
  TK_THEN = 320,
  TK_ELSEIF = 321,
  TK_ELSE = 322,
  TK_SWITCH = 324,
  TK_CASE = 325,
  TK_DEFAULT = 326,
  TK_SELECT = 327,
  TK_WHEN = 328,
  TK_OF = 329,
  TK_DO = 330,
  TK_WHILE = 331,
  TK_LOOP = 333,
  TK_FOR = 334,
  TK_TO = 335,
  TK_STEP = 336,
  TK_NEXT = 337,
  TK_IN = 338,
  TK_FOREACH = 339,
  TK_BREAK = 340,
  TK_CONTINUE = 341,
  TK_RETURN = 342,
  TK_NEW = 343,
  TK_VARARGS = 344,
  TK_CONCATEQ = 345,  // Php and Perl `.=`
  TK_DEFINE = 346,
};

constexpr size_t STRING_TOKEN_MAX = 2048;                 // content bytes of a quoted string
constexpr size_t TOKEN_CAPACITY = STRING_TOKEN_MAX + 8;   // plus one escape and the terminator
constexpr size_t WINDOW_SLACK = 8192;
constexpr size_t DEFAULT_WINDOW = 16384;
constexpr int BLOCK_STACK_SIZE = 256;

// Indentation tracking and synthetic block tokens (CoffeeScript, Python).
struct BlockState {
  int indent[BLOCK_STACK_SIZE];
  int indentTop;        // index of the top entry (bottom entry 0 at index 0)
  int pending[BLOCK_STACK_SIZE];
  int pendingTop;       // number of pending tokens
};
// Parts of the parse state (front/parse_state.h).
extern BlockState& gBlocks;
extern bool& gDirectivesEnabled;
extern bool& gAutoDetectPending;

// Empties the pending tokens and leaves indentation 0 alone on its stack.
void resetIndentation();
// Top pending synthetic token ('{' or '}'), or 0 when none.
inline int pendingBlockToken() { return gBlocks.pendingTop > 0 ? gBlocks.pending[gBlocks.pendingTop - 1] : 0; }
inline void popPendingBlockToken() {
  if (gBlocks.pendingTop > 0) gBlocks.pendingTop--;
}

class TokenReader {
 public:
  TokenReader() = default;
  ~TokenReader() { close(); }
  TokenReader(const TokenReader&) = delete;
  TokenReader& operator=(const TokenReader&) = delete;

  // A text in memory, copied.
  void openText(std::string_view text);
  // A zero-terminated text in memory that outlives the reader (not copied).
  void openMemory(const char* text, size_t length);
  // A file read through a window of `window` bytes from `offset`; false when
  // the first read yields nothing.
  bool openFile(const std::string& path, uint64_t offset = 0, size_t window = DEFAULT_WINDOW);
  void close();

  int nextToken();
  int currentToken() {
    if (!tokenReady) {
      token = nextToken();
      tokenReady = 1;
    }
    return token;
  }
  void consumeToken() { tokenReady = 0; }
  // Code of the token after the current one; its text goes to *text.
  int peekToken(std::string* text = nullptr);
  // Scans ahead from the current token. Before mode: true when `wanted` comes
  // before `stop`. After mode: true when the token after `stop` is `wanted`.
  // A `)` stop is matched at the current parenthesis depth.
  bool scanAheadFor(int wanted, int stop, bool after);
  // The cell for the last scanned literal token (the current one after
  // currentToken), or null for other tokens.
  Cell* literalToCell();

  std::string_view text() const { return {tokenText, size_t(tokenLength)}; }
  // Byte offset of the cursor from the start of the source.
  uint64_t position() const { return windowOffset + uint64_t(cursor - window); }
  void setPosition(uint64_t pos);
  // Drops the current token so that it is scanned again from its first byte
  // (the language may have changed since); false when it cannot be.
  bool rescanToken();
  // Up to n bytes of source at the cursor (error details).
  std::string sourceAhead(size_t n) const;
  std::string sourceAtToken(size_t n) const;

  // Fields the parsers read.
  int groupDepth = 0;        // open brackets: line ends inside them are blanks
  bool spaceBefore = false;  // blanks or comments came before the last scanned token
  bool spaceAfter = false;   // a blank (or the end) follows the last scanned token
  bool peekSpaceBefore = false, peekSpaceAfter = false;  // the same for the last peek
  const char* cursor = nullptr;
  const char* tokenStart = nullptr;
  int line = 1;
  int firstLine = 0;         // line of the first token scanned since it was cleared
  int tokenReady = 0;
  int token = 0;
  int tokenLength = 0;
  char tokenText[TOKEN_CAPACITY] = {};

 private:
  struct Saved;
  void save(Saved& s);
  void restore(Saved& s);

  void attach(const char* text, size_t length);
  bool more(const char*& p);          // file source: refill when p hit the window end
  void refillAt(uint64_t pos);
  int scanToken();
  int skipBlanks();                   // 308 for a line end, 0 at end of text, else 1
  bool skipComment();
  void skipLineComment(const char* p);
  void skipBlockComment(const char* p, std::string_view closer);
  int measureIndent();
  int scanNumber();
  int scanQuoted(char quote);
  int scanLongString(const char* opener, size_t openerLen, std::string_view closer);
  int scanRegex(bool hashForm);
  bool regexAhead() const;
  int scanIdentifier();
  int cTypeName();
  int scanSymbolRun();
  int scanOperator();
  int memberReference(std::string_view literal);
  int keyword();
  int continuation();
  void put(char c);
  void putText(std::string_view s);
  [[noreturn]] void tooLong();
  [[noreturn]] void tokenTooLong();
  bool inQuoted_ = false;  // put() is filling a quoted string
  bool cDeclarator_ = false;  // a C type name was dropped before this token
  int finish(int code);

  // After-mode answers for a ")" stop, by the position after each "(" met
  // while scanning: a scan from an outer "(" answers every inner one, so
  // nested parentheses are scanned once, not once per level.
  std::unordered_map<uint64_t, bool> closeScan_;
  int closeScanWanted_ = 0;

  const char* window = nullptr;
  const char* windowEnd = nullptr;    // first byte past the valid text (a zero byte)
  uint64_t windowOffset = 0;
  size_t windowSize = 0;
  std::string ownedText;
  int fileFd = -1;                    // the source file read in windows, or -1
  std::unique_ptr<char[]> buffer;
  bool fileDone = true;               // no more bytes after windowEnd

  // Side data of the current literal token.
  std::string longText;               // long-string content or regex pattern
  int regexFlags = 0;
  int lastCode = 0;                   // code of the last scanned token
  std::vector<uint16_t> escapedHashes;  // positions of `#` written as an escape
};

// Builds the interpolated form of string content; a plain string cell when
// it holds no "#{". Hash positions listed in `escaped` never open one.
Cell* interpolateString(std::string_view content, const std::vector<uint16_t>* escaped = nullptr);

}  // namespace orv
