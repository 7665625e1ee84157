; Broken on purpose (run by TranscriptDriver): a value marker missing its ">".
(+ 1 2) ;= 3
(+ 2 2) ;=> 4
