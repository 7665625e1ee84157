(setq N 0)
(dotimes (i 1000000) (setq N (+ N (length (date i 0 "%Y-%m-%d %H:%M:%S")))))
(println N)
(exit)
