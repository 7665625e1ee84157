(setq s "")
(dotimes (i 1000000) (extend s "x"))
(println (length s))
(exit)
