(define n (let ((a (cdr (command-line)))) (if (null? a) 3000 (string->number (car a)))))
(let lp ((i 2) (f 1))
  (if (<= i n) (lp (+ i 1) (* f i))
      (begin (display (string-length (number->string f))) (newline))))
