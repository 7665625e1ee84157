; Core built-ins each shown by one table of cases.

; keywords: qualified names of the functions of a context and the contexts in it.
(setq KwD:f (fn (x) x) KwD:m (fm (y) y) KwD:p println KwD:v 1 KwD:Inner:g (fn () 1))
(keywords 'KwD)                             ;=> ("KwD.Inner.g" "KwD.f" "KwD.m" "KwD.p")
(keywords 'KwD "^[fg]")                     ;=> ("KwD.Inner.g" "KwD.f")

; expireat: an absolute expiry; ttl counts down to it, -1 once it passed.
(setq ex 1)
(list (expireat 'ex 4102444800) (> (ttl 'ex) 0))  ;=> (true true)
(list (expireat 'ex 1) (ttl 'ex))           ;=> (true -1)
(expireat 'println 4102444800)              ;=> nil

; reset: abandons everything and reports 100; with a false argument it only
; compacts memory.
(begin (setq beforeReset 1) (reset) (setq afterReset 1))  ;!> 100
(list beforeReset afterReset (lastError))   ;=> (1 nil (100 ""))
(reset nil)                                 ;=> true

; staticScope: a function made without capturing its scope takes the one
; it is in.
(setvar "STATICSCOPE" 0)
(define (mk n) (setq h (fn () n)) (staticScope h) h)
(setq fromMk (mk 5) n "dynamic")
(fromMk)                                    ;=> 5
(setvar "STATICSCOPE" 1)                    ;=> true

; backquote: the built-in form of a template.
(setq b 2 tpl (backquote (a ,b ,@(list 3 4))))
(list tpl (eval tpl))                       ;=> (`(a ,b ,@(list 3 4)) (a 2 3 4))

; Function.prototype.apply and .call: every function's methods.
(define (who a b) (list this.x a b))
(setq Obj.x 'obj)
(list (who.apply Obj '(1 2)) (who.call Obj 3 4))  ;=> ((obj 1 2) (obj 3 4))
(list (= who.apply Function.prototype.apply) (= who.call Function.prototype.call)) ;=> (true true)

; lambdaHide: a function shown with its body no longer is.
(setvar "LAMBDASHOW" 1)
(define (sq x) (* x x))
(string sq)                                 ;=> "(fn (x) (* x x))"
(list (lambdaHide sq 5) (startsWith (string sq) "#<Lambda "))  ;=> (true true)

; setLocale: "C" escapes bytes above 126 when printing, a UTF-8 locale
; does not; an unknown locale is refused.
(setLocale "C.UTF-8")                       ;=> ("C.UTF-8" ".")
"\195\169"                                  ;=> "é"
(setLocale "C")                             ;=> ("C" ".")
"\195\169"                                  ;=> "\195\169"
(setLocale "no_SUCH.locale")                ;=> nil
(setLocale)                                 ;=> ("C" ".")

; cprint: prints like print (no colour off a terminal), gives the last value.
(setq got (cprint 12 0 "red" 1))
(println)
;-> red1
;=> nil
got                                         ;=> 1

; defineMacro and defm: macros whose expansion is evaluated in the caller.
(defineMacro (twice x) (list '+ x x))
(twice (+ 1 2))                             ;=> 6
(defm my-if (c a b) (if (eval c) (eval a) (eval b)))
(my-if true 1 (/ 1 0))                      ;=> 1

; === and !== are = and != under other names.
(list (=== 1 1.0) (=== "a" "a") (=== '(1 2) '(1 2)) (=== 1 2) (=== nil 'nil))  ;=> (true true true nil true)
(list (!== 1 2) (!== "a" "a") (!== 1 1.0) (!== '(1) '(2)))  ;=> (true nil nil true)
