; Association lists, binding, substitution, wildcard matching, unification.
(assoc 'b '((a 1) (b 2) (b 3)))            ;=> (b 2)
(assoc '(b c) '((a 1) (b (c 5) 2)))        ;=> (c 5)
(assoc '(b x) '((a 1) (b (c 5) 2)))        ;=> nil
(assoc 'z '((a 1) (b 2)))                  ;=> nil
(assoc "k" '(1 x ("k" v) (k w)))           ;=> ("k" v)
(assoc 1 '([1 one] (2 two)))               ;=> [1 one]
(assoc 'a 5)                               ;!> 45
(setq al '((a 1) (b 2)))
(setq (assoc 'b al) '(b 20))
al                                         ;=> ((a 1) (b 20))

(lookup 'b '((b 1 2 3)))                   ;=> 3
(lookup 'b '((b 1 2 3)) 1)                 ;=> 1
(lookup 'b '((b 1 2 3)) 9)                 ;=> 3
(lookup 'b '((b 1 2 3)) -2)                ;=> 2
(lookup 'b '((b 1 2 3)) -5)                ;!> 67
(lookup 'x '((b 1)) -1 "none")             ;=> "none"
(lookup 'x '((b 1)))                       ;=> nil
(lookup '(b c) '((b (c 7 8))) 1)           ;=> 7

(setq people '((ann 30) (bob 40) (cy (age 5) (tel 9))))
(popAssoc 'bob people)                     ;=> (bob 40)
people                                     ;=> ((ann 30) (cy (age 5) (tel 9)))
(popAssoc '(cy tel) people)                ;=> (tel 9)
people                                     ;=> ((ann 30) (cy (age 5)))
(popAssoc 'nobody people)                  ;=> nil
(popAssoc 'cy people)
(push '(dee 1) people -1)
people                                     ;=> ((ann 30) (dee 1))
(popAssoc 'a '((a 1)))                     ;=> (a 1)
(constant fixed '((a 1)))
(popAssoc 'a fixed)                        ;!> 87

; bind and dbind
(constant KONST 1)
(bind '((x 1) (y (+ 1 1))) true)           ;=> 2
(list x y)                                 ;=> (1 2)
(bind '((x 1) (y (+ 1 1))))                ;=> (+ 1 1)
y                                          ;=> (+ 1 1)
(bind '())                                 ;=> nil
(bind '((x)))                              ;=> nil
(bind '(x))                                ;!> 45
(bind '((1 2)))                            ;!> 44
(bind '((KONST 2)))                        ;!> 87
(dbind '(a 1 b) '(10 20 30))               ;=> 30
(list a b)                                 ;=> (10 30)
(dbind '(p q r) '(1 (+ 1 1)))              ;=> nil
(list p q r)                               ;=> (1 2 nil)
(dbind '(1 2) '(3 4))                      ;=> nil
(dbind 'p '(1))                            ;=> nil
(dbind '(KONST) '(1))                      ;!> 87

; expand
(setq x 5)
(expand '(x y) 'x)                         ;=> (5 y)
(expand '(x (y [x 'x])) 'x)                ;=> (5 (y [5 '5]))
(setq A 1 B '(q B))
(expand '(A b (A)))                        ;=> (1 b (1))
(expand '(A B))                            ;=> (1 (q B))
(setq A nil)
(expand '(A b))                            ;=> (A b)
(setq y 7)
(expand '(x y z) 'x 'y)                    ;=> (5 7 z)
(expand 'x 'x)                             ;=> 5
(expand '(a b c) '((a 1) (b (+ 1 1))))     ;=> (1 (+ 1 1) c)
(expand '(a b c) '((a 1) (b (+ a 1))) true) ;=> (1 2 c)
(expand '(a b) 1)                          ;!> 48
(expand '(a b) '((1 2)))                   ;!> 44
(expand '(a b) '(a))                       ;!> 45
a                                          ;=> 10

; match
(match '(a * c) '(a b b c))                ;=> ((b b))
(match '(a ? c) '(a b c))                  ;=> (b)
(match '(+ c) '(c))                        ;=> nil
(match '(* c) '(c))                        ;=> (())
(match '(a *) '(a))                        ;=> (())
(match '(a ? c) '(a b c) true)             ;=> (a b c)
(match '(a b) '(a b))                      ;=> ()
(match '(a b) '(a b c))                    ;=> nil
(match '(* x *) '(1 x 2 x 3))              ;=> ((1) (2 x 3))
(match '(+ + c) '(1 2 3 c))                ;=> ((1) (2 3))
(match '(a (? *) ?) '(a (1 2 3) 4))        ;=> (1 (2 3) 4)
(match '(a (? *) ?) '(a (1 2 3) 4) true)   ;=> (a (1 (2 3)) 4)
(match '(a [x]) '(a (x)))                  ;=> nil
(match '(a ?) 'a)                          ;=> nil
(match 5 '(5))                             ;=> nil
(findAll '(? 2) '((1 2) (3 2) (4 5) 6))    ;=> ((1 2) (3 2))

; unify
(unify '(A B) '(1 2))                      ;=> ((A 1) (B 2))
(unify 'A '(f A))                          ;=> nil
(unify '(_ 1) '(5 1))                      ;=> ()
(unify '(f X) '(f X))                      ;=> ()
(unify '(f X Y) '(f Y 3))                  ;=> ((X 3) (Y 3))
(unify '(p X (g X)) '(p (h Y) Z))          ;=> ((X (h Y)) (Z (g (h Y))))
(unify '(a b) '(a c))                      ;=> nil
(unify '(a b) '(a b c))                    ;=> nil
(unify '(X X) '(1 2))                      ;=> nil
(unify '(X 1) '(Y Y))                      ;=> ((X 1) (Y 1))
(unify "s" "s")                            ;=> ()
(unify 'X '(1 (2 Y)) '((Y 3)))             ;=> ((Y 3) (X (1 (2 3))))
(unify 'X 1 '(5))                          ;!> 45
(unify 'X 1 5)                             ;!> 45
(unify '(Aa Bb) '(1 (2)) nil true)         ;=> ()
(list Aa Bb)                               ;=> (1 (2))
(unify 'X 'Y nil true)                     ;=> ()
X                                          ;=> Y
