; Broken on purpose (run by TranscriptDriver): a wrong error number.
(no-such-function-here) ;!> 24
