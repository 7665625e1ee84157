; Broken on purpose (run by TranscriptDriver): a wrong value.
(+ 1 2) ;=> 4
