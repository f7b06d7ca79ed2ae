; A value prints in the sort of its term: a symbol is a name whatever its spelling (dots,
; quotes), and a name bound to a Real term (a let of the query, a define declared Real) stands
; for a Real even when the value is integral.
(set-option :produce-models true)
(set-logic QF_LIRA)
(declare-fun a.b () Int)
(declare-fun r.1 () Real)
(define-fun c.d () Int 3)
(define-fun e.f () Real 3.0)
(define-fun g.h ((y.1 Int)) Real (to_real y.1))
(define-fun k.l ((y.1 Int)) Int (+ y.1 1))
(assert (= a.b 6))
(assert (= r.1 2.0))
(check-sat)
(get-value (a.b (+ a.b 1) c.d (let ((v.1 a.b)) v.1) |a.b| (k.l a.b) (ite (> a.b 0) a.b c.d)))
(get-value (r.1 e.f (g.h 2) (to_real a.b) (let ((v.1 1.0)) v.1) (let ((v.1 a.b)) (+ v.1 1.5))
            (let ((v.1 1.0)) (let ((w v.1) (v.1 a.b)) (+ v.1 1))) (let ((v.1 1.0)) (let ((w v.1) (v.1 a.b)) w))))
(get-model)
