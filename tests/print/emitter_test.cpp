// Code emitted in every output syntax: operators with their parentheses,
// statements, definitions and keywords, contexts saved as source, and
// translations between syntaxes read back and run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cell.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/symbol.h"
#include "front/infix.h"
#include "front/language.h"
#include "front/loader.h"
#include "front/reader.h"
#include "print/emitter.h"
#include "print/output.h"
#include "print/printer.h"
#include "print/textbuffer.h"

namespace orv {
namespace {

// Fixture that initializes the runtime once per suite. Around each test it saves and restores the
// global printer state, the output language and the Chinese-keyword switch, so what one test sets
// does not leak into the next.
class EmitterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initRuntime(); }
  void SetUp() override {
    saved_ = gPrinter;
    savedOutput_ = gLang.output;
    savedZh_ = gLang.chineseKeywords;
    // Each test starts from a default printer state, because a column or depth carried over from
    // another test would change where lines break.
    gPrinter = PrinterState{};
  }
  void TearDown() override {
    gPrinter = saved_;
    gLang.output = savedOutput_;
    gLang.chineseKeywords = savedZh_;
  }

  // The first form of a Lisp text emitted in a language from a fresh line.
  static std::string emit(std::string_view lisp, int language, bool chinese = false) {
    // Every form of the text is read, but only the first element of the owned list is emitted.
    OwnedCell forms(readLispAll(lisp));
    return emitCell(forms.get()->contents.first, language, chinese);
  }

  // Resets the printer's depth, column, line-start depth, break state and last character before
  // printing, so output always begins as on a fresh line, whatever was printed before.
  static std::string emitCell(const Cell* c, int language, bool chinese = false) {
    int savedOutput = gLang.output;
    bool savedZh = gLang.chineseKeywords;
    gLang.output = language;
    gLang.chineseKeywords = chinese;
    gPrinter.printDepth = 0;
    gPrinter.column = 0;
    gPrinter.lineStartDepth = 0;
    gPrinter.breakState = 0;
    gPrinter.lastChar = 0;
    TextBuffer buffer;
    // The language and keyword switch are restored on the throwing path as well as the normal one.
    // The nesting test depends on this when emission raises.
    try {
      printCell(c, true, bufferDevice(buffer));
    } catch (...) {
      gLang.output = savedOutput;
      gLang.chineseKeywords = savedZh;
      throw;
    }
    gLang.output = savedOutput;
    gLang.chineseKeywords = savedZh;
    std::string s(buffer.view());
    // Line ends as written on this platform, compared as LF.
    std::string lf;
    // Only a CR immediately followed by LF is dropped, so "a\r\nb" becomes "a\nb" while a lone CR
    // stays.
    for (size_t i = 0; i < s.size(); ++i)
      if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) lf.push_back(s[i]);
    return lf;
  }

  // Evaluates a text read in a language; its value emitted in another.
  static std::string evalIn(std::string_view source, int output, int input = LANG_LISP) {
    // gResultTop marks the results stack, and cleanupResults(mark) frees everything pushed since
    // then, on success and on error alike.
    size_t mark = gResultTop;
    try {
      Cell* forms = input == LANG_LISP ? readLispAll(source) : readAll(source, input);
      // The read forms are pushed so that the same cleanup releases them along with the
      // evaluation's results.
      pushResult(forms);
      Cell* v = gNil;
      // Every form is evaluated in order and only the last value is emitted. A text with no forms
      // yields gNil.
      for (Cell* e = forms->contents.first; e != gNil; e = e->next) v = evaluate(e);
      std::string s = emitCell(v, output);
      cleanupResults(mark);
      return s;
    } catch (const EvalJump& j) {
      cleanupResults(mark);
      // An evaluation error comes back as the text "ERR" plus its code, so a test can compare it
      // like any other result.
      return "ERR " + std::to_string(j.code);
    }
  }

  struct Case {
    const char* lisp;
    const char* emitted;
  };
  // Compares each form's emission with its expected text, naming the language and the form on a
  // mismatch.
  static void expectAll(int language, const std::vector<Case>& cases, bool chinese = false) {
    for (const Case& c : cases)
      EXPECT_EQ(emit(c.lisp, language, chinese), c.emitted)
          << languageFullName(language) << ": " << c.lisp;
  }

 private:
  PrinterState saved_;
  int savedOutput_ = 0;
  bool savedZh_ = false;
};

TEST_F(EmitterTest, OperatorsTakeTheParenthesesTheirPrecedenceNeeds) {
  // In JavaScript output, parentheses appear only where precedence or grouping needs them: (* (+ a
  // b) c) needs them around a + b, while (+ a (* b c)) does not.
  expectAll(LANG_JAVASCRIPT, {
      {"(+ a (* b c))", "a + b * c"},
      {"(* (+ a b) c)", "(a + b) * c"},
      {"(! x)", "!x"},
      {"(&& (|| a b) c)", "(a || b) && c"},
      {"(|| (&& a b) c)", "a && b || c"},
      {"(+ a b c)", "a + b + c"},
      {"(- (- a b) c)", "a - b - c"},
      // A right operand at the same level keeps its grouping unless the
      // operator is the same associative one; `+` also joins strings.
      {"(- a (- b c))", "a - (b - c)"},
      {"(* a (/ b c))", "a * (b / c)"},
      {"(+ a (+ b c))", "a + (b + c)"},
      {"(+ (+ a b) c)", "a + b + c"},
      {"(* a (* b c))", "a * b * c"},
      {"(+ a (- b c))", "a + (b - c)"},
      {"(** a (** b c))", "a ** (b ** c)"},
      // Prefix operators bind tighter than every infix one.
      {"(! (&& a b))", "!(a && b)"},
      {"(! (f a))", "!f(a)"},
      {"(! (! a))", "!!a"},
      {"(~ (& a b))", "~(a & b)"},
      {"(&& (! a) b)", "!a && b"},
      {"(and a (or b c))", "a && (b || c)"},
      {"(not a)", "!a"},
      {"(not (= a b))", "!(a == b)"},
      {"(= a 1)", "a == 1"},
      {"(/= a 1)", "a != 1"},
      {"(< (+ a 1) (* b 2))", "a + 1 < b * 2"},
      {"(== (< a b) c)", "a < b == c"},
      {"(| a (^ b (& c d)))", "a | b ^ c & d"},
      {"(& (| a b) c)", "(a | b) & c"},
      // Negation and negative numbers never follow an operator bare.
      {"(- x)", "-x"},
      {"(- -1)", "-(-1)"},
      {"(- (+ a b))", "-(a + b)"},
      {"(+ a (- x))", "a + (-x)"},
      {"(* (- a) b)", "(-a) * b"},
      {"(+ a -1)", "a + (-1)"},
      {"(* -2 a)", "-2 * a"},
      {"(< a -1.5)", "a < (-1.5)"},
      // Shifts read at most once per level.
      {"(<< (<< a b) c)", "(a << b) << c"},
      {"(<< a b c)", "(a << b) << c"},
      {"(>> a (+ b 1))", "a >> b + 1"},
      {"(++ i)", "++i"},
      {"(-- i)", "--i"},
      {"(++ i 2)", "i += 2"},
      {"(* a (++ i 2))", "a * (i += 2)"},
      {"(.. 1 5)", "1 .. 5"},
      // Calls and other delimited places need no parentheses inside.
      {"(* a (f (+ b c)))", "a * f(b + c)"},
      {"(* a [1 (+ b c)])", "a * [1, b + c]"},
      {"(+ 1 (setq x 2))", "1 + (x = 2)"},
      {"(* (if a 1 2) 3)", "(a ? 1 : 2) * 3"},
      {"(address x)", "&x"},
      {"(getObject obj)", "obj."},
  });
}

TEST_F(EmitterTest, CallsAssignmentsAndValues) {
  // A list headed by a number becomes an array literal. Several setq pairs become separate
  // statements at statement level, but a parenthesized comma expression inside a call.
  expectAll(LANG_JAVASCRIPT, {
      {"(f)", "f()"},
      {"(f a (+ b c) \"s\")", "f(a, b + c, \"s\")"},
      {"(make-list 3 x)", "makeList(3, x)"},
      {"((f 1) 2)", "f(1)(2)"},
      {"(1 2 3)", "[1, 2, 3]"},
      {"[1 2 (f x)]", "[1, 2, f(x)]"},
      {"()", "[]"},
      {"(setq x (+ x 1))", "x = x + 1"},
      {"(set 'x 1)", "x = 1"},
      {"(setq x 1 y 2)", "x = 1;\ny = 2"},
      {"(f (setq x 1 y 2))", "f((x = 1, y = 2))"},
      {"(define x 5)", "x = 5"},
      {"(var a 1 b nil)", "var a = 1, b"},
      {"(var a)", "var a"},
      {"(new Point 1 2)", "new Point(1, 2)"},
      {"(new Point)", "new Point"},
      {"(println (if a 1 2))", "println(a ? 1 : 2)"},
      {"(f (if a 1 b 2 3))", "f(a ? 1 : b ? 2 : 3)"},
      {"(f (if a 1))", "f(a ? 1 : nil)"},
      // Every element of a sequence is emitted.
      {"(begin (f) (g))", "f();\ng()"},
      {"(f (begin a b))", "f(progn(a, b))"},
      {"(f (begin a))", "f(a)"},
      {"(return (+ a 1))", "return a + 1"},
  });
  // Pascal assigns with := and separates the statements with a semicolon and a newline.
  EXPECT_EQ(emit("(setq x 1 y 2)", LANG_PASCAL), "x := 1;\ny := 2");
  // Lua declares several names in one local statement.
  EXPECT_EQ(emit("(var a 1 b 2)", LANG_LUA), "local a = 1, b = 2");
  // A Lua "--" starts a comment.
  EXPECT_EQ(emit("(-- i)", LANG_LUA), "i -= 1");
  // Inside an expression the compound assignment takes parentheses, as "a * (i += 2)" does in
  // JavaScript.
  EXPECT_EQ(emit("(* 2 (-- i))", LANG_LUA), "2 * (i -= 1)");
  // Perl declares with local, Basic with dim, and Pascal with var and :=.
  EXPECT_EQ(emit("(var a 1)", LANG_PERL), "local a = 1");
  EXPECT_EQ(emit("(var a 1)", LANG_BASIC), "dim a = 1");
  EXPECT_EQ(emit("(var a 1)", LANG_PASCAL), "var a := 1");
  // Concatenation with the syntax's own operator where it has one.
  EXPECT_EQ(emit("(setq s (string s (+ i 1) \"-\"))", LANG_LUA), "s = s .. (i + 1) .. \"-\"");
  // In PHP, a + 1 needs no parentheses on the left of the dot, while a negative number and a
  // nested concatenation on the right keep theirs.
  EXPECT_EQ(emit("(f (* 2 (string a -1)) (string (+ a 1) b) (string a (string b c)))", LANG_PHP),
            "f(2 * (a . (-1)), a + 1 . b, a . (b . c))");
  // In Perl, a . b needs no parentheses on the left of <<, while a << 1 needs them on the left of
  // the dot.
  EXPECT_EQ(emit("(f (<< (string a b) 1) (string (<< a 1) b))", LANG_PERL), "f(a . b << 1, (a << 1) . b)");
  // Basic joins strings with &, but a one-argument string stays a call.
  EXPECT_EQ(emit("(f (string a) (string a b))", LANG_BASIC), "f(string(a), a & b)");
  // JavaScript gets no concatenation operator here, so string stays a call.
  EXPECT_EQ(emit("(f (string a b))", LANG_JAVASCRIPT), "f(string(a, b))");
  // Python writes its own conditional expression, which it reads back.
  EXPECT_EQ(emit("(f (if a 1 2))", LANG_PYTHON), "f(1 if a else 2)");
  // Nested Python conditionals: the else-if branch becomes "(-a) if b else 0", and the whole
  // conditional is parenthesized under *.
  EXPECT_EQ(emit("(* 2 (if (> a 0) (+ a 1) b (- a) 0))", LANG_PYTHON), "2 * (a + 1 if a > 0 else (-a) if b else 0)");
  // A cond whose last clause tests true becomes the same conditional expression.
  EXPECT_EQ(emit("(f (cond ((< x 0) \"neg\") (true \"pos\")))", LANG_PYTHON), "f(\"neg\" if x < 0 else \"pos\")");
}

TEST_F(EmitterTest, AtomsAndLiteralsFollowTheOutputSyntax) {
  // Evaluated values are emitted here, not forms: nil is written as false in JavaScript but as nil
  // in Python.
  EXPECT_EQ(evalIn("(list nil true)", LANG_JAVASCRIPT), "[false, true]");
  EXPECT_EQ(evalIn("(list nil true)", LANG_PYTHON), "[nil, true]");
  // Floats keep a decimal point (3.0), and string escapes are written back.
  EXPECT_EQ(emit("(f \"a\\nb\" 2.5 3.0)", LANG_C), "f(\"a\\nb\", 2.5, 3.0)");
  // A hash made by @ is written with bare keys in JavaScript and symbol keys with => in Ruby. Each
  // later entry goes on a new line indented four spaces.
  EXPECT_EQ(evalIn("(@ \"a\" 1 \"b\" \"x\")", LANG_JAVASCRIPT), "{a: 1, \n    b: \"x\"}");
  EXPECT_EQ(evalIn("(@ \"a\" 1 \"b\" \"x\")", LANG_RUBY), "{:a => 1, \n    :b => \"x\"}");
}

TEST_F(EmitterTest, BraceStatements) {
  // A counted for compares by the order of its bounds: (i 10 1 2) becomes i>=1 with i=i-2, while
  // (i 0 n 2) counts up with i<=n. A case clause gets a break before its last expression, but
  // switch clauses are written without one.
  expectAll(LANG_JAVASCRIPT, {
      {"(define (f x) x)", "function f(x){\n    x;\n}"},
      {"(if (> x 1) (print x) (print 0))",
       "if(x > 1){\n    print(x);\n} else {\n    print(0);\n}"},
      {"(if a (f))", "if(a){\n    f();\n}"},
      {"(if a (begin (f) (g)) b (h))", "if(a){\n    f();\n    g();\n} else if(b){\n    h();\n}"},
      {"(cond (a (setq x 1)) (b (setq y 2)) (true (setq z 3)))",
       "if(a){\n    x = 1;\n} else if(b){\n    y = 2;\n} else {\n    z = 3;\n}"},
      {"(while c (f))", "while(c){\n    f();\n}"},
      {"(while (< i 3) (f i) (++ i))", "while(i < 3){\n    f(i);\n    ++i;\n}"},
      {"(for (i 1 10) (f i))", "for(i=1; i<=10; ++i){\n    f(i);\n}"},
      {"(for (i 10 1 2) (f i))", "for(i=10; i>=1; i=i-2){\n    f(i);\n}"},
      {"(for (i 0 n 2) (f i))", "for(i=0; i<=n; i=i+2){\n    f(i);\n}"},
      {"(c_for ((setq i 0) (< i 3) (++ i)) (f i))", "for(i = 0; i < 3; ++i){\n    f(i);\n}"},
      {"(foreach (x lst) (f x))", "for(x in lst){\n    f(x);\n}"},
      {"(switch v (1 a) ((2 3) b) (true c))",
       "switch(v){\n    case 1:\n        a;\n    case 2:\n    case 3:\n        b;\n    default:\n        c;\n}"},
      // A clause of `case` never runs into the next one.
      {"(case v (1 a) ((2 3) (f) b) (true c))",
       "switch(v){\n    case 1:\n        break a;\n    case 2:\n    case 3:\n        f();\n        break b;\n"
       "    default:\n        c;\n}"},
      {"(case v (1 (while a (f))) (2) (true c))",
       "switch(v){\n    case 1:\n        while(a){\n            f();\n        }\n        break;\n"
       "    case 2:\n        break;\n    default:\n        c;\n}"},
      {"(class Point () (defun m (x) x))", "class Point(){\n    function m(x){\n        x;\n    }\n}"},
      {"(class (Base) (defun m (x) x))", "class (Base){\n    function m(x){\n        x;\n    }\n}"},
      {"(let ((x 1) (y 2)) (+ x y))", "let(x = 1, y = 2){\n    x + y;\n}"},
      {"(let (x 1 y 2) (+ x y))", "let(x = 1, y = 2){\n    x + y;\n}"},
      {"(fn (x (y 2)) (+ x y))", "function (x, y = 2){\n    x + y;\n}"},
      {"(fn (x , a b) (setq a x) a)", "function (x){\n    var a, b;\n    a = x;\n    a;\n}"},
      {"(fn ((address x)) x)", "function (&x){\n    x;\n}"},
      {"(defun f \"doc\" (x) x)", "function f\"doc\" (x){\n    x;\n}"},
      {"(defmacro m (x) x)", "macro m(x){\n    x;\n}"},
      {"(fm (x) x)", "macro (x){\n    x;\n}"},
      {"(define (f x) (if (> x 0) (f (- x 1)) 0))",
       "function f(x){\n    if(x > 0){\n        f(x - 1);\n    } else {\n        0;\n    }\n}"},
      {"(defun.Point move (dx) (+ x dx))", "defun.Point move(dx){\n    x + dx;\n}"},
      {"(setq f (fn (x) x))", "function f(x){\n    x;\n}"},
  });
  // PHP writes else-if as elseif, Perl writes it as elsif and defines with sub, and C defines with
  // function as JavaScript does.
  EXPECT_EQ(emit("(if a (f) b (g) (h))", LANG_PHP),
            "if(a){\n    f();\n} elseif(b){\n    g();\n} else {\n    h();\n}");
  EXPECT_EQ(emit("(if a (f) b (g))", LANG_PERL), "if(a){\n    f();\n} elsif(b){\n    g();\n}");
  EXPECT_EQ(emit("(define (f x) x)", LANG_PERL), "sub f(x){\n    x;\n}");
  EXPECT_EQ(emit("(define (f x) x)", LANG_C), "function f(x){\n    x;\n}");
}

TEST_F(EmitterTest, IndentationStatements) {
  // Python opens blocks with a colon, and each nested block adds four spaces. A case becomes
  // switch and when, with its labels joined by commas.
  expectAll(LANG_PYTHON, {
      {"(cond (a (setq x 1)) (b (setq y 2)) (true (setq z 3)))",
       "if a:\n    x = 1\nelif b:\n    y = 2\nelse:\n    z = 3"},
      {"(while c (f))", "while c:\n    f()"},
      {"(define (f x) (if (> x 1) (print x) (print 0)))",
       "def f(x):\n    if x > 1:\n        print(x)\n    else:\n        print(0)"},
      {"(define (f x) (while x (g)) (h))", "def f(x):\n    while x:\n        g()\n    h()"},
      {"(case v (1 a) ((2 3) b) (true c))",
       "switch v:\n    when 1:\n        a\n    when 2, 3:\n        b\n    else:\n        c"},
      {"(fn (x) (+ x 1))", "def (x):\n    x + 1"},
      {"(class Point (Base) (defun m (x) x))", "class Point(Base):\n    def m(x):\n        x"},
      {"(foreach (x lst) (f x))", "for x in lst:\n    f(x)"},
      {"(c_for ((setq i 0) (< i 3) (++ i)) (f i))", "for i = 0; i < 3; ++i:\n    f(i)"},
  });
  // CoffeeScript defines a function by name, parameters and -> with no keyword, and opens blocks
  // with no colon.
  expectAll(LANG_COFFEESCRIPT, {
      {"(define (f x) (+ x 1))", "f(x) ->\n    x + 1"},
      {"(fn (x) x)", "(x) ->\n    x"},
      {"(if a (f) (g))", "if a\n    f()\nelse\n    g()"},
      {"(if a (f) b (g))", "if a\n    f()\nelse if b\n    g()"},
      {"(case v (1 a) (true c))", "switch v\n    when 1\n        a\n    else\n        c"},
      {"(while c (f))", "while c\n    f()"},
  });
}

TEST_F(EmitterTest, KeywordStatements) {
  // Ruby puts a base class after < and drops the parentheses of a class with none. Each block
  // closes with end.
  expectAll(LANG_RUBY, {
      {"(class Point (Base) (defun m (x) x))", "class Point < Base\n    def m(x)\n        x\n    end\nend"},
      {"(class Point () (defun m (x) x))", "class Point\n    def m(x)\n        x\n    end\nend"},
      {"(cond (a (setq x 1)) (b (setq y 2)) (true (setq z 3)))",
       "if a\n    x = 1\nelsif b\n    y = 2\nelse \n    z = 3\nend"},
      {"(case v (1 a) (true c))", "case v\n    when 1\n        a\n    else\n        c\nend"},
      {"(while c (f))", "while c\n    f()\nend"},
      {"(for (i 1 10) (f i))", "for i=1; i<=10; ++i\n    f(i)\nend"},
      {"(c_for ((setq i 0) (< i 3) (++ i)) (f i))", "for i = 0; i < 3; ++i\n    f(i)\nend"},
  });
  // Lua counts down from 10 to 1 with a written step of -1, while a count up by one leaves the
  // step out.
  expectAll(LANG_LUA, {
      {"(if a (f) (g))", "if a then\n    f()\nelse \n    g()\nend"},
      {"(if a (f) b (g))", "if a then\n    f()\nelif b then\n    g()\nend"},
      {"(while c (f))", "while c do \n    f()\nend"},
      {"(foreach (x lst) (f x))", "for x in lst do \n    f(x)\nend"},
      {"(define (f x) x)", "function f(x)\n    x\nend"},
      {"(case v (1 a) ((2 3) b) (true c))",
       "switch v\n    case 1 :\n        a\n    case 2, 3 :\n        b\n    default :\n        c\nend"},
      {"(for (i 1 10) (f i))", "for i=1, 10 do \n    f(i)\nend"},
      {"(for (i 10 1) (f i))", "for i=10, 1, -1 do \n    f(i)\nend"},
      {"(for (i 1 10 2) (f i))", "for i=1, 10, 2 do \n    f(i)\nend"},
      {"(c_for ((setq i 0) (< i 3) (++ i)) (f i))", "for i = 0; i < 3; ++i do \n    f(i)\nend"},
      // A header that is no single assignment loops as the equivalent while,
      // stepping before each continue of its own.
      {"(c_for ((f) (< i 3) (++ i)) (g i))", "f()\nwhile i < 3 do \n    g(i)\n    ++i\nend"},
      {"(c_for ((f) (< i 3) (++ i)) (if a (continue)) (while b (continue)))",
       "f()\nwhile i < 3 do \n    if a then\n        ++i\n        continue\n    end\n"
       "    while b do \n        continue\n    end\n    ++i\nend"},
  });
  // Pascal wraps each body in begin and end and counts down with downto. A block nested inside a
  // body ends with "end;", while the function's own body ends with "end".
  expectAll(LANG_PASCAL, {
      {"(define (f x) (setq y x) (g y))", "function f(x);\nbegin\n    y := x;\n    g(y);\nend"},
      {"(if (> x 1) (f) (g))", "if x > 1 then\nbegin\n    f();\nend\nelse\nbegin\n    g();\nend"},
      {"(cond (a (f)) (true (g)))", "if a then\nbegin\n    f();\nend\nelse\nbegin\n    g();\nend"},
      {"(while c (f))", "while c do \nbegin\n    f();\nend"},
      {"(for (i 1 10) (f i))", "for i:=1 to 10 do \nbegin\n    f(i);\nend"},
      {"(for (i 10 1) (f i))", "for i:=10 downto 1 do \nbegin\n    f(i);\nend"},
      // Pascal counts by one only: other steps take the written form.
      {"(for (i 1 10 2) (f i))", "for i := 1; i <= 10; i := i + 2;\nbegin\n    f(i);\nend;\nend"},
      {"(for (i 10 1 -3) (f i))", "for i := 10; i >= 1; i := i - 3;\nbegin\n    f(i);\nend;\nend"},
      {"(c_for ((setq i 0) (< i 3) (++ i)) (f i))", "for i := 0; i < 3; ++i;\nbegin\n    f(i);\nend;\nend"},
      {"(case v (1 a) ((2 3) (f) b) (true c d))",
       "case v of\n    1: a;\n    2, 3:\n    begin\n        f();\n        b;\n    end;\n    else\n        c;\n        d;\nend"},
      {"(let ((x 1)) x)", "let (x := 1)\nbegin\n    x;\nend"},
      {"(fn (x (y 2)) y)", "function (x, y := 2);\nbegin\n    y;\nend"},
      {"(define (f x) (if a (g)) (h))",
       "function f(x);\nbegin\n    if a then\n    begin\n        g();\n    end;\n    h();\nend"},
  });
  // Basic always writes a step, even step 1 and step -1, ends a for with next and a while with
  // loop, and closes if, function, select, class and let with their own end words.
  expectAll(LANG_BASIC, {
      {"(cond (a (setq x 1)) (b (setq y 2)) (true (setq z 3)))",
       "if a then\n    x = 1\nelse if b then\n    y = 2\nelse\n    z = 3\nend if"},
      {"(for (i 1 10) (f i))", "for i=1 to 10 step 1\n    f(i)\nnext"},
      {"(for (i 1 10 2) (f i))", "for i=1 to 10 step 2\n    f(i)\nnext"},
      {"(while c (f))", "while c\n    f()\nloop"},
      {"(define (f x) x)", "function f(x)\n    x\nend function"},
      {"(case v (1 a) (true c))", "select v\n    case 1\n        a\n    case else\n        c\nend select"},
      {"(class Point () (defun m (x) x))",
       "class Point()\n    function m(x)\n        x\n    end function\nend class"},
      {"(foreach (x lst) (f x))", "for x in lst\n    f(x)\nnext"},
      {"(for (i 10 1) (f i))", "for i=10 to 1 step -1\n    f(i)\nnext"},
      {"(c_for ((setq i 0) (< i 3) (++ i)) (f i))", "for i = 0; i < 3; ++i\n    f(i)\nnext"},
      {"(let ((x 1)) x)", "let (x = 1)\n    x\nend let"},
      // No conditional expression where `:` separates statements.
      {"(f (if a 1 2))", "f(if a then 1 else 2 end if)"},
      {"(f (if a 1 b 2 3))", "f(if a then 1 else (if b then 2 else 3 end if) end if)"},
  });
}

TEST_F(EmitterTest, ChineseKeywords) {
  // With Chinese keywords on, each syntax's keywords are replaced. Names, operators and
  // CoffeeScript's keyword-free definition are unchanged, and Basic closes this if with a plain
  // "end".
  EXPECT_EQ(emit("(if a (f))", LANG_LUA, true), "若 a 则\n    f()\n止");
  EXPECT_EQ(emit("(if a (f) b (g) (h))", LANG_JAVASCRIPT, true),
            "若(a){\n    f();\n} 否若(b){\n    g();\n} 否则 {\n    h();\n}");
  EXPECT_EQ(emit("(define (f x) x)", LANG_JAVASCRIPT, true), "算子 f(x){\n    x;\n}");
  EXPECT_EQ(emit("(defmacro m (x) x)", LANG_RUBY, true), "宏 m(x)\n    x\n止");
  EXPECT_EQ(emit("(define (f x) (+ x 1))", LANG_COFFEESCRIPT, true), "f(x) ->\n    x + 1");
  EXPECT_EQ(emit("(var a 1)", LANG_PYTHON, true), "设 a = 1");
  EXPECT_EQ(emit("(if a (f) (g))", LANG_BASIC, true), "若 a 则\n    f()\n否则\n    g()\nend");
  EXPECT_EQ(emit("(while c (f))", LANG_BASIC, true), "while c\n    f()\n止");
  EXPECT_EQ(emit("(switch v (1 a) (true c))", LANG_C, true),
            "判别(v){\n    当 1:\n        a;\n    否则:\n        c;\n}");
  EXPECT_EQ(emit("(class P () (f))", LANG_PYTHON, true), "类 P():\n    f()");
  EXPECT_EQ(emit("(define (f x) x)", LANG_PASCAL, true), "算子 f(x);\n节\n    x;\n止");
}

TEST_F(EmitterTest, FunctionValuesAndTheReplEcho) {
  // With lambdaShow set to 1, function and macro values made by fn and fm are emitted as source.
  // The setting is put back at the end of the test.
  int32_t show = gSettings.lambdaShow;
  gSettings.lambdaShow = 1;
  EXPECT_EQ(evalIn("(fn (x) (+ x 1))", LANG_JAVASCRIPT), "function (x){\n    x + 1;\n}");
  EXPECT_EQ(evalIn("(fn (x) \"doc\" (+ x 1))", LANG_PYTHON), "def \"doc\" (x):\n    x + 1");
  EXPECT_EQ(evalIn("(fm (x) x)", LANG_LUA), "macro (x)\n    x\nend");
  // A quoted list headed by a symbol is emitted as a call.
  EXPECT_EQ(evalIn("'(a b)", LANG_JAVASCRIPT), "a(b)");
  EXPECT_EQ(evalIn("(list 1 \"two\" 3.5)", LANG_JAVASCRIPT), "[1, \"two\", 3.5]");
  EXPECT_EQ(evalIn("[1 2]", LANG_RUBY), "[1, 2]");
  gSettings.lambdaShow = show;
}

TEST_F(EmitterTest, DeepNestingRaisesInsteadOfOverflowing) {
  // 500 nested subtractions inside (+ 1 x) against a limit of 200 must raise E_NESTING_TOO_DEEP
  // rather than recurse through every level.
  gPrintNestingLimit = 200;
  OwnedCell outer(readLispAll("(+ 1 x)"));
  Cell* cur = outer.get()->contents.first;
  for (int i = 0; i < 500; ++i) {
    // Each freshly read (- 2 y) is detached from its holding list: the list's first and last are
    // set to gNil before the list is deleted, so deleting it does not free the form.
    Cell* next = readLispAll("(- 2 y)");
    Cell* form = next->contents.first;
    next->contents.first = gNil;
    next->aux.last = gNil;
    deleteCell(next);
    form->next = gNil;
    // The symbol after the number in the current form is deleted and replaced by the new form, and
    // aux.last follows it. The result is (+ 1 (- 2 (- 2 ... (- 2 y)))).
    Cell* one = cur->contents.first->next;
    deleteCell(one->next);
    one->next = form;
    cur->aux.last = form;
    cur = form;
  }
  int code = 0;
  try {
    emitCell(outer.get()->contents.first, LANG_JAVASCRIPT);
  } catch (const EvalJump& j) {
    code = j.code;
  }
  // The limit is restored before the checks below, which emit with the default limit.
  gPrintNestingLimit = DEFAULT_PRINT_NESTING_LIMIT;
  EXPECT_EQ(code, E_NESTING_TOO_DEEP);
  // The emitter is usable afterwards, with no operator left around.
  EXPECT_EQ(emit("(* a (+ b c))", LANG_JAVASCRIPT), "a * (b + c)");
  EXPECT_EQ(emit("(+ b c)", LANG_JAVASCRIPT), "b + c");
}


TEST_F(EmitterTest, StatementsReadBackInEverySyntax) {
  // A function assigned to a name stands as its definition.
  EXPECT_EQ(emit("(begin (setq f (fn (x) x)) (f 1))", LANG_PYTHON), "def f(x):\n    x\nf(1)");
  EXPECT_EQ(emit("(setq f (fn (x) x))", LANG_PYTHON), "def f(x):\n    x");
  // Inside a call, the same assignment stays an assignment of an anonymous function.
  EXPECT_EQ(emit("(g (setq f (fn (x) x)))", LANG_JAVASCRIPT), "g(f = function (x){\n    x;\n})");
  EXPECT_EQ(emit("(begin (setq f (fn (x) x)) (f 1))", LANG_COFFEESCRIPT), "f(x) ->\n    x\nf(1)");
  EXPECT_EQ(emit("(begin (set 'f (fm (x) x)) (f 1))", LANG_JAVASCRIPT), "macro f(x){\n    x;\n}\nf(1)");
  // A value statement ending in a brace is still terminated.
  EXPECT_EQ(emit("(begin (setq o.f (fn (x) x)) (g))", LANG_C), "o.f = function (x){\n    x;\n};\ng()");
  // A block statement such as while takes no ; after its closing brace, unlike the assignment
  // above.
  EXPECT_EQ(emit("(begin (while a (f)) (g))", LANG_C), "while(a){\n    f();\n}\ng()");
  // A conditional of single values in expression position.
  EXPECT_EQ(emit("(f (cond ((< x 0) \"neg\") ((= x 0) \"zero\") (true \"pos\")))", LANG_RUBY),
            "f(x < 0 ? \"neg\" : x == 0 ? \"zero\" : \"pos\")");
  // A cond with no true clause gets nil as its final branch.
  EXPECT_EQ(emit("(+ 1 (cond (a 2)))", LANG_JAVASCRIPT), "1 + (a ? 2 : nil)");
  // A switch whose clauses break reads back as a case elsewhere.
  EXPECT_EQ(emit("(switch v (1 (break \"one\")) (2) (3 (f) (break \"few\")) (true \"many\"))", LANG_PYTHON),
            "switch v:\n    when 1:\n        \"one\"\n    when 2, 3:\n        f()\n        \"few\"\n"
            "    else:\n        \"many\"");
  // One that runs on into the next clause takes the bodies that follow.
  EXPECT_EQ(emit("(switch v (1 (f)) (2 (g)))", LANG_RUBY),
            "case v\n    when 1\n        f()\n        g()\n    when 2\n        g()\nend");
  // The first clause runs on into the second as far as its break, so "when 1" gets both f() and
  // g(), while the default after the break stays alone.
  EXPECT_EQ(emit("(switch v (1 (f)) (2 (g) (break)) (true (h)))", LANG_PYTHON),
            "switch v:\n    when 1:\n        f()\n        g()\n    when 2:\n        g()\n    else:\n        h()");
}

// Each malformed or unusual form is emitted in every output language, with and without Chinese
// keywords. None may throw, and none may produce empty text.
TEST_F(EmitterTest, MalformedFormsStillPrint) {
  const char* const forms[] = {
      "(if)", "(if a)", "(cond)", "(cond 5 (a))", "(cond ())", "(while)", "(for)", "(for 5 (f))", "(for (i))",
      "(for (i 1))", "(for (i a b c) (f))", "(c_for)", "(c_for 5 (f))", "(c_for ())", "(foreach)", "(foreach (x))",
      "(let)", "(let 5)", "(let (a))", "(let [a 1] a)", "(case)", "(case v)", "(case v () 5 [1 a])",
      "(switch v (1) (2))", "(switch v 1)", "(class)", "(class 5)", "(class A B (C))", "(define)", "(define ())",
      "(define-macro (m))", "(setq)", "(setq x)", "(set 'x)", "(var)", "(var a b c)", "(new)", "(fn)", "(fn x x)",
      "(fn [a b] a)", "(defun)", "(defun f)", "(defun.A)", "(address)", "(getObject)", "(+)", "(!)", "(- )",
      "(++ )", "(++ a b c)", "(<< a)", "(begin)", "(progn (f))", "((1 2) 3)", "(\"s\" 1)", "(1 (2 (3)))",
      "(f (begin))", "(+ a (begin (f) (g)))", "(defun f (a , b / c) a)", "(fn ((address)) 1)", "(fn ((a)) a)",
  };
  for (int language = LANG_JAVASCRIPT; language < LANG_COUNT; ++language)
    for (bool chinese : {false, true})
      for (const char* form : forms) {
        std::string text;
        // text is assigned inside EXPECT_NO_THROW, so a throw leaves it empty and the second check
        // reports that too.
        EXPECT_NO_THROW(text = emit(form, language, chinese)) << languageFullName(language) << ": " << form;
        EXPECT_FALSE(text.empty()) << languageFullName(language) << ": " << form;
      }
}

// ---------------------------------------------------------------- saving

TEST_F(EmitterTest, ContextSavesAsSourceThatLoadsBack) {
  // Creating EmitSave and going back to MAIN makes EmitSave:name refer to symbols in that context.
  evalIn("(context 'EmitSave) (context MAIN)", LANG_LISP);
  // The $skip symbol is set so that the check below can confirm the saved text leaves it out.
  ASSERT_EQ(evalIn("(setq EmitSave:num 42 EmitSave:lst '(1 \"a\" (2 3)) EmitSave:fl 2.5)"
                   "(set (sym \"odd name\" EmitSave) 7) (setq EmitSave:$skip 1) true",
                   LANG_LISP),
            "true");
  Symbol* ctx = findSymbol("EmitSave", gGlobal);
  ASSERT_NE(ctx, nullptr);
  Symbol* savedContext = gContext;
  // gContext is switched to the saved context while saving and put back right after.
  gContext = ctx;
  TextBuffer buffer;
  saveContextSource(ctx, bufferDevice(buffer));
  gContext = savedContext;
  std::string text(buffer.view());
  std::string lf;
  for (char ch : text)
    if (ch != '\r') lf.push_back(ch);
  // Symbols are written in the order fl, lst, num, then the odd name, each as a set followed by a
  // blank line. A name with a space goes through sym with its context, and $skip is absent.
  EXPECT_EQ(lf,
            "(set 'fl 2.5)\n\n"
            "(set 'lst '(1 \"a\" (2 3)))\n\n"
            "(set 'num 42)\n\n"
            "(set (sym \"odd name\" GLOBAL.EmitSave) 7)\n\n");
  // Loaded back over changed values, the text restores them.
  evalIn("(setq EmitSave:num 0 EmitSave:lst nil EmitSave:fl nil) (set (sym \"odd name\" EmitSave) 0)",
         LANG_LISP);
  // The saved text is evaluated with ctx as its context, so the bare names it sets land in
  // EmitSave.
  OwnedCell loaded(evaluateText(text, ctx, nullptr, 0, false));
  EXPECT_EQ(evalIn("(list EmitSave:num EmitSave:lst EmitSave:fl (eval (sym \"odd name\" EmitSave)))", LANG_LISP),
            "(42 (1 \"a\" (2 3)) 2.5 7)");
}

TEST_F(EmitterTest, SaveObjectWithoutSymbolsWritesDefinitions) {
  namespace fs = std::filesystem;
  // The directory name carries gtest's random seed, so runs with different seeds use different
  // directories.
  fs::path dir = fs::temp_directory_path() / ("orv-emit-save-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  std::string lsp = (dir / "all.lsp").string();
  std::string js = (dir / "all.js").string();
  // Only this test's names are listed while MAIN is saved (other tests leave
  // values of their own there).
  std::vector<std::pair<Symbol*, uint32_t>> hidden;
  // The three names are created in MAIN before the loop, so the prefix test below finds them and
  // keeps them enumerable.
  evalIn("(setq emitSaveN nil emitSaveName nil emitSaveSq nil)", LANG_LISP);
  for (Symbol* m : sortedMembers(gGlobal)) {
    if (symbolName(m).starts_with("emitSave")) continue;
    hidden.emplace_back(m, m->flags);
    // Every other MAIN symbol loses SF_ENUM for the rest of the test, which keeps it out of the
    // saved files. Its old flags are recorded.
    m->flags &= ~static_cast<uint32_t>(SF_ENUM);
  }
  // The destructor writes every recorded flag word back when the test returns, including after a
  // failed ASSERT.
  struct Restore {
    std::vector<std::pair<Symbol*, uint32_t>>& list;
    ~Restore() {
      for (auto& [sym, flags] : list) sym->flags = flags;
    }
  } restore{hidden};
  // saveObject is called once with the .lsp path and once with the .js path. The checks below
  // expect Lisp and JavaScript syntax in those two files.
  ASSERT_EQ(evalIn("(setq emitSaveN 42 emitSaveName 'foo) (define (emitSaveSq n) (* n n)) (saveObject \"" + lsp + "\")"
                   "(saveObject \"" + js + "\")",
                   LANG_LISP),
            "true");
  // Reads a whole file in binary and drops every CR, so the checks compare LF line ends.
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s, text = ss.str();
    for (char ch : text)
      if (ch != '\r') s.push_back(ch);
    return s;
  };
  std::string lisp = slurp(lsp), script = slurp(js);
  // Plain values are saved as set forms and functions as defun, each followed by a blank line.
  EXPECT_NE(lisp.find("(set 'emitSaveN 42)\n\n"), std::string::npos) << lisp;
  EXPECT_NE(lisp.find("(set 'emitSaveName 'foo)\n\n"), std::string::npos) << lisp;
  EXPECT_NE(lisp.find("\n(defun emitSaveSq (n) \n        (* n n)\n    )\n\n"), std::string::npos) << lisp;
  EXPECT_NE(script.find("\nfunction emitSaveSq(n){\n        n * n;\n    }\n\n"), std::string::npos) << script;
  // Built-ins, protected names and $ names are not written.
  EXPECT_EQ(lisp.find("(set 'println"), std::string::npos);
  // nil, a protected name, is absent too.
  EXPECT_EQ(lisp.find("(set 'nil"), std::string::npos);
  EXPECT_EQ(lisp.find("$"), std::string::npos);
  fs::remove_all(dir);
}

TEST_F(EmitterTest, PlainNames) {
  // A hyphen is allowed in a plain name. The empty string, a leading space, quote, # or ;, a
  // brace, an all-digit name and a ( inside are all rejected.
  EXPECT_TRUE(isPlainName("abc"));
  EXPECT_TRUE(isPlainName("make-list"));
  EXPECT_FALSE(isPlainName("odd name"));
  EXPECT_FALSE(isPlainName(""));
  EXPECT_FALSE(isPlainName(" a"));
  EXPECT_FALSE(isPlainName("\"a"));
  EXPECT_FALSE(isPlainName("#a"));
  EXPECT_FALSE(isPlainName(";a"));
  EXPECT_FALSE(isPlainName("{a"));
  EXPECT_FALSE(isPlainName("12"));
  EXPECT_FALSE(isPlainName("a(b"));
  // A directive word is only looked at, never carried out.
  int output = gLang.output;
  // The name looks like a directive that switches the output syntax. gLang.output is compared
  // before and after to prove it was not acted on.
  isPlainName("__!JS");
  EXPECT_EQ(gLang.output, output);
}

// ---------------------------------------------------------------- translation

// Collects what is written to the console stream.
class CapturedConsole final : public ConsoleStream {
 public:
  // Everything written is appended here; run() and runChunks() clear it before use.
  std::string text;
  void write(const char* bytes, size_t n) override { text.append(bytes, n); }
  // An LF line end keeps the captured output comparable with the expected texts.
  std::string_view lineEnd() const override { return "\n"; }
};

// Routes console output into console_ for each test and unhooks it in TearDown before the base
// fixture restores the printer and the language.
class TranslationTest : public EmitterTest {
 protected:
  void SetUp() override {
    EmitterTest::SetUp();
    setConsoleStream(&console_);
  }
  void TearDown() override {
    setConsoleStream(nullptr);
    EmitterTest::TearDown();
  }

  // Forms of a text in a language (owned list).
  static Cell* readIn(std::string_view text, int language) {
    return language == LANG_LISP ? readLispAll(text) : readAll(text, language);
  }

  // A program (a list of forms) as the text of a language: its statements in
  // sequence, the last one terminated where the language needs it.
  static std::string programText(Cell* forms, int language) {
    // The forms are duplicated into one begin list so that a single emission writes them as a
    // sequence of statements. The caller's forms are left untouched.
    OwnedCell program(newList());
    appendCell(program.get(), symbolOrName("begin"));
    for (Cell* e = forms->contents.first; e != gNil; e = e->next) appendCell(program.get(), duplicateCell(e));
    std::string text = emitCell(program.get(), language);
    // Only C and Pascal get a final ;, and only when the text ends in neither } nor ;. For
    // example, "g()" becomes "g();" in C, while text ending in } is kept as it is.
    bool terminated = language == LANG_C || language == LANG_PASCAL;
    if (terminated && !text.empty() && text.back() != '}' && text.back() != ';') text += ";";
    return text + "\n";
  }

  // Output of running the forms, printed in Lisp; "ERR n" on an error.
  std::string run(Cell* forms) {
    console_.text.clear();
    // Printed lists wrap by the printer's line state: start from a fresh one.
    gPrinter = PrinterState{};
    int savedOutput = gLang.output;
    gLang.output = LANG_LISP;
    size_t mark = gResultTop;
    try {
      for (Cell* e = forms->contents.first; e != gNil; e = e->next) {
        evaluate(e);
        // The break, return and recur flags are cleared after each top-level form, so a flag left
        // by one form does not carry into the next.
        gGlobal->flags &= ~(SF_BREAK | SF_RETURN | SF_RECUR);
        // Each form's results are freed before the next form is evaluated.
        cleanupResults(mark);
      }
    } catch (const EvalJump& j) {
      cleanupResults(mark);
      // An error ends the run, but what was printed so far is kept, with "ERR" and the code
      // appended.
      console_.text += "ERR " + std::to_string(j.code);
    }
    gLang.output = savedOutput;
    return console_.text;
  }

  struct Outcome {
    std::string text;     // the program in the target language
    std::string output;   // what running the text read back printed
    std::string again;    // emitted again from what was read
    std::string error;    // reading failed
  };

  // Emits the forms in the language, reads that text back, runs it and emits the read forms again.
  // A read error is recorded in error and leaves output and again empty.
  Outcome translate(Cell* forms, int language) {
    Outcome o;
    o.text = programText(forms, language);
    try {
      OwnedCell back(readIn(o.text, language));
      o.output = run(back.get());
      o.again = programText(back.get(), language);
    } catch (const EvalJump& j) {
      o.error = "read error " + std::to_string(j.code);
    }
    return o;
  }

  CapturedConsole console_;
};

// Translations the readers do not yet take back unchanged: (language,
// program index) and why.
struct KnownGap {
  int language;
  size_t program;
  const char* reason;
};
// The index counts from 0 into kPrograms, so 10 is the program with doWhile and let.
const KnownGap kStabilityGaps[] = {
    {LANG_BASIC, 10, "Basic reads \"end let\" as \"end\" followed by a new let statement"},
};

// A listed pair must still read back and print the expected output; only its stability check is
// skipped.
bool isStabilityGap(int language, size_t program) {
  for (const KnownGap& g : kStabilityGaps)
    if (g.language == language && g.program == program) return true;
  return false;
}

// Small programs whose printed output must survive every translation, with
// the output written out: the Lisp run is checked against it too.
struct Program {
  const char* source;
  const char* output;
};
// Expected outputs are written by hand. The counted-loop program sums 1..4 to 10, builds down as
// 5, 54, ..., 54321, and counts k = 1, 3, 5, 7, 9 as 5. The last program counts only odd i (1 and
// 3) as hits and ends with i at 5, so its continue must still step i.
const Program kPrograms[] = {
    // recursion, conditionals, precedence
    {"(define (fact n) (if (< n 2) 1 (* n (fact (- n 1)))))\n"
     "(println (fact 5) \" \" (- 10 (- 4 3)) \" \" (* 2 (+ 3 4)))",
     "120 9 14\n"},
    // while loop, assignment, increments
    {"(setq total 0 i 1)\n"
     "(while (<= i 4) (setq total (+ total (* i i))) (++ i))\n"
     "(println total)",
     "30\n"},
    // cond chain inside a function
    {"(define (sign x) (cond ((< x 0) \"neg\") ((= x 0) \"zero\") (true \"pos\")))\n"
     "(println (sign -3) (sign 0) (sign 7))",
     "negzeropos\n"},
    // logic and prefix operators
    {"(setq a true b nil)\n"
     "(println (! (&& a b)) \" \" (|| b (! b)) \" \" (- 2 (- 3 4)))",
     "true true 3\n"},
    // counted loop
    {"(setq acc 0)\n"
     "(c_for ((setq k 0) (< k 5) (++ k)) (setq acc (+ acc k)))\n"
     "(println acc)",
     "10\n"},
    // switch with several labels and a default
    {"(define (kind v) (case v (1 \"one\") ((2 3) \"few\") (true \"many\")))\n"
     "(println (kind 1) (kind 3) (kind 9))",
     "onefewmany\n"},
    // for-in over a list value
    {"(setq items (list 1 2 3) sum 0)\n"
     "(foreach (x items) (setq sum (+ sum x)))\n"
     "(println sum)",
     "6\n"},
    // counted loops up, down and by a step
    {"(setq up 0 down 0 odd 0)\n"
     "(for (i 1 4) (setq up (+ up i)))\n"
     "(for (j 5 1) (setq down (+ (* down 10) j)))\n"
     "(for (k 1 9 2) (setq odd (+ odd 1)))\n"
     "(println up \" \" down \" \" odd)",
     "10 54321 5\n"},
    // default parameters, strings with escapes, nested blocks
    {"(define (greet name (greeting \"hi\")) (string greeting \"\\t\" name \"!\"))\n"
     "(define (count-to n) (setq out \"\") (setq i 1)\n"
     "  (while (<= i n) (if (= (% i 2) 0) (setq out (string out \"e\")) (setq out (string out \"o\"))) (++ i))\n"
     "  out)\n"
     "(println (greet \"ann\") (greet \"bob\" \"yo\") \" \" (count-to 5))",
     "hi\tann!yo\tbob! oeoeo\n"},
    // conditional expressions and assignments inside expressions
    {"(setq p 3)\n"
     "(println (* (if (> p 2) 10 20) 2) \" \" (+ 1 (setq q 4)) \" \" q)",
     "20 5 4\n"},
    // local bindings, a loop that tests at its end, bit operators
    {"(setq n 0)\n"
     "(doWhile (< n 3) (++ n))\n"
     "(let ((a 2) (b 3)) (setq prod (* a b)))\n"
     "(println prod \" \" n \" \" (| 1 (& 6 (<< 1 2))) \" \" (>> 32 (+ 1 1)))",
     "6 3 5 8\n"},
    // quoted data
    {"(setq a '((x 1) (y 2)) b 'sym c '(1 \"two\" 3.5 (nested (deep))))\n"
     "(println (length a) \" \" b \" \" (nth 0 (nth 0 a)) \" \" c \" \" '())",
     "2 sym x (1 \"two\" 3.5 (nested (deep))) ()\n"},
    // a right operand of the same precedence keeps its parentheses unless regrouping is harmless
    {"(setq n 3 m 4)\n"
     "(println (+ \"n: \" (+ n m)) \" \" (- 10 (+ 2 3)) \" \" (+ 1 (+ 2 3)) \" \" (* 2 (* 3 4)))",
     "n: 7 5 6 24\n"},
    // leaving a loop with break
    {"(setq k 0)\n"
     "(while true (++ k) (if (> k 4) (break)))\n"
     "(println k)",
     "5\n"},
    // declarations
    {"(define (twice x) (var y (* x 2)) (+ y 1))\n"
     "(var z 7)\n"
     "(println (twice 3) \" \" z)",
     "7 7\n"},
    // a class with a data member and methods
    {"(class Box () (setq size 3) (defun initialize (w) (setq this.w w))\n"
     "  (defun prototype.area () (* this.w size)) (defun prototype.grow (k) (setq this.w (+ this.w k)) this.w))\n"
     "(setq b (new Box 5))\n"
     "(b.grow 2)\n"
     "(println (b.area) \" \" b.w)",
     "21 7\n"},
    // concatenation, length, integer division, ranges and bit operators
    {"(setq s \"\" i 0)\n"
     "(while (< i 3) (setq s (string s i \"-\")) (++ i))\n"
     "(println s \" \" (length s) \" \" (divI 7 2) \" \" (% 7 3) \" \" (.. 1 3) \" \" (chop (.. 0 3)) \" \" (& 6 3))",
     "0-1-2- 6 3 1 (1 2 3) (0 1 2) 2\n"},
    // continue in a counted loop whose header some syntaxes write as a while
    {"(setq i 0 hits 0)\n"
     "(c_for (nil (< i 5) (++ i)) (if (= (% i 2) 0) (continue)) (++ hits))\n"
     "(println hits \" \" i)",
     "2 5\n"},
};

// Each program must print its expected output when run as Lisp. Every other syntax's translation
// must then read back and print the same, and unless listed as a gap, emit identically once more.
// Failures are collected and reported together, so one broken language does not hide the others.
TEST_F(TranslationTest, ProgramsRunTheSameInEveryOtherSyntax) {
  std::vector<std::string> failures;
  for (size_t index = 0; index < std::size(kPrograms); ++index) {
    const char* program = kPrograms[index].source;
    const std::string expected = kPrograms[index].output;
    OwnedCell forms(readLispAll(program));
    // The Lisp run checks the hand-written output itself, not just agreement between syntaxes.
    EXPECT_EQ(run(forms.get()), expected) << program;
    for (int language = LANG_JAVASCRIPT; language < LANG_COUNT; ++language) {
      Outcome o = translate(forms.get(), language);
      std::string name = languageFullName(language);
      if (!o.error.empty()) {
        failures.push_back(name + ": " + o.error + "\n" + o.text);
        continue;
      }
      if (o.output != expected) {
        failures.push_back(name + ": printed " + o.output + " instead of " + expected + "\n" + o.text);
        continue;
      }
      // Emitting what was read, reading and emitting again changes nothing.
      if (isStabilityGap(language, index)) continue;
      // o.again is the second emission. Reading it and emitting a third time must give the same
      // text.
      OwnedCell back(readIn(o.again, language));
      std::string third = programText(back.get(), language);
      if (third != o.again) failures.push_back(name + ": unstable\n" + o.again + "---\n" + third);
    }
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

// From each syntax (read from its translation of the Lisp source) into every
// other syntax.
// Programs whose translations from one non-Lisp syntax into another do not
// yet run: a class read from a syntax other than Lisp is emitted again with
// its methods as plain calls. Each listed program must still fail somewhere,
// so the list stays exact.
bool isPairGap(const Program& p) { return std::string_view(p.source).starts_with("(class Box ()"); }

// Each program is emitted in every non-Lisp syntax and read from there, then translated into each
// other syntax, where it must print the expected output. Stability is not checked here.
TEST_F(TranslationTest, ProgramsTranslateBetweenEverySyntaxPair) {
  std::vector<std::string> failures;
  for (const Program& program : kPrograms) {
    const size_t failuresBefore = failures.size();
    OwnedCell forms(readLispAll(program.source));
    const std::string expected = program.output;
    for (int from = LANG_JAVASCRIPT; from < LANG_COUNT; ++from) {
      // The source for each starting syntax is the program's own translation from Lisp.
      std::string source = programText(forms.get(), from);
      OwnedCell read;
      try {
        read.c = readIn(source, from);
      } catch (const EvalJump& j) {
        failures.push_back(std::string(languageFullName(from)) + ": read error " + std::to_string(j.code));
        continue;
      }
      for (int to = LANG_JAVASCRIPT; to < LANG_COUNT; ++to) {
        if (to == from) continue;
        // translate() starts from forms read out of another syntax, not from the original Lisp
        // forms.
        Outcome o = translate(read.get(), to);
        std::string pair = std::string(languageFullName(from)) + " -> " + languageFullName(to);
        if (!o.error.empty())
          failures.push_back(pair + ": " + o.error + "\n" + o.text);
        else if (o.output != expected)
          failures.push_back(pair + ": printed " + o.output + " instead of " + expected + "\n" + o.text);
      }
    }
    // Failures added by a program that isPairGap matches are dropped, but a matched program that
    // added none is reported in their place.
    if (isPairGap(program)) {
      bool survives = failures.size() == failuresBefore;
      failures.resize(failuresBefore);
      if (survives) failures.push_back(std::string("now survives, drop it from the gaps: ") + program.source);
    }
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
}


// ---------------------------------------------------------------- whole programs

// A program in chunks: the code since the previous expectation marker of a
// transcript, each run on its own so that its value can be compared.
struct SourceProgram {
  std::string name;
  int language;  // -1: Orvalis mode
  std::vector<std::string> chunks;
};

// Drops trailing spaces, CRs and tabs, then leading spaces and tabs. A line of only blanks gives
// "".
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  size_t i = s.find_first_not_of(" \t");
  return i == std::string::npos ? "" : s.substr(i);
}

// Collects the programs under ORV_TEST_DIR/syntax by extension, with their language and
// line-comment prefix, and splits each into chunks at its expectation markers. The kPrograms
// sources are appended as Lisp programs of one chunk each.
std::vector<SourceProgram> syntaxPrograms() {
  struct Ext {
    const char* extension;
    const char* comment;
    int language;
  };
  // A language of -1 marks Orvalis mode, which readChunk reads as Lisp with its third argument
  // true.
  const Ext kExts[] = {
      {".js", "//", LANG_JAVASCRIPT}, {".coffee", "#", LANG_COFFEESCRIPT}, {".py", "#", LANG_PYTHON},
      {".rb", "#", LANG_RUBY},        {".lua", "--", LANG_LUA},            {".php", "//", LANG_PHP},
      {".pl", "#", LANG_PERL},        {".c", "//", LANG_C},                {".pas", "//", LANG_PASCAL},
      {".bas", "'", LANG_BASIC},      {".orv", "//", -1},
  };
  std::vector<SourceProgram> programs;
  namespace fs = std::filesystem;
  for (auto& e : fs::recursive_directory_iterator(fs::path(ORV_TEST_DIR) / "syntax")) {
    const Ext* ext = nullptr;
    for (const Ext& x : kExts)
      if (e.path().extension() == x.extension) ext = &x;
    if (!ext || !e.is_regular_file()) continue;
    SourceProgram p{fs::relative(e.path(), ORV_TEST_DIR).string(), ext->language, {}};
    std::ifstream in(e.path(), std::ios::binary);
    std::string comment = ext->comment, line, chunk;
    while (std::getline(in, line)) {
      std::string t = trimmed(line);
      size_t at = std::string::npos;
      // Finds the last of the comment prefix followed by "=>", "!>" or "->" on the trimmed line.
      // In a .js file, "f(1) //=> 1" places at on the "//=>".
      for (const char* m : {"=>", "!>", "->"}) {
        size_t q = t.rfind(comment + m);
        if (q != std::string::npos && (at == std::string::npos || q > at)) at = q;
      }
      // Code before an inline marker joins the chunk, and the line is treated as just the marker.
      // A marker at column 0 needs no split.
      if (at != std::string::npos && at > 0) {
        chunk += t.substr(0, at) + "\n";
        t = t.substr(at);
      }
      // A marker needs at least two characters after the prefix. "=>" and "!>" close the current
      // chunk, a "->" line is dropped, and any other line joins the chunk untrimmed.
      bool isMarker = t.rfind(comment, 0) == 0 && t.size() >= comment.size() + 2;
      std::string m = isMarker ? t.substr(comment.size(), 2) : "";
      if (m == "=>" || m == "!>") {
        p.chunks.push_back(chunk);
        chunk.clear();
      } else if (m != "->") {
        chunk += line + "\n";
      }
    }
    // Code after the last marker forms a final chunk unless it is blank.
    if (!trimmed(chunk).empty()) p.chunks.push_back(chunk);
    programs.push_back(std::move(p));
  }
  // Sorting by relative path fixes the report's order, whatever order the directory is walked in.
  std::sort(programs.begin(), programs.end(), [](auto& a, auto& b) { return a.name < b.name; });
  // The appended round-trip programs come after the sorted files and are named by their index.
  for (size_t i = 0; i < std::size(kPrograms); ++i)
    programs.push_back({"round-trip program " + std::to_string(i), LANG_LISP, {kPrograms[i].source}});
  return programs;
}

// Translations of whole programs that do not yet survive: (program, target).
// The test fails when a listed one starts to survive, so the list stays exact.
struct KnownFailure {
  const char* program;
  int target;
};
// While this list is empty, every failing whole-program translation is reported.
const std::vector<KnownFailure> kKnownFailures = {
};

bool isKnownFailure(const std::string& program, int target) {
  for (const KnownFailure& k : kKnownFailures)
    if (program == k.program && target == k.target) return true;
  return false;
}

class WholeProgramTest : public TranslationTest {
 protected:
  // Forms of a chunk, or null when it does not read.
  static Cell* readChunk(const std::string& text, int language) {
    try {
      // A negative language, Orvalis mode, reads as Lisp with the third argument true.
      if (language < 0) return readAll(text, LANG_LISP, true);
      return readIn(text, language);
    } catch (const EvalJump&) {
      // A read error resets the runtime to the top level before null is returned.
      resetToTopLevel();
      return nullptr;
    }
  }

  // Printed output and the value (or error) of each chunk, from a fresh runtime.
  std::string runChunks(const std::vector<Cell*>& chunks) {
    // Runs the chunks in order on one runtime. Each chunk contributes what it printed, then "=> "
    // and the value of its last form, or "ERR" and the code. For example, a chunk that prints x
    // and ends with 3 adds "x=> 3\n".
    std::string all;
    for (Cell* forms : chunks) {
      console_.text.clear();
      gPrinter = PrinterState{};
      int savedOutput = gLang.output;
      gLang.output = LANG_LISP;
      size_t mark = gResultTop;
      std::string value;
      try {
        Cell* v = gNil;
        for (Cell* e = forms->contents.first; e != gNil; e = e->next) {
          // Results are freed before each form rather than after, so the last value v is still
          // alive when it is turned into text below.
          cleanupResults(mark);
          v = evaluate(e);
          gGlobal->flags &= ~(SF_BREAK | SF_RETURN | SF_RECUR);
        }
        value = cellToString(v);
        cleanupResults(mark);
      } catch (const EvalJump& j) {
        cleanupResults(mark);
        // After an error the runtime is reset to the top level, so later chunks still run.
        resetToTopLevel();
        value = "ERR " + std::to_string(j.code);
      }
      gLang.output = savedOutput;
      all += console_.text + "=> " + value + "\n";
    }
    return all;
  }

  static std::string chunkText(Cell* forms, int language) {
    // A chunk with no forms becomes a bare newline, so it still takes its place in the translated
    // text.
    if (forms->contents.first == gNil) return "\n";
    if (language != LANG_LISP) return programText(forms, language);
    std::string text;
    for (Cell* e = forms->contents.first; e != gNil; e = e->next) text += emitCell(e, LANG_LISP) + "\n";
    return text;
  }
};

// Each source program's chunks are read in their own syntax, emitted in every language and run to
// get the expected transcript. Each translation into another language must read back chunk by
// chunk, print the same transcript from a fresh runtime, and emit identically a second time. A
// survival matrix is printed to stdout.
TEST_F(WholeProgramTest, SyntaxProgramsSurviveTranslationIntoEveryOtherSyntax) {
  std::vector<SourceProgram> programs = syntaxPrograms();
  // The syntax directory must add at least one program beyond the appended kPrograms.
  ASSERT_GT(programs.size(), std::size(kPrograms));
  std::vector<std::string> failures;
  std::ostringstream matrix;
  // 36 spaces line the column headings up after the name padded to 35 characters and its
  // separating space.
  matrix << "survival (source x target):\n" << std::string(36, ' ');
  for (int to = LANG_LISP; to < LANG_COUNT; ++to) matrix << std::string(languageFullName(to)).substr(0, 4) << " ";
  matrix << "\n";
  int survived = 0, total = 0;
  for (const SourceProgram& p : programs) {
    // Each program starts from a fresh runtime, so one program's definitions cannot affect
    // another's run.
    initRuntime();
    std::vector<std::vector<std::string>> translated(LANG_COUNT);
    std::vector<Cell*> chunks;
    for (const std::string& c : p.chunks) {
      Cell* forms = readChunk(c, p.language);
      if (forms) chunks.push_back(forms);  // a chunk that does not read shows a reader error
    }
    for (int to = LANG_LISP; to < LANG_COUNT; ++to)
      for (Cell* forms : chunks) translated[to].push_back(chunkText(forms, to));
    // The expected transcript comes from running the chunks as read in the source syntax.
    std::string expected = runChunks(chunks);
    for (Cell* c : chunks) deleteCell(c);
    std::string name = p.name;
    name.resize(35, ' ');
    matrix << name << " ";
    for (int to = LANG_LISP; to < LANG_COUNT; ++to) {
      // A program is not translated into its own syntax. An Orvalis-mode program (language -1)
      // matches no column, so it is tried in all of them.
      if (to == p.language) {
        matrix << "  -  ";
        continue;
      }
      // Each translation runs in a fresh runtime, as the expected run did.
      initRuntime();
      std::string pair = p.name + " -> " + languageFullName(to);
      // ORV_TRACE=1 names each translation as it runs, ORV_TRACE=v shows its text.
      if (const char* trace = getenv("ORV_TRACE")) {
        std::cerr << pair << std::endl;
        if (trace[0] == 'v')
          for (const std::string& t : translated[to]) std::cerr << t;
      }
      std::string problem;
      // Each chunk of the translation read back on its own, as it was written.
      std::vector<Cell*> back;
      const std::vector<std::string>& texts = translated[to];
      // The first chunk that does not read ends the check and is shown in the report.
      for (const std::string& t : texts) {
        Cell* forms = readChunk(t, to);
        if (!forms) {
          problem = "does not read back:\n" + t;
          break;
        }
        back.push_back(forms);
      }
      std::string third;
      if (problem.empty()) {
        std::string output = runChunks(back);
        if (output != expected) problem = "prints\n" + output + "instead of\n" + expected;
      }
      for (Cell* c : back) deleteCell(c);
      if (problem.empty()) {
        // A second translation changes nothing more.
        initRuntime();
        // Every chunk reads here, because reading back above succeeded for all of them.
        std::vector<std::string> againTexts;
        for (const std::string& t : texts) {
          Cell* forms = readChunk(t, to);
          if (forms) {
            againTexts.push_back(chunkText(forms, to));
            deleteCell(forms);
          }
        }
        for (const std::string& t : againTexts) {
          Cell* forms = readChunk(t, to);
          if (!forms) {
            problem = "second translation does not read back:\n" + t;
            break;
          }
          third += chunkText(forms, to);
          deleteCell(forms);
        }
        std::string second;
        for (const std::string& t : againTexts) second += t;
        // second is the first translation emitted again, and third emits that once more; the two
        // must match.
        if (problem.empty() && third != second) problem = "unstable:\n" + second + "---\n" + third;
      }
      ++total;
      bool known = isKnownFailure(p.name, to);
      if (problem.empty()) {
        ++survived;
        matrix << " ok  ";
        // A listed pair that survives is itself reported as a failure.
        if (known) failures.push_back(pair + ": listed as a known failure but survives");
      } else {
        matrix << "FAIL ";
        std::string text;
        for (const std::string& t : translated[to]) text += t;
        // An unlisted failure is reported with the problem and the whole first translation.
        if (!known) failures.push_back(pair + ": " + problem + "\n--- translation:\n" + text);
      }
    }
    matrix << "\n";
  }
  matrix << survived << " of " << total << " translations survive\n";
  // The matrix goes to stdout whether or not anything failed.
  std::cout << matrix.str();
  for (const std::string& f : failures) ADD_FAILURE() << f;
}
}  // namespace
}  // namespace orv
