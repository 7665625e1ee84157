// Printing values: the print syntax of every value in Lisp form, line
// breaking and indentation of long lists, and the printer state shared with
// the source emitter. The output syntax and the Chinese keyword switch are
// read from the language state (gLang.output, gLang.chineseKeywords).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/cell.h"
#include "print/output.h"

namespace orv {

// breakState bits.
enum : int {
  BREAK_JUST_MADE = 1,    // a line break was just made (no second one)
  BREAK_SUPPRESSED = 2,   // converting to text: nothing wraps
};

struct PrinterState {
  int32_t lineWidth = 80;             // column after which a list element starts a new line
  std::string indentUnit = "    ";    // printed once per nesting level at a line start
  std::string floatFormat = "%1.16g"; // floats with a fractional part
  int8_t escapeHighBytes = -1;       // quoted strings escape bytes above 126 (-1: ask the locale)
  int printDepth = 0;                 // list nesting
  int64_t column = 0;                 // printed since the last line break
  int lineStartDepth = 0;             // nesting at the last line break
  int breakState = 0;
  int lastChar = 0;                   // last byte printed (brace, indentation and Pascal output)
};
extern PrinterState gPrinter;

constexpr int DEFAULT_PRINT_NESTING_LIMIT = 10000;
extern int gPrintNestingLimit;   // deeper values raise E_NESTING_TOO_DEEP (tests may lower it)


// Appends the printed form of c; strings quoted and escaped when quoteStrings.
// Lines are not broken (conversion to text).
void printCell(std::string& out, const Cell* c, bool quoteStrings = true);
std::string cellToString(const Cell* c, bool quoteStrings = true);

// Prints one value to a device: quoted gives the readable form, otherwise
// string contents are written as they are.
void printCell(const Cell* c, bool quoted, Device d);
// A lambda or macro in definition form; a definer name gives
// "(defun name" / "(defmacro name".
void printFunction(const Cell* fn, Device d, std::string_view definerName = {});
// One piece of text: records lastChar when the output syntax asks for it,
// advances the column, sends it to the device.
void printText(Device d, std::string_view text);
void printFormat(Device d, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The device's line end, as a piece.
void printLineEnd(Device d);
// Breaks the line in Lisp output unless breaks are suppressed or one was just
// made; true when a break was made.
bool lineBreak(Device d);
void indent(Device d);
void newlineAndIndent(Device d);

// Quoted form of a string (escapes, or a long-string form).
void printQuotedString(Device d, const char* bytes, size_t n);
// Text of a float as printed.
std::string floatToText(double v);
// "make-list" -> "makeList"; "--" stays.
std::string camelCase(std::string_view name);
// True when a format is one floating conversion with optional flags, width
// and precision, between literal text.
bool isValidFloatFormat(std::string_view format);
// escapeHighBytes follows the locale: on exactly for "C".
void setEscapeHighBytesForLocale(const char* localeName);

// Error recovery: nesting, break state and the current device back to 0.
void resetPrinter();

// While alive, printing converts values to text: no line breaks, and the
// line state is restored afterwards.
class TextConversion {
 public:
  TextConversion();
  ~TextConversion();
  TextConversion(const TextConversion&) = delete;
  TextConversion& operator=(const TextConversion&) = delete;

 private:
  int printDepth_, lineStartDepth_, breakState_, lastChar_;
  int64_t column_;
};

}  // namespace orv
