; Date values, parsing and broken-down UTC times (zone-dependent texts are
; checked against the date command in os_reference_test.cpp).

(dateValue 1970 1 1)                               ;=> 0
(dateValue 2000 3 1 12 0 0)                        ;=> 951912000
(dateValue 2038 1 19 3 14 7)                       ;=> 2147483647
(dateValue 2038 1 19 3 14 8)                       ;=> -2147483648
(dateValue 1901 12 13 20 45 52)                    ;=> -2147483648
(dateValue 1969 12 31 23 59 59)                    ;=> -1
(dateValue 2024 2 29)                              ;=> 1709164800
(dateValue 2100 3 1)                               ;=> -187338496

(dateValue 2024 2)                                 ;!> 40
(integer? (dateValue))                             ;=> true

(dateParse "2024-02-29 13:05" "%Y-%m-%d %H:%M")    ;=> 1709211900
(dateParse "Feb 29 2024" "%b %d %Y")               ;=> 1709164800
(dateParse "february 29 2024" "%B %e %Y")          ;=> 1709164800
(dateParse "Thursday, 29 FEB 2024" "%A, %d %b %Y") ;=> 1709164800
(dateParse "x" "%Y")                               ;=> nil
(dateParse "1999" "%y")                            ;=> 1546300800
(dateParse "69" "%y")                              ;=> -31536000
(dateParse "20 24" "%C %y")                        ;=> 1704067200
(dateParse "02/29/24 01:02:03" "%c")               ;=> 1709168523
(dateParse "12/31/99" "%D")                        ;=> 946598400
(dateParse "07:08:09 rest" "%T")                   ;=> 25689
(dateParse "12:30" "%I:%M")                        ;=> 1800
(dateParse "12:30:00 PM" "%r")                     ;=> nil
(dateParse "100%" "%j%%")                          ;=> 0
(dateParse "  \t2024" " %Y")                       ;=> 1704067200
(dateParse "2024" "%n%Y")                          ;=> 1704067200
(dateParse "24:00" "%H:%M")                        ;=> nil
(dateParse "2024-13" "%Y-%m")                      ;=> 1704067200
(dateParse "2024-0" "%Y-%m")                       ;=> nil
(dateParse "2024" "%Q")                            ;=> nil
(dateParse "2024" "%")                             ;=> nil
(dateParse "x2024" "y%Y")                          ;=> nil
(dateParse 2024 "%Y")                              ;!> 42

(dateList 0)                                       ;=> (1970 1 1 0 0 0 1 4)
(dateList -1)                                      ;=> (1969 12 31 23 59 59 365 3)
(dateList 2147483647)                              ;=> (2038 1 19 3 14 7 19 2)
(dateList 4107542400)                              ;=> (2100 3 1 0 0 0 60 1)
(dateList 951782400)                               ;=> (2000 2 29 0 0 0 60 2)
(dateList 1709164800 -1)                           ;=> 4
(dateList 1709164800 0)                            ;=> 2024
(dateList 0 8)                                     ;!> 67

(length (now))                                     ;=> 11
(<= 1 (now 0 7) 366)                               ;=> true
(<= 1 (now 0 8) 7)                                 ;=> true
(!= (now 60 3) (now 0 3))                          ;=> true
(date 0 0 "%Y")                                    ;=> "1970"
(length (date 0 0 (dup "%Y" 31)))                  ;=> 124
(date 0 0 (dup "%Y" 32))                           ;=> nil
(date 0 0 (dup "%Y" 40))                           ;=> nil
(date 0 0 "")                                      ;=> ""
(date 9223372036854775807)                         ;=> nil
(date 0 9223372036854775807)                       ;=> nil
(length (date))                                    ;=> 24

; time evaluates its expression count times; sleep waits whole milliseconds
(setq N 0)
(float? (time (inc N) 5))                          ;=> true
N                                                  ;=> 5.0
(sleep 1.9)                                        ;=> 1.9
(sleep -5)                                         ;=> -5.0
(> (time (sleep 20)) 19.0)                         ;=> true
(< 0 (timeOfDay) 86400000)                         ;=> true
