; help: how a built-in is called (one line per form), then its summary and area.
(help 'cons)
;-> (cons [x [y]])
;->   x put in front of y [Core special forms]
;=> true
(help "startsWith")
;-> (startsWith list key)
;-> (startsWith string prefix [option])
;->   true when a list or string starts with key [Lists]
;=> true

; A built-in value names itself; an alias shows the first name of its function.
(help begin)
;-> (progn expr...)
;->   the value of the last expression (not copied) [Core special forms]
;=> true
(help 'noSuchBuiltin)                       ;=> nil
(help 42)                                   ;=> nil

; help is an ordinary global: a program may take the name for itself.
(define (help x) (list 'mine x))
(help 'cons)                                ;=> (mine cons)
