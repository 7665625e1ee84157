; Broken on purpose (run by TranscriptDriver): an error where a value is expected.
(no-such-function-here) ;=> 24
