; Broken on purpose (run by TranscriptDriver): a space after the comment opener.
(+ 1 2)
; => 3
