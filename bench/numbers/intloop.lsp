(setq s 0)
(dotimes (i 10000000) (setq s (+ s i)))
(println s)
(exit)
