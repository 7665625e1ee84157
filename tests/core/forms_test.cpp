// Assignment, definition, control and grouping forms, evaluated from source.
#include <gtest/gtest.h>

#include <string>

#include "core/args.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/forms.h"
#include "core/runtime.h"
#include "core/symbol.h"

using namespace orv;

namespace {

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initRuntime();
  }
  void TearDown() override {
    resetToTopLevel();
  }

  // The printed last value, or "!n" for error n.
  static std::string run(const char* src) {
    // An error becomes "!" plus its code. resetToTopLevel runs first, so the next case starts at
    // top level; the names that earlier cases defined stay in place.
    try {
      return evalToString(src);
    } catch (const EvalJump& j) {
      resetToTopLevel();
      return "!" + std::to_string(j.code);
    }
  }

  struct Case {
    const char* src;
    const char* expected;
  };
  // The template takes an array of any size. The cases run in order in one runtime, so a later
  // case can use names an earlier one defined, such as my-inc, counter or T1.
  template <size_t N>
  void check(const Case (&cases)[N]) {
    for (const Case& c : cases) EXPECT_EQ(run(c.src), c.expected) << c.src;
  }
};

TEST_F(FormsTest, Assignment) {
  // $it holds the target's current value only while the new value is evaluated: with x1 at 5, (+
  // $it 1) gives 6. After the setq, $it is nil. A nested setq restores the outer $it, so the
  // result is (1 2 1). Deleting the target during its own value raises an error.
  const Case cases[] = {
      {"(setq a1 1 b1 2) (list a1 b1)", "(1 2)"},
      {"(setq a1 1 b1)", "!40"},
      {"(set 'a2)", "!40"},
      {"(var a3)", "!40"},
      {"(setq)", "nil"},
      {"(setq x1 5) (setq x1 (+ $it 1))", "6"},
      {"(setq x1 5) (setq x1 (+ 1 2)) $it", "nil"},
      {"(setq x2 1) (setq x2 (list $it (setq x3 2) $it))", "(1 2 1)"},
      {"(set 'q1 10) q1", "10"},
      {"(set (sym \"q2\") 11) q2", "11"},
      {"(setq setq 1)", "!87"},
      {"(set 5 1)", "!103"},
      {"(setq (if nil nil) 1)", "!103"},
      {"(setq k1 1) (setq k1 (begin (delete 'k1) 2))", "!98"},
  };
  check(cases);
}

TEST_F(FormsTest, ScopingOfSetqSetAndVar) {
  const Case cases[] = {
      // setq inside a function on an unknown name makes a global.
      {"(defun sf1 () (setq g1 42)) (sf1) g1", "42"},
      // set of a quoted unknown name makes a local of the call.
      {"(defun sf2 () (set 'l2 7) l2) (list (sf2) (undefined? l2))", "(7 true)"},
      // var declares a new local even when an outer name exists.
      {"(setq v3 1) (defun sf3 () (var v3 2) v3) (list (sf3) v3)", "(2 1)"},
      // without var, setq reaches the global.
      {"(setq v4 1) (defun sf4 () (setq v4 2)) (sf4) v4", "2"},
      {"(var v5 9 v6 (+ v5 1)) (list v5 v6)", "(9 10)"},
      {"(var (sym \"v7\") 3) v7", "3"},
      {"(var 5 1)", "!44"},
  };
  check(cases);
}

TEST_F(FormsTest, Constant) {
  // constant may redefine its own constant, but setq on it raises. Given only a name, constant
  // protects the existing value and returns it. When the named variable holds a symbol, the
  // protection lands on that symbol: after (constant c7), protected? reports true for c6 and nil
  // for c7.
  const Case cases[] = {
      {"(constant c1 5) c1", "5"},
      {"(constant c2 5) (setq c2 6)", "!87"},
      {"(constant c3 5) (constant c3 6) c3", "6"},
      {"(setq c4 (list 1 2)) (constant c4)", "(1 2)"},
      {"(setq c5 1) (constant c5) (setq c5 2)", "!87"},
      {"(setq c6 1) (setq c7 'c6) (constant c7) (list (protected? c6) (protected? c7))", "(true nil)"},
      {"(constant nil 1)", "!44"},
      {"(constant $count 1)", "!87"},
      {"(constant (list 1) 1)", "!44"},
  };
  check(cases);
}

TEST_F(FormsTest, Destructuring) {
  // A literal such as 5 in the pattern skips that element. Values beyond the pattern are ignored,
  // and the result is the last value assigned: [d7 d8] from (1 2 3) gives 2, and [d9 d10] from (1)
  // gives 1. A value that is not a list assigns nothing and returns nil.
  const Case cases[] = {
      {"(setq [d1 d2 d3] (list 1 2 3)) (list d1 d2 d3)", "(1 2 3)"},
      {"(setq [d4 5 d6] (vector 1 2 3)) (list d4 d6)", "(1 3)"},
      {"(setq [d7 d8] (list 1 2 3))", "2"},
      {"(setq d9 0) (setq [d9 d10] (list 1))", "1"},
      // each element is evaluated once more
      {"(setq z1 7) (setq [d11] (list 'z1)) d11", "7"},
      {"(setq d12 0) (setq [d12] 5)", "nil"},
      {"(setq d13 0) (setq [d13] 5) d13", "0"},
      // the value list is private: assigning its source does not disturb it
      {"(setq d14 (list 1 2)) (setq [d14 d15] d14) (list d14 d15)", "(1 2)"},
  };
  check(cases);
}

TEST_F(FormsTest, ElementPlaces) {
  // Indices nest, and a negative index counts from the end. $it is the element's old value, so (+
  // $it 10) turns 3 into 13. A copy is independent of its source. Replacing the list while the
  // value is evaluated raises an error instead of writing into freed cells.
  const Case cases[] = {
      {"(setq l1 (list 1 2 3)) (setq (l1 1) 'x) l1", "(1 x 3)"},
      {"(setq l1 (list 1 2 3)) (setq (l1 0) 9)", "9"},
      {"(setq l1 (list 1 2 3)) (setq (l1 -1) (+ $it 10)) l1", "(1 2 13)"},
      {"(setq l1 (list 1 (list 2 3))) (setq (l1 1 0) (list 'a 'b)) l1", "(1 ((a b) 3))"},
      {"(setq l1 (list 1 2)) (setq l2 (copy l1)) (setq (l2 0) 9) (list l1 l2)", "((1 2) (9 2))"},
      {"(constant l3 (list 1 2)) (setq (l3 0) 5)", "!87"},
      // the value's evaluation releases the list that held the place
      {"(setq l1 (list 1 2 3)) (setq (l1 1) (begin (setq l1 (list 0)) 5))", "!98"},
      {"(setq l1 (list 1 2 3)) (setq (l1 1) (begin (setq l1 (list 0)) 5)) l1", "!98"},
  };
  check(cases);
}

TEST_F(FormsTest, StringCharacterPlaces) {
  // Indices count characters, not bytes: -2 in "a", a three-byte character, "c" replaces the
  // three-byte character. The replacement may be longer or empty. A non-string value and index 3
  // of "abc" raise errors. Index 0 of an empty string changes nothing and raises no error.
  const Case cases[] = {
      {"(setq s1 \"abc\") (setq (s1 1) \"XY\") s1", "\"aXYc\""},
      {"(setq s1 \"abc\") (setq (s1 1) \"\")", "\"\""},
      {"(setq s1 \"a\xe4\xb8\xad" "c\") (setq (s1 -2) \"b\") s1", "\"abc\""},
      {"(setq s1 \"abc\") (setq (s1 0) (+ 1 2))", "!42"},
      {"(setq s1 \"abc\") (setq (s1 3) \"x\")", "!68"},
      {"(setq s2 \"\") (setq (s2 0) \"x\") s2", "\"\""},
      {"(setq s1 \"abc\") (setq (s1 0) (begin (setq s1 \"z\") \"X\"))", "!98"},
      {"(constant s3 \"abc\") (setq (s3 0) \"x\")", "!87"},
  };
  check(cases);
}

TEST_F(FormsTest, Definers) {
  // In (dsum a (b 2)), b defaults to 2 when no argument is given. define with name and value pairs
  // evaluates them in order, so dv2 sees the dv1 just set.
  const Case cases[] = {
      {"(defun sq (x) (* x x)) (sq 5)", "25"},
      {"(defn dd \"doc\" (x) (+ x 1)) (dd 3)", "4"},
      {"((fn (x y) (list y x)) 1 2)", "(2 1)"},
      {"((lambda [x] x) 8)", "8"},
      {"(lambda? (defun df1 () 1))", "true"},
      {"(macro? (fm (x) x))", "true"},
      {"(fn 5)", "!48"},
      {"(defun)", "!48"},
      {"(fn df2 5)", "!45"},
      {"(defun df3 \"doc\")", "!45"},
      {"(defun setq (x) x)", "!87"},
      {"(define (dsum a (b 2)) (+ a b)) (list (dsum 1) (dsum 1 5))", "(3 6)"},
      {"(define dv1 4 dv2 (+ dv1 1)) (list dv1 dv2)", "(4 5)"},
      {"(define-macro (dswap a b) (list 'list b a)) (dswap 1 2)", "(2 1)"},
      {"(define (5) 1)", "!44"},
  };
  check(cases);
}

TEST_F(FormsTest, ClosuresCaptureTheirDefiningScope) {
  // Changing the global n after mk returns leaves add5 at 15. Each call to counter makes a fresh
  // c, so ca and cb count separately: ca reaches 3 on its third call while cb gives 1.
  const Case cases[] = {
      {"(defun mk (n) (fn (x) (+ x n))) (setq add5 (mk 5)) (setq n 100) (add5 10)", "15"},
      {"(defun counter () (var c 0) (fn () (setq c (+ c 1)))) (setq ct (counter)) (ct) (ct) (ct)", "3"},
      {"(setq ca (counter) cb (counter)) (ca) (ca) (list (ca) (cb))", "(3 1)"},
  };
  check(cases);
}

TEST_F(FormsTest, Macros) {
  // macroexpand without a count expands only the outer macro, leaving (my-inc mt) inside. Running
  // twice still increments mt twice.
  const Case cases[] = {
      {"(defmacro my-inc (v) (list 'setq v (list '+ v 1))) (setq mi 1) (my-inc mi) mi", "2"},
      {"(macroexpand (my-inc mi))", "(setq mi (+ mi 1))"},
      {"(defmacro twice (e) (list 'begin e e)) (setq mt 0) (twice (my-inc mt)) mt", "2"},
      {"(macroexpand (twice (my-inc mt)))", "(begin (my-inc mt) (my-inc mt))"},
      {"(macroexpand (twice (my-inc mt)) 1)", "4"},
      {"(defmacro m1 (a b) (list 'list b a)) (m1 1 2)", "(2 1)"},
  };
  check(cases);
}

TEST_F(FormsTest, Conditionals) {
  // The empty list is false, while 0 is true. Extra arguments chain as else-if. With no final
  // else, the value is that of the last condition tested, so (list) gives (). In case, keys are
  // evaluated, a key that is a list matches any of its elements, and a clause that is not a list,
  // such as 7, is skipped.
  const Case cases[] = {
      {"(if nil 1 2)", "2"},
      {"(if 0 1 2)", "1"},
      {"(if (list) 1 2)", "2"},
      {"(if nil 1 nil)", "nil"},
      {"(if nil 1 (list))", "()"},
      {"(if nil 1 nil 2 3)", "3"},
      {"(if nil 1 (list) 2)", "()"},
      {"(if)", "nil"},
      {"(cond (nil 1) (2))", "2"},
      {"(cond (nil 1) ((+ 1 1) 'a 'b))", "b"},
      {"(cond (nil 1) ((list)))", "()"},
      {"(cond)", "nil"},
      {"(cond 5)", "!45"},
      {"(case 2 ((1 2 3) 'a) (true 'b))", "a"},
      {"(case 5 (1 'a) (true 'b))", "b"},
      {"(case 5 (1 'a))", "nil"},
      {"(case 3 (1 'a) 7 (3 'c))", "c"},
      {"(setq ck 2) (case 2 (ck 'yes))", "yes"},
      {"(case 2 ('(1 2) 'quoted))", "quoted"},
      {"(case (+ 1 1) ((1 (+ 1 1)) 'computed))", "computed"},
  };
  check(cases);
}

TEST_F(FormsTest, SwitchFallsThrough) {
  // Once a clause matches, switch runs it and every later clause, which is how (3 2) is built.
  // break ends the switch with its argument. Unlike case, switch compares a list key whole, so 2
  // does not match '(1 2).
  const Case cases[] = {
      {"(setq out '()) (switch 2 (1 (setq out (cons 1 out))) (2 (setq out (cons 2 out))) (3 (setq out (cons 3 "
       "out)))) out",
       "(3 2)"},
      {"(switch 2 (1 'a) (2 'b (break 'c) 'd) (3 'e))", "c"},
      {"(switch 2 (1 'a) (2 'b) (3 'e))", "e"},
      {"(switch 9 (1 'a) (true 'd))", "d"},
      {"(switch 9 (1 'a) (2 'b))", "nil"},
      {"(switch (list 1 2) ('(2 1) 'no) ('(1 2) 'whole))", "whole"},
      {"(switch 2 ('(1 2) 'element) (true 'none))", "none"},
      {"(case 2 ('(1 2) 'element) (true 'none))", "element"},
      {"(switch 3 ((+ 1 2) 'sum))", "sum"},
      // a break in a switch ends only the switch
      {"(setq n 0) (dotimes (i 3) (switch i (1 (break))) (setq n (+ n 1))) n", "3"},
  };
  check(cases);
}

TEST_F(FormsTest, WhileAndCFor) {
  // while returns the body's last value, and $idx counts passes from 0. A break in the inner while
  // ends only that loop, so the outer loop still reaches 2.
  const Case cases[] = {
      {"(setq i 0) (while (< i 5) (setq i (+ i 1)))", "5"},
      {"(while nil 1)", "nil"},
      {"(setq w 0) (while true (setq w (+ w 1)) (if (= w 3) (break 'done)))", "done"},
      {"(setq i 0 acc '()) (while (< i 3) (setq acc (cons $idx acc)) (setq i (+ i 1))) acc", "(2 1 0)"},
      {"(setq i 0) (while (< i 3) (setq i (+ i 1)) $idx)", "2"},
      {"(setq i 0) (while (< i 2) (setq i (+ i 1)) (while true (break))) i", "2"},
      {"(setq r '()) (c_for ((setq j 0) (< j 3) (setq j (+ j 1))) (setq r (cons j r))) r", "(2 1 0)"},
      {"(c_for ((setq j 0) (< j 10) (setq j (+ j 1))) (if (= j 4) (break (* j 10))))", "40"},
      {"(c_for ((setq j 0) (< j 3) (setq j (+ j 1))) j)", "2"},
      {"(c_for 5)", "!45"},
      // the body's last value is released by the condition: no stale result
      {"(setq wl (list 1 2)) (while wl (setq wl (list)) wl)", "()"},
  };
  check(cases);
}

TEST_F(FormsTest, CountedLoops) {
  // A zero or negative count runs nothing and gives nil. A third element is an exit test, whose
  // true value is returned when it ends the loop. Assigning i in the body leaves the count of
  // passes as it is, and i keeps the last value assigned. for counts down when start exceeds end
  // and ignores the sign of the step. Float steps reach the end value exactly, while a zero step
  // or a NaN end raises an error.
  const Case cases[] = {
      {"(setq r '()) (dotimes (i 3) (setq r (cons i r))) r", "(2 1 0)"},
      {"(dotimes (i 3) i)", "2"},
      {"(dotimes (i 0) 1)", "nil"},
      {"(dotimes (i -4) 1)", "nil"},
      {"(dotimes (i 10 (= i 3)) i)", "true"},
      {"(dotimes (i 10) (if (= i 4) (break (* i 10))))", "40"},
      {"(dotimes 5 1)", "!45"},
      {"(dotimes (5 1) 1)", "!44"},
      {"(dotimes (if 3) 1)", "!87"},
      {"(dotimes (i 3) (setq i 100)) i", "100"},
      {"(setq r '()) (for (i 1 5) (setq r (cons i r))) r", "(5 4 3 2 1)"},
      {"(setq r '()) (for (i 5 1) (setq r (cons i r))) r", "(1 2 3 4 5)"},
      {"(for (i 3 3) i)", "3"},
      {"(for (i 1 10) (if (= i 3) (break 'b)))", "b"},
      {"(setq n 0) (for (x 0 1 0.1) (setq n (+ n 1))) n", "11"},
      {"(setq n 0) (for (x 0 1 -0.1) (setq n (+ n 1))) n", "11"},
      {"(setq r '()) (for (x 1 0 0.5) (setq r (cons x r))) r", "(0.0 0.5 1.0)"},
      {"(for (x 0 1 0.25) x)", "1.0"},
      {"(for (x 0 10 1 (> x 2.5)) x)", "true"},
      {"(for (x 0 1 0) x)", "!65"},
      {"(for (x 0 (sqrt -1) 0.1) x)", "!66"},
      {"(setq n 0) (dotimes (i 3) (dotimes (j 3) (if (= j 1) (break)) (setq n (+ n 1)))) n", "3"},
  };
  check(cases);
}

TEST_F(FormsTest, SequenceLoops) {
  // dolist evaluates its list once, so setting dl to nil in the body still sums all three
  // elements. dostring yields one code per character, not per byte. When the loop variable of
  // foreach over getObject is assigned, the member is written back, which turns 1 and 2 into 10
  // and 20.
  const Case cases[] = {
      {"(setq r '()) (dolist (e (list 1 2 3)) (setq r (cons e r))) r", "(3 2 1)"},
      {"(setq r '()) (dolist (e '(a b c)) (setq r (cons $idx r))) r", "(2 1 0)"},
      {"(dolist (e '(1 2 3 4) (= e 3)) e)", "true"},
      {"(dolist (e '(1 2 3 4)) (if (= e 2) (break 'two)))", "two"},
      {"(dolist (e '()) e)", "nil"},
      {"(setq dl (list 1 2 3) n 0) (dolist (e dl) (setq dl nil) (setq n (+ n e))) n", "6"},
      {"(dolist (e '(a b)) $idx)", "1"},
      {"(dolist (e 5) e)", "!45"},
      {"(setq r '()) (dostring (c \"a\xe4\xb8\xad\") (setq r (cons c r))) r", "(20013 97)"},
      {"(dostring (c \"abc\") (if (= c 98) (break 'stop)))", "stop"},
      {"(dostring (c 5) c)", "!42"},
      {"(setq T1.a 1 T1.b 2) (setq r '()) (dotree (s T1) (setq r (cons s r))) r", "(T1.b T1.a)"},
      {"(dotree (s T1 true) 1)", "nil"},
      {"(setq r '()) (foreach (x '(1 2)) (setq r (cons x r))) r", "(2 1)"},
      {"(setq r '()) (foreach x '(1 2) (setq r (cons x r))) r", "(2 1)"},
      {"(setq r '()) (foreach (c \"ab\") (setq r (cons c r))) r", "(98 97)"},
      {"(setq r '()) (foreach (s T1) (setq r (cons s r))) r", "(T1.b T1.a)"},
      {"(setq T2.a 1 T2.b 2) (foreach (v (getObject T2)) (setq v (* v 10))) (list T2.a T2.b)", "(10 20)"},
  };
  check(cases);
}

TEST_F(FormsTest, ReturnLeavesLoopsAndFunction) {
  // return leaves every enclosing loop, switch and begin block up to the function. The value after
  // the loop, 'late, is never reached.
  const Case cases[] = {
      {"(defun fr1 () (dotimes (i 10) (if (= i 2) (return 'early))) 'late) (fr1)", "early"},
      {"(defun fr2 () (setq i 0) (while true (setq i (+ i 1)) (if (= i 3) (return i))) 'late) (fr2)", "3"},
      {"(defun fr3 () (dolist (e '(1 2 3)) (dolist (f '(4 5)) (return (list e f)))) 'late) (fr3)", "(1 4)"},
      {"(defun fr4 () (switch 1 (1 (return 'r)) (2 'x)) 'late) (fr4)", "r"},
      {"(defun fr5 () (dostring (c \"abc\") (return c)) 'late) (fr5)", "97"},
      {"(defun fr6 () (begin (return 1) 2) 3) (fr6)", "1"},
      // a break inside a statement block ends the loop at once
      {"(setq n 0) (while true (begin (setq n (+ n 1)) (break n) (setq n 100)))", "1"},
  };
  check(cases);
}

TEST_F(FormsTest, LogicGroupingAndConstruction) {
  // and returns its last value, and or its first true value. The empty list is false but is
  // returned as it is. cons with a non-list second argument makes a two-element list, onto a
  // vector it gives a vector, and it leaves its source list cl unchanged. vector of one list
  // spreads the list's elements.
  const Case cases[] = {
      {"(and 1 nil 2)", "nil"},
      {"(and)", "true"},
      {"(and 1 2)", "2"},
      {"(and 1 (list))", "()"},
      {"(or (list) 3)", "3"},
      {"(or nil (list))", "()"},
      {"(or)", "nil"},
      {"(not (list))", "true"},
      {"(not 1)", "nil"},
      {"(list (&& 1 2) (|| nil 4) (! nil))", "(2 4 true)"},
      {"(progn 1 2 3)", "3"},
      {"(begin)", "nil"},
      {"(do (setq pg 1) (+ pg 1))", "2"},
      {"(silent 1 2)", "2"},
      {"(copy (list 1 2))", "(1 2)"},
      {"(cons)", "()"},
      {"(cons 1)", "(1)"},
      {"(cons 1 '(2 3))", "(1 2 3)"},
      {"(cons 1 '())", "(1)"},
      {"(cons 1 (vector 2 3))", "[1 2 3]"},
      {"(cons 1 2)", "(1 2)"},
      {"(setq cl '(2)) (cons 1 cl) cl", "(2)"},
      {"(list 1 (+ 1 1) \"a\")", "(1 2 \"a\")"},
      {"(list)", "()"},
      {"(vector 1 2)", "[1 2]"},
      {"(vector '(1 2))", "[1 2]"},
      {"(vector 5)", "[5]"},
      {"(vector)", "[]"},
  };
  check(cases);
}

// Code that releases what a form is still working on.
TEST_F(FormsTest, ReleasedValuesAreNotTouched) {
  // Each case frees something a running form still holds: the loop variable, the while's test
  // list, the running function, or the list holding the function being called. The expected values
  // show that each form finishes on what it already had.
  const Case cases[] = {
      {"(dotimes (i 3) (delete 'i))", "true"},
      {"(setq wa (list 1 2) wn 0) (while (begin (setq wn (+ wn 1)) (if (= wn 2) (setq wa nil)) (< wn 2)) wa)",
       "nil"},
      {"(defun rf () (defun rf () 3) 2) (list (rf) (rf))", "(2 3)"},
      {"(setq fl (list (fn () (setq (fl 0) 5) 'ran))) (list ((fl 0)) fl)", "(ran (5))"},
      {"(setq fs (list 1 (fn () (setq fs 0) 'gone))) ((fs 1))", "gone"},
  };
  check(cases);
}

TEST_F(FormsTest, LoopsRunInConstantMemory) {
  run("(setq cm 0)");
  size_t cells = gCellsInUse;
  size_t top = gResultTop;
  EXPECT_EQ(run("(dotimes (i 20000) (list 1 2 (list 3 4)) (setq cm (+ cm 1))) cm"), "20000");
  EXPECT_EQ(run("(setq i 0) (while (< i 20000) (setq i (+ i 1)) (list i i))"), "(20000 20000)");
  EXPECT_EQ(run("(dolist (e (list 1 2 3)) (dotimes (j 5000) (vector j)))"), "[4999]");
  // gResultTop back at its start shows that no temporaries remain after the loops. The cell bound
  // allows for the values kept as results.
  EXPECT_EQ(gResultTop, top);
  EXPECT_LT(gCellsInUse, cells + 200);
}

}  // namespace
