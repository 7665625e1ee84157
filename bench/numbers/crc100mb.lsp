(println (crc32 (dup "a" 100000000)))
(exit)
