/*
 * Reads text in each supported infix syntax with readAll and compares the printed forms with the
 * expected Lisp, reading each golden case both with LF and with CR LF line ends. Further tests
 * cover the mixed mode turned on by readAll's third argument, reading a single expression, the
 * error codes raised for malformed text and for very deep nesting, and the input language being
 * restored after an error. They also cover name qualification inside a module context. Each test
 * starts from initRuntime, and read results are freed with deleteCell.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/symbol.h"
#include "front/infix.h"
#include "front/language.h"
#include "print/printer.h"
#include "test_support.h"

using namespace orv;

namespace {

// Fixture whose helpers print a read or report its error code; SetUp and TearDown give each test a
// fresh runtime and a clean top level.
class InfixTest : public ::testing::Test {
 protected:
  void SetUp() override { initRuntime(); }
  void TearDown() override { resetToTopLevel(); }

  // Every item of the text printed, separated by " | ".
  static std::string items(const std::string& text, int language, bool orvalis = false) {
    Cell* all;
    // A read error arrives as EvalJump, and its code becomes the text error n, so a golden
    // comparison shows it instead of stopping the loop.
    try {
      // readAll returns one list holding every form of the text.
      all = readAll(text, language, orvalis);
    } catch (const EvalJump& j) {
      return "error " + std::to_string(j.code);
    }
    std::string out;
    // Items chain through next, and the chain ends at gNil, not at a null pointer.
    for (Cell* e = all->contents.first; e != gNil; e = e->next) {
      if (!out.empty()) out += " | ";
      // Each item is printed with cellToString, the printer the expected strings follow.
      out += cellToString(e);
    }
    // The whole list is freed only after every item has been printed.
    deleteCell(all);
    return out;
  }

  static int errorOf(const std::string& text, int language) {
    // Any result read without error is freed at once; only the raised code is of interest.
    return raisedCode([&] { deleteCell(readAll(text, language)); });
  }

  // Puts a CR before every LF, so a\nb becomes a\r\nb; text already holding CR LF would get a
  // second CR.
  static std::string crlf(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }
};

struct Case {
  // One of the LANG_ values, which picks the syntax to read.
  int language;
  const char* src;
  // The expected items printed in order, joined by " | ".
  const char* forms;
};

// Every case is also read with CR LF line ends.
const Case kCases[] = {
    // Assignment and compound assignment.
    {LANG_JAVASCRIPT, "a = b = 1", "(setq a (setq b 1))"},
    {LANG_JAVASCRIPT, "x += 2", "(setq x (+ x 2))"},
    {LANG_JAVASCRIPT, "x ||= 5", "(setq x (|| x 5))"},
    {LANG_JAVASCRIPT, "a[i] -= 1", "(setq a[i] (- a[i] 1))"},
    {LANG_JAVASCRIPT, "x <<= 1; y **= 2", "(setq x (<< x 1)) | (setq y (** y 2))"},
    // Precedence and associativity.
    {LANG_JAVASCRIPT, "1 + 2 * 3", "(+ 1 (* 2 3))"},
    {LANG_JAVASCRIPT, "2 ** 3 ** 2", "(** (** 2 3) 2)"},
    {LANG_JAVASCRIPT, "a < b == c", "(== (< a b) c)"},
    {LANG_JAVASCRIPT, "a || b && c | d ^ e & f", "(|| a (&& b (| c (^ d (& e f)))))"},
    {LANG_JAVASCRIPT, "a === b !== c", "(!== (=== a b) c)"},
    {LANG_JAVASCRIPT, "a <=> b >= c", "(>= (<=> a b) c)"},
    {LANG_JAVASCRIPT, "a >>> 2 + 1", "(>>> a (+ 2 1))"},
    {LANG_JAVASCRIPT, "x = a instanceof b", "(setq x (instanceof a b))"},
    {LANG_JAVASCRIPT, "!a && not b", "(&& (! a) (! b))"},
    {LANG_JAVASCRIPT, "x = typeof a", "(setq x (typeof a))"},
    {LANG_JAVASCRIPT, "x = ~a", "(setq x (~ a))"},
    {LANG_JAVASCRIPT, "++i; i++; x = i-- + 1", "(++ i) | (++ i) | (setq x (+ (-- i) 1))"},
    // Signs.
    {LANG_JAVASCRIPT, "-5", "-5"},
    {LANG_JAVASCRIPT, "x = -2147483648", "(setq x -2147483648)"},
    {LANG_JAVASCRIPT, "-x", "(- x)"},
    {LANG_JAVASCRIPT, "-(x)", "(- x)"},
    {LANG_JAVASCRIPT, "+x", "x"},
    {LANG_JAVASCRIPT, "-a * b", "(- (* a b))"},
    {LANG_JAVASCRIPT, "a < -1", "(< a -1)"},
    {LANG_JAVASCRIPT, "f(-1, -b)", "(f -1 (- b))"},
    {LANG_JAVASCRIPT, "a + -b", "(+ a (- b))"},
    {LANG_JAVASCRIPT, "a * -1", "(* a -1)"},
    {LANG_JAVASCRIPT, "a * (-b)", "(* a (- b))"},
    {LANG_JAVASCRIPT, "x = -1.5", "(setq x -1.5)"},
    {LANG_JAVASCRIPT, "f(+)", "(f +)"},
    // Conditional, ranges.
    {LANG_JAVASCRIPT, "c ? a : b", "(if c a b)"},
    {LANG_JAVASCRIPT, "x = c ? a : d ? e : f", "(setq x (if c a (if d e f)))"},
    {LANG_JAVASCRIPT, "1 .. 5", "(.. 1 5)"},
    {LANG_JAVASCRIPT, "1..5", "(.. 1 5)"},
    {LANG_JAVASCRIPT, "1 ... 5", "(.. 1 (- 5 1))"},
    // Calls, command calls, members.
    {LANG_JAVASCRIPT, "f(1, 2)(3)", "((f 1 2) 3)"},
    {LANG_JAVASCRIPT, "f()", "(f)"},
    {LANG_JAVASCRIPT, "puts \"hi\"", "(puts \"hi\")"},
    {LANG_JAVASCRIPT, "puts x, y", "(puts x y)"},
    {LANG_JAVASCRIPT, "print -x", "(print (- x))"},
    {LANG_JAVASCRIPT, "a - x", "(- a x)"},
    {LANG_JAVASCRIPT, "a.b[1].c(2)", "(a.b[1].c 2)"},
    {LANG_JAVASCRIPT, "x = 3.times", "(setq x [3]times)"},
    {LANG_JAVASCRIPT, "n = \"abc\".length;", "(setq n [\"abc\"]length)"},
    {LANG_JAVASCRIPT, "a != b", "(!= a b)"},
    {LANG_JAVASCRIPT, "a!=b", "(!= a b)"},
    {LANG_JAVASCRIPT, "&x", "(address x)"},
    {LANG_JAVASCRIPT, "obj.", "(getObject obj)"},
    {LANG_JAVASCRIPT, "obj._", "(proto obj)"},
    {LANG_JAVASCRIPT, "new Foo(1, 2)", "(new Foo 1 2)"},
    {LANG_JAVASCRIPT, "f(a, b) { g(a) }", "(f a b (g a))"},
    // Literals.
    {LANG_JAVASCRIPT, "[1, 2, 3]", "[1 2 3]"},
    {LANG_JAVASCRIPT, "x = [[1, 2], [3]]", "(setq x [[1 2] [3]])"},
    {LANG_JAVASCRIPT, "x = [(a b) (c)]", "(setq x [(a b) (c)])"},
    {LANG_JAVASCRIPT, "{a: 1, b: \"x\"}", "(@ \"a\" 1 \"b\" \"x\")"},
    {LANG_JAVASCRIPT, "x = {\"k\": [1,\n 2], n: {m: 1}}", "(setq x (@ \"k\" [1 2] \"n\" (@ \"m\" 1)))"},
    {LANG_JAVASCRIPT, "x = [1, 2]; z = 3", "(setq x [1 2]) | (setq z 3)"},
    {LANG_JAVASCRIPT, "x = {a: 1}\nz = 3", "(setq x (@ \"a\" 1)) | (setq z 3)"},
    {LANG_JAVASCRIPT, "x = \"x=#{1+2}!\"", "(setq x (string \"x=\" (evalString \"1+2\") \"!\"))"},
    {LANG_JAVASCRIPT, "x = 0x1F + 0b11 + 017", "(setq x (+ (+ 31 3) 15))"},
    {LANG_JAVASCRIPT, "x = 'single'", "(setq x \"single\")"},
    {LANG_JAVASCRIPT, "x = #(+ %1 1)", "(setq x (fn (_1) (+ _1 1)))"},
    {LANG_JAVASCRIPT, "x = '(a b)'", "(setq x \"(a b)\")"},
    {LANG_RUBY, "f = #(* %1 %2)", "(setq f (fn (_1 _2) (* _1 _2)))"},
    {LANG_JAVASCRIPT, "x = `(a ,b)", "(setq x `(a ,b))"},
    {LANG_JAVASCRIPT, "x = /a+b/i", "(setq x (regexComp \"a+b\" 1))"},
    {LANG_JAVASCRIPT, "x = #\"a\\\"b\"", "(setq x (regexComp \"a\\\"b\"))"},
    // Line ends, comments, multi-line brackets.
    {LANG_JAVASCRIPT, "a = 1 // c\nb = 2", "(setq a 1) | (setq b 2)"},
    {LANG_JAVASCRIPT, "/* c */x = 1", "(setq x 1)"},
    {LANG_JAVASCRIPT, "x = f(1,\n  2)\ny = 3", "(setq x (f 1 2)) | (setq y 3)"},
    {LANG_C, "x = 1;\ny = 2;", "(setq x 1) | (setq y 2)"},
    {LANG_C, "x = /* c */ 1;", "(setq x 1)"},
    {LANG_PHP, "$x = 1 # c\n$y = 2", "(setq $x 1) | (setq $y 2)"},
    {LANG_PERL, "my_x = 1 # c\n=begin\nskip\n=cut\ny = 2", "(setq my_x 1) | (setq y 2)"},
    // Lua.
    {LANG_LUA, "t = {1, 2}", "(setq t (vector 1 2))"},
    {LANG_LUA, "t = {}", "(setq t {})"},
    {LANG_LUA, "t = {x = 1, y = 2}", "(setq t (@ x 1 y 2))"},
    {LANG_LUA, "a ~= b", "(!= a b)"},
    {LANG_LUA, "x = 2 ^ 3", "(setq x (** 2 3))"},
    {LANG_LUA, "f(...)", "(f args)"},
    {LANG_LUA, "x = self.y", "(setq x this.y)"},
    {LANG_LUA, "-- c\ny = 1 --[[ block\n]]\nz = 2", "(setq y 1) | (setq z 2)"},
    {LANG_LUA, "s = [[raw \"x\"]]", "(setq s \"raw \\\"x\\\"\")"},
    // CoffeeScript and Python.
    {LANG_COFFEESCRIPT, "sq = (x) -> x * x", "(setq sq (fn (x) (* x x)))"},
    {LANG_COFFEESCRIPT, "f = -> 1", "(setq f (fn () 1))"},
    {LANG_COFFEESCRIPT, "add(a, b) -> a + b", "(setq add_ (fn (a b) (+ a b)))"},
    {LANG_COFFEESCRIPT, "a is b or a isnt c", "(|| (=== a b) (!== a c))"},
    {LANG_COFFEESCRIPT, "f = (x) ->\n  y = x\n\n  y * 2\nz = 1",
     "(setq f (fn (x) (setq y x) (* y 2))) | (setq z 1)"},
    {LANG_COFFEESCRIPT, "g = (x) ->\n  h = (y) ->\n    y\n  h\nz = 2",
     "(setq g (fn (x) (setq h (fn (y) y)) h)) | (setq z 2)"},
    {LANG_COFFEESCRIPT, "x = 1 ### block ### + 2", "(setq x (+ 1 2))"},
    {LANG_PYTHON, "x = True or False", "(setq x (|| true false))"},
    {LANG_PYTHON, "self.x = 1 # c\ny = 2", "(setq this.x 1) | (setq y 2)"},
    {LANG_PYTHON, "a = (x, y = 2) -> x", "(setq a (fn (x (y 2)) x))"},
    {LANG_PYTHON, "x = foo(1,\n      2)\ny = 3", "(setq x (foo 1 2)) | (setq y 3)"},
    {LANG_PYTHON, "s = \"\"\"a\"b\"\"\"", "(setq s \"a\\\"b\")"},
    // Ruby.
    {LANG_RUBY, "a = {:b => 1, c: 2}", "(setq a (@ \"b\" 1 \"c\" 2))"},
    {LANG_RUBY, "x.each {|i| puts i}", "(foreach (i x) (puts i))"},
    {LANG_RUBY, "=begin\nx\n=end\ny = empty?", "(setq y empty?)"},
    // Pascal and Basic.
    {LANG_PASCAL, "x := 1", "(setq x 1)"},
    {LANG_PASCAL, "a = b", "(== a b)"},
    {LANG_PASCAL, "{ c } y := TRUE; (* c *) z := False", "(setq y true) | (setq z false)"},
    {LANG_BASIC, "x = 1", "(setq x 1)"},
    {LANG_BASIC, "Rem hi\ny = 2\n' c\nz = 3", "(setq y 2) | (setq z 3)"},
    {LANG_BASIC, "a = 1 + _\n 2", "(setq a (+ 1 2))"},
    {LANG_BASIC, "x = 1 : y = 2", "(setq x 1) | (setq y 2)"},
    // Natural operators of each syntax.
    {LANG_LUA, "s = s .. i .. \"!\"", "(setq s (string s i \"!\"))"},
    {LANG_LUA, "s = \"n: \"..n + 1", "(setq s (string \"n: \" (+ n 1)))"},
    {LANG_LUA, "n = #t + #\"ab\"", "(setq n (+ (length t) (length \"ab\")))"},
    {LANG_LUA, "x = a..b", "(setq x (string a b))"},
    {LANG_LUA, "#!/usr/bin/env lua\nx = #t", "(setq x (length t))"},
    {LANG_JAVASCRIPT, "#!/usr/bin/env node\nx = 1", "(setq x 1)"},
    {LANG_PHP, "$s = $a . $b . 1", "(setq $s (string $a $b 1))"},
    {LANG_PHP, "$s .= \"x\"", "(setq $s (string $s \"x\"))"},
    {LANG_PHP, "$s = \"a\" . 1", "(setq $s (string \"a\" 1))"},
    {LANG_PHP, "$s = $a.\"-\".$b", "(setq $s (string $a \"-\" $b))"},
    {LANG_PHP, "$obj.m(1)", "($obj.m 1)"},
    {LANG_PHP, "$obj->m($obj->size)", "($obj.m $obj.size)"},
    {LANG_PHP, "$this->n = 1", "(setq this.n 1)"},
    {LANG_PHP, "<?php\n$x = 1;\n?>\n<p>skipped</p>\n<?php $y = 2; ?>", "(setq $x 1) | (setq $y 2)"},
    {LANG_PERL, "$s .= $t . \"\\n\"", "(setq $s (string $s (string $t \"\\n\")))"},
    {LANG_PERL, "$a eq $b or $a ne $c", "(|| (== $a $b) (!= $a $c))"},
    {LANG_PERL, "$a lt $b and $b le $c and $c gt $d and $d ge $e",
     "(&& (&& (&& (< $a $b) (<= $b $c)) (> $c $d)) (>= $d $e))"},
    {LANG_PERL, "x = 1\n=pod\n\nx = 2\n\n=cut\ny = 3", "(setq x 1) | (setq y 3)"},
    {LANG_BASIC, "s = s & \"x\" & n + 1", "(setq s (string s \"x\" (+ n 1)))"},
    {LANG_BASIC, "r = a Mod 3 + a \\ 2", "(setq r (+ (% a 3) (divI a 2)))"},
    {LANG_BASIC, "x = a <> b", "(setq x (!= a b))"},
    {LANG_PASCAL, "r := a mod 3 + a DIV 2; // note\nq := a <> b", "(setq r (+ (% a 3) (divI a 2))) | (setq q (!= a b))"},
    {LANG_PYTHON, "x = a if c else b", "(setq x (if c a b))"},
    {LANG_PYTHON, "x = 1 + a if c > 0 else b if d else 0", "(setq x (if (> c 0) (+ 1 a) (if d b 0)))"},
    {LANG_PYTHON, "x = 2 * (a + 1 if a > 0 else (-a) if b else 0)", "(setq x (* 2 (if (> a 0) (+ a 1) (if b (- a) 0))))"},
    {LANG_RUBY, "r = 1..n", "(setq r (.. 1 n))"},
    {LANG_RUBY, "r = 0...n", "(setq r (chop (.. 0 n)))"},
    {LANG_COFFEESCRIPT, "r = [1..n]", "(setq r (.. 1 n))"},
    {LANG_COFFEESCRIPT, "r = [0...n]", "(setq r (chop (.. 0 n)))"},
    {LANG_COFFEESCRIPT, "r = [a, 1..2]", "(setq r [a (.. 1 2)])"},
    // C declarations: the types are dropped.
    {LANG_C, "int x = 5, y;", "(var x 5 y nil)"},
    {LANG_C, "const char *s = \"a\"; unsigned long n = 1;", "(var s \"a\") | (var n 1)"},
    {LANG_C, "int a[3] = {1, 2, 3};", "(var a (vector 1 2 3))"},
    {LANG_C, "int add(int a, int b) { return a + b; }", "(defun add_ (a b) (return (+ a b)))"},
    {LANG_C, "void show(const char *argv[]) {\n  print(argv);\n}", "(defun show (argv) (print argv))"},
    {LANG_C, "for (int i = 0; i < 3; i++) f(a[i]);", "(c_for ((setq i 0) (< i 3) (++ i)) (f a[i]))"},
    {LANG_C, "x = int(\"5\");", "(setq x (int \"5\"))"},
    {LANG_C, "#include <stdio.h>\nint twice(int n);\nx = twice(2);", "(setq x (twice 2))"},
    // Lisp through the same entry.
    {LANG_LISP, "(a b) 'c", "(a b) | 'c"},
};

TEST_F(InfixTest, Golden) {
  for (const Case& c : kCases) {
    EXPECT_EQ(items(c.src, c.language), c.forms) << languageFullName(c.language) << ": " << c.src;
    // The same forms are expected with CR LF line ends, so a CR must not change what any syntax
    // reads.
    EXPECT_EQ(items(crlf(c.src), c.language), c.forms) << languageFullName(c.language) << " CR LF: " << c.src;
  }
}

// With the third readAll argument set, parenthesised Lisp forms and infix statements mix in one
// text, and ;; starts a comment.
TEST_F(InfixTest, OrvalisMode) {
  struct OCase {
    const char* src;
    const char* forms;
  } cases[] = {
      {"(print 1 2)", "(print 1 2)"},
      {"x = 1 + 2", "(setq x (+ 1 2))"},
      {"(print 1)\ny = 4", "(print 1) | (setq y 4)"},
      {"y = 4\n(print 1)", "(setq y 4) | (print 1)"},
      {"'(a b)", "'(a b)"},
      {"x = 1 ;; c", "(setq x 1)"},
      {"x = (print 1) + (a + b)", "(setq x (+ (print 1) (+ a b)))"},
  };
  // Every case is read as JavaScript with the mixed mode on.
  for (const auto& c : cases) EXPECT_EQ(items(c.src, LANG_JAVASCRIPT, true), c.forms) << c.src;
}

TEST_F(InfixTest, ReadExpression) {
  // readExpression stops after one expression, so the ; and y after it are not part of the result.
  Cell* e = readExpression("x * 2; y", LANG_JAVASCRIPT);
  EXPECT_EQ(cellToString(e), "(* x 2)");
  deleteCell(e);
  e = readExpression("(a b) c", LANG_LISP);
  // In Lisp the first form is the whole list (a b); c is not included.
  EXPECT_EQ(cellToString(e), "(a b)");
  deleteCell(e);
}

// Each malformed text must raise its own code rather than return forms; for instance, two
// expressions on one line with nothing between them, x = 1 2, raise E_MISSING_SEMICOLON.
TEST_F(InfixTest, Errors) {
  struct ECase {
    int language;
    const char* src;
    // The error number that errorOf must report for src.
    int code;
  } cases[] = {
      {LANG_JAVASCRIPT, "a << b << c", E_MISSING_SEMICOLON},
      {LANG_JAVASCRIPT, "f(1, 2", E_MISSING_PAREN_CLOSE},
      {LANG_JAVASCRIPT, "f(1 2)", E_MISSING_PAREN_CLOSE},
      {LANG_JAVASCRIPT, "new P(1 2)", E_MISSING_PAREN_CLOSE},
      {LANG_PERL, "foreach my $x (1 2) { print($x); }", E_MISSING_PAREN_CLOSE},
      {LANG_PERL, "foreach my $x 1, 2 { print($x); }", E_MISSING_PAREN_OPEN},
      {LANG_JAVASCRIPT, "x = (1 + 2", E_MISSING_PAREN_CLOSE},
      {LANG_JAVASCRIPT, "x = [1, 2", E_MISSING_BRACKET_CLOSE},
      {LANG_JAVASCRIPT, "x = {a: 1", E_MISSING_BRACE_CLOSE},
      {LANG_JAVASCRIPT, "c ? a", E_MISSING_COLON},
      {LANG_JAVASCRIPT, ")", E_MISSING_PAREN_OPEN},
      {LANG_JAVASCRIPT, "]", E_MISSING_BRACKET_OPEN},
      {LANG_BASIC, "a = _ 1", E_ILLEGAL_TOKEN},
      {LANG_JAVASCRIPT, "x = 1 2", E_MISSING_SEMICOLON},
  };
  // errorOf frees anything read without error, so each case leaves nothing behind.
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.src, c.language), c.code) << c.src;
}

TEST_F(InfixTest, DeepNestingRaisesAnError) {
  std::string deep = "x = " + std::string(50000, '(') + "1";
  // The 50000 parentheses are never closed, yet the depth limit must be hit before the missing )
  // is reported.
  EXPECT_EQ(errorOf(deep, LANG_JAVASCRIPT), E_NESTING_TOO_DEEP);
  std::string unary = "x = " + std::string(50000, '!') + "1";
  // Unary operators nest too: each ! wraps what follows, as !a reads as (! a), so a run of 50000
  // reaches the same limit.
  EXPECT_EQ(errorOf(unary, LANG_JAVASCRIPT), E_NESTING_TOO_DEEP);
}

TEST_F(InfixTest, LanguageAndParserStateRestoredAfterErrors) {
  // The input language is set to Ruby first, so the test can see that a failing JavaScript read
  // puts it back.
  gLang.input = LANG_RUBY;
  EXPECT_EQ(errorOf("x = (1", LANG_JAVASCRIPT), E_MISSING_PAREN_CLOSE);
  EXPECT_EQ(gLang.input, LANG_RUBY);
  // Sets the language back to Lisp before the test ends.
  gLang.input = LANG_LISP;
}

}  // namespace

namespace {

TEST_F(InfixTest, NamesInAModuleContext) {
  // gContext is swapped for a fresh context Ctx and put back after the checks; EXPECT_EQ does not
  // abort, so the restore still runs when a check fails.
  Symbol* saved = gContext;
  gContext = makeSymbol("Ctx", gGlobal);
  // Free names and exports are qualified; dotted names, this and args stay.
  EXPECT_EQ(items("x = this.y + exports.z + a.b + args + $x", LANG_JAVASCRIPT),
            "(setq Ctx.x (+ (+ (+ (+ this.y Ctx.exports.z) a.b) args) $x))");
  // A Lisp read in the same context qualifies free names the same way.
  EXPECT_EQ(items("(setq x 1)", LANG_LISP), "(setq Ctx.x 1)");
  gContext = saved;
}

}  // namespace
