(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))
(println (fib (if (> (length $main-args) 2) (int (nth 2 $main-args)) 30)))
(exit)
