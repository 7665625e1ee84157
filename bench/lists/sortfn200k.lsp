(seed 3)
(setq a (rand 1000000000 200000))
(println (length (sort a (fn (x y) (> x y)))))
(exit)
