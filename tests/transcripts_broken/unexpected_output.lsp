; Broken on purpose (run by TranscriptDriver): printed output no line expects.
(println "surprise") (+ 1 2) ;=> 3
