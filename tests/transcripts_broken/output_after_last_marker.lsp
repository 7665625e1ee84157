; Broken on purpose (run by TranscriptDriver): an expected line no chunk checks.
(println "a") ;=> "a"
;-> a
;-> b
