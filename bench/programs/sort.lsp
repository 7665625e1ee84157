(setq n (if (> (length $main-args) 2) (int (nth 2 $main-args)) 300000))
(setq x 42 a '())
; the loop's value is a copy of its last body value: end with a number, not the list
(dotimes (i n)
  (push (setq x (% (+ (* x 1103515245) 12345) 2147483648)) a -1)
  i)
; the loader keeps a copy of each top-level value: sort inside a form that returns a number
(length (sort a))
(println (nth 0 a) " " (nth (/ n 2) a) " " (nth (- n 1) a))
(exit)
