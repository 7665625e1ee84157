; Regular expressions: regex, regexComp, parse, group variables, and the
; searches of the list built-ins that go through the same engine.
(regex "b(c)" "abcd")                      ;=> ("bc" 1 2 "c" 2 1)
(list $0 $1)                               ;=> ("bc" "c")
(regex "x" "abc")                          ;=> nil
(regex "B" "abc" 1)                        ;=> ("b" 1 1)
(regex "B" "abc")                          ;=> nil
(regex "(" "a")                            ;!> 89
(regex 1 "a")                              ;!> 42
(regex "a" 'a)                             ;!> 42

; offsets, multiline and extended options, unset groups
(regex "b" "abcb" 0 2)                     ;=> ("b" 3 1)
(regex "b" "abcb" 0 4)                     ;=> nil
(regex "b" "abcb" 0 10)                    ;!> 89
(regex "^b" "a\nb" 2)                      ;=> ("b" 2 1)
(regex "a b # comment" "ab" 8)             ;=> ("ab" 0 2)
(regex "a.b" "a\nb" 4)                     ;=> ("a\nb" 0 3)
(regex "(?:(a)|b)(c)" "bc")                ;=> ("bc" 0 2 "" -1 0 "c" 1 1)
(regex "(a)|b" "b")                        ;=> ("b" 0 1)
(regex "a+" "aaa" 512)                     ;=> ("a" 0 1)
(regex "(a)(b)" "ab" 4096)                 ;=> ("ab" 0 2)

; variables of groups not reached keep their values
(regex "(x)(y)(z)" "xyz")
(regex "(q)" "q")
(list $0 $1 $2 $3)                         ;=> ("q" "q" "y" "z")

; more groups than the 16 captured still match
(regex "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)(p)(q)" "abcdefghijklmnopq")
$15                                        ;=> "o"
(length (regex "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)(p)(q)" "abcdefghijklmnopq")) ;=> 48

; UTF-8: offsets and lengths are in bytes
(regex "é+" "aéé" 2048)                    ;=> ("\195\169\195\169" 1 4)
(regex "(*UTF)." "€")                      ;=> ("\226\130\172" 0 3)
(regex "." "€")                            ;=> ("\226" 0 1)
(regex "a" "\255" 2048)                    ;!> 89

; option bits the compiler refuses, catastrophic backtracking
(regex "a" "abc" 128)                      ;!> 89
(regex "(a+)+$" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab") ;!> 89

; precompiled patterns
(setq rc (regexComp "b(c)" 1))
(string? rc)                               ;=> true
(regex rc "aBCd")                          ;=> ("BC" 1 2 "C" 2 1)
(regex rc "aBCd" 0)                        ;=> ("BC" 1 2 "C" 2 1)
(regexComp "(")                            ;!> 89
(= (regexComp rc) rc)                      ;=> true
(find (regexComp "[0-9]+") "ab12" 65536)   ;=> 2
(regex "ERCP" "xERCP")                     ;=> ("ERCP" 1 4)

; parse
(parse "a,b,,c," ",")                      ;=> ("a" "b" "" "c" "")
(parse "")                                 ;=> ()
(parse "" ",")                             ;=> ()
(parse "abc" ",")                          ;=> ("abc")
(parse "a::b" "::")                        ;=> ("a" "b")
(parse "a1b22c" "[0-9]+" 0)                ;=> ("a" "b" "c")
(parse "a1b2" "[0-9]" 0)                   ;=> ("a" "b" "")
(parse "abc" "x*" 0)                       ;=> ()
(parse "aXbxc" "x" 1)                      ;=> ("a" "b" "c")
(parse "a1b2" (regexComp "[0-9]"))         ;=> ("a" "b" "")
(parse "(+ 1 \"two\" x)")                  ;=> ("(" "+" "1" "two" "x" ")")
(parse 12)                                 ;!> 42

; the list built-ins searching strings
(find "b+" "abbc" 0)                       ;=> 1
$0                                         ;=> "bb"
(findAll "[0-9]+" "a1b22")                 ;=> ("1" "22")
(findAll "x*" "éa" $it 2048)               ;=> ("" "" "")
(replace "o" "foo" "0")                    ;=> "f00"
$count                                     ;=> 2
(replace "o" "foo" "0" 32768)              ;=> "f0o"
(replace "x*" "ab" "-" 0)                  ;=> "-a-b-"
(replace "x*" "é€" "-" 2048)               ;=> "-\195\169-\226\130\172-"
(setq s "a1b22")
(replace "([a-z])([0-9]+)" s (string $2 $1) 0) ;=> "1a22b"
s                                          ;=> "1a22b"

; listing built-ins filter names by pattern
(setq rxZeta 1 rxZeta2 2 rxOther 3)
(symbols MAIN "^rxZ")                      ;=> (rxZeta rxZeta2)
(keys MAIN "^RXZ.*2$" 1)                   ;=> ("rxZeta2")

; a subject that is itself a group variable
(regex "x(b+)(c+)y" "axbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccccccccccyz") ;=> ("xbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcccccccccccccccccccccccccccccccccccccccccccccy" 1 80 "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb" 2 33 "ccccccccccccccccccccccccccccccccccccccccccccc" 35 45)
(regex "(b+)(c+)" $0) ;=> ("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbccccccccccccccccccccccccccccccccccccccccccccc" 1 78 "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb" 1 33 "ccccccccccccccccccccccccccccccccccccccccccccc" 34 45)
(list $0 $1 $2) ;=> ("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbccccccccccccccccccccccccccccccccccccccccccccc" "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb" "ccccccccccccccccccccccccccccccccccccccccccccc")
(regex "c+" $2 0 40) ;=> ("ccccc" 40 5)
$0 ;=> "ccccc"
