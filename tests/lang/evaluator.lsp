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
(apply + nil)                    ;=> 0
(apply + 5)                      ;!> 45

(setq lst '(2 3))
`(1 ,@lst 4)                     ;=> (1 2 3 4)
`(1 ,@'() 4)                     ;=> (1 4)
`(a ,(+ 1 2) b)                  ;=> (a 3 b)

(eval '(+ 1 2))                  ;=> 3
(eval (list 'quote 'q))          ;=> q

(never-defined-function 1)       ;!> 60
