; Number built-ins: arithmetic, bit operators, comparisons, places, type tests,
; mathematics, conversions, sequences and random numbers.

; Generic arithmetic
(+ 1 2 3 4 5.5)                         ;=> 15
(+ 1 2.0)                               ;=> 3.0
(+)                                     ;=> 0
(*)                                     ;=> 1
(-)                                     ;!> 41
(/)                                     ;!> 41
(+ "a" 1)                               ;=> "a1"
(- "a" 1)                               ;!> 41
(* 2 '(1))                              ;!> 41
(/ 7 2)                                 ;=> 3
(/ -7 2)                                ;=> -3
(% -7 2)                                ;=> -1
(/ 7 0)                                 ;!> 80
(% 7 0)                                 ;!> 80
(/ 7.0 0)                               ;=> inf
(/ 4)                                   ;=> 4
(/ 4.0)                                 ;=> 0.25
(% 7.5)                                 ;=> 0.5
(- 5)                                   ;=> -5
(- 1 2 3.5)                             ;=> -4
(* 9223372036854775807 2)               ;=> -2
(/ -9223372036854775808 -1)             ;=> -9223372036854775808
(% -9223372036854775808 -1)             ;=> 0
(- -9223372036854775808)                ;=> -9223372036854775808
(* (bigint "99999999999") (bigint "99999999999")) ;=> 9999999999800000000001
(/ (bigint "-7") 2)                     ;=> -3
(% (bigint "-7") 2)                     ;=> -1
(bigint? (/ (bigint "-7") 2))           ;=> nil
(/ (bigint "100000000000000000000") 0)  ;!> 80
(- (bigint 5))                          ;=> -5
(+ (bigint 1) 0 0 0 "99999999999999999999") ;=> 100000000000000000000
(- (bigint 1) "5")                      ;!> 41
(- (bigint 1) '(1))                     ;!> 41

; Generic arithmetic with BIGINT 1
(setvar "BIGINT" 1)                     ;=> true
(* 9223372036854775807 2)               ;=> 18446744073709551614
(+ 9223372036854775807 1)               ;=> 9223372036854775808
(bigint? (+ 9223372036854775807 1))     ;=> true
(bigint? (+ (+ 9223372036854775807 1) -1)) ;=> nil
(/ -9223372036854775808 -1)             ;=> 9223372036854775808
(% -9223372036854775808 -1)             ;=> 0
(- -9223372036854775808)                ;=> 9223372036854775808
(setvar "BIGINT" 0)                     ;=> true

; Integer and bit operators
(addI)                                  ;=> 0
(mulI)                                  ;=> 1
(divI)                                  ;!> 41
(subI 5)                                ;=> -5
(addI 1 2.9)                            ;=> 3
(addI "a")                              ;!> 41
(divI 7 0)                              ;!> 80
(modI -7 2)                             ;=> -1
(addI (bigint "99999999999999999999") 1) ;!> 73
(<< 1 64)                               ;=> 1
(<< 1)                                  ;=> 2
(>> -8)                                 ;=> -4
(>> -8 1 1)                             ;=> -2
(>>> -1 60)                             ;=> 15
(>>> -8)                                ;=> 9223372036854775804
(<< 1 63)                               ;=> -9223372036854775808
(~ 0)                                   ;=> -1
(~)                                     ;!> 41
(& 12 10)                               ;=> 8
(| 12 10 1)                             ;=> 15
(^ 12 10)                               ;=> 6
(& 7)                                   ;=> 7
(&)                                     ;!> 41

; Integer and bit operators with BIGINT 1
(setvar "BIGINT" 1)                     ;=> true
(addI 9223372036854775807 1)            ;=> 9223372036854775808
(setvar "BIGINT" 0)                     ;=> true

; Float operators
(add)                                   ;=> 0.0
(mul)                                   ;=> 1.0
(sub)                                   ;!> 40
(pow)                                   ;!> 40
(sub 2)                                 ;=> -2.0
(div 4)                                 ;=> 0.25
(div 7 0)                               ;=> inf
(div -7 0)                              ;=> -inf
(div 0 0)                               ;=> nan
(mod 1e10)                              ;=> 0.0
(mod -2.5)                              ;=> -0.5
(mod 7 2)                               ;=> 1.0
(mod -7 2)                              ;=> -1.0
(pow 3)                                 ;=> 9.0
(pow 2 3 2)                             ;=> 64.0
(** 2 10)                               ;=> 1024.0
(max 1 5 3)                             ;=> 5.0
(min 4 -2 8)                            ;=> -2.0
(max 3)                                 ;=> 3.0
(add 1 "2")                             ;!> 41

; Comparison chains
(< 1 2 3)                               ;=> true
(< 1 3 2)                               ;=> nil
(setq z 0) (< 1 3 2 (setq z 1)) z       ;=> 0
(setq z 0) (< 1 2 (setq z 5)) z         ;=> 5
(> 5)                                   ;=> true
(< -5)                                  ;=> true
(< "")                                  ;=> nil
(> "a")                                 ;=> true
(< 'a)                                  ;=> true
(= 1 1.0)                               ;=> true
(< 1 "a")                               ;=> true
(< "z" 'a)                              ;=> true
(< nil true 0)                          ;=> true
(= nil 'nil)                            ;=> true
(= true 'true)                          ;=> true
(< 'abc 'abd)                           ;=> true
(= (div 0 0) (div 0 0))                 ;=> nil
(!= (div 0 0) 1)                        ;=> true
(< (div 0 0))                           ;=> nil
(<=> (div 0 0) 1)                       ;=> 1
(<=> 2 1)                               ;=> 1
(<=> 1 1.0)                             ;=> 0
(<=> "a" "b")                           ;=> -1
(<=> 5)                                 ;=> 1
(= '(1 2) '(1 2))                       ;=> true
(< '(1 2) '(1 3))                       ;=> true
(< '(1) '(1 2))                         ;=> true
(< "ab" "abc")                          ;=> true
(< "a\255" "a\001")                     ;=> nil
(== 2 2 2)                              ;=> true
(/= 1 1)                                ;=> nil
(= 9007199254740993 9007199254740992.0) ;=> nil
(< 9007199254740992.0 9007199254740993) ;=> true
(< (bigint "-1") 0 (bigint "1"))        ;=> true
(= (bigint 5) 5 5.0)                    ;=> true
(< 1e30 (bigint "1000000000000000019884624838657")) ;=> true
(= 1e30 (bigint "1000000000000000019884624838656")) ;=> true

; Increment places
(setq x 5) (++ x)                       ;=> 6
(setq x 5) (++ x) x                     ;=> 6
(setq x 5) (-- x 2.5)                   ;=> 2.5
(setq x 5) (-- x 2.5) (float? x)        ;=> true
(setq x 1) (inc x) x                    ;=> 2.0
(setq x 1) (dec x 3)                    ;=> -2.0
(setq x nil) (++ x 3)                   ;=> 3
(++ never-assigned-counter) never-assigned-counter ;=> 1
(setq x 9223372036854775807) (++ x)     ;=> -9223372036854775808
(setq b (bigint "99999999999999999999")) (++ b) ;!> 73
(setq s "a") (++ s)                     ;!> 41
(++ nil)                                ;!> 87
(++ +)                                  ;!> 87
(++ 5 2)                                ;=> 7
(setq b (bigint "99999999999999999999")) (++ b 0.5) ;=> 100000000000000000000.0
(setq b (bigint "-5")) (inc b) b        ;=> -4.0
(setq L '(1 2 3)) (++ (L 1)) L          ;=> (1 3 3)
(setq L '(1 2 3)) (inc (L 0) 0.5) L     ;=> (1.5 2 3)
(setq x 1) (++ x (setq x 10)) x         ;=> 11

; Increment places with BIGINT 1
(setvar "BIGINT" 1)                     ;=> true
(setq x 9223372036854775807) (++ x) x   ;=> 9223372036854775808
(setq b (bigint "99999999999999999999")) (++ b) (list (bigint? b) b) ;=> (true 100000000000000000000)
(setq y 5) (++ y (bigint "99999999999999999999")) ;=> 100000000000000000004
(setq b (bigint "10000000000000000000")) (-- b (bigint "1")) ;=> 9999999999999999999
(setvar "BIGINT" 0)                     ;=> true

; Type tests
(typeof 1)                              ;=> "number"
(typeof 1.5)                            ;=> "number"
(typeof "a")                            ;=> "string"
(typeof nil)                            ;=> "nil"
(typeof true)                           ;=> "true"
(typeof (bigint 1))                     ;=> nil
(typeof '(1))                           ;=> "list"
(typeof 'a)                             ;=> "symbol"
(typeof +)                              ;=> "primitive"
(typeof ''a)                            ;=> "quote"
(typeof (fn (x) x))                     ;=> "lambda"
(typeof)                                ;!> 40
(null? 0)                               ;=> true
(null? "")                              ;=> true
(null? (div 0 0))                       ;=> true
(null? 0.0)                             ;=> true
(null? '())                             ;=> true
(null? 1)                               ;=> nil
(true? 0)                               ;=> true
(true? "")                              ;=> true
(true? '())                             ;=> nil
(true? nil)                             ;=> nil
(empty? 5)                              ;!> 47
(empty? "")                             ;=> true
(empty? '())                            ;=> true
(empty? '(1))                           ;=> nil
(zero? 0.0)                             ;=> true
(zero? (bigint 0))                      ;=> true
(zero? "0")                             ;=> nil
(atom? 1)                               ;=> true
(atom? '(1))                            ;=> nil
(atom?)                                 ;!> 40
(number? (bigint 1))                    ;=> true
(number? "1")                           ;=> nil
(integer? 1.0)                          ;=> nil
(integer? (bigint 5))                   ;=> true
(float? 1.0)                            ;=> true
(float?)                                ;!> 40
(odd? 3)                                ;=> true
(even? 3.9)                             ;=> nil
(even? -4)                              ;=> true
(odd? (bigint "12345678901234567891"))  ;=> true
(odd? "3")                              ;=> nil
(inf? (div 1 0))                        ;=> true
(inf? 1e308)                            ;=> nil
(NaN? (div 0 0))                        ;=> true
(NaN? 1)                                ;=> nil
(list? '(1))                            ;=> true
(symbol? 'a)                            ;=> true
(string? "a")                           ;=> true
(primitive? +)                          ;=> true
(lambda? (fn (x) x))                    ;=> true
(quote? ''a)                            ;=> true
(legal? "abc")                          ;=> true
(legal? "a b")                          ;=> nil
(legal? "#a")                           ;=> nil
(legal? "[text]abc")                    ;=> nil
(legal? 5)                              ;!> 42
(nil? nil)                              ;=> true
(nil? 'nil)                             ;=> true
(nil? 0)                                ;=> nil
(undefined? 1)                          ;=> nil

; Math functions
(sqrt 16)                               ;=> 4.0
(sqrt)                                  ;!> 40
(sqrt "x")                              ;!> 41
(floor -2.5)                            ;=> -3.0
(ceil 2.1)                              ;=> 3.0
(exp 0)                                 ;=> 1.0
(log 8 2)                               ;=> 3.0
(atan2 1 1)                             ;=> 0.7853981633974483
(abs -5)                                ;=> 5
(abs -5.5)                              ;=> 5.5
(abs -9223372036854775808)              ;=> -9223372036854775808
(abs (bigint "-99999999999999999999"))  ;!> 73
(sgn -3)                                ;=> -1.0
(sgn 0)                                 ;=> 0.0
(sgn 0 'a 'b 'c)                        ;=> b
(sgn 5 'a 'b)                           ;=> nil
(round 1234.567 2)                      ;=> 1200.0
(round 1234.567 -2)                     ;=> 1234.57
(round 1234.567)                        ;=> 1235.0
(round -2.5)                            ;=> -2.0
(round 1.5 -40)                         ;=> 1.5
(factor 1)                              ;=> nil
(factor 12)                             ;=> (2 2 3)
(factor 9223372036854775807)            ;=> (7 7 73 127 337 92737 649657)
(factor 600851475143)                   ;=> (71 839 1471 6857)
(factor 4611686018427387904)            ;=> (2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2)
(gcd 0 0)                               ;=> 0
(gcd -12 18)                            ;=> 6
(gcd 7)                                 ;=> 7
(gcd -7)                                ;=> 7

; Math functions with BIGINT 1
(setvar "BIGINT" 1)                     ;=> true
(abs (bigint "-99999999999999999999"))  ;=> 99999999999999999999
(setvar "BIGINT" 0)                     ;=> true

; Conversions
(int "  0x1F")                          ;=> 31
(int "FF" 0 16)                         ;=> 255
(int "abc")                             ;=> nil
(int "abc" -1)                          ;=> -1
(int 3.9)                               ;=> 3
(int -3.9)                              ;=> -3
(int 1e30)                              ;=> 9223372036854775807
(int (div 0 0))                         ;=> 0
(int "-12abc")                          ;=> -12
(int "077")                             ;=> 63
(int "99999999999999999999")            ;=> 9223372036854775807
(int "10" 0 2)                          ;=> 2
(int nil 5)                             ;=> 5
(integer "7")                           ;=> 7
(float ".5")                            ;=> 0.5
(float "x" 0)                           ;=> 0
(float "-1.5e3")                        ;=> -1500.0
(float "  7")                           ;=> 7.0
(float "-.5")                           ;=> nil
(float 3)                               ;=> 3.0
(flt 1.0)                               ;=> 1065353216
(flt -2)                                ;=> -1073741824
(bigint "123456789012345678901234567890") ;=> 123456789012345678901234567890
(bigint "-000123.99")                   ;=> -123
(setq s "77L") (list (bigint s) s)      ;=> (77 "77L")
(bigint "12a")                          ;!> 41
(bigint '(1))                           ;!> 41
(bigint 1000000000)                     ;=> 1000000000
(bigint 1000000000000000000)            ;=> 1000000000000000000
(bigint 1e20)                           ;=> 100000000000000000000
(bigint 0.5)                            ;=> 0
(bigint (div 1 0))                      ;!> 73
(bigint? (bigint 5))                    ;=> true
(float (bigint "-1e400"))               ;!> 41
(add (* (bigint 1e300) (bigint 1e300)) 0) ;=> inf

; Sequences
(sequence 5 1)                          ;=> (5 4 3 2 1)
(.. 1 3)                                ;=> (1 2 3)
(sequence 0 1 0.25)                     ;=> (0.0 0.25 0.5 0.75 1.0)
(sequence 0 1 0)                        ;=> (0.0)
(sequence 1 0 0.5)                      ;=> (1.0 0.5 0.0)
(sequence 0 1 -0.5)                     ;=> (0.0 0.5 1.0)
(sequence 0 1 (div 0 0))                ;!> 66
(sequence 0 10000000000000)             ;!> 1
(sequence -9223372036854775808 9223372036854775807) ;!> 1
(sequence 0 1e300 1e-300)               ;!> 1
(sequence 99999999999999999998 100000000000000000000) ;=> (99999999999999999998 99999999999999999999 100000000000000000000)
(sequence 1)                            ;!> 40
(series 1 2 5)                          ;=> (1 2.0 4.0 8.0 16.0)
(series 2 (fn (x) (* x x)) 4)           ;=> (2 4 16 256)
(series 1 2 0)                          ;=> ()
(series "a" 2 3)                        ;!> 41
(series 1 (fn (x) $idx) 4)              ;=> (1 0 1 2)
(series 1 2 100000000000)               ;!> 1

; Random numbers
(seed 42)                               ;=> 42
(seed -1)                               ;=> -1
(seed 4294967297)                       ;=> 1
(rand 0)                                ;=> true
(< -1 (rand 10) 10)                     ;=> true
(list? (rand 10 0))                     ;=> true
(seed 7) (setq a (rand 1000 3)) (seed 7) (= a (rand 1000 3)) ;=> true
(seed 7) (setq a (random 0 1 3)) (seed 7) (= a (random 0 1 3)) ;=> true
(float? (random))                       ;=> true
(random 1)                              ;!> 40
(normal 10 0)                           ;=> 10.0
(amb)                                   ;=> nil
(< 0 (amb 1 2 3) 4)                     ;=> true
(!= (randomize '(1 2 3)) '(1 2 3))      ;=> true
(randomize '(1 1))                      ;=> (1 1)
(randomize '(5))                        ;=> (5)
(randomize 5)                           ;!> 45

; The first operand stays as read while the second one reassigns its variable.
(setq x 5) (< x (begin (setq x "a") 9))      ;=> true
(setq x 5) (= x (begin (setq x 7) 5.0))      ;=> true
(setq x 3) (+ x (begin (setq x 1.5) 2))      ;=> 5
(setq x 3) (- x (begin (setq x '(1)) 0.5))   ;=> 2.5
(setq x 2.5) (* x (begin (setq x 4) 2))      ;=> 5.0
(setq x "a") (< x (begin (setq x 1) "b"))    ;=> true
(setq x 7) (- x (begin (setq x 2) x))        ;=> 5
; Values copied into a call keep their kind.
(define (kinds a b c) (list (integer? a) (float? b) c))
(setq i 4 f 0.5) (kinds i f (+ i 1))         ;=> (true true 5)
