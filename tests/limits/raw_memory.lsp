; Raw memory stays raw, but the engine's own bookkeeping is safe: free and
; realloc take only what malloc, calloc and realloc handed out; a write into
; a string's buffer stays inside the string; a write into a cell is refused.
(setq p (malloc 16))
(integer? p)                               ;=> true
(free p)                                   ;=> true
(free p)                                   ;!> 64
(free 0)                                   ;=> nil
(free 12345678)                            ;!> 64
(setq s "hello")
(free (address s))                         ;!> 64
(setq n 5)
(free (address n))                         ;!> 64
(free (+ (setq r (calloc 8)) 8))           ;!> 64
(free r)                                   ;=> true

; realloc moves the registration: the old address is gone
(setq q (malloc 8))
(setq q2 (realloc q 100000))
(or (= q q2) (= (catch (realloc q 10) 'e) nil)) ;=> true
(free q2)                                  ;=> true
(free q2)                                  ;!> 64
(setq z (realloc 0 4))
(free z)                                   ;=> true

; a string destination is bounded by the string
(setq buf (dup "." 8))
(memcpy buf "abcd" 4)                      ;=> 4
buf                                        ;=> "abcd...."
(memcpy buf (dup "x" 100) 100)             ;!> 64
buf                                        ;=> "abcd...."
(setq a (address buf))
(memcpy a "wxyz" 4)                        ;=> 4
buf                                        ;=> "wxyz...."
(memcpy (+ a 4) "1234" 4)                  ;=> 4
buf                                        ;=> "wxyz1234"
(memcpy (+ a 6) "1234" 4)                  ;!> 64
(cpymem (dup "x" 100) a 100)               ;!> 64
buf                                        ;=> "wxyz1234"

; a cell is never a destination
(memcpy (address n) "abcdefgh" 8)          ;!> 64
n                                          ;=> 5
(setq l '(1 2 3))
(memcpy (address l) (dup "\000" 64) 64)    ;!> 64
l                                          ;=> (1 2 3)

; our own blocks take writes and reads
(setq m (malloc 8))
(memcpy m "1234567" 8)                     ;=> 8
(getString m)                              ;=> "1234567"
(free m)                                   ;=> true
