; A = 0 <= a <= 0, f(a) = c; B = 0 <= b <= 0, f(b) != c: the refutation goes through the
; mixed equality a = b, split over the shared 0; the interpolant is f(0) = c.
(set-option :produce-interpolants true)
(set-logic QF_UFLRA)
(declare-fun f (Real) Real)
(declare-fun a () Real)
(declare-fun b () Real)
(declare-fun c () Real)
(assert (! (and (<= 0 a) (<= a 0) (= (f a) c)) :interpolation-group g1))
(assert (! (and (<= 0 b) (<= b 0) (not (= (f b) c))) :interpolation-group g2))
(check-sat)
(get-interpolant (g1))
(get-interpolant (g2))
(check-sat)
