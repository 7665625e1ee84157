; Call scopes with few and with many bindings: parameters, locals, repeated
; names, closures that keep their scope, symbols made inside a running call.
((lambda (x x) x) 1 2)                                  ;=> 2
((lambda (args) args) 7 8)                              ;=> (8)
(define (many a b c d e f g h i j k l m n o p q r s t) (list a q t args))
(many 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22) ;=> (1 17 20 (21 22))
(define (locs x / a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14 a15 a16 a17 a18)
  (setq a18 x a1 (+ x 1))
  (list a1 a18 a17 x))
(locs 5)                                                ;=> (6 5 nil 5)
(define (nest n) (if (= n 0) '() (cons (locs n) (nest (- n 1)))))
(nest 2)                                                ;=> ((3 2 nil 2) (2 1 nil 1))
(setvar "STATICSCOPE" 1)
(define (adder n) (fn (y) (+ y n)))
(setq add5 (adder 5) add7 (adder 7))
(list (add5 1) (add7 1))                                ;=> (6 8)
(define (wide k / a b c d e f g h i j l m n o p q r s) (setq s k) (adder s))
((wide 3) 4)                                            ;=> 7
(setq add5 nil add7 nil)
(setvar "STATICSCOPE" 0)
(define (deep n) (if (= n 0) 0 (+ 1 (deep (- n 1)))))
(deep 2000)                                             ;=> 2000

; a name read at top level follows its symbol through deletion and re-creation
(define (show) (list zz (+ zz 1)))
(setq zz 1)                                             ;=> 1
(show)                                                  ;=> (1 2)
(delete 'zz)                                            ;=> true
(setq zz 5)                                             ;=> 5
(show)                                                  ;=> (5 6)
(dotimes (i 3) (setq zz (+ zz i)))                      ;=> 8
zz                                                      ;=> 8
(let ((zz 100)) (+ zz 1))                               ;=> 101
zz                                                      ;=> 8
(define (shadow zz) (list zz (show)))
(shadow 10)                                             ;=> (10 (8 9))
(show)                                                  ;=> (8 9)

; a function redefined or edited in place binds its new parameter list
(define (rc a b) (list a b args))
(rc 1 2 3)                                              ;=> (1 2 (3))
(define (rc x y) (list x y a b args))
(rc 3 4)                                                ;=> (3 4 nil nil ())
(define (pm p q) (list p q args))
(pm 1 2)                                                ;=> (1 2 ())
(setq (nth 0 pm) '(z q))
(pm 5 6)                                                ;=> (nil 6 ())
; deeper recursion than calls keep for reuse, each level with its own bindings
(define (down n acc) (if (= n 0) acc (down (- n 1) (cons n acc))))
(down 12 '())                                           ;=> (1 2 3 4 5 6 7 8 9 10 11 12)
(define (pairs n) (if (= n 0) '() (cons (list n args) (pairs (- n 1) n))))
(pairs 3 0)                                             ;=> ((3 (0)) (2 (3)) (1 (2)))
; a parameter's value returned as the result; a closure keeping the scope still sees it
(define (inner) a)
(dynamicScope inner)
(define (outer a) (list (inner) a))
(outer '(1 2))                                          ;=> ((1 2) (1 2))
(setvar "STATICSCOPE" 1)
(define (keep n) (setq getter (fn () n)) n)
(keep '(3 4))                                           ;=> (3 4)
(getter)                                                ;=> (3 4)
(setq getter nil)
(setvar "STATICSCOPE" 0)
; a closure outliving the function that made it, dropped after that function is gone
(setvar "STATICSCOPE" 1)
(define (maker n) (fn (x) (+ x n)))
(setq made (maker 5))
(made 1)                                                ;=> 6
(delete 'maker)                                         ;=> true
(setq made nil)
(define (after-maker a) (list a a))
(after-maker 3)                                         ;=> (3 3)

; Functions of integer arithmetic, comparisons and `if` run without making a
; scope; whatever they meet that needs one, they give the same answers.
(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))
(list (fib 0) (fib 1) (fib 20))                         ;=> (0 1 6765)
(define (tak x y z) (if (< y x) (tak (tak (- x 1) y z) (tak (- y 1) z x) (tak (- z 1) x y)) z))
(tak 18 12 6)                                           ;=> 7
(define (op k a b) (if (= k 0) (+ a b) (= k 1) (- a b) (= k 2) (* a b) (= k 3) (/ a b) (= k 4) (% a b)
                       (= k 5) (< a b) (= k 6) (>= a b) (= k 7) (!= a b) (= k 8) (> a b) (<= a b)))
(define (ops a b) (map (fn (k) (op k a b)) (sequence 0 9)))
(ops 17 5)                                  ;=> (22 12 85 3 2 nil true true true nil)
(ops -17 5)                                 ;=> (-12 -22 -85 -3 -2 true nil true nil true)
(ops 2 2)                                   ;=> (4 0 4 1 0 nil true nil nil true)
(ops 17 -1)                                 ;=> (16 18 -17 -17 0 nil true true true nil)
(ops -9223372036854775807 -2)               ;=> (9223372036854775807 -9223372036854775805 -2 4611686018427387903 -1 true nil true nil true)
; past the integer range the evaluator's rules hold
(ops -9223372036854775807 -1)               ;=> (-9223372036854775808 -9223372036854775806 9223372036854775807 9223372036854775807 0 true nil true nil true)
(ops 9223372036854775807 -1)                ;=> (9223372036854775806 -9223372036854775808 -9223372036854775807 -9223372036854775807 0 nil true true true nil)
(define (dz x) (/ x 0))
(dz 5)                                                  ;!> 80
(define (halves n) (if (= n 0) 0.5 (+ 1 (halves (- n 1)))))
(list (halves 3) (halves 0))                            ;=> (3.5 0.5)
(define (sq x) (* x x))
(list (sq 3037000499) (sq 3037000500) (sq 1.5) (sq 4))  ;=> (9223372030926249001 -9223372036709301616 2.25 16)
(define (two a b) "a documented pair" (if b (+ a b) a))
(list (two 1) (two 1 2) (two 1 2 3))                    ;=> (1 3 3)
(define (counted a) (+ a (length args)))
(counted 1 2 3)                                         ;=> 3
(define (long-names longname-param another-long) (- longname-param another-long))
(long-names 10 4)                                       ;=> 6
(setq glob 100)
(define (reads-glob v) (+ v glob))
(reads-glob 1)                                          ;=> 101
(setq glob 200)
(reads-glob 1)                                          ;=> 201
(setq glob 2.5)
(reads-glob 1)                                          ;=> 3.5
; a dynamic-scope function reads its caller's parameter
(define (inner2) (+ a2 1))
(dynamicScope inner2)
(define (outer2 a2) (+ (inner2) a2))
(setq a2 1000)
(list (outer2 5) (inner2))                              ;=> (11 1001)
; the body is read as it is now
(define (edit x) (+ x 1))
(edit 1)                                                ;=> 2
(setq (nth 1 edit) '(* x 10))
(edit 2)                                                ;=> 20
(setq (nth 1 edit) '(begin (setq hits (+ hits 1)) x))
(setq hits 0)
(list (edit 3) (edit 4) hits)                           ;=> (3 4 2)
(define (loop-back n) (if (= n 0) 0 (loop-back (- n 1))))
(loop-back 5000)                                        ;=> 0
(deep 10000)                                            ;=> 10000
; what the body calls and reads is looked up again on every call
(define (e2 x) (+ x 1))
(e2 1)                                                  ;=> 2
(setq (nth 2 (nth 1 e2)) 5)
(e2 1)                                                  ;=> 6
(setq op2 +)
(define (use-op a b) (op2 a b))
(use-op 2 3)                                            ;=> 5
(setq op2 -)
(use-op 2 3)                                            ;=> -1
(setq op2 (fn (a b) (* a b)))
(use-op 2 3)                                            ;=> 6
(setq op2 list)
(use-op 2 3)                                            ;=> (2 3)
(define (callee x) (+ x 1))
(define (caller x) (callee x))
(caller 1)                                              ;=> 2
(define (callee x) (* x 10))
(caller 1)                                              ;=> 10
(define (callee x y) (if y (- x y) x))
(list (caller 1) (callee 5 2))                          ;=> (1 3)
