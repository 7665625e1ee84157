(setq N 0)
(dotimes (i 1000) (if (exec "true") nil (++ N)))
(println N)
(exit)
