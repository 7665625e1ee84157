; List built-ins: access, implicit indexing, construction, in-place changes,
; searching, sorting, sets and the higher-order built-ins.

; nth and implicit indexing
(setq L '(a b c))
(nth -1 L)                                 ;=> c
(nth 3 L)                                  ;!> 67
(nth -4 L)                                 ;!> 67
(nth '(1 0) '(a (b c)))                    ;=> b
(nth '(0 0) '(a (b c)))                    ;=> a
(nth 1 "abc")                              ;=> "b"
(nth 3 "abc")                              ;!> 68
(length (nth 1 "a\195\169b"))              ;=> 2
(L 1)                                      ;=> b
('(a b c) -4)                              ;!> 67
('(a b c))                                 ;!> 60
(setq N '((1 2) (3 (4 5))))
(N 1 1 0)                                  ;=> 4
(N '(1 1 1))                               ;=> nil
(N (list 1 1 1))                           ;=> 5
("abc" 1)                                  ;=> "b"
("abc" -1)                                 ;=> "c"
("abc" 5)                                  ;!> 68

; association by a string or quoted key
(setq A '((a 1) (b 2 3) ("c" 4)))
(A 'b)                                     ;=> 3
(A "c")                                    ;=> 4
(nth "c" A)                                ;=> 4
(A 'q)                                     ;=> nil

; indexed elements are places
(setq (L 1) 'z)
L                                          ;=> (a z c)
(setq (N 1 1 0) 40)
N                                          ;=> ((1 2) (3 (40 5)))
(push 'x (N 0) -1)
N                                          ;=> ((1 2 x) (3 (40 5)))
(setq $1 (list 1 2))
(setq ($1 0) 9)
$1                                         ;=> (9 2)
(setq K '(1 2 3))
(K (begin (setq K nil) 0))                 ;!> 98

; slices by a number in head position
(1 '(a b c))                               ;=> (b c)
(1 1 '(a b c))                             ;=> (b)
(-2 '(a b c))                              ;=> (b c)
(0 -1 '(a b c))                            ;=> (a b)
(5 '(a b))                                 ;=> ()
(-3 '(a b))                                ;!> 67
(-2 "hello")                               ;=> "lo"
(1 3 "hello")                              ;=> "ell"
(1 -1 "hello")                             ;=> "ell"
(9 "hello")                                ;=> ""
(-9 "hello")                               ;!> 68
(1 'x)                                     ;!> 69

; length
(length '(1 2 3))                          ;=> 3
(length "a\195\169")                       ;=> 3
(length nil)                               ;=> 0
(length 2.5)                               ;=> 8
(list (length 7) (length -7) (length (+ 3 4))) ;=> (8 8 8)
(length (length '(1 2)))                   ;=> 4
(length 'abc)                              ;=> 3

; select, member, startsWith, endsWith
(select '(a b c) 2 0 2)                    ;=> (c a c)
(select '(a b c) '(1 -1))                  ;=> (b c)
(select '(a b c) 3)                        ;!> 67
(select "abc" 2 0)                         ;=> "ca"
(select 5 0)                               ;!> 47
(member 'b '(a b c))                       ;=> (b c)
(member 'q '(a b c))                       ;=> nil
(member "l" "hello")                       ;=> "llo"
(member 1 "hello")                         ;!> 42
(startsWith '(1 2) 1)                      ;=> true
(endsWith '(1 2) 1)                        ;=> nil
(startsWith "hello" "he")                  ;=> true
(endsWith "hello" "lo")                    ;=> true
(endsWith "lo" "hello")                    ;=> nil

; construction
(append '(1) '(2 3) '(4))                  ;=> (1 2 3 4)
(append "a" "b" "c")                       ;=> "abc"
(append "a" 1)                             ;!> 42
(append 1 '(2))                            ;!> 47
(append '(1) 2)                            ;!> 45
(append)                                   ;=> ()
(chop '(1 2 3))                            ;=> (1 2)
(chop '(1 2 3) 5)                          ;=> ()
(chop "abc" 2)                             ;=> "a"
(chop 5)                                   ;!> 47
(dup "ab" 3)                               ;=> "ababab"
(dup "abc" 7)                              ;=> "abcabcabcabcabcabcabc"
(list (dup "ab" 1) (dup "ab" 0) (dup "" 5)) ;=> ("ab" "" "")
(setq D (dup "xyz" 1001))
(list (length D) (D 1500) (D -1) (find "zz" D)) ;=> (3003 "x" "z" nil)
(dup "ab" 3 true)                          ;=> ("ab" "ab" "ab")
(dup 'x)                                   ;=> (x x)
(dup 'x -1)                                ;=> ()
(explode '(1 2 3 4 5) 2)                   ;=> ((1 2) (3 4) (5))
(explode '(1 2 3 4 5) 2 true)              ;=> ((1 2) (3 4))
(explode "abcde" 2 true)                   ;=> ("ab" "cd")
(explode "abc")                            ;=> ("a" "b" "c")
(explode "ab" 3 true)                      ;=> ()
(explode '(1 2) 0)                         ;=> ()
(flat '(1 (2 (3 4))) 1)                    ;=> (1 2 (3 4))
(flat '(1 (2 (3 4))))                      ;=> (1 2 3 4)
(flat '(1 (2)) 0)                          ;=> (1 (2))
(sortedList 3 1 2)                         ;=> [1 2 3]

; push and pop
(setq L '(1 2 3))
(push 'x L 3)                              ;=> (1 2 3 x)
(setq L '(1 2 3))
(push 'x L 4)                              ;!> 67
(push 'x L -4)                             ;=> (x 1 2 3)
(push 'y L -1)                             ;=> (x 1 2 3 y)
(push 'z L -7)                             ;!> 67
(push 'w L)                                ;=> (w x 1 2 3 y)
(setq L '(1 2 3))
(push 'x L -2)                             ;=> (1 2 x 3)
(setq P '((a b) (c d)))
(push 'x P 1 -1)                           ;=> ((a b) (c d x))
(push 'y P '(0 1))                         ;=> ((a y b) (c d x))
(push 'z P '())                            ;=> (z (a y b) (c d x))
(push 'w P "a")                            ;!> 41
(push 'v P (+ 1 1) 0)                      ;=> (z (a y b) (v c d x))
(push 'w P 0 5)                            ;!> 45
(setq Q '(1 2))
(push 'u Q (begin (setq Q '(7 8 9)) 1))    ;!> 98
(setq E nil)
(push 1 E)                                 ;=> (1)
(push 1 5)                                 ;!> 47
(setq s "ab")
(push "x" s 100)                           ;=> "abx"
(push "y" s -1)                            ;=> "abxy"
(push "-" s -2)                            ;=> "abx-y"
(push "0" s)                               ;=> "0abx-y"
(push 1 s)                                 ;!> 42
(pop '())                                  ;=> nil
(setq L '(1 2 3 4 5))
(pop L)                                    ;=> 1
(pop L 1)                                  ;=> 3
(pop L -1)                                 ;=> 5
L                                          ;=> (2 4)
(pop L 5)                                  ;!> 67
(setq s "hello")
(pop s 1 2)                                ;=> "el"
s                                          ;=> "hlo"
(pop s 2 9)                                ;=> "o"
(pop s 7)                                  ;!> 68
(pop 5)                                    ;!> 47
(setq P '((1 2) (3 4)))
(pop P 1 0)                                ;=> 3
P                                          ;=> ((1 2) (4))

; extend, reverse, rotate, swap
(setq L '(1 2))
(extend L '(3) '(4 5))                     ;=> (1 2 3 4 5)
(setq e nil)
(extend e "ab" "cd")                       ;=> "abcd"
(extend e '(1))                            ;!> 42
(extend L 5)                               ;!> 45
(reverse '(1 2 3))                         ;=> (3 2 1)
(reverse "abc")                            ;=> "cba"
(reverse 5)                                ;!> 47
(rotate '(1 2 3 4) 1)                      ;=> (4 1 2 3)
(rotate '(1 2 3 4) -1)                     ;=> (2 3 4 1)
(rotate '(1 2 3 4) 4)                      ;=> (1 2 3 4)
(rotate '(1 2 3 4) -4)                     ;=> (1 2 3 4)
(rotate '(1 2 3 4) 6)                      ;=> (3 4 1 2)
(rotate "abcd" 1)                          ;=> "dabc"
(setq x 1 y '(2))
(swap x y)                                 ;=> 1
(list x y)                                 ;=> ((2) 1)
(setq L '(1 2 3))
(swap (L 0) (L 2))
L                                          ;=> (3 2 1)
(swap nil y)                               ;!> 103

; sorted lists
(setq S (sortedList 3 1 2))
(slInsert S 0 5)                           ;=> [0 1 2 3 5]
(slDelete S 3 9)                           ;=> [0 1 2 5]
(push 4 S)                                 ;=> [0 1 2 4 5]
(pop S)                                    ;=> 0
(setq U '(3 1 2))
(slInsert U 0)                             ;=> [0 1 2 3]
(slInsert 5 1)                             ;!> 45

; sort
(sort '(3 1 2))                            ;=> (1 2 3)
(sort '(3 1 2) >)                          ;=> (3 2 1)
(sort '())                                 ;=> ()
(sort '((1 b) (1 a) (0 c)) (fn (x y) (<= (x 0) (y 0)))) ;=> ((0 c) (1 b) (1 a))
(sort '((1 b) (1 a) (0 c)) (fn (x y) (< (x 0) (y 0))))  ;=> ((0 c) (1 a) (1 b))
(sort '("b" a 2 "a" 1.5))                  ;=> (1.5 2 "a" "b" a)
(sort 5)                                   ;!> 45
; lists of one kind of number; equal floats that differ keep their order
(sort '(5000000000 -1 3 -5000000000 0 2147483647 -2147483648)) ;=> (-5000000000 -2147483648 -1 0 3 2147483647 5000000000)
(sort (list 1.5 -0.0 0.0 (sqrt -1) -2.0 0.0 -0.0)) ;=> (-2.0 -0.0 0.0 0.0 -0.0 1.5 nan)
(sort (list 2.5 (sqrt -1) 1 -0.0 0.0 1.0)) ;=> (-0.0 0.0 1 1.0 2.5 nan)
(sort (list 2 1.0 1 3.0 1.0 "a" 2.0))     ;=> (1.0 1 1.0 2 2.0 3.0 "a")
(setq L (sort (map string (sequence 12 1))))
L                                          ;=> ("1" "10" "11" "12" "2" "3" "4" "5" "6" "7" "8" "9")
(push "z" L -1)
(L -1)                                     ;=> "z"
(setq L '(30 10 20 10))
(length (sort L))                          ;=> 4
L                                          ;=> (10 10 20 30)
(setq L '(3 1 2))
(catch (sort L (fn (a b) (throw 'stop))))  ;=> stop
L                                          ;=> (3 1 2)

; sets and count
(unique '(3 1 3 2 1))                      ;=> (3 1 2)
(union '(1 2) '(2 3) '(3 4))               ;=> (1 2 3 4)
(intersect '(1 2 2 3) '(2 3 4))            ;=> (2 3)
(intersect '(1 2 2 3) '(2 3 4) true)       ;=> (2 2 3)
(intersect '(1 2 1))                       ;=> (1 2)
(intersect '(1 2) '())                     ;=> ()
(difference '(1 2 2 3) '(2))               ;=> (1 3)
(difference '(1 1 2) '())                  ;=> (1 2)
(difference '(1 1 2) '() true)             ;=> (1 1 2)
(difference '() '(1))                      ;=> ()
(difference '(1 2))                        ;!> 45
; numbers of both kinds meet by value; NaN equals NaN, -0.0 equals 0
(intersect '(3 1 2.0 3 5 1.0) '(1 2 3.0 9)) ;=> (3 1 2.0)
(intersect '(3 1 2.0 3 5 1.0) '(1 2 3.0 9) true) ;=> (3 1 2.0 3 1.0)
(difference '(3 1 2.0 3 5 -0.0) '(1 0 2))  ;=> (3 5)
(difference '(3 1 2.0 3 5) '(1.0) true)    ;=> (3 2.0 3 5)
(unique (list 2 -0.0 0 0.0 (sqrt -1) 2.0 (sqrt -1))) ;=> (2 -0.0 nan)
(intersect '(9007199254740993 9007199254740992) '(9007199254740992.0)) ;=> (9007199254740992)
(difference '(9007199254740993 9007199254740992) (list 9007199254740992.0 1.5)) ;=> (9007199254740993)
(intersect (list 5000000000 -1 7) '(7 5000000000)) ;=> (5000000000 7)
(setq S1 '(1 2 3) S2 '(2 3))
(intersect S1 (begin (setq S1 '(9)) S2))   ;=> (2 3)
(difference S2 S2)                         ;=> ()
(intersect '(1 2) 5)                       ;!> 45
(count '(a b) '(a a c))                    ;=> (2 0)
(count '(a a) '(a a))                      ;=> (2 0)

; find, findAll, ref, refAll
(find 3 '(1 2 3))                          ;=> 2
(find 9 '(1 2 3))                          ;=> nil
(find 2 '(1 2 3) <)                        ;=> 2
$0                                         ;=> 3
(find "lo" "hello")                        ;=> 3
(find "x" "hello")                         ;=> nil
(find "l" "hello" nil 3)                   ;=> 3
(find "l" "hello" nil 9)                   ;=> nil
(find "h" "hello" nil -1)                  ;=> nil
(findAll 2 '(1 2 3 2))                     ;=> (2 2)
(findAll 2 '(1 2 3 2) (* $it 10))          ;=> (20 20)
$count                                     ;=> 2
$it                                        ;=> nil
(findAll 1 '(1 2 3 2 0) nil >)             ;=> (0)
(findAll 2 '(1 2 2) (+ $it 1) nil)         ;=> (3 3)
(find "b" '("a" "b") nil)                  ;=> 1
(ref 'c '(a (b c)))                        ;=> (1 1)
(ref 'q '(a b))                            ;=> nil
(ref 2 '(1 (2 3)) nil true)                ;=> 2
(ref 1 '((1 2) 3) (fn (k e) (and (list? e) (= (e 0) k)))) ;=> (0)
(refAll 'c '(c (c)))                       ;=> ((0) (1 0))
$count                                     ;=> 2
(ref 'x (list (list (list 'x))))           ;=> (0 0 0)

; setRef, setRefAll, replace
(setq L '(a (b a) c))
(setRef 'a L 'z)                           ;=> (z (b a) c)
(setRefAll 'a L (list $it))                ;=> (z (b (a)) c)
$count                                     ;=> 1
(setRef 'q L 1)                            ;=> nil
(setq L '(1 2 3 2))
(replace 2 L)                              ;=> (1 3)
$count                                     ;=> 2
(setq L '(1 2 3 4))
(replace 2 L 20)                           ;=> (1 20 3 4)
(replace 3 L (+ $it 100) <)                ;=> (1 120 3 104)
$count                                     ;=> 2
(replace 9 L 0)                            ;=> (1 120 3 104)
$count                                     ;=> 0
(replace 1 5)                              ;!> 47

; higher-order built-ins
(map + '(1 2 3) '(10 20))                  ;=> (11 22 3)
(map (fn (x) (* x $idx)) '(5 6 7))         ;=> (0 6 14)
$idx                                       ;=> nil
(catch (map (fn (x) (throw $idx)) '(1 2))) ;=> 0
$idx                                       ;=> nil
(map list '(a b))                          ;=> ((a) (b))
(map + 5)                                  ;!> 45
(filter odd? '(1 2 3 4 5))                 ;=> (1 3 5)
(clean odd? '(1 2 3 4 5))                  ;=> (2 4)
(index odd? '(1 2 3 4 5))                  ;=> (0 2 4)
(exists (fn (x) (> x 2)) '(1 2 3 4))       ;=> 3
(exists (fn (x) (> x 9)) '(1 2 3 4))       ;=> nil
(forAll number? '(1 2))                    ;=> true
(forAll number? '(1 a))                    ;=> nil
(forAll number? '())                       ;=> true
(filter (fn (x) x) '(1 () 2))              ;=> (1 2)
(filter odd? 5)                            ;!> 45

; system symbols come back when an error unwinds out of a callback
(findAll 2 '(2 2 2))
$count                                     ;=> 3
(catch (findAll 1 '(1 1) (throw $count)))  ;=> 0
$count                                     ;=> 3
(catch (setRefAll 'a '(a b) (throw $it)))  ;=> a
$it                                        ;=> nil
(catch (map (fn (x) (map (fn (y) (throw $idx)) '(1 2))) '(1 2))) ;=> 0
$idx                                       ;=> nil

; deep nesting: paths longer than 256 indexes are refused
(setq D 'q)
(begin (dotimes (i 300) (setq D (list D))) nil)
(ref 'q D)                                 ;!> 97
(length (flat D))                          ;=> 1
(setq D 'q)
(begin (dotimes (i 100) (setq D (list D))) nil)
(length (ref 'q D))                        ;=> 100

; the code of a running function is no place
(setq F (fn () (sort F) 1))
(F)                                        ;!> 69

; repetitions too large to build
(dup "ab" 2000000000)                      ;!> 1

; map and the filters walk the list as it was when they started, whatever the function does to its variable
(setq ws '(1 2 3 4 5))
(map (fn (x) (* x x)) ws)                                ;=> (1 4 9 16 25)
(map (fn (x) (if (= x 3) (begin (setq ws '(9 9)) x) (* x 10))) ws) ;=> (10 20 3 40 50)
ws                                                       ;=> (9 9)
(setq ws '(1 2 3 4 5))
(filter (fn (x) (if (= x 2) (pop ws) (> x 1))) ws)       ;=> (2 3 4 5)
ws                                                       ;=> (2 3 4 5)
(setq ws '(1 2 3 4 5))
(list (map (fn (x) (+ x $idx)) ws) (map (fn (x) (if (= x 2) 1.5 x)) ws)) ;=> ((1 3 5 7 9) (1 1.5 3 4 5))
(list (clean (fn (x) (> x 2)) ws) (index (fn (x) (> x 2)) ws) (exists (fn (x) (> x 2)) ws) (forAll (fn (x) (> x 0)) ws)) ;=> ((1 2) (2 3 4) 3 true)
(setq ws '(1 2 3 4 5))
(apply (fn (a b) (+ a b)) ws 2)                          ;=> 15
(apply (fn (a b) (if (= b 3) (begin (setq ws nil) a) (+ a b))) ws 2) ;=> 12
(setq ws '(1 2 3 4 5))
(apply + ws (begin (setq ws nil) 2))                     ;=> 15
ws                                                       ;=> nil
