(setq text (dup "alpha beta=42 gamma " 52429))
(println (length (findAll "([a-z]+)=([0-9]+)" text)))
(exit)
