; A term folded to a numeral keeps the sort it was written with: reads of arrays of Real
; elements, ites, applications and names of them.
(set-option :produce-models true)
(set-logic QF_AUFLIRA)
(declare-fun c4 () Real)
(declare-fun c3 () Int)
(declare-fun g (Int) Real)
(define-const d Real (! (ite (> c4 c4) c4 (select ((as const (Array Int Real)) 0.0) c3)) :named n))
(define-fun e () (Array Int Real) ((as const (Array Int Real)) 2.0))
(define-fun ee () (Array Int (Array Int Real)) ((as const (Array Int (Array Int Real))) e))
(assert (! (= (! (select (select ((as const (Array Int (Array Int Real))) ((as const (Array Int Real)) 1.0)) 0) 1) :named m) (select ((as const (Array Int Int)) 1) 0)) :named mm))
(assert (= (g 1) 3.0))
(check-sat)
(get-value (d n m mm (ite (> c4 c4) c4 0.0) (select e 3) (select (select ee 2) 3) (select (store e 1 2.0) 1) (ite true 1 2) (ite (> c4 0.0) c3 c3) (g 1) (+ 1 (g 1)) (- (g 1) 3.0) (let ((z (g 1))) (- z 3.0)) (let ((z e)) (select z 0))))
