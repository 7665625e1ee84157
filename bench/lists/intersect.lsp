(setq a (sequence 0 999999))
(setq b (sequence 0 999999 2))
(println (length (intersect a b)))
(exit)
