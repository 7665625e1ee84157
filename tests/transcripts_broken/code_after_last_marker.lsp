; Broken on purpose (run by TranscriptDriver): code no marker checks.
(+ 1 2) ;=> 3
(+ 2 2)
