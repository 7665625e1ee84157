; Run-time information, system errors, identifiers and digests.

(md5 "")                                           ;=> "d41d8cd98f00b204e9800998ecf8427e"
(md5 "abc")                                        ;=> "900150983cd24fb0d6963f7d28e17f72"
(md5 (dup "a" 64))                                 ;=> "014842d480b571495a4a0363793f7367"
(md5 (dup "a" 128))                                ;=> "e510683b3f5ffe4093d021808bc6ff70"
(md5 "a\000b")                                     ;=> "70350f6027bce3713f6b76473084309b"
(length (md5 "abc" true))                          ;=> 16
(md5 5)                                            ;!> 42

(length (sysInfo))                                 ;=> 11
(list (sysInfo 2) (sysInfo 6) (sysInfo 7) (sysInfo 9) (sysInfo -1)) ;=> (268435456 1048576 0 160101 1158)
(> (sysInfo 0) 0)                                  ;=> true

(sysError 0)                                       ;=> (0 "Success")
(sysError)                                         ;=> nil
(readFile "/nonexistent/file")                     ;=> nil
(sysError)                                         ;=> (2 "No such file or directory")
(sysError 13)                                      ;=> (13 "Permission denied")
(sysError)                                         ;=> (2 "No such file or directory")
(sysError 0)
(sysError)                                         ;=> nil

(true? (regex "^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$" (uuid))) ;=> true
(!= (uuid) (uuid))                                 ;=> true
(setq U1 (uuid "\001\002\003\004\005\006") U2 (uuid "\001\002\003\004\005\006"))
(list (U1 14) (-12 U1) (!= U1 U2) (= (U1 19) (U2 19)) (number? (find (U1 19) "89AB"))) ;=> ("1" "010203040506" true true true)
(= (0 8 U1) (0 8 U2))                              ;=> nil
(true? (regex "^[0-9A-F]{8}-[0-9A-F]{4}-4" (uuid "short"))) ;=> true

(true? (regex "^[0-9A-F]{32}" (cpuid)))            ;=> true
(= (32 (cpuid)) (getMacAddress))                   ;=> true
(true? (regex "^([0-9A-F]{12})?$" (getMacAddress))) ;=> true
