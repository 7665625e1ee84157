(use-modules (ice-9 regex))
(define n (let ((a (cdr (command-line)))) (if (null? a) 100000 (string->number (car a)))))
;; one regexp-exec per line: matching with an offset into one long string copies it each time
(define lines
  (let lp ((i (- n 1)) (acc '()))
    (if (< i 0) acc
        (lp (- i 1) (cons (string-append "item" (number->string i) ": value=" (number->string (* i 3)) "\n") acc)))))
(define rx (make-regexp "([[:alnum:]_]+): value=([0-9]+)"))
(let lp ((l lines) (count 0) (total 0))
  (if (null? l)
      (begin (display count) (display " ") (display total) (newline))
      (let ((m (regexp-exec rx (car l))))
        (if m
            (lp (cdr l) (+ count 1)
                (modulo (+ total (string-length (match:substring m 1)) (string->number (match:substring m 2))) 1000003))
            (lp (cdr l) count total)))))
