; Descriptors, whole files, copies and renames, in a directory unique to the run.

(setq D (string "/tmp/orv-sys-files-" (sysInfo 8) "-" (uuid)))
(makeDir D)                                        ;=> true
(setq P (string D "/a.txt"))

; open modes: an unknown letter fails, "w" creates, "r" of a missing file fails
(open P "q")                                       ;=> nil
(open (string D "/missing") "r")                   ;=> nil
(setq F (open P "w"))
(integer? F)                                       ;=> true
(list (writeLine F "ab") (write F "cd\r\nef") (write F "xyz" 1) (write F "xyz" -5) (write F "xyz" 99)) ;=> (3 6 1 0 3)
(close F)                                          ;=> true
(close F)                                          ;=> nil
(close 0)                                          ;=> nil
(readFile P)                                       ;=> "ab\ncd\r\nefxxyz"

; read with and without a wait text; the symbol gets exactly the bytes read
(setq F (open P "r"))
(list (read F B 10 "\n") B)                        ;=> (3 "ab\n")
(list (read F B 2) B)                              ;=> (2 "cd")
(list (read F B 100 "never") B)                    ;=> (nil "\r\nefxxyz")
(list (read F B 10) B)                             ;=> (nil nil)
(list (seek F 0) (read F B -7) B)                  ;=> (0 nil nil)
(read F 5 3)                                       ;!> 103
(read F "s" 3)                                     ;!> 103

; lines: LF, CR LF and a CR at the end end a line; a lone CR is dropped
(seek F 0)
(list (readLine F) (currentLine) (readLine F) (readLine F) (readLine F)) ;=> ("ab" "ab" "cd" "efxxyz" nil)
(list (seek F -1) (seek F) (seek F 3) (readChar F) (readChar F) (seek F)) ;=> (13 13 3 99 100 5)
(seek F -9)                                        ;=> nil
(seek F 100)                                       ;=> 100
(readChar F)                                       ;=> nil
(close F)                                          ;=> true
(writeFile P "a\rb\r\rc\r")
(setq F (open P "r"))
(list (readLine F) (readLine F) (readLine F))      ;=> ("ab\rc" nil nil)
(close F)

; readUtf8: one character per call, nil at the end and for a cut sequence
(writeFile P "A\195\169\228\184\173\240\159\152\128\228")
(setq F (open P "r"))
(list (readUtf8 F) (readUtf8 F) (readUtf8 F) (readUtf8 F) (readUtf8 F) (readUtf8 F)) ;=> (65 233 20013 128512 nil nil)
(close F)

; "u" reads and writes one stream: a write after a read lands at the read position
(writeFile P "11\n22\n33\n")
(setq F (open P "u"))
(list (readLine F) (write F "XX") (readLine F) (seek F 0) (readLine F) (readLine F)) ;=> ("11" 2 "" 0 "11" "XX")
(close F)
(readFile P)                                       ;=> "11\nXX\n33\n"

; "a" appends and reads
(setq F (open P "a"))
(list (write F "44") (seek F 0) (readLine F))      ;=> (2 0 "11")
(close F)
(readFile P)                                       ;=> "11\nXX\n33\n44"

; print goes through the same stream as write
(setq F (open P "w"))
(write F "one ")
(device F) (print "two") (device 0)
(writeLine F " three")
(close F)
(readFile P)                                       ;=> "one two three\n"
(setq F (open P "w"))
(device F)
(close F)
(device)                                           ;=> 0

; writeChar, and write/writeLine onto a string variable
(setq F (open P "w"))
(writeChar F 0 255 65 256)                         ;=> 4
(close F)
(unpack "bbbb" (readFile P))                       ;=> (0 255 65 0)
(setq S "x")
(list (write S "abc" 2) (writeLine S "c") S)       ;=> (2 2 "xabc\n")
(write "literal" "abc")                            ;=> 3
(write '(1) "abc")                                 ;!> 64
(write F)                                          ;=> nil

; whole files keep every byte; failures give nil
(writeFile P "a\000b\000")                         ;=> 4
(appendFile P "\255")                              ;=> 1
(length (readFile P))                              ;=> 5
(readFile (string "file://" P))                    ;=> "a\000b\000\255"
(readFile (string D "/missing"))                   ;=> nil
(readFile D)                                       ;=> nil
(readFile (string P "\000x"))                      ;=> nil
(writeFile (string D "/no/such/dir") "x")          ;=> nil
(> (length (readFile "/proc/self/status")) 0)      ;=> true
(readFile 5)                                       ;!> 42

; copies refuse the same file and keep the target safe; renames never replace
(setq Q (string D "/b.bin"))
(copyFile P Q)                                     ;=> true
(= (readFile P) (readFile Q))                      ;=> true
(copyFile P P)                                     ;=> nil
(copyFile (string D "/./a.txt") P)                 ;=> nil
(readFile P)                                       ;=> "a\000b\000\255"
(copyFile (string D "/missing") Q)                 ;=> nil
(writeFile Q "other")
(renameFile P Q)                                   ;=> nil
(list (readFile P) (readFile Q))                   ;=> ("a\000b\000\255" "other")
(renameFile P (string D "/c.txt"))                 ;=> true
(readFile P)                                       ;=> nil
(deleteFile (string D "/c.txt"))                   ;=> true
(deleteFile (string D "/c.txt"))                   ;=> nil
(deleteFile Q)                                     ;=> true

; search moves a descriptor to a text or a pattern
(writeFile P "alpha\nbeta\ngamma\n")
(setq F (open P "r"))
(list (search F "beta") (readLine F) (search F "zeta") (seek F))  ;=> (6.0 "beta" nil 17)
(list (seek F 0) (search F "g(a)m" true 0) (readLine F) $1)         ;=> (0 14.0 "ma" "a")
(close F)

; names for the HTTP client fail as an unreachable server does
(readFile "http://127.0.0.1:1/x")                  ;=> nil

(deleteFile P)                                     ;=> true
(removeDir D)                                      ;=> true
