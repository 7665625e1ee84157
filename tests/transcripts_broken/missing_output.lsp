; Broken on purpose (run by TranscriptDriver): a promised line never printed.
(+ 1 2)
;-> promised
;=> 3
