/*
 * Tests the Lisp reader. readLispAll parses a whole text into one list cell whose contents.first
 * chain, ending at gNil, holds each datum in order. The helpers either print that chain or return
 * the code of the error raised while reading. Each test runs on a freshly started runtime that is
 * reset to top level afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "front/reader.h"
#include "print/printer.h"
#include "test_support.h"

using namespace orv;

namespace {

class LispReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { initRuntime(); }
  void TearDown() override { resetToTopLevel(); }

  // Every datum of the text printed, separated by one blank.
  static std::string read(const std::string& text) {
    // The caller owns the returned list and frees it with deleteCell after printing.
    Cell* all = readLispAll(text);
    std::string out;
    for (Cell* e = all->contents.first; e != gNil; e = e->next) {
      if (!out.empty()) out += ' ';
      out += cellToString(e);
    }
    deleteCell(all);
    return out;
  }

  static int errorOf(const std::string& text) {
    // Returns 0 when reading succeeds, which StringTokenLimit relies on; a successful result is
    // freed at once.
    return raisedCode([&] { deleteCell(readLispAll(text)); });
  }
};

// Number edge cases: 09 splits after the 0, and a 64-bit all-ones hex literal wraps to -1. A minus
// before 0x reads as 0 followed by the symbol x10. Neither 1e nor a lone - is a number.
TEST_F(LispReaderTest, Atoms) {
  struct Case {
    const char* src;
    const char* printed;
  } cases[] = {
      {"42", "42"},
      {"-5", "-5"},
      {"+7", "7"},
      {"- 5", "- 5"},
      {"007", "7"},
      {"09", "0 9"},
      {"0x10", "16"},
      {"0xFFFFFFFFFFFFFFFF", "-1"},
      {"0b101", "5"},
      {"-0x10", "0 x10"},
      {"2147483648", "2147483648"},
      {"9223372036854775807", "9223372036854775807"},
      {"1.5", "1.5"},
      {"1e5", "100000.0"},
      {"1e", "1 e"},
      {"abc", "abc"},
      {"a?b", "a?b"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.src), c.printed) << c.src;
}

TEST_F(LispReaderTest, StringLiterals) {
  struct Case {
    const char* src;
    std::string content;
  } cases[] = {
      {"\"a\\tb\"", "a\tb"},
      {"\"\\065\\x41\\q\\\"\"", "AAq\""},
      {"\"\\u00e9\\u4e2d\"", "\xC3\xA9\xE4\xB8\xAD"},
      {"[text]raw \\n \"q\"[/text]", "raw \\n \"q\""},
      {"\"a\\#{b}\"", "a#{b}"},
      {"\"no #{ brace\"", "no #{ brace"},
      {"\"line\nfeed\"", "line\nfeed"},
  };
  for (const auto& c : cases) {
    Cell* all = readLispAll(c.src);
    Cell* s = all->contents.first;
    ASSERT_EQ(s->type, T_STRING) << c.src;
    EXPECT_EQ(std::string(stringView(s)), c.content) << c.src;
    deleteCell(all);
  }
}

TEST_F(LispReaderTest, BigIntegers) {
  // The L suffix forces a bigint, and values one past the 64-bit range on either side become
  // bigints too.
  Cell* all = readLispAll("123L 9223372036854775808 -9223372036854775809");
  int n = 0;
  for (Cell* e = all->contents.first; e != gNil; e = e->next, n++) EXPECT_EQ(e->type, T_BIGINT) << n;
  EXPECT_EQ(n, 3);
  deleteCell(all);
}

TEST_F(LispReaderTest, IntegerWidths) {
  // Integer literals are 64-bit at every size.
  Cell* all = readLispAll("2147483647 2147483648 0x10 1e300");
  Cell* e = all->contents.first;
  EXPECT_EQ(e->type, T_INT64);
  EXPECT_EQ(e->next->type, T_INT64);
  EXPECT_EQ(e->next->next->type, T_INT64);
  EXPECT_EQ(e->next->next->next->type, T_FLOAT);
  deleteCell(all);
}

// #'car reads as the bare symbol, and all three comment styles and CR LF count as blanks. #( )
// turns %1 %2 into the parameters _1 _2 and %& into args. A trailing dot becomes a getObject call
// and ._ becomes a proto call.
TEST_F(LispReaderTest, ListsAndQuotes) {
  struct Case {
    const char* src;
    const char* printed;
  } cases[] = {
      {"(a b (c 1) \"s\")", "(a b (c 1) \"s\")"},
      {"()", "()"},
      {"'(a b)", "'(a b)"},
      {"`(a ,b ,@c)", "`(a ,b ,@c)"},
      {"'x 'y", "'x 'y"},
      {"#'car", "car"},
      {"(a ; comment\n b)", "(a b)"},
      {"(a ;| block\n |; b)", "(a b)"},
      {"(a ;* block *;b)", "(a b)"},
      {"(a\r\n b)\r\n", "(a b)"},
      {"#(+ %1 %2)", "(fn (_1 _2) (+ _1 _2))"},
      {"#(print %&)", "(fn () (print args))"},
      {"&x", "(address x)"},
      {"obj.", "(getObject obj)"},
      {"obj._", "(proto obj)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.src), c.printed) << c.src;
}

// Commas in vectors are optional. Braces read as an (@ ...) form whose keys become strings whether
// written a: or :a.
TEST_F(LispReaderTest, VectorsAndObjects) {
  struct Case {
    const char* src;
    const char* printed;
  } cases[] = {
      {"[1 2 3]", "[1 2 3]"},
      {"[1, 2, 3]", "[1 2 3]"},
      {"[1,2,3]", "[1 2 3]"},
      {"[1 -2 \"a\" (1 2) [3 4]]", "[1 -2 \"a\" (1 2) [3 4]]"},
      {"[]", "[]"},
      {"{a: 1, b: \"x\"}", "(@ \"a\" 1 \"b\" \"x\")"},
      {"{:a (1 2) :b x}", "(@ \"a\" (1 2) \"b\" x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.src), c.printed) << c.src;
}

TEST_F(LispReaderTest, Interpolation) {
  // Each #{...} becomes an evalString of its inner text, placed between the literal parts; empty
  // parts are dropped, leaving only (string) for "#{}".
  EXPECT_EQ(read("\"x=#{1+2}!\""), "(string \"x=\" (evalString \"1+2\") \"!\")");
  EXPECT_EQ(read("\"#{}\""), "(string)");
}

TEST_F(LispReaderTest, NamesStartingWithTwoUnderscores) {
  EXPECT_EQ(read("(__dirname __init__)"), "(__dirname __init__)");
}

// An unterminated string reports E_STRING_TOO_LONG, even when it ends in a lone backslash.
TEST_F(LispReaderTest, Errors) {
  struct Case {
    const char* src;
    int code;
  } cases[] = {
      {"(a b", E_MISSING_PAREN_CLOSE},
      {")", E_MISSING_PAREN_OPEN},
      {"\"abc", E_STRING_TOO_LONG},
      {"\"abc\\", E_STRING_TOO_LONG},
      {"[text]abc", E_MISSING_TEXT_END},
      {"#\"abc", E_MISSING_REGEX_END},
      {"[1 2", E_MISSING_BRACKET_CLOSE},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.src), c.code) << c.src;
}

TEST_F(LispReaderTest, StringTokenLimit) {
  // 2048 characters of content are accepted; one more character raises the error.
  std::string ok = "\"" + std::string(2048, 'a') + "\"";
  EXPECT_EQ(errorOf(ok), 0);
  std::string tooLong = "\"" + std::string(2048 + 1, 'a') + "\"";
  EXPECT_EQ(errorOf(tooLong), E_STRING_TOO_LONG);
}

TEST_F(LispReaderTest, DeepNestingRaisesAnError) {
  // The depth error is raised first, even though every paren is also unclosed.
  std::string deep(100000, '(');
  EXPECT_EQ(errorOf(deep), E_NESTING_TOO_DEEP);
}

}  // namespace
