; Broken on purpose (run by TranscriptDriver): a marker the driver does not know.
(+ 1 2) ;~> 3
