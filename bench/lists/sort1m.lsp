(seed 3)
(setq a (rand 1000000000 1000000))
(println (length (sort a)))
(exit)
