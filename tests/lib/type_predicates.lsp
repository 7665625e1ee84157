; Exact-type predicates: true for that type only; a missing argument is error 40.

(map sortedlist? (list (sortedList 2 1) '(1 2) [1 2] "s"))   ;=> (true nil nil nil)
(map vector? (list [1 2] '(1 2) (sortedList 1) "[1]"))       ;=> (true nil nil nil)
(list (backquote? '`(a ,b)) (backquote? (backquote (a))) (backquote? ''(a)) (backquote? '(a))) ;=> (true true nil nil)
; No COM on this platform makes variants or safe arrays: nothing else is one.
(map variant? (list 1 "v" '(1) [1] nil))                     ;=> (nil nil nil nil nil)
(map safearray? (list 1 "v" '(1) [1] nil))                   ;=> (nil nil nil nil nil)
(sortedlist?)                                                ;!> 40
(vector?)                                                    ;!> 40
(backquote?)                                                 ;!> 40
(variant?)                                                   ;!> 40
(safearray?)                                                 ;!> 40
