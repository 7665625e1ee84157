(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))
(define n (let ((a (cdr (command-line)))) (if (null? a) 30 (string->number (car a)))))
(display (fib n)) (newline)
