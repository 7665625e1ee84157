; Error reports, catch points and non-local exits.
(catch (throw 5))                          ;=> 5
(catch (throw 5) 'caught)                  ;=> true
caught                                     ;=> 5
(catch (+ 1 2) 'caught)                    ;=> true
caught                                     ;=> 3
(catch (malloc "a") 'msg)                  ;=> nil
msg                                        ;=> "ERR: value expected in function malloc : \"a\""
(throw 1)                                  ;!> 84
(catch (throwError "boom") 'msg)           ;=> nil
msg                                        ;=> "ERR: user error : boom"

; a missing argument names the built-in
(catch (sym) 'msg)                         ;=> nil
msg                                        ;=> "ERR: missing argument in function sym"
(setvar "ERR" 1)                           ;=> true
(catch (sym) 'msg)                         ;=> nil
(= msg "错误: 缺少参数 sym")                ;=> true
(setvar "err" 0)                           ;=> true
(getvar "err")                             ;=> nil
(getvar "ERR")                             ;=> 0

; three user functions deep: innermost first
(define (e-inner) (sym))
(define (e-middle) (e-inner))
(define (e-outer) (e-middle))
(catch (e-outer) 'msg)                     ;=> nil
msg                                        ;=> "ERR: missing argument in function sym\ncalled from user defined function e-inner\ncalled from user defined function e-middle\ncalled from user defined function e-outer"

(lastError 200)                            ;=> (200 "Unknown error")
(lastError 7)                              ;=> (7 "")
(lastError 0)                              ;=> nil
(lastError 84)                             ;=> (84 "throw without catch")
(catch (throw 1) 'caught)                  ;=> true

; after an error inside a lambda, the lambda's parameters are gone
(define (leaky leakyParamQ) (malloc "x"))
(catch (leaky 1) 'msg)                     ;=> nil
leakyParamQ                                ;=> nil

; deep recursion ends in error 3, not a crash
(define (deep n) (+ 1 (deep (+ n 1))))
(deep 0)                                   ;!> 3
(define (deep2 n) (if (= n 0) 0 (+ 1 (deep2 (- n 1)))))
(deep2 10000)                              ;=> 10000

; calling a variable that holds a value keeps the variable
(setq holder true)
(holder)                                   ;!> 60
holder                                     ;=> true

; a catch inside a called function restores the caller's scope
(define (safe-div a b) (catch (/ a b) 'err) err)
(safe-div 6 0)                             ;=> "ERR: division by zero in function / : b\ncalled from user defined function safe-div"
(signal 0)                                 ;=> nil
(signal 33)                                ;=> nil

; one rule for a missing argument: 40, whatever the argument's kind; only a
; missing list operand of the set built-ins is "list expected"
(seed)                                     ;!> 40
(series 1 2)                               ;!> 40
(upperCase)                                ;!> 40
(join)                                     ;!> 40
(flat)                                     ;!> 40
(difference '(1 2))                        ;!> 45
