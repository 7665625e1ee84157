; String built-ins: string, join, trim, char, case, format, bits, utf8?,
; encrypt, pack/unpack and the raw memory built-ins.

(string "a" 1 2.5 '(b))                    ;=> "a12.5(b)"
(string)                                   ;=> ""
(string "q\"" nil)                         ;=> "q\"nil"
(string -2147483648 9223372036854775807 -9223372036854775807 0) ;=> "-21474836489223372036854775807-92233720368547758070"
(string (int 7) (bigint 8) 'c)             ;=> "78c"
(length (string (dup "a" 250) 123456 (dup "b" 300) 7)) ;=> 557
((string (dup "a" 250) 123456 (dup "b" 300) 7) -5) ;=> "b"
((string (dup "a" 250) 123456 "z") 255) ;=> "6"
(+ "x" 1)                                  ;=> "x1"
(join '("a" "b") "-" true)                 ;=> "a-b-"
(join '("a" "b" "c") ", ")                 ;=> "a, b, c"
(join '())                                 ;=> ""
(join '("a" 1))                            ;!> 42
(join 5)                                   ;!> 45
(join '() "-" true)                        ;=> ""
(join '("a" "" "b"))                       ;=> "ab"
(setq J '("a" "b"))
(join J (begin (setq J '("x")) "+") (begin (setq J nil) nil)) ;=> "a+b"
(join (list "p" "q") (string "=" "="))    ;=> "p==q"

(trim "xxhixx" "x")                        ;=> "hi"
(trim "  a b  ")                           ;=> "a b"
(trim "  ")                                ;=> ""
(trim "--a++" "-" "+")                     ;=> "a"
(trim 5)                                   ;!> 42

(char "\195\169")                          ;=> 233
(char 233)                                 ;=> "\195\169"
(char "abc" -1)                            ;=> 99
(char "a\226\130\172b" 1)                  ;=> 8364
(char "")                                  ;=> nil
(char "abc" 3)                             ;!> 68
(char 65.9)                                ;=> "A"
(length (char '(1)))                       ;=> 1
(char)                                     ;!> 40

(upperCase "abc xyz")                      ;=> "ABC XYZ"
(lowerCase "ABC Xyz")                      ;=> "abc xyz"
(upperCase "\195\169\207\137\208\182")     ;=> "\195\137\206\169\208\150"
(lowerCase "\195\137\206\169\208\150")     ;=> "\195\169\207\137\208\182"
(upperCase "\240\159\152\128")             ;=> "\240\159\152\128"
(upperCase 5)                              ;!> 42
(titleCase "hELLO")                        ;=> "HELLO"
(titleCase "hELLO" true)                   ;=> "Hello"

; format
(format "%05.1f|%-4d|%s" 3.14159 7 "x")    ;=> "003.1|7   |x"
(format "%d" "a")                          ;!> 92
(format "%s" 1)                            ;!> 92
(format "%f" "1")                          ;!> 92
(format "%d %d" 1)                         ;!> 90
(format "%d" 1 2)                          ;!> 90
(format "%y" 1)                            ;!> 91
(format "%5.2d" 1)                         ;!> 91
(format "%")                               ;!> 91
(format "%I64q" 1)                         ;!> 91
(format "%d-%d" '(1 2))                    ;=> "1-2"
(format "%d-%d" '(1))                      ;!> 90
(format "100%%")                           ;=> "100%"
(format "%x %X %o %u" 255 255 8 -1)        ;=> "ff FF 10 4294967295"
(format "%I64d %I64x" 12345678901234 -1)   ;=> "12345678901234 ffffffffffffffff"
(format "%c%c" 72 105)                     ;=> "Hi"
; beyond 32 bits the full value prints; inside, exactly as before
(format "%d %d %d" 3000000000 9000000000 -3000000000) ;=> "3000000000 9000000000 -3000000000"
(format "%u %x %X %o" 9000000000 9000000000 -9000000000 9000000000) ;=> "9000000000 218711a00 FFFFFFFDE78EE600 103034215000"
(format "%5d|%-12d|%012x" 2147483647 2147483648 4294967296) ;=> "2147483647|2147483648  |000100000000"
(format "%d %u %x" -2147483648 -2147483648 -2147483648) ;=> "-2147483648 2147483648 80000000"
(format "%c" 4294967361)                   ;=> "A"
(format "%+d %+d" 5 -5)                    ;=> "+5 -5"
(format "%-6s|%6s|%.2s" "ab" "cd" "xyz")   ;=> "ab    |    cd|xy"
(format "%e|%g|%G" 12345.678 0.0001 1e20)  ;=> "1.234568e+04|0.0001|1E+20"
(format "%f" 7)                            ;=> "7.000000"
(format "%5.1f|%f" (div 1 0) (sub 0 (div 1 0))) ;=> "  inf|-inf"
(format "%999999999d" 1)                   ;!> 91
(length (format "%20000d" 1))              ;=> 20000
(format "%ls" "h\000i\000\000\000x\000")   ;=> "hi"
(format "%ls" "h")                         ;=> ""
(format 5)                                 ;!> 42

; bits
(bits 10)                                  ;=> "1010"
(bits 10 true)                             ;=> (nil true nil true)
(bits 0)                                   ;=> "0"
(length (bits -1))                         ;=> 64
(bits 0x8000000000000000)                  ;=> "1000000000000000000000000000000000000000000000000000000000000000"

; utf8?
(utf8? "a\195\169")                        ;=> true
(utf8? (char 128))                         ;=> true
(utf8? "")                                 ;=> true
(utf8? "\128")                             ;=> nil
(utf8? "a\226")                            ;=> nil
(utf8? "\226\130")                         ;=> nil
(utf8? "\226\130\172")                     ;=> true
(utf8? 5)                                  ;!> 42

; encrypt
(encrypt (encrypt "hello world" "key") "key") ;=> "hello world"
(encrypt "ab" "\001\002\003")              ;=> "``"
(length (encrypt "a\000b" "k"))            ;=> 3
(encrypt "ab" "")                          ;!> 42

; pack and unpack
(pack "d u" -1 65535)                      ;=> "\255\255\255\255"
(pack ">u" 1)                              ;=> "\000\001"
(pack "<u >u" 1 1)                         ;=> "\001\000\000\001"
(pack "s3" "a")                            ;=> "a\000\000"
(pack "s2" "abc")                          ;=> "ab"
(pack "s2" 5)                              ;=> "\000\000"
(length (pack "c c" 1))                    ;=> 1
(pack "c n2 c" 1 2)                        ;=> "\001\000\000\002"
(pack "")                                  ;=> ""
(pack "x c" 1 2)                           ;=> "\002"
(pack "b b" '(1 2))                        ;=> "\001\002"
(unpack "lf" (pack "lf" -1))               ;=> (-1.0)
(unpack "f" (pack "f" 0.5))                ;=> (0.5)
(unpack "d u" (pack "d u" -1 65535))       ;=> (-1 65535)
(unpack "b b b" "ab")                      ;=> (97 98)
(unpack "c b" "\255\255")                  ;=> (-1 255)
(unpack "ld lu" (pack "ld lu" -2 -2))      ;=> (-2 4294967294)
(unpack "Ld" (pack "Ld" -5))               ;=> (-5)
(unpack ">Lu" (pack ">Lu" 258))            ;=> (258)
(unpack "s2 n1 s1" "ab-c")                 ;=> ("ab" "c")
(unpack "q b" "a")                         ;=> (nil 97)
(pack 5 1)                                 ;!> 64
(unpack 5 "a")                             ;!> 64

; raw memory
(setq s "abc")
(getChar (address s))                      ;=> 97
(getString (address s))                    ;=> "abc"
(getString s)                              ;=> "abc"
(unpack "s3" (address s))                  ;=> ("abc")
(setq n 1234)
(getInt (address n))                       ;=> 1234
(setq f 2.5)
(getFloat (address f))                     ;=> 2.5
(setq big 0x123456789)
(getLong (address big))                    ;=> 4886718345
(setq buf "xxxx")
(cpymem "ab" (address buf) 2)              ;=> 2
buf                                        ;=> "abxx"
(memcpy buf "cd" 1)                        ;=> 1
buf                                        ;=> "cbxx"
(getChar 0)                                ;!> 64
(getInt 123456789)                         ;!> 64
(getString 123456789)                      ;!> 64
(unpack "ld" 123456789)                    ;!> 64
(cpymem 123456789 (address buf) 2)         ;!> 64
(memcpy 123456789 "ab" 2)                  ;!> 64
(memcpy buf "ab" -1)                       ;!> 64
(getInt)                                   ;!> 40

; UTF-8 sequences are at most four bytes: an old five-byte form is five single bytes
(length "\248\136\128\128\128")            ;=> 5
(utf8? "\248\136\128\128\128")             ;=> nil
(utf8? "\240\159\152\128")                 ;=> true
