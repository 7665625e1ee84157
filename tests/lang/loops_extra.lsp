; doWhile, let and continue

; doWhile runs its body before the first test
(setq n 0)
(doWhile nil (++ n))                       ;=> 1
(setq n 0)
(doWhile (< n 5) (++ n) (* n 10))          ;=> 50
(setq n 0)
(doWhile true (++ n) (if (> n 3) (break "out")))   ;=> "out"
(define (f) (doWhile true (return 7)) 8)
(f)                                        ;=> 7

; let binds for its body only; values are evaluated before any binding
(setq a 1 b 2)
(let ((a 10) (b a)) (list a b))            ;=> (10 1)
(list a b)                                 ;=> (1 2)
(let (x (y)) (list x y))                   ;=> (nil nil)
(let ((l (list 1 2))) (push 3 l) l)        ;=> (3 1 2)
(define (g v) (let ((w (* v 2))) (return w)) 0)
(g 4)                                      ;=> 8
(let 5)                                    ;!> 45
(let ((print 1)) 1)                        ;!> 87
a                                          ;=> 1

; continue ends the pass of the innermost loop
(setq s 0)
(dotimes (i 6) (if (odd? i) (continue)) (setq s (+ s i)))
s                                          ;=> 6
(setq s 0)
(dolist (x '(1 2 3 4)) (if (= x 2) (continue)) (setq s (+ s x)))
s                                          ;=> 8
(setq s 0)
(c_for ((setq i 0) (< i 5) (++ i)) (if (= i 1) (continue)) (setq s (+ s i)))
s                                          ;=> 9
(setq s 0 i 0)
(while (< i 4) (++ i) (cond ((= i 2) (continue))) (setq s (+ s i)))
s                                          ;=> 8
(setq s 0 i 0)
(doWhile (< i 4) (++ i) (if (= i 3) (continue)) (setq s (+ s i)))
s                                          ;=> 7
; inside a switch it still belongs to the loop around it
(setq s 0)
(dotimes (i 4) (switch i (1 (continue)) (true (setq s (+ s 10)))) (setq s (+ s 1)))
s                                          ;=> 33
; outside every loop it does nothing
(continue)                                 ;=> nil
(progn 1 (continue) 2)                     ;=> 2

; a switch label written as a list of literals matches any of them
(switch "b" (("a" "b") (break 'ab)) (true 'other))   ;=> ab
(switch 3 ((+ 1 2) (break 'sum)) (true 'other))      ;=> sum

; counted loops give back their last body value, whether it lives elsewhere or is new
(setq acc '())
(dotimes (i 3) (push i acc -1))                         ;=> (0 1 2)
(dotimes (i 3) i)                                       ;=> 2
(for (k 1 3) (list k k))                                ;=> (3 3)
(define (last-index) (dotimes (j 4) j))
(list (last-index) (last-index))                        ;=> (3 3)
(define (stack-up) (setq st '()) (dotimes (j 4) (push j st)))
(stack-up)                                              ;=> (3 2 1 0)
(for (x 0.5 1.5 0.5) x)                                 ;=> 1.5

; let's value: a binding's own value or part of it outlives the restore, an outside value is itself
(setq outer '(7 8) n1 5)
(let ((a 1)) outer)                                     ;=> (7 8)
(let ((a 1)) a)                                         ;=> 1
(let ((l (list 1 2))) (nth 0 l))                         ;=> 1
(let ((n1 9)) n1)                                       ;=> 9
n1                                                      ;=> 5
(define (via-let k) (let ((m (* k 2))) (list (let ((z m)) z) k)))
(via-let 4)                                             ;=> (8 4)
