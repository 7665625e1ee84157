; The event-hook installers: a function installs a handler under its $ name,
; a symbol names the handler, nil removes it, anything else is error 64.

(promptEvent (fn (ctx) "P> "))              ;=> $prompt-event
(list (promptEvent) ($prompt-event 'MAIN))  ;=> ($prompt-event "P> ")
(promptEvent nil)                           ;=> nil
(commandEvent (fn (line) (upperCase line))) ;=> $command-event
($command-event "ab")                       ;=> "AB"
(define (onTransfer n) n)
(xferEvent 'onTransfer)                     ;=> onTransfer
(xferEvent 5)                               ;!> 64
(xferEvent)                                 ;=> onTransfer
(errorEvent (fn (n) n))                     ;=> $error-event
(setq $error-event 1)                       ;!> 87
(errorEvent nil)                            ;=> nil
; A reader handler sees every form read before it is evaluated.
(readerEvent (fn (form) (if (= form 41) 42 form)))  ;=> $reader-event
41                                          ;=> 42
(readerEvent nil)                           ;=> nil
41                                          ;=> 41
