; Sockets on loopback within one process: listen, connect, accept, send,
; receive, select, UDP, lookups, the error table and argument errors.

(netError 0)                               ;=> (0 "No error")
(netError 18)                              ;=> (18 "Operation timed out")
(netError 26)                              ;=> (26 "HTTP error in chunked format")
(netError 99)                              ;=> (99 "Unknown error")
(netError -1)                              ;=> (-1 "Unknown error")
(setvar "ERR" 1)
(= (netError 4) '(4 "连接失败"))            ;=> true
(setvar "ERR" 0)
(netError "x")                             ;!> 41

; TCP: a listener on an ephemeral port, a client and the accepted end.
(setq L (netListen 0 "127.0.0.1"))
(integer? L)                               ;=> true
(netError)                                 ;=> nil
(setq P ((netLocal L) 1))
(= ((netLocal L) 0) (string "127.0.0.1:" P)) ;=> true
(setq C (netConnect "127.0.0.1" P))
(setq S (netAccept L))
(list (integer? C) (integer? S))           ;=> (true true)
(= ((netPeer C) 0) (string "127.0.0.1:" P)) ;=> true
(= (netRemote C) (netPeer C))              ;=> true
(= (list ((netSessions) 0) ((netSessions) 1) ((netSessions) 2)) (list S C L)) ;=> true
(netSelect S "r" 0)                        ;=> nil
(netSelect C "w" 100000)                   ;=> true
(netSelect C "w" 9223372036854775807)      ;=> true
(netSelect C "w" -2)                       ;=> nil

; Receiving into a variable, up to a wait text, then one plain receive.
(netSend C "line one\r\nrest" 100)         ;=> 14
(netSend C "abcdef" 3)                     ;=> 3
(= (netSelect (list S C S) "r" 1000000) (list S S)) ;=> true
(netReceive S buf 100 "\r\n")              ;=> 10
buf                                        ;=> "line one\r\n"
(> (netPeek S) 0)                          ;=> true
(netReceive S buf 2)                       ;=> 2
buf                                        ;=> "re"
(netReceive S 'buf 100)                    ;=> 5
buf                                        ;=> "stabc"
(netSend C "x" -1)                         ;!> 64
(netReceive S buf 0)                       ;!> 64
(netReceive S 5 10)                        ;!> 44
(netReceive S (+ 1 2) 10)                  ;!> 103
(netReceive S nil 10)                      ;!> 87

; A wait text not seen within the limit closes the socket (error 6).
(netSend C "0123456789")                   ;=> 10
(netReceive S buf 5 "\r\n")                ;=> nil
(netError)                                 ;=> (6 "Connection closed")
(find S (netSessions))                     ;=> nil
(netClose S)                               ;=> nil
(netError)                                 ;=> (16 "Not a valid socket")
(netClose C)                               ;=> true
(netError)                                 ;=> nil

; The peer closing ends a receive with error 6.
(setq C (netConnect "127.0.0.1" P 9223372036854775807))
(setq S (netAccept L))
(netClose C)                               ;=> true
(netReceive S buf 10)                      ;=> nil
(netError)                                 ;=> (6 "Connection closed")

; Sending to a closed peer fails with error 9 (no SIGPIPE) and drops the socket.
(setq C (netConnect "127.0.0.1" P))
(setq S (netAccept L))
(netClose C)                               ;=> true
(setq r 1)
(dotimes (i 100) (if r (setq r (netSend S "x"))))
r                                          ;=> nil
(netError)                                 ;=> (9 "Socket send failed")
(find S (netSessions))                     ;=> nil
(netClose L)                               ;=> true

; Nothing listening: refused is a failure, not a connection.
(netConnect "127.0.0.1" P)                 ;=> nil
(netError)                                 ;=> (4 "Connection failed")
(netConnect "127.0.0.1" 70000)             ;=> nil
(netConnect "bad..name" 80)     ;=> nil
(netError)                                 ;=> (2 "DNS resolution failed")
(netConnect "127.0.0.1" 80 '(1))           ;!> 43
(netListen 0 "not-a-group" "m")            ;=> nil
(netError)                                 ;=> (10 "Cannot bind socket")
(netListen 0 "bad..name")       ;=> nil
(netError)                                 ;=> (2 "DNS resolution failed")

; Socket numbers that name no socket.
(netPeek 0)                                ;=> nil
(netError)                                 ;=> (16 "Not a valid socket")
(netSend 99999 "x")                        ;=> nil
(netLocal -5)                              ;=> nil
(netSelect 1234567 "r" 0)                  ;=> nil
(netError)                                 ;=> (14 "Select failed")
(netSelect "x" "r" 0)                      ;!> 46
(netSelect (sequence 10000 10064) "r" 0)   ;=> nil
(netError)                                 ;=> (11 "Too many sockets in netSelect")

; UDP: datagrams with their sender; one that does not fit is error 8.
(setq U (netListen 0 "127.0.0.1" "udp"))
(setq UP ((netLocal U) 1))
(netSendUDP "127.0.0.1" UP "datagram")     ;=> 8
(setq D (netReceiveFrom U 100))
(D 0)                                      ;=> "datagram"
(startsWith (D 1) "127.0.0.1:")           ;=> true
(setq K (netConnect "" 0 "udp"))
(netSendTo "127.0.0.1" UP "via socket" K)  ;=> 10
((netReceiveFrom U 100) 0)                 ;=> "via socket"
(netSendUdp "127.0.0.1" UP "too long for four") ;=> 17
(netReceiveFrom U 4)                       ;=> nil
(netError)                                 ;=> (8 "Socket recv failed")
(find U (netSessions))                     ;=> nil

; netReceiveFrom on a stream socket reads the data (nothing discarded).
(setq L (netListen 0 "127.0.0.1"))
(setq C (netConnect "127.0.0.1" ((netLocal L) 1)))
(setq S (netAccept L))
(netSend C "stream bytes")                 ;=> 12
((netReceiveFrom S 100) 0)                 ;=> "stream bytes"
(map netClose (list C S L))                ;=> (true true true)
(netReceiveUDP 0 10 200000 "127.0.0.1")    ;=> nil
(netError)                                 ;=> (18 "Operation timed out")
(netClose K)                               ;=> true
(= (netConnect "127.0.0.1" UP "m") ((netSessions) 0)) ;=> true
(netClose ((netSessions) 0))               ;=> true

; Lookups, services, the family setting.
(netLookup "127.0.0.1" true)               ;=> "127.0.0.1"
(netLookup "localhost")                    ;=> "127.0.0.1"
(netLookup "bad..name")         ;=> nil
(netService "http" "tcp")                  ;=> 80
(netService 80 "tcp")                      ;=> "http"
(netService "no-such-service" "tcp")       ;=> nil
(netError)                                 ;=> (3 "Not a valid service")
(netService '(1) "tcp")                    ;!> 43
(netIpv)                                   ;=> 4
(netInterface)                             ;=> "0.0.0.0"
(netIpv 5)                                 ;!> 64
(netIpv 6)                                 ;=> 6
(netInterface)                             ;=> "::"
(setq L6 (netListen 0 "::1"))
(setq C6 (netConnect "::1" ((netLocal L6) 1)))
(startsWith ((netPeer C6) 0) "[::1]:")    ;=> true
(netLookup "::1" true)                     ;=> "::1"
(netClose C6)                              ;=> true
(netClose L6)                              ;=> true
(netIpv 4)                                 ;=> 4
(netInterface "127.0.0.1")                 ;=> "127.0.0.1"
(netInterface "0.0.0.0")                   ;=> "0.0.0.0"
