; Strict integer bounds are read as the solver tightened them (2x < 1 is x <= 0): a rational
; reading would give x + y + z < 3/2, which B satisfies with x + y + z = 1.
(set-option :produce-interpolants true)
(set-logic QF_LIA)
(declare-fun x () Int)
(declare-fun y () Int)
(declare-fun z () Int)
(assert (! (and (< (* 2 x) 1) (< (* 2 y) 1) (< (* 2 z) 1)) :interpolation-group g1))
(assert (! (>= (+ (* 2 x) (* 2 y) (* 2 z)) 1) :interpolation-group g2))
(check-sat)
(get-interpolant (g1))
(get-interpolant (g2))
