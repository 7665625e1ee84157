(define (tak x y z) (if (< y x) (tak (tak (- x 1) y z) (tak (- y 1) z x) (tak (- z 1) x y)) z))
(define n (let ((a (cdr (command-line)))) (if (null? a) 24 (string->number (car a)))))
(display (tak n (quotient (* n 2) 3) (quotient n 3))) (newline)
