; A value takes the sort its term was written with, through defines, names and lets: a read of
; a constant array of a Real define, named; a let of several bindings, each of its own sort; a
; let name shadowed by one of another sort.
(set-option :produce-models true)
(set-logic QF_AUFLIRA)
(declare-fun i () Int)
(declare-fun r () Real)
(define-fun d1 () Real 3.0)
(define-fun g ((y Int)) Real 2.0)
(assert (= (! (select ((as const (Array Int Real)) d1) i) :named n5) r))
(assert (= (! (select ((as const (Array Int Real)) r) i) :named n6) r))
(check-sat)
(get-value (n5 n6 r (g i) (let ((a 2) (b 2.0)) a) (let ((a 2) (b 2.0)) b)
            (let ((a 2) (b 2.0)) (+ a 1)) (let ((z 3.0)) (let ((z 2)) z))
            (let ((z 3)) (let ((w z)) (+ w 1.0)))))
