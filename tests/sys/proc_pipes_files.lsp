; Pipes read and written with the file built-ins (write, writeLine, readLine,
; read, close).

(setq p (pipe))
(write (p 1) "hello\n")                    ;=> 6
(readLine (p 0))                           ;=> "hello"
(writeLine (p 1) "two")                    ;=> 4
(readLine (p 0))                           ;=> "two"
(write (p 1) "abc")                        ;=> 3
(read (p 0) buf 3)                         ;=> 3
buf                                        ;=> "abc"

; a child writes into the pipe through its standard output
(process "printf 'x\\ny\\n'" 0 (p 1))
(readLine (p 0))                           ;=> "x"
(readLine (p 0))                           ;=> "y"

; a child reads the pipe: it sees the end once our writing end is closed,
; as it does not hold that end itself
(setq q (pipe))
(process "tr a-z A-Z" (p 0) (q 1))
(write (p 1) "shout\n")                    ;=> 6
(close (p 1))                              ;=> true
(close (q 1))                              ;=> true
(readLine (q 0))                           ;=> "SHOUT"
(readLine (q 0))                           ;=> nil
(close (p 0))                              ;=> true
(close (q 0))                              ;=> true
(close (p 0))                              ;=> nil

; a reader that went away: the write fails with nil, the interpreter lives
(setq r (pipe))
(close (r 0))                              ;=> true
(write (r 1) "lost")                       ;=> nil
(close (r 1))                              ;=> true

; exec children inherit the pipe ends
(setq s (pipe))
(exec (string "printf 'from-child\\n' >&" (s 1))) ;=> ()
(readLine (s 0))                           ;=> "from-child"
(write (s 1) "to-child\n")                 ;=> 9
(exec (string "head -n 1 <&" (s 0)))       ;=> ("to-child")
(close (s 0))                              ;=> true
(close (s 1))                              ;=> true
