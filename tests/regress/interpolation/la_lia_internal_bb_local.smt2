; A = 3a + 2s >= 5, 3a + 5s <= 7 (a local); B = 3s + b >= 1, -1 <= b <= 0 (b local): the internal
; branch and bound splits local and shared variables; each interpolant names s only.
(set-option :produce-interpolants true)
(set-logic QF_LIA)
(declare-fun a () Int)
(declare-fun s () Int)
(declare-fun b () Int)
(assert (! (and (<= 5 (+ (* 3 a) (* 2 s))) (<= (+ (* 3 a) (* 5 s)) 7)) :interpolation-group g1))
(assert (! (and (<= 1 (+ (* 3 s) b)) (<= b 0) (<= (- 1) b)) :interpolation-group g2))
(check-sat)
(get-interpolant (g1))
(get-interpolant (g2))
