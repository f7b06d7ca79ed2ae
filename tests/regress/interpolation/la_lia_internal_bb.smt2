; A = 3x + 2y >= 5, 3x + 5y <= 7; B = x - 5y <= 1 over Int: rationally consistent, refuted
; by the internal branch and bound, whose proof tree is interpolated branch by branch.
(set-option :produce-interpolants true)
(set-logic QF_LIA)
(declare-fun x () Int)
(declare-fun y () Int)
(assert (! (and (<= (+ (* (- 3) x) (* (- 2) y)) (- 5)) (<= (+ (* 3 x) (* 5 y)) 7)) :interpolation-group g1))
(assert (! (<= (- x (* 5 y)) 1) :interpolation-group g2))
(check-sat)
(get-interpolant (g1))
(get-interpolant (g2))
