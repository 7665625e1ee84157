; Hostile source text gets an accurate error or a sound value.
(setvar "ERR" 0)                           ;=> true
; a quoted string that never ends: error 11 with its first bytes
(evalString "(println \"abc")              ;!> 11
; a zero byte inside a quoted string is content, as \000 is
(length (evalString (append "\"ab" (char 0) "cd\"")))  ;=> 5
(evalString (append "\"ab" (char 0) "cd\""))            ;=> "ab\000cd"
; a name or index chain longer than a token can hold is an illegal token
(evalString (append "y" (dup "[0]" 1000)))  ;!> 10
(evalString (dup "a" 5000))                ;!> 10

; repetition counts that are no number of repetitions
(dup "x" (sqrt -1))                        ;=> ""
(dup "x" (/ -1.0 0))                       ;=> ""
(dup "x" (/ 1.0 0))                        ;!> 64
(dup "x" 2.9)                              ;=> "xx"
(dup "x" 5000000000)                       ;!> 1
