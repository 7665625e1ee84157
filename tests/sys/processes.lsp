; Commands, processes, pipes, semaphores, shared pages, the environment and
; the timer. Every child started here ends or is killed within the file.

(system "exit 3")                                  ;=> 3
(system "kill -9 $$")                              ;=> 137
(system "true" 0)                                  ;=> 1
(system "no-such-program-orv" 0)                   ;=> nil
(system 5)                                         ;!> 42

(exec "printf 'a\\nb\\r\\nc'")                     ;=> ("a" "b" "c")
(exec "true")                                      ;=> ()
(exec "no-such-program-orv 2>/dev/null")           ;=> ()
(length (exec "seq 1 20000"))                      ;=> 20000
(exec "cat > /dev/null" "some input")              ;=> true
(exec "exit 0" (dup "x" 1000000))                  ;=> nil

; process splits its arguments itself: quotes group, nothing reaches a shell
(setq P (pipe))
(setq Pid (process "printf '%s|%s\\n' 'a b' \"$HOME;x\"" -1 (P 1)))
(integer? Pid)                                     ;=> true
(readLine (P 0))                                   ;=> "a b|$HOME;x"
(process "no-such-program-orv")                    ;=> nil

; pipes: each write is at the other end at once
(list (write (P 1) "one\ntwo\n") (readLine (P 0)) (readLine (P 0))) ;=> (8 "one" "two")
(list (close (P 0)) (close (P 1)))                 ;=> (true true)
(write (P 1) "x")                                  ;=> nil

; destroy: our child is killed and reaped; nothing for 0 or below
(setq Pid (process "sleep 30"))
(destroy Pid)                                      ;=> true
(destroy Pid)                                      ;=> nil
(file? (string "/proc/" Pid))                      ;=> nil
(list (destroy 0) (destroy -1) (destroy 2147483647)) ;=> (nil nil nil)

; semaphores count; only this process's semaphores are accepted
(setq S (semaphore))
(list (semaphore S 3) (semaphore S -1) (semaphore S -1) (semaphore S -1)) ;=> (true true true true)
(semaphore S)                                      ;=> nil
(list (semaphore 1 1) (semaphore 0 -1) (semaphore -5 1)) ;=> (nil nil nil)
(semaphore S 0)                                    ;=> true
(semaphore S 1)                                    ;=> nil

; shared pages keep every kind of value; other handles are refused
(setq H (share))
(share H)                                          ;=> nil
(map (fn (v) (share H v) (share H)) (list "text" "" 42 -7 1.5 9000000000 true nil '(1 "a" (b)) [1 2]))
;=> ("text" "" 42 -7 1.5 9000000000 true nil (1 "a" (b)) [1 2])
(share H "a\000b")                                 ;=> "a\000b"
(share H)                                          ;=> "a\000b"
(length (share H (dup "z" 4084)))                  ;=> 4084
(length (share H))                                 ;=> 4084
(length (share H (dup "z" 5000)))                  ;=> 5000
(= (share H) (dup "z" 5000))                       ;=> true
(share H 1)
(share H)                                          ;=> 1
(share H (bigint 5))                               ;!> 69
(share H '(eval-me (exit)))
(share H)                                          ;=> (eval-me (exit))
(list (share 1) (share 1 5) (share 2))             ;=> (nil nil nil)
(close H)                                          ;=> true
(share H)                                          ;=> nil

; the environment
(env "ORV_SYS_TEST" "v1")                          ;=> true
(env "ORV_SYS_TEST")                               ;=> "v1"
(exec "echo $ORV_SYS_TEST")                        ;=> ("v1")
(env "ORV_SYS_TEST" "")                            ;=> true
(env "ORV_SYS_TEST")                               ;=> nil
(list (env "") (env "" "x") (env "A=B" "x") (env "A=B")) ;=> (nil nil nil nil)
(list? (assoc "PATH" (env)))                       ;=> true

; the timer: one-shot, run at a safe point (here: inside sleep)
(setq Fired 0)
(timer (fn () (++ Fired)) 0.05)                    ;=> 0.05
(timer)                                            ;=> $timer
(sleep 200)
Fired                                              ;=> 1
(timer (fn () (++ Fired)) 0.05)
(timer (fn () (++ Fired)) 0.1)
(sleep 300)
Fired                                              ;=> 2
(< (timer (timer)) 1)                              ;=> true
; between top-level forms is a safe point too
(timer (fn () (++ Fired)) 0.03)
(setq T0 (timeOfDay))
(while (< (- (timeOfDay) T0) 80) nil)
Fired                                              ;=> 3
(timer 5)                                          ;!> 64
(list (timer nil -1) (timer) (timer nil 0))        ;=> (-1.0 nil 0.0)
