; Methods, members, cond, return and c_for loops of integer work, as the
; whole loop or one call at a time
(class Shape ()
  (defun initialize (w) (setq this.w w))
  (defun prototype.area () (return (* this.w this.w)))
  (defun prototype.scale (k) (return (* (this.area) k))))
(class Rect (Shape)
  (defun initialize (w h) (setq this.w w) (setq this.h h))
  (defun prototype.area () (return (* this.w this.h))))
(setq a (new Shape 3) b (new Rect 2 5))
(list (a.scale 2) (b.scale 2) (a.area) (b.area))        ;=> (18 20 9 10)
(setq s 0)
(c_for ((setq i 0) (< i 10) (setq i (+ i 1))) (cond ((== (% i 2) 0) (setq s (+ s (a.scale i)))) (true (setq s (+ s (b.scale i)))))) ;=> 430
(list s i)                                              ;=> (430 10)
; members and methods changed between calls, members of other kinds or not made yet
(setq a.w 4)
(a.scale 2)                                             ;=> 32
(setq Rect.prototype.area (fn () 7))
(b.scale 3)                                             ;=> 21
(class P () (defun prototype.get () this.nothing))
(setq p (new P))
(p.get)                                                 ;=> nil
(setq a.w 1.5)
(a.area)                                                ;=> 2.25
; a plain function called from a method sees the method's object
(define (wide) this.w)
(class Q () (defun initialize (w) (setq this.w w)) (defun prototype.viaFn () (wide)))
(setq q1 (new Q 42))
(q1.viaFn)                                              ;=> 42
; and after the method, its caller's object is `this` again
(setq w 1000)
(define (mixed) (+ (q1.viaFn) this.w))
(mixed)                                                 ;=> 1042

; return where it ends the function and where it does not; cond's clauses
(define (early x) (if (> x 0) (return 1)) 2)
(list (early 5) (early -5))                             ;=> (1 2)
(define (sign x) (cond ((> x 0) (return 1)) ((< x 0) (return -1)) (true 0)))
(map sign '(3 -2 0))                                    ;=> (1 -1 0)
(define (c1 x) (cond ((> x 5)) ((+ x 1))))
(list (c1 10) (c1 1))                                   ;=> (true 2)
(define (c2 x) (cond ((> x 5) 1)))
(c2 1)                                                  ;=> nil
(define (c3 x) (cond x))
(c3 1)                                                  ;!> 45

; a dynamic-scope function reads its caller's parameters
(define (inner) (+ q 1))
(dynamicScope inner)
(define (outer q) (inner))
(outer 5)                                               ;=> 6
(setq q 100)
(inner)                                                 ;=> 101
(define (outer2 z) (inner))
(outer2 5)                                              ;=> 101
(define (both a) (+ (outer a) (outer2 a)))
(both 1)                                                ;=> 103

; a loop making its variable, meeting a float on its last pass
(list (c_for ((setq fresh 0) (< fresh 20) (setq fresh (+ fresh 1))) (if (= fresh 19) 1.5 fresh)) fresh) ;=> (1.5 20)
(c_for ((setq fresh 0) (< fresh 0)) 1)                  ;=> nil

; an empty member is read through its getter
(class G () (defun initialize () (setq this.v nil)) (defun prototype.get_v () 7) (defun prototype.pick () (if this.v 1 2)))
(setq gg (new G))
(gg.pick)                                               ;=> 1
