; Broken on purpose (run by TranscriptDriver): a value marker expecting nothing.
(+ 1 2) ;=>
