; transcript: printed output not checked
; Passes (run by TranscriptDriver): output is not checked in this file.
(println "anything") (+ 1 2) ;=> 3
(println "more")
;-> more
;=> "more"
(no-such-function-here) ;!> 60
