; Object literals, contexts as objects, prototypes, new, class, accessors.

; literals
(object "a" 1 "b" (+ 1 1))                 ;=> {:a 1, :b 2}
(@ ("a" 1) ("b" 2) ("c"))                  ;=> {:a 1, :b 2}
(object 'x 1 nil 2 3 "three" "tail")       ;=> {:x 1, :nil 2, :3 "three"}
(object (list 1) 2)                        ;=> {:list 1}
(object [1] 2)                             ;!> 43

; a literal assigned to a symbol becomes members, nested literals nested contexts
(setq p (object "a" 1 "b" (object "c" 2)))
p.a                                        ;=> 1
p.b.c                                      ;=> 2
(keys 'p.b)                                ;=> ("c")
(setq p.b.d.e 5)
(getObject 'p)                             ;=> {:a 1, :b {:c 2, :d {:e 5}}}
(getObject 'p "^a")                        ;=> {:a 1}
(setq p (object))
(keys 'p)                                  ;=> ()

; dotted keys, _value_, _new_
(setq q (object "x.y" 1 "_value_" 42))
q.x.y                                      ;=> 1
q                                          ;=> 42
(setq q (object "_new_" true "z" 3))
(keys 'q)                                  ;=> ("z")
(setq q (object "_new_" nil))
(keys 'q)                                  ;=> ("_new_" "z")

; keys stay inside the object being filled
(setq r (object "GLOBAL.leak" 1))
r.GLOBAL.leak                              ;=> 1
(getObject 'GLOBAL "^leak$")               ;=> {}

; _proto_ links an empty symbol to a class; methods live in prototype members
(setq Shape.prototype.area (fn () (* this.w this.h)))
(setq box (object "_proto_" 'Shape "w" 2 "h" 3))
(proto 'box)                               ;=> ("Shape" "Object")
(instanceof box Shape)                     ;=> true
(box.area)                                 ;=> 6
(setq Shape.w 100)
box.w                                      ;=> 2
(setq num (object "_value_" 5 "_proto_" "Shape"))
(proto 'num)                               ;=> ("Shape" "Object")
num                                        ;=> #<Shape 5>

; new and class
(class Point ()
  (define (initialize x y) (setq this.x x this.y y)))
(new Point 1 2)                            ;=> {:x 1, :y 2}
(instanceof (new Point 1 2) Point)         ;=> true
(setq pt (new Point 3 4))
(list pt.x pt.y)                           ;=> (3 4)
(proto 'pt)                                ;=> ("Point" "Object")
(setq Point.prototype.norm (fn () (+ (* this.x this.x) (* this.y this.y))))
(pt.norm)                                  ;=> 25
(class Point3 (Point)
  (define (initialize x y z) (setq this.x x this.y y this.z z)))
(setq p3 (new Point3 1 2 3))
(proto 'p3)                                ;=> ("Point3" "Point" "Object")
(instanceof p3 Point)                      ;=> true
(instanceof pt Point3)                     ;=> nil
(p3.norm)                                  ;=> 5
(setq pt (new Point 5 6))
(list (keys 'pt) (pt.norm))                ;=> (("x" "y") 61)
(keys 'Point)                              ;=> ("initialize" "prototype")

; a class whose methods were called many times is still there
(dotimes (i 100) (new Point i i))
(new Point 7 8)                            ;=> {:x 7, :y 8}

; constructors: a returned literal, a `constructor` member, the class's own
; value, a plain value
(class Lit () (define (initialize) (object "k" 1)))
(new Lit)                                  ;=> {:k 1}
(class Ctor () (var constructor (fn (a) (setq this.a a))))
(new Ctor 5)                               ;=> {:a 5}
(setq Plain (fn (a b) (setq this.s (+ a b))))
(new Plain 1 2)                            ;=> {:s 3}
(new "Plain" 2 2)                          ;=> {:s 4}
(setq cname 'Plain)
(new cname 3 3)                            ;=> {:s 6}
(class Empty ())
(new Empty)                                ;=> {}
(proto 'Empty)                             ;=> ("Object")

; nested new: each constructor has its own `this`
(class Inner () (define (initialize v) (setq this.v v)))
(class Outer () (define (initialize v) (setq this.inner (new Inner (* v 10))) (setq this.v v)))
(setq oo (new Outer 2))
(list oo.v oo.inner.v)                     ;=> (2 20)
(proto 'oo.inner)                          ;=> ("Inner" "Object")
(symbols 'GLOBAL "^[.]this")               ;=> ()

; arguments of new see the caller's `this`
(define (Maker.prototype.make) (new Inner this.seed))
(setq mk (object "_proto_" 'Maker "seed" 9))
(mk.make)                                  ;=> {:v 9}

(new)                                      ;!> 48
(new nil)                                  ;!> 48
(new 5)                                    ;!> 44
(class 5 ())                               ;!> 44
(class K 5)                                ;!> 45

; a failing constructor leaves no temporary object and `this` restored
(class Bad () (define (initialize) (setq this.a 1) (throwError "no")))
(new Bad)                                  ;!> 99
(symbols 'GLOBAL "^[.]this")               ;=> ()

; prototype links never form a cycle
(super 'Point 'Point3)                     ;!> 64
(super 'Point 'Point)                      ;!> 64
(proto 'Point3)                            ;=> ("Point" "Object")
(setq Point (new Point3 1 2 3))            ;!> 64
(super '(A B (C D E) F))                   ;=> true
(list (proto 'B) (proto 'D) (proto 'F))    ;=> (("A" "Object") ("C" "A" "Object") ("A" "Object"))
(list (instanceof D A) (instanceof D B) (instanceof A A)) ;=> (true nil true)
(super '(D A))                             ;!> 64
(setq tree '(T1 T2 T3))
(super tree)                               ;=> true
(proto 'T3)                                ;=> ("T1" "Object")
(super 'T1 'T3)                            ;!> 64

; inherit sets the prototype of a value
(setq n 5)
(inherit n Shape)                          ;=> #<Shape 5>
(proto 'n)                                 ;=> ("Shape" "Object")
(inherit never-set Shape)                  ;=> nil
(instanceof (inherit 7 Shape) Shape)       ;=> true

; accessors: generic _get_/_set_/_invoke_ and specific get_x/set_x/invoke_m
(setq Acc.prototype._get_ (fn (m v) (list "get" (string m) v)))
(setq Acc.prototype._set_ (fn (m v) (list "set" (string m) v (length args))))
(setq ao (object "_proto_" 'Acc "real" 1))
ao.missing                                 ;=> ("get" "ao.missing" nil)
ao.real                                    ;=> 1
(setq ao.foo (+ 3 4))                      ;=> ("set" "ao.foo" 7 0)
(setq ao.foo 1 ao.bar 2)                   ;=> ("set" "ao.bar" 2 0)
(setq Spec.prototype.get_x (fn () (list "x of" this.y)))
(setq Spec.prototype.set_x (fn (v) (setq this.y v)))
(setq so (object "_proto_" 'Spec "y" 9))
so.x                                       ;=> ("x of" 9)
(setq so.x (+ 40 2))
so.y                                       ;=> 42
(setq Inv.prototype._invoke_ (fn (m a b) (list "invoke" (string m) a b)))
(setq io (object "_proto_" 'Inv))
(io.run 1 (+ 1 1))                         ;=> ("invoke" "io.run" 1 2)
(setq Inv2.prototype.invoke_go (fn (m a) (list "go" a this.tag)))
(setq io2 (object "_proto_" 'Inv2 "tag" "t"))
(io2.go 5)                                 ;=> ("go" 5 "t")
(io2.nothing 5)                            ;!> 60
(setq NotFn.prototype._get_ 5)
(setq nf (object "_proto_" 'NotFn))
nf.q                                       ;=> nil
(setq GO.prototype._getObject_ (fn (o p) (list "getObject" (string o) p)))
(setq go.inner (object "a" 1))
(super 'go 'GO)                            ;=> true
(getObject 'go.inner "x")                  ;=> ("getObject" "go.inner" "x")

; this: methods, call and apply
(setq other.y 2)
(define (Obj.prototype.m) (setq other.y 3) other.y (setq this.x 1))
(setq o (object "_proto_" "Obj"))
(o.m)
(list (keys 'o) (keys 'other))             ;=> (("x") ("y"))
(define (Obj.prototype.k v) this.x)
(setq a.b 1)
(o.k a.b)                                  ;=> 1
(setq f (fn (a b) (list this.x a b)))
(f.call o 1 2)                             ;=> (1 1 2)
(f.apply o '(1 2))                         ;=> (1 1 2)
(f.apply o)                                ;=> (1 nil nil)
(f.apply o 5)                              ;!> 45
(define (Obj.prototype.w) (f.call this 5 6))
(o.w)                                      ;=> (1 5 6)
(setq x 'gx)
(f.call nil 1 2)                           ;=> (gx 1 2)

; dot builds a path at run time
(setq d.e.f 3)
(dot 'd "e" 'f)                            ;=> 3
(. "d" "e.f")                              ;=> 3
(setq d.g (fn (a b) (+ a b)))
(dot 'd "g" '(1 2))                        ;=> 3

; scope lists the scope contexts of the running calls
(scope)                                    ;=> {}
(define (sc a) (var b 2) (string (scope)))
(nil? (regex "^[{]:[.]{3}[0-9]+ [{]:a 1, :args '[(][)], :b 2[}][}]$" (sc 1))) ;=> nil
(define (mk x) (fn () (scope 'x)))
(length ((mk 1)))                          ;=> 1
(define (sc2 a) (scope 'zz))
(sc2 1)                                    ;=> ()

; a literal passed to a parameter becomes members of it
(define (takes o) (list (keys 'o) o.a o.b.c))
(takes (object "a" 1 "b" (object "c" 2)))  ;=> (("a" "b") 1 2)

; listing the root ends: GLOBAL and MAIN are not nested in it again
(setq objtop 1)
(getObject 'MAIN "^(objtop|MAIN|GLOBAL)$") ;=> {:objtop 1}
(nil? (getObject))                         ;=> nil
(context 'Ctx1)
(setq inctx 2)
(getObject)                                ;=> {:inctx 2}
(context 'MAIN)
(getObject 'p.nothing "x" "bad")           ;!> 41
(getObject 'p 5)                           ;!> 42

; `this` alone names the object whose method runs
(define (Self.prototype.isSelf) (list (instanceof this Self) (new this)))
(setq Self.v 1)
(setq me (object "_proto_" 'Self))
(me.isSelf)                                ;=> (true {})

; filling respects the object's attributes
(setq fixed (object "a" 1))
(preventExtensions 'fixed)                 ;=> true
(setq fixed (object "a" 2))
fixed.a                                    ;=> 2
(setq fixed (object "b" 2))                ;!> 74
(setq locked (object "a" 1))
(kat 'locked.a "set" 0)                    ;=> true
(setq locked (object "a" 2))               ;!> 87
locked.a                                   ;=> 1

; a prototype named by data never runs code
(setq ran nil)
(setq datum (object "_proto_" "Ev[(setq ran true)]"))
ran                                        ;=> nil
(new "Ev2[(setq ran true)]")
ran                                        ;=> nil

; a constructor reaches the class's methods through `this`
(class Sized ()
  (define (initialize n) (setq this.n n) (setq this.twice (this.double))))
(setq Sized.prototype.double (fn () (* 2 this.n)))
(new Sized 4)                              ;=> {:n 4, :twice 8}

; the same method code keeps up with members and prototypes changed between calls
(setq Pet.prototype.name (fn () "pet"))
(setq Pet.prototype.say (fn () (this.name)))
(setq Dog.prototype.name (fn () "dog"))
(setq Dog.prototype.say (fn () (this.name)))
(setq pa (object "_proto_" 'Pet))
(setq pb (object "_proto_" 'Pet))
(define (both) (list (pa.say) (pb.say)))
(both)                                     ;=> ("pet" "pet")
(both)                                     ;=> ("pet" "pet")
(setq pb.name (fn () "own"))
(both)                                     ;=> ("pet" "own")
(setq Pet.prototype.name (fn () "new"))
(both)                                     ;=> ("new" "own")
(delete 'pb.name)                          ;=> true
(both)                                     ;=> ("new" "new")
(setq pb (object "_proto_" 'Dog))
(both)                                     ;=> ("new" "dog")
(delete 'Dog.prototype.name)
(both)                                     ;!> 60

; a two-part name read again and again at top level keeps up with its object
(setq TopQ.prototype.v 7)
(setq topo (object "_proto_" 'TopQ "v" 1))
(setq reads '())
(dotimes (i 5) (push topo.v reads -1) (case i (0 (setq topo.v 2)) (1 (delete 'topo.v)) (2 (setq TopQ.prototype.v 8)) (3 (setq topo (object "_proto_" 'TopR)))))
reads                                      ;=> (1 2 7 8 nil)
