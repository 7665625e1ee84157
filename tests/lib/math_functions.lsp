; Trigonometric functions and the Math. names of the number built-ins,
; against values worked out independently (pi = 3.141592653589793).

(list (sin 0) (sin 1) (Math.sin -1))                 ;=> (0.0 0.8414709848078965 -0.8414709848078965)
(list (cos 0) (cos 1) (Math.cos 3.141592653589793))  ;=> (1.0 0.5403023058681398 -1.0)
(list (tan 0) (tan 1) (Math.tan -1))                 ;=> (0.0 1.557407724654902 -1.557407724654902)
(list (asin 1) (Math.asin 0.5) (asin 2))             ;=> (1.570796326794897 0.5235987755982989 nan)
(list (acos 0) (acos 1) (Math.acos -1))              ;=> (1.570796326794897 0.0 3.141592653589793)
(list (atan 1) (Math.atan -1) (atan 1e308))          ;=> (0.7853981633974483 -0.7853981633974483 1.570796326794897)
(list (atan2 1 1) (Math.atan2 -1 -1) (atan2 0 -1))   ;=> (0.7853981633974483 -2.356194490192345 3.141592653589793)
(sin "x")                                            ;!> 41
(Math.atan2 1)                                       ;!> 40

; The Math. names are the same built-ins as the plain ones.
(list (Math.abs -3) (Math.ceil 1.2) (Math.exp 0) (Math.floor -1.5) (Math.log 1) (Math.sqrt 16)) ;=> (3 2.0 1.0 -2.0 0.0 4.0)
(list (Math.max 1 5 3) (Math.min 4 2) (Math.pow 2 10) (Math.round 2.5) (Math.round 1234.567 2)) ;=> (5.0 2.0 1024.0 2.0 1200.0)
(seed 7) (setq r (Math.random)) (seed 7)
(list (= r (random)) (>= r 0) (< r 1))               ;=> (true true true)
