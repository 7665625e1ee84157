(setq n 0)
(dotimes (i 1000) (if (exec "true") (inc n)))
(println n)
(exit)
