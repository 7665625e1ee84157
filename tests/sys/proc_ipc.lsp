; Pipes, semaphores and shared pages, checked against child processes that
; inherit them (the shell, python3 with mmap, struct and eventfd).

(define (py code) (exec (string "/usr/bin/python3 -c '" code "' " S " " M)))

; pipe: two descriptors that children inherit
(setq PP (pipe))
(list? PP)                                 ;=> true
(map integer? PP)                          ;=> (true true)
(exec (string "printf abc >&" (PP 1)))     ;=> ()
(exec (string "head -c 3 <&" (PP 0)))      ;=> ("abc")
; a child writing to the pipe through its standard output
(process "printf hello" 0 (PP 1))
(exec (string "head -c 5 <&" (PP 0)))      ;=> ("hello")

; semaphore: counts released, waits taking one count each
(setq M (semaphore))
(setq S (share))
(integer? M)                               ;=> true
(semaphore M 2)                            ;=> true
(semaphore M -1)                           ;=> true
(semaphore M -3)                           ;=> true
(semaphore M)                              ;=> nil
(semaphore M 65537)                        ;=> nil
; the count never passes 65536
(semaphore M 65535)                        ;=> true
(semaphore M 2)                            ;=> nil
(semaphore M 1)                            ;=> true
(semaphore M 1)                            ;=> nil
(py "import os,sys; fd=int(sys.argv[2]); [os.eventfd_read(fd) for i in range(65536)]") ;=> ()
; python3 takes one count (semaphore mode) and releases five
(semaphore M 1)                            ;=> true
(py "import os,sys; fd=int(sys.argv[2]); print(os.eventfd_read(fd)); os.eventfd_write(fd, 5)") ;=> ("1")
(semaphore M -1)                           ;=> true
(semaphore M -1)                           ;=> true
(semaphore M -1)                           ;=> true
(semaphore M -1)                           ;=> true
(semaphore M -1)                           ;=> true
; a wait ends when another process releases
(exec (string "(sleep 0.2; /usr/bin/python3 -c 'import os; os.eventfd_write(" M ", 1)') >/dev/null 2>&1 &")) ;=> ()
(semaphore M -1)                           ;=> true
; only semaphores are accepted: standard streams, pipes and pages are not
(semaphore 0 1)                            ;=> nil
(semaphore 1 -1)                           ;=> nil
(semaphore (PP 1) 1)                       ;=> nil
(semaphore S 1)                            ;=> nil
(semaphore 987654 1)                       ;=> nil
(semaphore -1 1)                           ;=> nil

; share: every kind of value round trips
(share S)                                  ;=> nil
(share S 42)                               ;=> 42
(share S)                                  ;=> 42
(share S -2147483648)                      ;=> -2147483648
(share S)                                  ;=> -2147483648
(share S 9223372036854775807)              ;=> 9223372036854775807
(share S)                                  ;=> 9223372036854775807
(share S 2.5)                              ;=> 2.5
(share S)                                  ;=> 2.5
(share S true)                             ;=> true
(share S)                                  ;=> true
(share S "a\000b")                         ;=> "a\000b"
(share S)                                  ;=> "a\000b"
(share S '(1 "two" (x y) [3 4] 5.5))       ;=> (1 "two" (x y) [3 4] 5.5)
(share S)                                  ;=> (1 "two" (x y) [3 4] 5.5)
(share S 'sym)                             ;=> sym
(share S)                                  ;=> sym
(share S nil)                              ;=> nil
(share S)                                  ;=> nil
(share S (bigint 5))                       ;!> 69
(= (share S (dup "z" 4084)) (share S))     ;=> true
; the page layout, as another process sees it
(share S "hello")
(py "import mmap,struct,sys; m=mmap.mmap(int(sys.argv[1]),4096); t,n=struct.unpack(\"<iI\",m[:8]); print(t,n,m[8:8+n].decode(),m[8+n])") ;=> ("4100 5 hello 0")
(share S (length "abcdefg"))
(py "import mmap,struct,sys; m=mmap.mmap(int(sys.argv[1]),4096); print(struct.unpack(\"<iIi\",m[:12]))") ;=> ("(6146, 4, 7)")
(share S 7)
(py "import mmap,struct,sys; m=mmap.mmap(int(sys.argv[1]),4096); print(struct.unpack(\"<iIq\",m[:16]))") ;=> ("(14338, 8, 7)")
(share S 1.5)
(py "import mmap,struct,sys; m=mmap.mmap(int(sys.argv[1]),4096); print(struct.unpack(\"<iId\",m[:16]))") ;=> ("(6147, 8, 1.5)")
(share S '(a 1))
(py "import mmap,struct,sys; m=mmap.mmap(int(sys.argv[1]),4096); t,n=struct.unpack(\"<iI\",m[:8]); print(t,n,m[8:8+n].decode())") ;=> ("528388 5 (a 1)")
; values another process stores
(py "import mmap,struct,sys; m=mmap.mmap(int(sys.argv[1]),4096); struct.pack_into(\"<iIq\",m,0,14338,8,-5)") ;=> ()
(share S)                                  ;=> -5

; long text goes to a private overflow file, removed when replaced
(setq L (dup "y" 5000))
(= (share S L) L)                          ;=> true
(= (share S) L)                            ;=> true
(setq F (nth 0 (py "import mmap,sys; m=mmap.mmap(int(sys.argv[1]),4096); print(m[8:54].decode())")))
(length F)                                 ;=> 46
(0 10 F)                                   ;=> "/temp/qzs-"
(setq DIR (if (env "XDG_RUNTIME_DIR") (string (env "XDG_RUNTIME_DIR") "/orvalis") (string "/tmp/orvalis-" (nth 0 (exec "id -u")))))
(define (overflow-files) (exec (string "ls " DIR " | grep -c " (6 F))))
(overflow-files)                           ;=> ("1")
(exec (string "stat -c %a " DIR "/" (6 F) " " DIR)) ;=> ("600" "700")
(share S 1)                                ;=> 1
(overflow-files)                           ;=> ("0")
(= (share S (list L L)) (list L L))        ;=> true
(= (share S) (list L L))                   ;=> true
(share S nil)                              ;=> nil

; hostile pages: read as data, never evaluated; bad lengths and names give nil
(py "import mmap,struct,sys; m=mmap.mmap(int(sys.argv[1]),4096); t=b\"(println 1)\"; struct.pack_into(\"<iI\",m,0,528388,len(t)); m[8:8+len(t)]=t") ;=> ()
(share S)                                  ;=> (println 1)
(py "import mmap,struct,sys; m=mmap.mmap(int(sys.argv[1]),4096); struct.pack_into(\"<iI\",m,0,4100,5000)") ;=> ()
(share S)                                  ;=> nil
(py "import mmap,struct,sys; m=mmap.mmap(int(sys.argv[1]),4096); struct.pack_into(\"<iI\",m,0,6146,8)") ;=> ()
(share S)                                  ;=> nil
(py "import mmap,struct,sys; m=mmap.mmap(int(sys.argv[1]),4096); t=b\"/temp/qzs-../../../../../../../../etc/passwd\\0\"; struct.pack_into(\"<iI\",m,0,528388,5000); m[8:8+len(t)]=t") ;=> ()
(share S)                                  ;=> nil
(share S 3)                                ;=> 3
(py "import mmap,struct,sys; m=mmap.mmap(int(sys.argv[1]),4096); struct.pack_into(\"<iI\",m,0,99,0)") ;=> ()
(share S)                                  ;=> nil
; only pages are accepted: not standard streams, pipes, semaphores or files
(share 0)                                  ;=> nil
(share 1 5)                                ;=> nil
(share (PP 0))                             ;=> nil
(share M 5)                                ;=> nil
(share 987654)                             ;=> nil
(share "x")                                ;!> 41

; closing a semaphore
(semaphore M 0)                            ;=> true
(semaphore M 1)                            ;=> nil
