; map, filter and apply calling one function element after element; the
; first map runs before any other call of this session
(setq xs (sequence 0 5))
(map (fn (x) (+ x 1)) xs)                               ;=> (1 2 3 4 5 6)
(map (fn (x) (+ x $idx)) '(10 10 10))                   ;=> (10 11 12)
(setq total 0)
(map (fn (x) (setq total (+ total x))) '(1 2 3 4))      ;=> (1 3 6 10)
total                                                   ;=> 10
(setq seen 0)
(filter (fn (x) (setq seen (+ seen 1)) (> x 2)) '(1 2 3 4)) ;=> (3 4)
seen                                                    ;=> 4
(apply (fn (a b) (+ a b)) (sequence 1 100) 2)           ;=> 5050
(apply (fn (a b) (+ a b)) '(1 2 3.5 4) 2)               ;=> 10.5
; an element of another kind runs in the evaluator, which may change what later elements call
(define (g y) (* y 2))
(define (h x) (if (< x 0) (begin (define (g y) (* y 3)) 0) (g x)))
(map h '(1 2 -0.5 3 4))                                 ;=> (2 4 0 9 12)
; an error part way keeps what the elements before it assigned
(setq total 0)
(list (catch (map (fn (x) (setq total (+ total x))) '(1 2 nil 3)) 'err) total) ;=> (nil 3)
