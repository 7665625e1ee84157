// Print syntax of values, line breaking, output devices and the printing
// built-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/cell.h"
#include "core/error.h"
#include "core/runtime.h"
#include "core/eval.h"
#include "core/symbol.h"
#include "front/language.h"
#include "front/reader.h"
#include "lib/bigint.h"
#include "print/output.h"
#include "print/printer.h"
#include "print/textbuffer.h"
#include "test_support.h"

namespace orv {
namespace {

// Collects what is written to the console stream.
class CapturedConsole final : public ConsoleStream {
 public:
  std::string text;
  void write(const char* bytes, size_t n) override { text.append(bytes, n); }
  std::string_view lineEnd() const override { return "\r\n"; }
};

class PrinterTest : public ::testing::Test {
 protected:
  // Runtime set-up runs once for the whole suite, not per test.
  static void SetUpTestSuite() { initRuntime(); }
  // Saves the printer and language globals, then starts each test from default printer settings,
  // Lisp output, no Chinese keywords and the console as the current device; the captured console
  // takes all console output.
  void SetUp() override {
    saved_ = gPrinter;
    savedLang_ = gLang.output;
    savedZh_ = gLang.chineseKeywords;
    gPrinter = PrinterState{};
    gLang.output = LANG_LISP;
    gLang.chineseKeywords = false;
    gCurrentDevice = 0;
    setConsoleStream(&console_);
  }
  // Restores exactly what SetUp saved, and also the nesting limit, which HostileNestingRaises97
  // lowers, so one test's settings never reach the next.
  void TearDown() override {
    setConsoleStream(nullptr);
    gPrinter = saved_;
    gLang.output = savedLang_;
    gLang.chineseKeywords = savedZh_;
    gCurrentDevice = 0;
    gPrintNestingLimit = DEFAULT_PRINT_NESTING_LIMIT;
  }

  // Prints to a buffer with line breaking on, from a fresh line state.
  static std::string printed(const Cell* c, bool quoted = true) {
    // Line state persists between calls in gPrinter; without this reset a wrap point would depend
    // on what the previous case left in the column and depth counters.
    gPrinter.printDepth = 0;
    gPrinter.column = 0;
    gPrinter.lineStartDepth = 0;
    gPrinter.breakState = 0;
    gPrinter.lastChar = 0;
    TextBuffer buffer;
    printCell(c, quoted, bufferDevice(buffer));
    return std::string(buffer.view());
  }

  // The first expression of a Lisp text (owned by the returned holder).
  static Cell* read(std::string_view text, OwnedCell& holder) {
    // readLispAll yields a list of every expression in the text; the holder owns that whole list,
    // so the returned first element lives only as long as the holder.
    holder.c = readLispAll(text);
    return holder.c->contents.first;
  }

  // Evaluates a text; the printed result, or "ERR <n>".
  static std::string evalPrinted(std::string_view text) {
    size_t mark = gResultTop;
    try {
      return evalToString(text);
    } catch (const EvalJump& j) {
      // An error jumps past the normal result cleanup, so results pushed since the mark are
      // dropped here before the code is reported.
      cleanupResults(mark);
      return "ERR " + std::to_string(j.code);
    }
  }

  static int errorOf(const std::function<void()>& f) { return raisedCode(f); }

  CapturedConsole console_;

 private:
  PrinterState saved_;
  int savedLang_ = 0;
  bool savedZh_ = false;
};


TEST_F(PrinterTest, AtomsPrintInTheirSyntax) {
  struct Case {
    Cell* cell;
    const char* quoted;
    const char* display;
  };
  // Undefined prints as nil in Lisp, a negative NaN loses its sign, and integral floats keep a
  // ".0" so they stay distinguishable from integers.
  std::vector<Case> cases = {
      {newCell(T_NIL), "nil", "nil"},
      {newCell(T_TRUE), "true", "true"},
      {newUndefined(), "nil", "nil"},
      {newInteger(0), "0", "0"},
      {newInteger(-42), "-42", "-42"},
      {newInteger(2147483647), "2147483647", "2147483647"},
      {newInteger(-2147483648LL), "-2147483648", "-2147483648"},
      {newInteger64(9223372036854775807LL), "9223372036854775807", "9223372036854775807"},
      {newInteger64(-5), "-5", "-5"},
      {newFloat(3.0), "3.0", "3.0"},
      {newFloat(-3.0), "-3.0", "-3.0"},
      {newFloat(2.5), "2.5", "2.5"},
      {newFloat(0.1), "0.1", "0.1"},
      {newFloat(-0.25), "-0.25", "-0.25"},
      {newFloat(1e-5), "1e-05", "1e-05"},
      {newFloat(1e15 + 0.5), "1000000000000000.0", "1000000000000000.0"},
      {newFloat(std::numeric_limits<double>::infinity()), "inf", "inf"},
      {newFloat(-std::numeric_limits<double>::infinity()), "-inf", "-inf"},
      {newFloat(std::nan("")), "nan", "nan"},
      {newFloat(-std::nan("")), "nan", "nan"},
      {newString("abc"), "\"abc\"", "abc"},
      {newString(""), "\"\"", ""},
      {newDynamicSymbol("obj.member"), "obj.member", "obj.member"},
      {newBigint("-123456789012345678901234567890"), "-123456789012345678901234567890",
       "-123456789012345678901234567890"},
      {newBigint("1000000000000000000000"), "1000000000000000000000", "1000000000000000000000"},
  };
  for (Case& c : cases) {
    OwnedCell held(c.cell);
    EXPECT_EQ(printed(c.cell, true), c.quoted) << c.quoted;
    EXPECT_EQ(printed(c.cell, false), c.display) << c.display;
    // Atoms never wrap, so text conversion must agree with the buffered quoted form.
    EXPECT_EQ(cellToString(c.cell, true), c.quoted);
  }
}

TEST_F(PrinterTest, IntegralFloatsPrintAllDigits) {
  OwnedCell big(newFloat(1e300));
  std::string text = printed(big.get());
  // 1e300 is 1 followed by 300 zeros, which is 301 digits; the ".0" suffix makes 303.
  ASSERT_EQ(text.size(), 303u);  // 301 digits, ".0"
  EXPECT_EQ(text.substr(0, 4), "1000");
  EXPECT_EQ(text.substr(text.size() - 2), ".0");
  OwnedCell max(newFloat(std::numeric_limits<double>::max()));
  // The largest double has 309 integer digits, plus ".0" gives 311.
  EXPECT_EQ(printed(max.get()).size(), 311u);
}

TEST_F(PrinterTest, FloatFormatSetting) {
  gPrinter.floatFormat = "%1.3f";
  OwnedCell f(newFloat(2.71828));
  // A user format applies to non-integral values: "%1.3f" turns 2.71828 into "2.718".
  EXPECT_EQ(printed(f.get()), "2.718");
  OwnedCell whole(newFloat(7.0));
  // Integral values bypass the format, so 7.0 is not "7.000"; infinities also keep their fixed
  // spelling.
  EXPECT_EQ(printed(whole.get()), "7.0");
  OwnedCell inf(newFloat(INFINITY));
  EXPECT_EQ(printed(inf.get()), "inf");
}

TEST_F(PrinterTest, FloatFormatValidation) {
  struct Case {
    const char* format;
    bool valid;
  };
  // Valid formats hold exactly one floating conversion with optional flags, width and precision,
  // plus literal "%%" pairs; integer, string and %n conversions, length modifiers, "*", a second
  // conversion, a huge width and a lone or doubled "%" are all rejected.
  const Case cases[] = {
      {"%1.16g", true}, {"%f", true}, {"%.3e", true}, {"x=%-+08.2f%%", true}, {"%a", true},
      {"%s", false}, {"%d", false}, {"%n", false}, {"%f %f", false}, {"abc", false},
      {"%lf", false}, {"%*f", false}, {"%10000f", false}, {"%", false}, {"%%", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidFloatFormat(c.format), c.valid) << c.format;
}

TEST_F(PrinterTest, QuotedStringEscapes) {
  struct Case {
    std::string value;
    const char* quoted;
  };
  // Control bytes and bytes of 127 or more use three decimal digits: 0x1f prints as \031 and 0x7f
  // as \127. Only the two-byte sequence "#{" gets a backslash; "#" and "{" apart are left alone.
  const Case cases[] = {
      {"a\nb", "\"a\\nb\""},
      {"t\tr\r", "\"t\\tr\\r\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {std::string("a\0b", 3), "\"a\\000b\""},
      {"\x01\x1f", "\"\\001\\031\""},
      {"\x7f", "\"\\127\""},
      {"\xc8", "\"\\200\""},
      {"x=#{1+2}!", "\"x=\\#{1+2}!\""},
      {"# {}#", "\"# {}#\""},
  };
  for (const Case& c : cases) {
    OwnedCell s(newString(std::string_view(c.value)));
    EXPECT_EQ(printed(s.get()), c.quoted);
  }
}

TEST_F(PrinterTest, HighBytesFollowTheLocale) {
  OwnedCell s(newString("\xc3\xa9"));
  // Under the C locale, bytes of 128 or more are escaped; a UTF-8 locale passes them through raw.
  setEscapeHighBytesForLocale("C");
  EXPECT_EQ(printed(s.get()), "\"\\195\\169\"");
  setEscapeHighBytesForLocale("zh_CN.UTF-8");
  EXPECT_EQ(printed(s.get()), "\"\xc3\xa9\"");
  // The C setting is put back so later tests see escaped high bytes again.
  setEscapeHighBytesForLocale("C");
}

TEST_F(PrinterTest, DisplayFormPrintsEveryByte) {
  std::string bytes("ab\0cd\n", 6);
  OwnedCell s(newString(std::string_view(bytes)));
  // The display form writes raw bytes, NUL and newline included, with no quotes or escapes.
  EXPECT_EQ(printed(s.get(), false), bytes);
  EXPECT_EQ(cellToString(s.get(), false), bytes);
}

TEST_F(PrinterTest, LongStrings) {
  std::string plain(3000, 'x');
  plain[10] = '"';
  plain[20] = '\n';
  OwnedCell s(newString(std::string_view(plain)));
  // From 2048 bytes a string is written between [text] markers with no escaping, so the embedded
  // quote and newline appear raw; 2047 bytes still use ordinary quotes.
  EXPECT_EQ(printed(s.get()), "[text]" + plain + "[/text]");

  std::string shortest(2047, 'y');
  OwnedCell s2(newString(std::string_view(shortest)));
  EXPECT_EQ(printed(s2.get()), "\"" + shortest + "\"");
  std::string edge(2048, 'y');
  OwnedCell s3(newString(std::string_view(edge)));
  EXPECT_EQ(printed(s3.get()), "[text]" + edge + "[/text]");

  // A long string holding the closer takes the triple-quote form.
  std::string closer = std::string(2500, 'z') + "[/text]" + "#{x}";
  OwnedCell s4(newString(std::string_view(closer)));
  // The [text] form cannot hold its own closer, so such a string falls back to triple quotes,
  // still unescaped.
  EXPECT_EQ(printed(s4.get()), "\"\"\"" + closer + "\"\"\"");

  gLang.chineseKeywords = true;
  // With Chinese keywords the long-string markers switch to the UTF-8 byte sequences shown here.
  EXPECT_EQ(printed(s.get()), "\xE3\x80\x90\xE4\xB9\xA6\xE3\x80\x91" + plain + "\xE3\x80\x90\xE6\xAD\xA2\xE3\x80\x91");
}

TEST_F(PrinterTest, StringsWithOtherPrototypes) {
  Symbol* proto = makeSymbol("PrintTestProto", gGlobal);
  OwnedCell s(newString("abc"));
  s.get()->proto = proto;
  // A string with a prototype other than the default is prefixed by the prototype name in a
  // "#<...>" tag, then printed in its usual quoted or display form.
  EXPECT_EQ(printed(s.get(), true), "#<PrintTestProto> \"abc\"");
  EXPECT_EQ(printed(s.get(), false), "#<PrintTestProto> abc");
  OwnedCell i(newInteger(255));
  i.get()->proto = proto;
  EXPECT_EQ(printed(i.get()), "#<PrintTestProto FF>");
  OwnedCell n(newInteger(-1));
  n.get()->proto = proto;
  // Integers with a prototype print in hex: 255 becomes FF and -1 becomes FFFFFFFF, its 32-bit
  // two's complement, while a 64-bit integer stays decimal.
  EXPECT_EQ(printed(n.get()), "#<PrintTestProto FFFFFFFF>");
  OwnedCell w(newInteger64(1234567890123LL));
  w.get()->proto = proto;
  EXPECT_EQ(printed(w.get()), "#<PrintTestProto 1234567890123>");
}

TEST_F(PrinterTest, SymbolsAndNamesInOtherSyntaxes) {
  Symbol* s = makeSymbol("make-list", gGlobal);
  OwnedCell ref(newSymbolCell(s));
  EXPECT_EQ(printed(ref.get()), "make-list");
  Symbol* ctx = makeSymbol("PrintCtx", gGlobal);
  Symbol* member = makeSymbol("x", ctx);
  OwnedCell inCtx(newSymbolCell(member));
  // A symbol in a context other than the global one is qualified by that context's name.
  EXPECT_EQ(printed(inCtx.get()), "PrintCtx.x");

  gLang.output = LANG_JAVASCRIPT;
  // JavaScript output camel-cases hyphenated names and spells nil and undefined in its own words;
  // Python output keeps nil.
  EXPECT_EQ(printed(ref.get()), "makeList");
  OwnedCell nil(newCell(T_NIL)), undef(newUndefined());
  EXPECT_EQ(printed(nil.get()), "false");
  EXPECT_EQ(printed(undef.get()), "undefined");
  gLang.output = LANG_PYTHON;
  EXPECT_EQ(printed(nil.get()), "nil");
}

TEST_F(PrinterTest, CamelCase) {
  // A hyphen before a letter is dropped and the letter upper-cased; a doubled or trailing hyphen
  // stays. A leading "-a" gives "A", and a hyphen before a digit is simply dropped, as in "a-1" to
  // "a1".
  const std::pair<const char*, const char*> cases[] = {
      {"make-list", "makeList"}, {"a-b-c", "aBC"}, {"x--y", "x--y"}, {"end-", "end-"},
      {"-a", "A"}, {"plain", "plain"}, {"a-1", "a1"}, {"", ""},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(camelCase(in), out) << in;
}

TEST_F(PrinterTest, OpaqueValues) {
  OwnedCell prim(newPrimitive(+[](Cell*) -> Cell* { return gNil; }, "probe"));
  EXPECT_EQ(printed(prim.get()).rfind("#<Primitive Function: probe ", 0), 0u);
  OwnedCell lambda(newCellWith(T_LAMBDA, newList()));
  // With CF_HIDE_BODY set, a lambda or macro prints only as an opaque "#<...>" tag, not as its
  // code.
  lambda.get()->flags |= CF_HIDE_BODY;
  std::string text = printed(lambda.get());
  EXPECT_EQ(text.rfind("#<Lambda ", 0), 0u) << text;
  EXPECT_EQ(text.back(), '>');
  OwnedCell macro(newCellWith(T_MACRO, newList()));
  macro.get()->flags |= CF_HIDE_BODY;
  EXPECT_EQ(printed(macro.get()).rfind("#<Macro ", 0), 0u);
}

TEST_F(PrinterTest, ListsVectorsAndQuotes) {
  const std::pair<const char*, const char*> cases[] = {
      {"(1 2 3)", "(1 2 3)"},
      {"()", "()"},
      {"(a (b \"c\") 2.0)", "(a (b \"c\") 2.0)"},
      {"'x", "'x"},
      {"'(1 2)", "'(1 2)"},
      {"`(a ,b ,@c)", "`(a ,b ,@c)"},
      {"[1 2 3]", "[1 2 3]"},
  };
  for (auto& [source, expected] : cases) {
    OwnedCell holder;
    EXPECT_EQ(printed(read(source, holder)), expected) << source;
  }
}

TEST_F(PrinterTest, LongListsWrapAtElementBoundaries) {
  std::string source = "(list";
  for (int i = 1000; i < 1030; ++i) source += " " + std::to_string(i);
  source += " (f 1 2 (g 3 4)))";
  OwnedCell holder;
  // The default width is 80: "(list" and fifteen " 10xx" items fill exactly 80 columns, so the
  // break comes before 1015. The continuation indents one unit of four spaces, and the nested form
  // moves to its own line.
  std::string text = printed(read(source, holder));
  std::string line1 = "(list";
  for (int i = 1000; i < 1015; ++i) line1 += " " + std::to_string(i);
  std::string line2 = "    ";
  for (int i = 1015; i < 1030; ++i) line2 += std::to_string(i) + " ";
  // Each break keeps the separator that precedes it, which is why the first two lines end in a
  // trailing space.
  EXPECT_EQ(text, line1 + " \n" + line2 + "\n    (f 1 2 (g 3 4)))");
}

TEST_F(PrinterTest, WrappingIndentsOncePerOpenList) {
  std::string inner = "(";
  for (int i = 0; i < 30; ++i) inner += (i ? " " : "") + std::string("abcd");
  inner += ")";
  OwnedCell holder;
  std::string text = printed(read("(" + inner + ")", holder));
  size_t nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos) << text;
  // Eight spaces mean two indent units, one for each list open at the break.
  EXPECT_EQ(text.substr(nl + 1, 9), "        a") << text;  // two units, two open lists
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 90u) << text;

  // Converted to text nothing wraps.
  std::string flat = cellToString(holder.get()->contents.first);
  EXPECT_EQ(flat.find('\n'), std::string::npos);
  EXPECT_EQ(flat, "(" + inner + ")");
}

// Kind 2 in the symbol's kind bits keeps the head and one argument together on the first line,
// then breaks before each further element.
TEST_F(PrinterTest, FormKindKeepsLeadingElements) {
  Symbol* head = makeSymbol("ptest-if", gGlobal);
  // The symbol is marked global so the reader resolves the head to this symbol.
  head->flags = (head->flags & ~SF_KIND_MASK) | 2;
  head->flags |= SF_GLOBAL;
  OwnedCell holder;
  Cell* form = read("(ptest-if (> a 1) (f a) (g a))", holder);
  ASSERT_EQ(form->contents.first->type, T_SYMBOL);
  EXPECT_EQ(printed(form), "(ptest-if (> a 1)\n    (f a) \n    (g a))");
  // Converted to text the leading elements keep their separator.
  EXPECT_EQ(cellToString(form), "(ptest-if (> a 1) (f a) (g a))");
}

TEST_F(PrinterTest, ObjectLiterals) {
  OwnedCell obj(newList(T_OBJECT));
  Cell* m1 = newList();
  appendCell(m1, newString("a"));
  appendCell(m1, newInteger(1));
  appendCell(obj.get(), m1);
  Cell* m2 = newList();
  appendCell(m2, newString("b"));
  Cell* inner = newList();
  appendCell(inner, newInteger(2));
  appendCell(m2, inner);
  appendCell(obj.get(), m2);
  // Each member is a two-element list of key string and value; keys print with a leading colon, a
  // list value prints quoted, and a wrap falls after the comma.
  EXPECT_EQ(printed(obj.get()), "{:a 1, \n    :b '(2)}");
  EXPECT_EQ(cellToString(obj.get()), "{:a 1, :b '(2)}");
  OwnedCell flat(newList(T_OBJECT));
  Cell* m3 = newList();
  appendCell(m3, newString("k"));
  appendCell(m3, newString("v"));
  appendCell(flat.get(), m3);
  gLang.output = LANG_RUBY;
  // Ruby output joins key and value with "=>", Python output writes the bare key and a colon.
  EXPECT_EQ(cellToString(flat.get()), "{:k => \"v\"}");
  gLang.output = LANG_PYTHON;
  EXPECT_EQ(cellToString(flat.get()), "{k: \"v\"}");
  OwnedCell empty(newList(T_OBJECT));
  gLang.output = LANG_LISP;
  EXPECT_EQ(printed(empty.get()), "{}");
}

TEST_F(PrinterTest, HostileNestingRaises97) {
  // 500 nested lists go well past a limit of 200, so text conversion must stop with a nesting
  // error instead of recursing all the way down.
  gPrintNestingLimit = 200;
  OwnedCell outer(newList());
  Cell* cur = outer.get();
  for (int i = 0; i < 500; ++i) {
    Cell* next = newList();
    appendCell(cur, next);
    cur = next;
  }
  EXPECT_EQ(errorOf([&] { cellToString(outer.get()); }), E_NESTING_TOO_DEEP);
  // The error path must also unwind the depth counter; otherwise every later print would start
  // deep and wrap or fail.
  EXPECT_EQ(gPrinter.printDepth, 0);
  // The printer is usable afterwards.
  OwnedCell ok(newInteger(1));
  EXPECT_EQ(cellToString(ok.get()), "1");
}

TEST_F(PrinterTest, TextBufferGrowsByHalf) {
  TextBuffer b(16);
  EXPECT_EQ(b.capacity(), 16u);
  b.append(std::string(15, 'a'));
  // Fifteen bytes plus the terminating NUL still fit in 16; the sixteenth byte needs a 17th slot,
  // so capacity grows by half, to 24.
  EXPECT_EQ(b.capacity(), 16u);
  b.push('b');
  EXPECT_EQ(b.capacity(), 24u);
  b.append(std::string(100, 'c'));
  EXPECT_EQ(b.size(), 116u);
  // The buffer stays NUL-terminated just past its size.
  EXPECT_EQ(b.data()[116], 0);
  size_t n = 0;
  // release hands the storage to the caller, who frees it with std::free, and leaves the buffer
  // empty.
  char* taken = b.release(&n);
  EXPECT_EQ(n, 116u);
  EXPECT_EQ(std::string(taken, 2), "aa");
  std::free(taken);
  EXPECT_TRUE(b.empty());
}

TEST_F(PrinterTest, DevicesAndLineState) {
  TextBuffer buffer;
  printText(bufferDevice(buffer), "abc");
  EXPECT_EQ(gPrinter.column, 3);
  printText(bufferDevice(buffer), "de\nf");
  // The column counts the bytes after the last newline: "f" leaves it at 1.
  EXPECT_EQ(gPrinter.column, 1);
  printText(DEVICE_NONE, "dropped");
  // The null device discards text but still advances the column, from 1 to 8.
  EXPECT_EQ(gPrinter.column, 8);
  EXPECT_EQ(buffer.view(), "abcde\nf");
  printText(DEVICE_CONSOLE, "to console");
  // The current device is descriptor 0, which routes to the console stream.
  printText(DEVICE_CURRENT, "!");
  EXPECT_EQ(console_.text, "to console!");
  gCurrentDevice = 987654;  // not an open descriptor
  // Writing to a descriptor that is not open raises an I/O error rather than dropping the text.
  EXPECT_EQ(errorOf([] { printText(DEVICE_CURRENT, "x"); }), E_IO);
}

TEST_F(PrinterTest, LogDeviceAppendsOwnerOnly) {
  namespace fs = std::filesystem;
  fs::path path = fs::temp_directory_path() / ("orv-print-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove(path);
  std::string savedLog = gLang.logFile;
  gLang.logFile = path.string();
  printText(DEVICE_LOG, "one ");
  printText(DEVICE_LOG, "two");
  gLang.logFile = savedLog;
  std::ifstream in(path, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "one two");
  auto perms = fs::status(path).permissions();
  // The log file is created with no group or other permission bits, and the second write appends
  // to the first.
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  fs::remove(path);
  printText(DEVICE_LOG, "no log file: dropped");
}

TEST_F(PrinterTest, ColorSequences) {
  EXPECT_EQ(ansiColorSequence(COLOR_NORMAL), "\x1b[0m");
  // Foreground and background are packed as foreground + 16 * background: for 1 + 16*7 the
  // foreground 1 gives 34 and the background 7 gives 47.
  EXPECT_EQ(ansiColorSequence(10), "\x1b[0;92;49m");
  EXPECT_EQ(ansiColorSequence(12), "\x1b[0;91;49m");
  EXPECT_EQ(ansiColorSequence(1 + 16 * 7), "\x1b[0;34;47m");
}

TEST_F(PrinterTest, PrintBuiltins) {
  // print writes each argument in display form with no separator and returns its last argument.
  EXPECT_EQ(evalPrinted("(print \"a\\nb\" 1 '(x \"y\"))"), "(x \"y\")");
  EXPECT_EQ(console_.text, "a\nb1(x \"y\")");
  console_.text.clear();
  EXPECT_EQ(evalPrinted("(println \"a\" 2.0)"), "2.0");
  // println ends with the console's own line end, here "\r\n".
  EXPECT_EQ(console_.text, "a2.0\r\n");
  console_.text.clear();
  EXPECT_EQ(evalPrinted("(print)"), "nil");
  EXPECT_EQ(evalPrinted("(puts \"p\") (pr \"q\") (prn \"r\")"), "\"r\"");
  // The three calls write "p", "q" and "r" and a line end, and the result is the last value, "r".
  EXPECT_EQ(console_.text, "pqr\r\n");
  console_.text.clear();
  EXPECT_EQ(evalPrinted("(cprintln 10 0 \"green\")"), "\"green\"");
  // The colour arguments add no bytes to the captured console text.
  EXPECT_EQ(console_.text, "green\r\n");
  EXPECT_EQ(evalPrinted("(colorize 12 0)"), "nil");
}

TEST_F(PrinterTest, DeviceBuiltin) {
  EXPECT_EQ(evalPrinted("(device)"), "0");
  EXPECT_EQ(evalPrinted("(device 987654)"), "987654");
  // Once device points at an unopened descriptor, printing fails until device 0 is restored.
  EXPECT_EQ(evalPrinted("(print 1)"), "ERR 4");
  EXPECT_EQ(evalPrinted("(device 0)"), "0");
  console_.text.clear();
  EXPECT_EQ(evalPrinted("(print 7)"), "7");
  EXPECT_EQ(console_.text, "7");
}

TEST_F(PrinterTest, PrettyPrintBuiltin) {
  // With no arguments prettyPrint returns the current width, indent and float format.
  EXPECT_EQ(evalPrinted("(prettyPrint)"), "(80 \"    \" \"%1.16g\")");
  EXPECT_EQ(evalPrinted("(prettyPrint 40 \"  \" \"%1.3f\")"), "(40 \"  \" \"%1.3f\")");
  // The format set just above now governs evaluated results.
  EXPECT_EQ(evalPrinted("1.23456"), "1.235");
  // An invalid float format gives error 91; a non-string indent or format gives error 42, and the
  // settings stay as they were.
  EXPECT_EQ(evalPrinted("(prettyPrint 40 \"  \" \"%s\")"), "ERR 91");
  EXPECT_EQ(evalPrinted("(prettyPrint 40 7)"), "ERR 42");
  EXPECT_EQ(evalPrinted("(prettyPrint 40 \"  \" 3)"), "ERR 42");
  EXPECT_EQ(evalPrinted("(prettyPrint)"), "(40 \"  \" \"%1.3f\")");
  EXPECT_EQ(evalPrinted("(prettyPrint 80 \"    \" \"%1.16g\")"), "(80 \"    \" \"%1.16g\")");
}

TEST_F(PrinterTest, FunctionsInDefinitionForm) {
  struct Case {
    const char* paramsAndBody;
    uint32_t type;
    const char* flat;
    const char* wrapped;
  };
  // A doc string moves ahead of the parameters, an (address b) parameter prints as &b, and a begin
  // body is spread into its elements.
  const Case cases[] = {
      {"(x) (+ x 1)", T_LAMBDA, "(fn (x) (+ x 1))", "(fn (x) \n    (+ x 1)"},
      {"(x (y 2)) \"doc\" x", T_LAMBDA, "(fn \"doc\" (x (y 2)) x)", "(fn \"doc\" (x (y 2)) \n    x"},
      {"(a (address b)) (list a) (list b)", T_MACRO, "(fm (a &b) (list a) (list b))",
       "(fm (a &b) \n    (list a)\n    (list b)"},
      {"() (begin 1 2)", T_LAMBDA, "(fn () 1 2)", "(fn () \n    1\n    2"},
  };
  for (const Case& c : cases) {
    OwnedCell code(readLispAll(c.paramsAndBody));
    Cell* last;
    // The parsed parameters and body are copied into a fresh chain so the function owns its own
    // cells.
    OwnedCell fn(newCellWith(c.type, copyChain(code.get()->contents.first, &last)));
    // The body flag is cleared so the function prints as code, not as an opaque tag.
    fn.get()->flags &= ~CF_HIDE_BODY;
    EXPECT_EQ(cellToString(fn.get()), c.flat) << c.paramsAndBody;
    // Wrapped, the body starts on an indented line after the parameters, and the closing
    // parenthesis goes on its own line.
    EXPECT_EQ(printed(fn.get()), std::string(c.wrapped) + "\n)") << c.paramsAndBody;
    TextBuffer named;
    {
      TextConversion conversion;
      printFunction(fn.get(), bufferDevice(named), "name");
    }
    // Skipping four characters drops the leading "(fn " or "(fm ", so a named function prints as
    // defun or defmacro with the same flat tail.
    std::string expect = std::string(c.type == T_LAMBDA ? "(defun name " : "(defmacro name ") + (c.flat + 4);
    EXPECT_EQ(named.view(), expect);
  }
}

TEST_F(PrinterTest, PrintedStringsReadBack) {
  // The samples cover escapes, a NUL, "#{", high bytes, a long string in [text] form and a long
  // string holding the [/text] closer.
  const std::string samples[] = {
      "plain", "a\nb\tc\r", "quote \" and \\ backslash", std::string("zero\0byte", 9),
      "x=#{1+2}!", "#{", "\xc8\xff", std::string(3000, 'q') + "#{y}",
      std::string(2100, 'r') + "[/text]", "",
  };
  for (const std::string& s : samples) {
    OwnedCell value(newString(std::string_view(s)));
    std::string text = cellToString(value.get());
    OwnedCell back(readLispAll(text));
    Cell* first = back.get()->contents.first;
    ASSERT_EQ(first->type, T_STRING) << text;
    EXPECT_EQ(stringView(first), s) << text;
  }
}

TEST_F(PrinterTest, PrintedNumbersReadBackAsTheSameKind) {
  std::vector<Cell*> values = {newFloat(3.0), newFloat(-2.5), newFloat(1e300), newFloat(1e15 + 0.5),
                               newFloat(1e-300), newInteger(-7), newInteger64(-9223372036854775807LL)};
  for (Cell* v : values) {
    OwnedCell held(v);
    std::string text = cellToString(v);
    OwnedCell back(readLispAll(text));
    Cell* first = back.get()->contents.first;
    // An integral float such as 3.0 must read back as a float and an integer as a non-float, and
    // reprinting must give the same text.
    EXPECT_EQ(first->type == T_FLOAT, v->type == T_FLOAT) << text;
    EXPECT_EQ(cellToString(first), text);
  }
}

}  // namespace
}  // namespace orv
