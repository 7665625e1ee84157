; calloc and realloc: zero-filled memory, contents kept when moved.

(setq m (calloc 16))
(list (getLong m) (getLong (+ m 8)) (> m 0))           ;=> (0 0 true)
(cpymem "abc\000" m 4)
(setq m (realloc m 65536))
(list (getString m) (free m))                         ;=> ("abc" true)
(setq n (realloc 0 8))
(list (> n 0) (free n))                               ;=> (true true)
(calloc -1)                                           ;!> 64
(calloc)                                              ;!> 40
