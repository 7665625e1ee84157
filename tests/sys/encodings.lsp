; UTF-8 and UTF-32 helpers, code-page conversion and wide strings.

(utf8len "\228\184\173")                           ;=> 1
(utf8len "a\195\169\228\184\173\240\159\152\128")  ;=> 4
(utf8len "ab\228\184")                             ;=> 3
(utf8len "\255")                                   ;=> 1
(utf8len "")                                       ;=> 0
(unicode "A")                                      ;=> "A\000\000\000\000\000\000\000"
(unpack "lu lu lu lu" (unicode "\195\169\228\184\173\240\159\152\128")) ;=> (233 20013 128512 0)
(length (unicode "a\000b"))                        ;=> 8
(length (unicode "\240\159"))                      ;=> 8
(utf8 (unicode "h\195\169\228\184\173\240\159\152\128!")) ;=> "h\195\169\228\184\173\240\159\152\128!"
(utf8 (pack "lu lu lu" 65 0 66))                   ;=> "A"
(utf8 "ab")                                        ;=> ""
(map length (map utf8 (map (fn (c) (pack "lu" c)) '(127 128 2047 2048 65535 65536 2097151 2097152 67108864)))) ;=> (1 2 2 3 3 4 4 5 6)
(utf8 "text" true)                                 ;=> "text"

; encode: UTF-8 to GBK, Big5, UTF-16 and back; unknown pages give nil
(encode "\228\184\173\230\150\135" "gbk")          ;=> "\214\208\206\196"
(encode "\214\208\206\196" "utf8" "GBK")           ;=> "\228\184\173\230\150\135"
(encode "\228\184\173" 950)                        ;=> "\164\164"
(encode "\228\184\173" 1200)                       ;=> "-N"
(encode "A" 1201)                                  ;=> "\000A"
(encode "\233" 65001 1252)                         ;=> "\195\169"
(encode "abc")                                     ;=> "abc"
(encode "x" 12345)                                 ;=> nil
(encode "x" "latin9")                              ;=> nil
(encode "\255\254" "gbk")                          ;=> nil
(encode "x" '(1))                                  ;!> 43

; wide strings in memory
(setq W (wchar "h\228\184\173"))
(getWchar W)                                       ;=> "h\228\184\173"
(getWchar W "gbk")                                 ;=> "h\214\208"
(free W)
(getWchar 0)                                       ;=> nil
(wchar "x" 12345)                                  ;=> nil
