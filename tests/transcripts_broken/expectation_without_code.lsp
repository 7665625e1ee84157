; Broken on purpose (run by TranscriptDriver): two expectations for one chunk.
(+ 1 2) ;=> 3
; a comment is no code
;=> 3
