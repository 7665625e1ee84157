(setq x 0.0)
(dotimes (i 10000000) (setq x (+ x 0.5)))
(println x)
(exit)
