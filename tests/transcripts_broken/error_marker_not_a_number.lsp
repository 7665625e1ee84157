; Broken on purpose (run by TranscriptDriver): an error marker that is no number.
(no-such-function-here) ;!> forty-two
