/*
 * Golden tests for the statement front ends: readAll(text, language) turns statements of many
 * infix languages into Lisp forms, which are compared as printed text. Each table row names a
 * language, a source text and either the expected forms joined by " | " or "error N" with the code
 * that readAll raised. Every row is read twice, once as written and once with CR LF line ends, and
 * both reads must give the same result. A second test feeds very deep nesting in four languages
 * and expects a raised code instead of forms.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "front/infix.h"
#include "front/language.h"
#include "print/printer.h"

using namespace orv;

namespace {

// Each test starts a fresh runtime and returns to top level afterwards, so the forms read by one
// test do not affect the next.
class StatementsTest : public ::testing::Test {
 protected:
  void SetUp() override { initRuntime(); }
  void TearDown() override { resetToTopLevel(); }

  // Every item of the text printed, separated by " | "; "error N" on failure.
  static std::string items(const std::string& text, int language) {
    // Left unset on purpose: it is used only after readAll has returned, because every failure
    // path returns from the catch block first.
    Cell* all;
    try {
      all = readAll(text, language);
    } catch (const EvalJump& j) {
      return "error " + std::to_string(j.code);
    }
    std::string out;
    // Walks the items of the returned list up to the gNil end marker. For example, "x = 1\ny = 2"
    // in JavaScript gives two items, printed as "(setq x 1) | (setq y 2)".
    for (Cell* e = all->contents.first; e != gNil; e = e->next) {
      if (!out.empty()) out += " | ";
      out += cellToString(e);
    }
    // The list returned by readAll is owned here and freed once it has been printed.
    deleteCell(all);
    return out;
  }

  // Inserts a CR before every LF and leaves everything else alone, so "a\nb" becomes "a\r\nb". A
  // text without LF comes back unchanged, so one-line rows are simply read twice. CRs already in
  // the text stay, and any that come before an LF are doubled.
  static std::string crlf(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }
};

// One row of the golden table. The same row type describes successes and failures: forms is either
// the printed items or the error string built by items.
struct Case {
  // A LANG_ constant passed unchanged to readAll and languageFullName.
  int language;
  // Source text in that language, written with LF line ends only; crlf derives the CR LF form.
  const char* src;
  // The expected printed forms joined by " | ", or "error " followed by the code. For example, C
  // text without semicolons and two JavaScript statements on one line with no separator both
  // expect code 20.
  const char* forms;
};

// Every case is also read with CR LF line ends.
const Case kCases[] = {
    // Conditionals.
    {LANG_JAVASCRIPT, "if (a) { x } else if (b) { y } else { z }", "(cond (a x) (b y) (true z))"},
    {LANG_JAVASCRIPT, "if (a) x = 1; else y = 2;", "(cond (a (setq x 1)) (true (setq y 2)))"},
    {LANG_JAVASCRIPT, "if (a) {\n  x\n}\nelse {\n  y\n}\nz", "(cond (a x) (true y)) | z"},
    {LANG_JAVASCRIPT, "if (a)\n{\n  x\n  w\n}\nz", "(cond (a x w)) | z"},
    {LANG_C, "if (a) return 1; return 2;", "(cond (a (return 1))) | (return 2)"},
    {LANG_PYTHON, "if a:\n    x\nelif b:\n    y\n", "(cond (a x) (b y))"},
    {LANG_PYTHON, "if a: x\nelse: y\nz", "(cond (a x) (true y)) | z"},
    {LANG_PYTHON, "if a:\n    if b:\n        x\nelse:\n    y\nz = 1",
     "(cond (a (cond (b x))) (true y)) | (setq z 1)"},
    {LANG_PYTHON, "if a:\n    if b:\n        x\n    else:\n        y\n    w\nz",
     "(cond (a (cond (b x) (true y)) w)) | z"},
    {LANG_COFFEESCRIPT, "if a then x else y", "(cond (a x) (true y))"},
    {LANG_COFFEESCRIPT, "x = if a then 1 else 2\ny = 3", "(setq x (cond (a 1) (true 2))) | (setq y 3)"},
    {LANG_PYTHON, "x = if a:\n    1\nelse:\n    2\ny = 3", "(setq x (cond (a 1) (true 2))) | (setq y 3)"},
    {LANG_RUBY, "x = if a then 1 else 2 end\ny = 3", "(setq x (cond (a 1) (true 2))) | (setq y 3)"},
    {LANG_COFFEESCRIPT, "if a\n  x\n  y\nelse\n  z", "(cond (a x y) (true z))"},
    {LANG_RUBY, "if a then x = 1 elsif b then y = 2 else z = 3 end",
     "(cond (a (setq x 1)) (b (setq y 2)) (true (setq z 3)))"},
    {LANG_RUBY, "if a\n  x = 1\n  w = 2\nelse\n  z = 3\nend\nq", "(cond (a (setq x 1) (setq w 2)) (true (setq z 3))) | q"},
    {LANG_LUA, "if a then x = 1 elseif b then y = 2 else z = 3 end",
     "(cond (a (setq x 1)) (b (setq y 2)) (true (setq z 3)))"},
    {LANG_LUA, "if a then\n  return 1\nend\nreturn 2", "(cond (a (return 1))) | (return 2)"},
    {LANG_BASIC, "if a then\n x = 1\nelseif b then\n y = 2\nelse\n z = 3\nend if",
     "(cond (a (setq x 1)) (b (setq y 2)) (true (setq z 3)))"},
    {LANG_BASIC, "if a then x = 1 else y = 2\nz = 3", "(cond (a (setq x 1)) (true (setq y 2))) | (setq z 3)"},
    {LANG_BASIC, "If a = 1 Then\n  x = 1\nElseIf a = b + 1 Then\n  x = 2\nEnd If",
     "(cond ((== a 1) (setq x 1)) ((== a (+ b 1)) (setq x 2)))"},
    {LANG_BASIC, "do\n x = x + 1\nloop while x = 1", "(doWhile (== x 1) (setq x (+ x 1)))"},
    {LANG_PASCAL, "if a then x := 1 else y := 2;", "(cond (a (setq x 1)) (true (setq y 2)))"},
    {LANG_PASCAL, "if a then\nbegin\n  x := 1;\n  y := 2\nend\nelse\n  z := 3;\nw := 4;",
     "(cond (a (setq x 1) (setq y 2)) (true (setq z 3))) | (setq w 4)"},
    // Statement modifiers.
    {LANG_RUBY, "x += 1 while x < 10", "(while (< x 10) (setq x (+ x 1)))"},
    {LANG_RUBY, "puts x while c", "(while c (puts x))"},
    {LANG_JAVASCRIPT, "f(x) while (c)", "(while c (f x))"},
    {LANG_RUBY, "puts x for i in list", "(foreach (i list) (puts x))"},
    {LANG_RUBY, "puts x foreach i, list", "(foreach (i list) (puts x))"},
    {LANG_RUBY, "puts x for i = 0; i < 3; i += 1",
     "(c_for ((setq i 0) (< i 3) (setq i (+ i 1))) (puts x))"},
    {LANG_RUBY, "x = 1 if c", "(if c (setq x 1))"},
    {LANG_COFFEESCRIPT, "f(x) if a and b", "(if (&& a b) (f x))"},
    {LANG_RUBY, "return x if c\ny", "(if c (return x)) | y"},
    {LANG_PERL, "return 1 if $x;", "(if $x (return 1))"},
    // Switches.
    {LANG_JAVASCRIPT, "switch (v) { case 1: a; case 2, 3: b; default: c }",
     "(switch v (1 a) ((2 3) b) (true c))"},
    {LANG_C, "switch (v) {\ncase 1:\n  a = 1;\n  b = 2;\n  break;\ndefault:\n  c = 3;\n}\nd = 4;",
     "(switch v (1 (setq a 1) (setq b 2) (break)) (true (setq c 3))) | (setq d 4)"},
    {LANG_RUBY, "case v\nwhen 1 then a = 1\nwhen 2, 3 then b = 2\nelse c = 3\nend",
     "(case v (1 (setq a 1)) ((2 3) (setq b 2)) (true (setq c 3)))"},
    {LANG_RUBY, "case v\nwhen 1\n  a = 1\n  b = 2\nend\nz", "(case v (1 (setq a 1) (setq b 2))) | z"},
    {LANG_BASIC, "select v\ncase 1\n a = 1\ncase else\n c = 3\nend select",
     "(case v (1 (setq a 1)) (true (setq c 3)))"},
    {LANG_BASIC, "select case v\ncase 1, 2\n a = 1\nend select\nz = 1", "(case v ((1 2) (setq a 1))) | (setq z 1)"},
    {LANG_COFFEESCRIPT, "switch v\n  when 1 then a\n  when 2\n    b\n    c\n  else d\ne",
     "(case v (1 a) (2 b c) (true d)) | e"},
    {LANG_PYTHON, "switch v:\n    when 1:\n        a\n    else:\n        b\nc", "(case v (1 a) (true b)) | c"},
    {LANG_PASCAL, "case v of\n  1: a := 1;\n  2, 3: begin b := 2; c := 3 end;\nelse\n  d := 4;\n  e := 5\nend;\nf := 6;",
     "(case v (1 (setq a 1)) ((2 3) (setq b 2) (setq c 3)) (true (setq d 4) (setq e 5))) | (setq f 6)"},
    // Loops.
    {LANG_JAVASCRIPT, "while (x < 3) { x++ }", "(while (< x 3) (++ x))"},
    {LANG_PYTHON, "while x < 3:\n    x += 1\n    y\nz", "(while (< x 3) (setq x (+ x 1)) y) | z"},
    {LANG_RUBY, "while c\n  x\nend\ny", "(while c x) | y"},
    // Exits with modifiers end only their own statement.
    {LANG_RUBY, "while c\n  break if d\n  x\nend", "(while c (if d (break)) x)"},
    {LANG_RUBY, "while c\n  next unless d\nend", "(while c (if (! d) (continue)))"},
    {LANG_JAVASCRIPT, "while (c) { continue if d; x }", "(while c (if d (continue)) x)"},
    {LANG_PERL, "while (c) { last if d; next; }", "(while c (if d (break)) (continue))"},
    {LANG_RUBY, "def f(n)\n  return if n\n  1\nend", "(defun f (n) (if n (return)) 1)"},
    {LANG_BASIC, "function f(a)\n  return if a then 1 else 2 end if\nend function",
     "(defun f (a) (return (cond (a 1) (true 2))))"},
    {LANG_RUBY, "until c\n  x\nend", "(while (! c) x)"},
    {LANG_RUBY, "unless c\n  x\nelse\n  y\nend", "(cond ((! c) x) (true y))"},
    {LANG_PERL, "f(x) until (c);", "(while (! c) (f x))"},
    {LANG_BASIC, "while c\n x = 1\nwend", "(while c (setq x 1))"},
    {LANG_BASIC, "do\n x = 1\nloop until c", "(doWhile (! c) (setq x 1))"},
    {LANG_BASIC, "do until c\n x = 1\nloop", "(while (! c) (setq x 1))"},
    {LANG_BASIC, "do\n exit do\nloop", "(while true (break))"},
    {LANG_BASIC, "for each x in xs\n exit for\nnext", "(foreach (x xs) (break))"},
    {LANG_LUA, "for i, v in ipairs(t) do\n  goto continue\n  ::continue::\nend",
     "(begin (setq i -1) (foreach (v t) (setq i (+ i 1)) (continue) nil))"},
    {LANG_PERL, "foreach (@xs) { f($_); }", "(foreach ($_ @xs) (f $_))"},
    {LANG_PERL, "for (@xs) { f($_); }", "(foreach ($_ @xs) (f $_))"},
    {LANG_RUBY, "xs.each do |x|\n  f x\nend", "(foreach (x xs) (f x))"},
    {LANG_RUBY, "n.times do |i|\n  f i\nend", "(c_for ((setq i 0) (< i n) (++ i)) (f i))"},
    // Labelled jumps break the loops in between, which test the jump's flag.
    {LANG_JAVASCRIPT, "a: while (p) { while (q) { continue a; } }",
     "(begin (setq _continue_a nil) (while p (begin (while q (begin (setq _continue_a true) (break))) "
     "(if _continue_a (begin (setq _continue_a nil) (continue))))))"},
    {LANG_PHP, "while ($p) { while ($q) { break 2; } }",
     "(begin (setq _break_0 nil) (while $p (begin (while $q (begin (setq _break_0 true) (break))) "
     "(if _break_0 (break)))))"},
    // Parallel assignment.
    {LANG_PYTHON, "a, b = 1, 2", "(begin (setq a 1) (setq b 2))"},
    {LANG_RUBY, "a, b = b, a", "(begin (setq _parallel (list b a)) (setq a (nth 0 _parallel)) "
     "(setq b (nth 1 _parallel)))"},
    {LANG_JAVASCRIPT, "[a, b] = [1, 2]", "(begin (setq a 1) (setq b 2))"},
    {LANG_LUA, "local a, b = 1, 2", "(begin (var a nil b nil) (setq a 1) (setq b 2))"},
    {LANG_PERL, "my ($a, $b) = @_;", "(begin (var $a nil $b nil) (setq _parallel args) "
     "(setq $a (nth 0 _parallel)) (setq $b (nth 1 _parallel)))"},
    {LANG_PERL, "my $n = shift;", "(var $n (pop args))"},
    // Pascal and Basic results: assigning the function's name, Result, Exit.
    {LANG_PASCAL, "function f(n: integer): integer;\nbegin\n  f := n;\nend;",
     "(defun f (n) (var Result nil) (setq Result n) Result)"},
    {LANG_PASCAL, "function f(n: integer): integer;\nbegin\n  if n > 1 then Exit(2);\n  Result := n;\nend;",
     "(defun f (n) (var Result nil) (cond ((> n 1) (return 2))) (setq Result n) Result)"},
    {LANG_BASIC, "function MixedCase(n)\n  mixedcase = n\n  exit function\nend function",
     "(defun MixedCase (n) (var Result nil) (setq Result n) (return Result) Result)"},
    {LANG_PASCAL, "Inc(x); Dec(x, 2);", "(++ x) | (-- x 2)"},
    {LANG_LUA, "while x < 3 do x = x + 1 end", "(while (< x 3) (setq x (+ x 1)))"},
    {LANG_LUA, "while x < 3 do\n  x = x + 1\n  y = x\nend", "(while (< x 3) (setq x (+ x 1)) (setq y x))"},
    {LANG_PASCAL, "while x < 3 do x := x + 1;", "(while (< x 3) (setq x (+ x 1)))"},
    {LANG_PASCAL, "while x < 3 do\nbegin\n  x := x + 1;\n  y := x\nend;", "(while (< x 3) (setq x (+ x 1)) (setq y x))"},
    {LANG_BASIC, "while c\n x = 1\nloop\ny = 2", "(while c (setq x 1)) | (setq y 2)"},
    {LANG_BASIC, "do\n x = 1\nwhile c", "(doWhile c (setq x 1))"},
    {LANG_BASIC, "do while c\n x = 1\nloop", "(while c (setq x 1))"},
    {LANG_JAVASCRIPT, "do { x++ } while (x < 3);", "(doWhile (< x 3) (++ x))"},
    {LANG_LUA, "do\n  x = 1\nend", "(begin (setq x 1))"},
    {LANG_LUA, "repeat\n  x = x + 1\nuntil x > 3\ny = x", "(doWhile (! (> x 3)) (setq x (+ x 1))) | (setq y x)"},
    {LANG_PASCAL, "repeat x := x + 1; y := x until x > 3;", "(doWhile (! (> x 3)) (setq x (+ x 1)) (setq y x))"},
    {LANG_C, "while (x--);\ny = 1;", "(while (-- x)) | (setq y 1)"},
    {LANG_C, "for (i = 0; i < 3; i++);\ny = 1;", "(c_for ((setq i 0) (< i 3) (++ i))) | (setq y 1)"},
    {LANG_C, "for (i = 0; i < 3; i++) { f(i); }", "(c_for ((setq i 0) (< i 3) (++ i)) (f i))"},
    {LANG_C, "for (;;) { break; }", "(c_for (nil true nil) (break))"},
    {LANG_JAVASCRIPT, "for (x in list) { f(x) }", "(foreach (x list) (f x))"},
    {LANG_JAVASCRIPT, "for (var x in list) f(x)", "(foreach (x list) (f x))"},
    {LANG_JAVASCRIPT, "for (let i = 0; i < 2; i++) f(i)", "(c_for ((var i 0) (< i 2) (++ i)) (f i))"},
    {LANG_JAVASCRIPT, "for (const x of list) { f(x) }", "(foreach (x list) (f x))"},
    {LANG_JAVASCRIPT, "for (x of list) f(x)", "(foreach (x list) (f x))"},
    {LANG_JAVASCRIPT, "for (const i = 0; i < 2; i++) f(i)", "(c_for ((var i 0) (< i 2) (++ i)) (f i))"},
    {LANG_RUBY, "list.each do |x, y|\n  puts x\nend\nz", "(list.each (fn (x y) (puts x))) | z"},
    {LANG_RUBY, "3.times do\n  f\nend", "([3]times (fn () f))"},
    {LANG_RUBY, "each(a) do |x| puts x end", "(each a (fn (x) (puts x)))"},
    // The for-in test stops at the header.
    {LANG_C, "for (i = 0; i < 3; i++) { f(i); }\nfor (x in list) { g(x); }",
     "(c_for ((setq i 0) (< i 3) (++ i)) (f i)) | (foreach (x list) (g x))"},
    {LANG_PASCAL, "for i := 1 to 3 do f(i);\nfor x in list do g(x);",
     "(c_for ((setq i 1) (<= i 3) (++ i)) (f i)) | (foreach (x list) (g x))"},
    {LANG_PASCAL, "for i := 3 downto 1 do\nbegin\n  f(i)\nend;", "(c_for ((setq i 3) (>= i 1) (-- i)) (f i))"},
    {LANG_PYTHON, "for x in xs:\n    f(x)\n    g(x)\nh", "(foreach (x xs) (f x) (g x)) | h"},
    {LANG_COFFEESCRIPT, "for x in xs\n  f x", "(foreach (x xs) (f x))"},
    {LANG_RUBY, "for x in xs\n  f(x)\nend", "(foreach (x xs) (f x))"},
    {LANG_LUA, "for i = 1, 3 do print(i) end", "(c_for ((setq i 1) (<= i 3) (++ i)) (print i))"},
    {LANG_LUA, "for i = 10, 1, -2 do\n  print(i)\nend", "(c_for ((setq i 10) (>= i 1) (setq i (+ i -2))) (print i))"},
    {LANG_LUA, "for x in xs do f(x) end", "(foreach (x xs) (f x))"},
    {LANG_BASIC, "for x in list\n print x\nnext", "(foreach (x list) (print x))"},
    {LANG_BASIC, "for i = 1 to 9 step 2\n print i\nnext i\ny = 1",
     "(c_for ((setq i 1) (<= i 9) (setq i (+ i 2))) (print i)) | (setq y 1)"},
    {LANG_BASIC, "for i = 1 to n step s\n print i\nnext",
     "(c_for ((setq i 1) (if (< s 0) (>= i n) (<= i n)) (setq i (+ i s))) (print i))"},
    {LANG_PHP, "foreach ($list as $x) { echo($x); }", "(foreach ($x $list) (echo $x))"},
    {LANG_JAVASCRIPT, "foreach (x, list) f(x)", "(foreach (x list) (f x))"},
    {LANG_PERL, "foreach my $x (@list) { print($x); }", "(foreach ($x @list) (print $x))"},
    {LANG_PERL, "for my $x (1, 2) { print($x); }", "(foreach ($x (list 1 2)) (print $x))"},
    {LANG_JAVASCRIPT, "while (a) { if (b) continue; c }", "(while a (cond (b (continue))) c)"},
    // Definitions.
    {LANG_JAVASCRIPT, "function f(a, b = 2) { return a + b }", "(defun f (a (b 2)) (return (+ a b)))"},
    {LANG_JAVASCRIPT, "var f = function (x) { x }", "(var f (fn (x) x))"},
    {LANG_JAVASCRIPT, "f = function (x) { x }", "(setq f (fn (x) x))"},
    {LANG_JAVASCRIPT, "function f \"doc\" (y) { return y }", "(defun f \"doc\" (y) (return y))"},
    {LANG_JAVASCRIPT, "function f [a, b] { a }", "(defun f [a b] a)"},
    {LANG_JAVASCRIPT, "g = function [a] { a }", "(setq g (fn [a] a))"},
    {LANG_JAVASCRIPT, "macro m(x) { x }", "(defmacro m (x) x)"},
    {LANG_JAVASCRIPT, "g = fm (x) { x }", "(setq g (fm (x) x))"},
    {LANG_JAVASCRIPT, "let (a = 1, b) { a }", "(let ((a 1) (b nil)) a)"},
    {LANG_JAVASCRIPT, "let x = 1, y", "(var x 1 y nil)"},
    {LANG_JAVASCRIPT, "const k = 3", "(var k 3)"},
    {LANG_JAVASCRIPT, "function.m(x) { x }", "(function.m (x) x)"},
    {LANG_PYTHON, "def f(a, b=2):\n    return a + b\nf(1)", "(defun f (a (b 2)) (return (+ a b))) | (f 1)"},
    {LANG_PYTHON, "def f(a: int) -> int:\n    return a", "(defun f (a) (return a))"},
    {LANG_PYTHON, "def f(): return 1\ng()", "(defun f () (return 1)) | (g)"},
    {LANG_RUBY, "def greet\n  puts \"hi\"\nend\ngreet", "(defun greet () (puts \"hi\")) | greet"},
    {LANG_RUBY, "def add(a, b = 1) a + b end", "(defun add_ (a (b 1)) (+ a b))"},
    {LANG_LUA, "function f(a, ...)\n  return a\nend", "(defun f (a) (return a))"},
    {LANG_LUA, "local function f(x) return x end", "(defun f (x) (return x))"},
    {LANG_LUA, "f = function(x) return x end\ny = 1", "(setq f (fn (x) (return x))) | (setq y 1)"},
    {LANG_PERL, "sub f { return 1; }", "(defun f () (return 1))"},
    {LANG_BASIC, "sub hello(name)\n print name\nend sub\nhello(1)", "(defun hello (name) (print name)) | (hello 1)"},
    {LANG_BASIC, "let (a = 1)\n print a\nend let\nb = 2", "(let ((a 1)) (print a)) | (setq b 2)"},
    {LANG_PASCAL, "procedure p(a, b: integer; c: real);\nbegin\n  x := a\nend;",
     "(defun p (a b c) (setq x a))"},
    {LANG_PASCAL, "function f(n: integer): integer;\nvar t: integer;\nbegin\n  t := n;\n  return t\nend;",
     "(defun f (n) (var t nil) (setq t n) (return t))"},
    {LANG_PASCAL, "program hello;\nbegin\n  x := 1\nend.", "nil | (begin (setq x 1))"},
    // Classes.
    {LANG_JAVASCRIPT, "class Foo(Bar) { function m(x) { return x } }", "(class Foo (Bar) (defun m (x) (return x)))"},
    {LANG_JAVASCRIPT, "class Foo() { }", "(class Foo ())"},
    {LANG_JAVASCRIPT, "class Foo extends Bar { }", "(class Foo (Bar))"},
    {LANG_PYTHON, "class Foo(Bar):\n    def m(x):\n        return x\n", "(class Foo (Bar) (defun m (x) (return x)))"},
    {LANG_PYTHON, "class Foo:\n    def m(x):\n        return x\n    def n(y):\n        y\nz",
     "(class Foo () (defun m (x) (return x)) (defun n (y) y)) | z"},
    {LANG_RUBY, "class Foo < Bar\n  def m(x)\n    return x\n  end\nend", "(class Foo (Bar) (defun m (x) (return x)))"},
    {LANG_RUBY, "class Foo\nend", "(class Foo ())"},
    // Declarations, jumps, new, #define.
    {LANG_JAVASCRIPT, "var a = 1, b", "(var a 1 b nil)"},
    {LANG_JAVASCRIPT, "var a = 1; var b = 2", "(var a 1) | (var b 2)"},
    {LANG_LUA, "local x = 1", "(var x 1)"},
    {LANG_PERL, "my $x = 5;", "(var $x 5)"},
    {LANG_BASIC, "dim x as integer = 5", "(var x 5)"},
    {LANG_PASCAL, "var x: integer;\n  y, z: real;\nbegin\nend.", "(var x nil y nil z nil) | (begin)"},
    {LANG_JAVASCRIPT, "return", "(return)"},
    {LANG_JAVASCRIPT, "return x + 1;", "(return (+ x 1))"},
    {LANG_JAVASCRIPT, "break\nx", "(break) | x"},
    {LANG_JAVASCRIPT, "x = new Foo(1, 2)", "(setq x (new Foo 1 2))"},
    {LANG_JAVASCRIPT, "new Foo", "(new Foo)"},
    {LANG_C, "#define N 10\nx = N;", "(constant N 10) | (setq x N)"},
    {LANG_C, "#define", "(constant)"},
    // Terminators.
    {LANG_JAVASCRIPT, "x = 1\ny = 2", "(setq x 1) | (setq y 2)"},
    {LANG_C, "x = 1;\ny = 2;", "(setq x 1) | (setq y 2)"},
    {LANG_C, "x = 1\ny = 2", "error 20"},
    {LANG_JAVASCRIPT, "x = 1 y = 2", "error 20"},
    {LANG_BASIC, "x = 1 : y = 2", "(setq x 1) | (setq y 2)"},
    {LANG_JAVASCRIPT, "{ a: 1 }", "(@ \"a\" 1)"},
    // Missing tokens.
    {LANG_JAVASCRIPT, "if a { x }", "error 12"},
    {LANG_JAVASCRIPT, "if (a { x }", "error 13"},
    {LANG_JAVASCRIPT, "while (a) { x", "(while a x)"},  // the end of the text closes blocks
    {LANG_LUA, "switch v\n  case 1\n    a\n  default\n    b\nend", "(case v (1 a) (true b))"},
    {LANG_PYTHON, "if a\n    x", "error 18"},
    {LANG_RUBY, "while c\n  x\n", "error 22"},  // a body over several lines needs its closer
    {LANG_LUA, "function f()\n  return 1\n", "error 22"},
    {LANG_RUBY, "case v\nwhen 1\n  a\n", "error 22"},
    {LANG_RUBY, "if a then b", "(cond (a b))"},  // one line closes at the end of its text
    {LANG_JAVASCRIPT, "while (a) {\n  x\n", "error 17"},
    {LANG_LUA, "if a x end", "error 23"},
    {LANG_PASCAL, "while a x := 1;", "error 10"},
    {LANG_BASIC, "for i = 1 to 3\n print i\nz = 1\n", "error 22"},
};

// The table shows several translations that are not one-to-one. A labelled continue sets a flag
// such as _continue_a and breaks the inner loop; the outer loop then tests the flag, clears it and
// continues. A swap like a, b = b, a goes through a _parallel list, so both old values are read
// before either variable is assigned. Pascal and Basic functions gain a Result variable that is
// returned at the end. A Basic for loop with a variable step picks <= or >= at run time from the
// sign of the step.
TEST_F(StatementsTest, Golden) {
  // The rows are independent, and each pair of reads builds and frees its own list.
  for (const Case& c : kCases) {
    // The message names the language and the source, so a failing row can be found in the table.
    EXPECT_EQ(items(c.src, c.language), c.forms) << languageFullName(c.language) << ": " << c.src;
    // The CR LF read must match the LF read exactly, including indentation-based rows for Python
    // and CoffeeScript and rows where a line end closes a one-line body.
    EXPECT_EQ(items(crlf(c.src), c.language), c.forms) << languageFullName(c.language) << " CR LF: " << c.src;
  }
}

}  // namespace

// Deep nesting must fail with a code rather than recurse without bound. The three brace- and
// keyword-based inputs nest 20000 levels. Python nests 300 levels through indentation, so its
// limit is reached within 300 levels as well.
TEST_F(StatementsTest, DeepNestingRaisesAnError) {
  std::string ifs, whiles, luaIfs, python;
  // Each piece opens one level that is never closed before x, so the nesting depth equals the loop
  // count.
  for (int i = 0; i < 20000; ++i) {
    ifs += "if (a) ";
    // Only the opening braces are written; the error has to come from depth before the missing
    // closers matter.
    whiles += "while (a) {";
    luaIfs += "if a then ";
  }
  // Line i holds "if a:" indented by i spaces, so each line opens a block inside the one above it;
  // the first line has no indent.
  for (int i = 0; i < 300; ++i) python += std::string(i, ' ') + "if a:\n";
  // 20000 nested JavaScript ifs without braces, ending in the single statement x.
  EXPECT_EQ(items(ifs + "x", LANG_JAVASCRIPT), "error 97");
  // The brace-based while chain is read as C here.
  EXPECT_EQ(items(whiles + "x", LANG_C), "error 97");
  // Lua ifs opened with then and never closed by end.
  EXPECT_EQ(items(luaIfs + "x", LANG_LUA), "error 97");
  // The final x is indented 300 spaces, deeper than the last if line at 299 spaces, so it becomes
  // the body of the innermost if.
  EXPECT_EQ(items(python + std::string(300, ' ') + "x\n", LANG_PYTHON), "error 97");
}
