; Starting programs: system, exec, process, destroy, and the environment.

; system: the shell's exit status; a death by signal is 128 + its number
(system "exit 3")                          ;=> 3
(system "true")                            ;=> 0
(system "kill -9 $$")                      ;=> 137
(system "no-such-command-xq 2>/dev/null")  ;=> 127
(system 5)                                 ;!> 42
; with creation flags: no shell, the words are the arguments; 1 once ended
(setq D (nth 0 (exec "mktemp -d")))
(system (string "touch " D "/a;b " D "/$(id) '" D "/c d'") 0) ;=> 1
(exec (string "ls " D))                    ;=> ("$(id)" "a;b" "c d")
(system "no-such-program-xq" 0)            ;=> nil
(system "" 0)                              ;=> nil

; exec: output lines without their ends (LF, CR LF, no end at all)
(exec "printf 'a\\nb\\n\\nc\\r\\nd'")      ;=> ("a" "b" "" "c" "d")
(exec "true")                              ;=> ()
(length (exec "seq 100000"))               ;=> 100000
((exec "seq 100000") -1)                   ;=> "100000"
(exec "no-such-command-xq 2>/dev/null")    ;=> ()
; exec with input: true when every byte went in
(exec (string "cat > " D "/in") "line1\nline2\n") ;=> true
(exec (string "cat " D "/in"))             ;=> ("line1" "line2")
(exec (string "cat > " D "/bin") "a\000b") ;=> true
(exec (string "wc -c < " D "/bin"))        ;=> ("3")
; a command that stops reading: nil, and the interpreter lives on
(exec "true" (dup "x" 1000000))            ;=> nil
(exec "head -c 1 >/dev/null" (dup "x" 1000000)) ;=> nil
(exec "cat >/dev/null" "")                 ;=> true
(exec 1 "x")                               ;!> 42

; process: no shell; quotes group words, metacharacters stay plain text
(setq P (process (string "touch '" D "/x y' \"" D "/p|q\" " D "/`r` " D "/it's")))
(integer? P)                               ;=> true
(define (wait-until test) (let ((n 0)) (while (and (< n 200) (not (test))) (inc n) (system "sleep 0.05"))))
(wait-until (fn () (= (length (exec (string "ls " D))) 9)))
(exec (string "ls " D))                    ;=> ("$(id)" "`r`" "a;b" "bin" "c d" "in" "it's" "p|q" "x y")
(process "no-such-program-xq")             ;=> nil
(process "")                               ;=> nil
(process "   ")                            ;=> nil
; descriptors: 0 is our own stream, -1 none; a closed or bad one gives nil
(process "true" 987654 0)                  ;=> nil
(process "true" 0 987654)                  ;=> nil
(process "true" -5 0)                      ;=> nil

; destroy: killed and reaped, no zombie; ids 0 and below signal nothing
(setq S (process "sleep 30"))
(integer? S)                               ;=> true
(destroy S)                                ;=> true
(system (string "kill -0 " S " 2>/dev/null")) ;=> 1
(exec (string "ps -o stat= -p " S))        ;=> ()
(destroy S)                                ;=> nil
(destroy 0)                                ;=> nil
(destroy -1)                               ;=> nil
(destroy -2147483648)                      ;=> nil
(destroy 2147483647)                       ;=> nil
; a child that ends by itself is reaped at the next safe point or start
(setq E (process "true"))
(wait-until (fn () (empty? (exec (string "ps -o stat= -p " E)))))
(exec (string "ps -o stat= -p " E))        ;=> ()
(destroy E)                                ;=> nil
; a detached child (with descriptors) runs in a session of its own
(setq Q (process "sleep 30" -1 -1))
(= (nth 0 (exec (string "ps -o sid= -p " Q " | tr -d ' '"))) (string Q)) ;=> true
(destroy Q 15)                             ;=> true

; env
(env "ORV_PROC_T" "v1")                    ;=> true
(env "ORV_PROC_T")                         ;=> "v1"
(exec "printenv ORV_PROC_T")               ;=> ("v1")
(integer? (find '("ORV_PROC_T" "v1") (env))) ;=> true
(env "ORV_PROC_T" "a=b c")                 ;=> true
(env "ORV_PROC_T")                         ;=> "a=b c"
(env "ORV_PROC_T" "")                      ;=> true
(env "ORV_PROC_T")                         ;=> nil
(exec "printenv ORV_PROC_T")               ;=> ()
(env "NO_SUCH_VAR_XQ")                     ;=> nil
(env "" "x")                               ;=> nil
(env "A=B" "x")                            ;=> nil
(env "=")                                  ;=> nil
(env 5)                                    ;!> 42

(system (string "rm -r " D))               ;=> 0
