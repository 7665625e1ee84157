; Contexts, attributes and expiry.
(setq ca.cb.cc 1)                          ;=> 1
(term 'ca.cb.cc)                           ;=> "cc"
(prefix 'ca.cb.cc)                         ;=> "ca.cb"
(prefix 'ca)                               ;=> ""
ca..cb.cc                                  ;=> 1
(setq GLOBAL.gx 7)                         ;=> 7
MAIN.gx                                    ;=> 7
gx                                         ;=> 7

(setq katsym 1)
(kat 'katsym)                              ;=> (("config" 1) ("set" 1) ("del" 1) ("enum" 1) ("sub_set" 1) ("sub_del" 1) ("sub_enum" 1) ("sub_ext" 1))
(freeze 'katsym)                           ;=> true
(frozen? 'katsym)                          ;=> true
(kat 'katsym "set" 1)                      ;=> nil
(protected? 'katsym)                       ;=> true
(setq katsym 2)                            ;!> 87

(setq sealsym 1)
(seal 'sealsym)                            ;=> true
(sealed? 'sealsym)                         ;=> true
(seal 'sealsym)                            ;=> nil
(kat 'sealsym "sub_ext" 1)                 ;=> nil

(setq ext.a 1)
(preventExtensions 'ext)                   ;=> true
(extensible? 'ext)                         ;=> nil
(setq ext.b 2)                             ;!> 74
ext.a                                      ;=> 1
(setq nil 3)                               ;!> 87

(setq dctx.keep 1 dctx.go 2)
(kat 'dctx.keep "del" 0)                   ;=> true
(delete 'dctx)                             ;=> nil
dctx.keep                                  ;=> 1
(keys 'dctx)                               ;=> ("keep")

(setq tsym 1)
(ttl 'tsym)                                ;=> -1
(expire 'tsym 100)                         ;=> true
(> (ttl 'tsym) 90)                         ;=> true
(persist 'tsym)                            ;=> true
(ttl 'tsym)                                ;=> -1
(expire 'println 10)                       ;=> nil

(sym "abc")                                ;=> abc
(sym 12)                                   ;=> 12
(sym "x" 'ca)                              ;=> ca.x
(sym '(1))                                 ;!> 43
(setq $3 "three")
($ 3)                                      ;=> "three"
($ 16)                                     ;=> nil

(setq lst.b 1 lst.a 2 lst.c 3)
(keys 'lst)                                ;=> ("a" "b" "c")
(context 'lst "a")                         ;=> 2
(context 'lst "zz" 9)                      ;=> 9
lst.zz                                     ;=> 9
(context 'lst 'missing)                    ;=> nil
(malloc -1)                                ;!> 64
(free 0)                                   ;=> nil
(free (malloc 16))                         ;=> true
