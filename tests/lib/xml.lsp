; XML parser: node shapes, options, type tags, errors and the callback.
(xmlParse "<a x=\"1\">hi<b/></a>")         ;=> (("ELEMENT" "a" (("x" "1")) (("TEXT" "hi") ("ELEMENT" "b" () ()))))
(xmlError)                                 ;=> nil
(xmlParse "<a x=\"1\">hi<b/></a>" 2)       ;=> (("ELEMENT" "a" (("x" "1")) (("TEXT" "hi") ("ELEMENT" "b" ()))))
(xmlParse "<a><!-- c --></a>" 4)           ;=> (("ELEMENT" "a" () ()))
(xmlParse "<a><!-- c --></a>")             ;=> (("ELEMENT" "a" () (("COMMENT" " c "))))
(xmlParse "<a><![CDATA[<x>&]]></a>")       ;=> (("ELEMENT" "a" () (("CDATA" "<x>&"))))
(xmlParse "<a>x</b>")                      ;=> (("ELEMENT" "a" () (("TEXT" "x"))))
(xmlParse "hello <a/>")                    ;=> (("ELEMENT" "a" () ()))
(xmlParse "")                              ;=> ()
(xmlParse "just text")                     ;=> ()
(xmlParse "<a>unclosed")                   ;=> (("ELEMENT" "a" () ()))
(xmlParse 1)                               ;!> 42
(xmlParse "<a/>" nil)                      ;=> (("ELEMENT" "a" () ()))
(xmlParse "<a/>" "x")                      ;!> 41

; attributes: quotes, unquoted values, names without values, white space
(xmlParse "<a x='1' y=2 z = \"3 4\" w/>" 2) ;=> (("ELEMENT" "a" (("x" "1") ("y" "2") ("z" "3 4") ("w")) ()))
(xmlParse "<a x=\"\"></a>" 2)              ;=> (("ELEMENT" "a" (("x" "")) ()))
(xmlParse "<a =x></a>" 2)                  ;=> (("ELEMENT" "a" ()))

; white space, prolog, doctype, processing instructions
(xmlParse "<?xml version=\"1.0\"?>\n<!DOCTYPE a [ <!ELEMENT a ANY> ]>\n<a> <b/> </a>" 1)
;=> (("ELEMENT" "a" () (("ELEMENT" "b" () ()))))
(xmlParse "<!doctype html><p>x</p>")       ;=> (("ELEMENT" "p" () (("TEXT" "x"))))
(xmlParse "<a> <b/> </a>")                 ;=> (("ELEMENT" "a" () (("TEXT" " ") ("ELEMENT" "b" () ()) ("TEXT" " "))))

; script content is raw text
(xmlParse "<script>if (a<b) x();</script>") ;=> (("ELEMENT" "script" () (("TEXT" "if (a<b) x();"))))

; names as symbols and the @ mark
(xmlParse "<a x=\"1\"><b/></a>" 8)         ;=> (("ELEMENT" a ((x "1")) (("ELEMENT" b () ()))))
(xmlParse "<a x=\"1\"><b/></a>" 16)        ;=> (("ELEMENT" "a" (@ ("x" "1")) (("ELEMENT" "b" (@) ()))))
(xmlParse "<a x=\"1\"><b/></a>" 18)        ;=> (("ELEMENT" "a" (@ ("x" "1")) (("ELEMENT" "b" ()))))

; errors are reported, not raised
(xmlParse "</a>")                          ;=> nil
(xmlError)                                 ;=> ("closing tag has no opening" 0)
(xmlParse "<a")                            ;=> nil
(xmlError)                                 ;=> ("expected closing tag: >" 0)
(xmlParse "<a x=\"1></a>")                 ;=> nil
(xmlError)                                 ;=> ("incorrect attribute" 5)
(xmlParse "<a></a")                        ;=> nil
(xmlError)                                 ;=> ("missing closing >" 3)
(xmlParse "<?xml version")                 ;=> nil
(xmlError)                                 ;=> ("expecting closing tag sequence '?>'" 0)
(xmlParse "<!DOCTYPE html")                ;=> nil
(xmlError)                                 ;=> ("error in DTD: expected '>'" 0)
(xmlParse "<!DOCTYPE a [ <!ELEMENT a ANY>") ;=> nil
(xmlError)                                 ;=> ("expected: ]>" 0)
(xmlParse (append "<" (dup "x" 257) ">"))  ;=> nil
(xmlError)                                 ;=> ("tag name too long" 1)
(xmlParse (append "<a " (dup "x" 257) "=1>")) ;=> nil
(nth 0 (xmlError))                         ;=> "attribute name too long"
(xmlParse "<a/>")
(xmlError)                                 ;=> nil

; type tags
(xmlTypeTags)                              ;=> ("TEXT" "CDATA" "COMMENT" "ELEMENT")
(xmlTypeTags nil nil nil nil)              ;=> (nil nil nil nil)
(xmlParse "<a x=\"1\">hi<b/></a>")         ;=> (("a" (("x" "1")) "hi" ("b" ())))
(xmlParse "<a>hi<!--c--><![CDATA[d]]></a>" 2) ;=> (("a" "hi" "c" "d"))
(xmlTypeTags 'T 'C 'M 'E)                  ;=> (T C M E)
(xmlParse "<a>hi</a>")                     ;=> ((E "a" () ((T "hi"))))
(xmlTypeTags "TEXT" "CDATA" "COMMENT" "ELEMENT") ;=> ("TEXT" "CDATA" "COMMENT" "ELEMENT")

; the callback sees each node with its offset and length
(setq seen '())
(define (note node start len) (push (list start len) seen -1))
(xmlParse "<a>hi<b/></a>" 0 MAIN note)     ;=> (("ELEMENT" "a" () (("TEXT" "hi") ("ELEMENT" "b" () ()))))
seen                                       ;=> ((3 2) (5 4) (0 13))
(define (reenter node start len) (xmlParse "<x/>"))
(xmlParse "<a/>" 0 MAIN reenter)           ;!> 55
(define (fails node start len) (throwError "stop"))
(xmlParse "<a/>" 0 MAIN fails)             ;!> 99
(xmlParse "<a/>" 0 MAIN note)              ;=> (("ELEMENT" "a" () ()))
