; Calls, parameters, scopes and the evaluator's own built-ins.
(quote (a b c))                  ;=> (a b c)
'x                               ;=> x
((lambda (x y) (list x y)) 1)    ;=> (1 nil)
((lambda (x (y 10)) (list x y)) 1) ;=> (1 10)
((lambda (x (y (+ x 1))) y) 5)   ;=> 6
((lambda (x) args) 1 2 3)        ;=> (2 3)
((lambda (x & more) more) 1 2 3) ;=> (2 3)
((lambda (x .rest) rest) 1 2 3)  ;=> (2 3)
((lambda (a / tmp) (list a tmp)) 1 2) ;=> (1 nil)

; recur repeats the body at constant depth
(define (count-down n acc) (if (= n 0) acc (recur (- n 1) (+ acc 1))))
(count-down 100000 0)            ;=> 100000

(define (first-big lst) (dolist (x lst) (if (> x 10) (return x))) 'none)
(first-big '(1 20 3))            ;=> 20

(apply + '(1 2 3 4))             ;=> 10
(apply + '(1 2 3 4) 2)           ;=> 10
(apply list '(1 2 3 4) 2)        ;=> (((1 2) 3) 4)
(apply list '(1 2 3 4 5 6) 3)    ;=> (((1 2 3) 4 5) 6)
(apply (fn (a b) (+ (* a 10) b)) '(1 2 3 4) 2) ;=> 1234
(apply list '(1 2) 9)            ;=> (1 2)
(apply (fn (a b) (/ a b)) '(8 2 0) 2) ;!> 80
(apply + nil)                    ;=> 0
(apply + 5)                      ;!> 45

(setq lst '(2 3))
`(1 ,@lst 4)                     ;=> (1 2 3 4)
`(1 ,@'() 4)                     ;=> (1 4)
`(a ,(+ 1 2) b)                  ;=> (a 3 b)

(eval '(+ 1 2))                  ;=> 3
(eval (list 'quote 'q))          ;=> q

(never-defined-function 1)       ;!> 60

; An integer assigned over an integer: what was copied from it keeps its value.
(setq ia 5 ib ia il (list ia))
(setq ia 6)
(list ia ib il)                  ;=> (6 5 (5))
(setq ia 7 ia (+ ia 1))          ;=> 8
(setq ia 0x7fffffffff ia 3)
(list ia (+ ia 0x7fffffff))      ;=> (3 2147483650)
(setq ic 1)
(for (k 0 2) (setq ic (* ic 10)))
ic                               ;=> 1000
(setq seen '())
(for (k 0 3) (push k seen -1) (setq k 10))
(list seen k)                    ;=> ((0 1 2 3) 10)
(setq ia 5)
(list (setq ia (+ $it 1)) $it)   ;=> (6 nil)
(setq cz 1)
(constant cz 2)                  ;=> 2
(setq cz 3)                      ;!> 87
cz                               ;=> 2
(setq fl 2 fl 2.5)               ;=> 2.5
(define (bump x) (setq x (+ x 1)) x)
(list (bump 4) (bump 4))         ;=> (5 5)

; local names around the word size, and names sharing their first bytes
(define (wide a abcdefg abcdefgh abcdefgi ab) (list ab abcdefgi abcdefgh abcdefg a))
(wide 1 2 3 4 5)                           ;=> (5 4 3 2 1)
(wide 6 7 8 9 10)                          ;=> (10 9 8 7 6)
(define (reused x) (let ((xy 1) (yx 2)) (list x xy yx)))
(list (reused 1) (reused 2))               ;=> ((1 1 2) (2 1 2))

; what a function returns is no variable of the caller's, even when its body ends reading one
(setq pk 5)
(define (read-pk) pk)
(define (same x) x)
(proto (read-pk))                          ;!> 44
(proto (same 3))                           ;!> 44
(proto (same (list 1)))                    ;!> 44

; counted loops of integer work run without the evaluator; assignments reach
; their variables as the evaluator's would, and anything else gives the same answers
(setq ls 0)
(for (i 0 99) (setq ls (% (+ ls (% (* i i) 7)) 1000003))) ;=> 197
(list ls i)                                             ;=> (197 99)
(setq ls 0)
(dotimes (di 100) (setq ls (% (+ ls (% (* di di) 7)) 1000003))) ;=> 197
(list ls di)                                            ;=> (197 99)
(dotimes (di 20) (+ ls di))                             ;=> 216
(list (dotimes (di 20 (> di 5)) (setq ls di)) ls)       ;=> (true 5)
(setq wi 0 ws 0)
(while (< wi 50) (setq ws (+ ws wi)) (setq wi (+ wi 1))) ;=> 50
(list wi ws)                                            ;=> (50 1225)
(setq wi 0)
(while (< wi 30) (setq wi (+ wi 1)) (+ wi $idx))        ;=> 59
(define (idx-reader) $idx)
(setq wi 0)
(while (< wi 30) (setq wi (+ wi 1)) (idx-reader))       ;=> 29
(while nil 1)                                           ;=> nil
(setq t2 0 t3 0)
(for (j 10 -10) (setq t2 (+ t2 j) t3 j))                ;=> -10
(list t2 t3 j)                                          ;=> (0 -10 -10)
(setq u 5)
(for (k 1 20) (+ u k))                                  ;=> 25
(define (sq x) (* x x))
(setq acc 0)
(for (k 1 20) (setq acc (+ acc (sq k))))                ;=> 2870
(define (bump) (setq cnt (+ cnt 1)))
(setq cnt 0)
(list (for (k 1 20) (bump)) cnt (bump) cnt)             ;=> (20 20 21 21)
(setq cnt 0)
(list (for (k 1 20) (if (= k 10) (setq cnt 1.5) (setq cnt (+ cnt 1)))) cnt) ;=> (11.5 11.5)
(setq big 9223372036854775800)
(list (for (k 1 20) (setq big (+ big 1))) big)          ;=> (-9223372036854775796 -9223372036854775796)
(list (for (k 1 20) (setq k (+ k 100))) k)              ;=> (120 120)
(setq pc 1)
(constant pc)
(for (k 1 20) (setq pc k))                              ;!> 87
pc                                                      ;=> 1
(setq itv 1)
(for (k 1 20) (setq itv (+ $it k)))                     ;=> 211
(setq fresh-total 0)
(list (for (k 1 20) (setq fresh-total (+ fresh-total k) never-made k)) never-made) ;=> (20 20)
(for (k 1 20) (setq cnt 2) cnt)                         ;=> 2
(define (add-to-gl x) (setq gl (+ gl x)) gl)
(setq gl 0)
(list (add-to-gl 1) (add-to-gl 2) gl)                   ;=> (1 3 3)
(define (param-set x) (setq x (+ x 1)) (* x 2))
(param-set 4)                                           ;=> 10
(define (callme) 7)
(for (callme 1 20) (callme))                            ;!> 60
(define (self-change) (setq self-change 3) 1)
(list (self-change) self-change)                        ;=> (1 3)
